// CPC tape signals for tests: a file cut into the firmware's records (header and data, each a
// sync byte, 256-byte segments with their CRC, and a trailer), written as TZX turbo blocks or
// as WAV samples with the deck's block and pulse writers.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace cpc_tape {

using Bytes = std::vector<u8>;

// Byte strings and tables joined: `a + b`.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes W16(u32 v) { return {(u8)v, (u8)(v >> 8)}; }
inline Bytes W24(u32 v) { return {(u8)v, (u8)(v >> 8), (u8)(v >> 16)}; }
inline Bytes W32(u32 v) { return {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}; }

// Firmware speed (T-states of the 3.5 MHz TZX clock): a 1 bit is two pulses of 1,166, a 0 bit two
// of 583; the pilot is 2,048 one bits, the sync one 0 bit.
constexpr u16 PULSE_1 = 1166;
constexpr u16 PULSE_0 = 583;
constexpr u16 PILOT_PULSES = 4096;

// One record: sync byte, then the payload in 256-byte segments (the last padded with zeros),
// each followed by its CRC (CRC-16 0x1021 from 0xFFFF, inverted, high byte first), then four
// bytes 0xFF of trailer.
inline std::vector<u8> Record(u8 sync, const std::vector<u8>& payload) {
    std::vector<u8> r{sync};
    const size_t segments = payload.empty() ? 1 : (payload.size() + 255) / 256;
    for (size_t s = 0; s < segments; s++) {
        u16 crc = 0xFFFF;
        for (size_t k = 0; k < 256; k++) {
            const size_t i = s * 256 + k;
            const u8 b = i < payload.size() ? payload[i] : 0;
            r.push_back(b);
            Core::TAPE_FILE::Calcul_ChekSum_CRC16(crc, b);
        }
        crc = (u16)~crc;
        r.push_back((u8)(crc >> 8));
        r.push_back((u8)crc);
    }
    for (int i = 0; i < 4; i++) r.push_back(0xFF);
    return r;
}

// The records of a file of at most 2,048 bytes a block: header record then data record per block.
inline std::vector<std::vector<u8>> File_Records(const std::string& name, u8 type, u16 load, u16 entry,
                                                 const std::vector<u8>& data) {
    std::vector<std::vector<u8>> records;
    const size_t blocks = data.empty() ? 1 : (data.size() + 2047) / 2048;
    for (size_t b = 0; b < blocks; b++) {
        const size_t from = b * 2048;
        const size_t n = data.size() - from < 2048 ? data.size() - from : 2048;
        std::vector<u8> h(64, 0);
        for (size_t i = 0; i < name.size() && i < 16; i++) h[i] = (u8)name[i];
        h[16] = (u8)(b + 1);
        h[17] = b + 1 == blocks ? 0xFF : 0x00;
        h[18] = type;
        h[19] = (u8)n;
        h[20] = (u8)(n >> 8);
        h[21] = (u8)(load + from);
        h[22] = (u8)((load + from) >> 8);
        h[23] = b == 0 ? 0xFF : 0x00;
        h[24] = (u8)data.size();
        h[25] = (u8)(data.size() >> 8);
        h[26] = (u8)entry;
        h[27] = (u8)(entry >> 8);
        records.push_back(Record(0x2C, h));
        records.push_back(Record(0x16, std::vector<u8>(data.begin() + from, data.begin() + from + n)));
    }
    return records;
}

// The firmware starts reading some time after it starts the motor: a tape begins with silence.
constexpr u32 LEAD_MS = 2500;

// A CDT of the records: a lead pause, then one turbo block per record at firmware speed.
inline std::vector<u8> Cdt(const std::vector<std::vector<u8>>& records) {
    std::vector<u8> out(10 + 3);
    size_t total = out.size();
    for (const auto& r : records) total += 19 + r.size();
    out.resize(total);
    u32 pos = 0;
    File.Initialise_CDT(out.data());
    pos = 10;
    Core::TAPE_FILE::Ecrire_Bloc_CDT_ID20(out.data(), (u32)out.size(), LEAD_MS, pos);
    for (size_t i = 0; i < records.size(); i++) {
        CDT_ID11 t{PULSE_1, PILOT_PULSES, PULSE_0, PULSE_0, PULSE_0, PULSE_1, (u16)(i % 2 ? 2000 : 20), 8};
        Core::TAPE_FILE::Ecrire_Bloc_CDT_ID11(out.data(), (u32)out.size(), pos, t, records[i].data(),
                                             (u32)records[i].size());
    }
    return out;
}

// The records as samples at `rate`: lead silence, then per record its pilot, sync and data
// pulses (levels high and low), a pulse that closes the last bit, and silence.
inline std::vector<u8> Samples(const std::vector<std::vector<u8>>& records, u32 rate, u8 silence, u8 high, u8 low) {
    auto n = [&](u32 t) { return (u32)((double)t * rate / 3500000.0 + 0.5); };
    const u32 one = n(PULSE_1), zero = n(PULSE_0), gap = rate / 2, lead = rate / 1000 * LEAD_MS;
    size_t total = lead;
    for (const auto& r : records) total += (size_t)PILOT_PULSES * one + 2 * zero + r.size() * 16 * one + one + gap;
    std::vector<u8> s(total);
    u32 pos = 0;
    const u32 cap = (u32)s.size();
    Core::TAPE_FILE::Ecrire_PAUSE_wave(lead, pos, s.data(), cap, silence);
    for (const auto& r : records) {
        int level = 1;
        Core::TAPE_FILE::Ecrire_PULSE_wave(one, PILOT_PULSES, pos, s.data(), cap, level, high, low);
        Core::TAPE_FILE::Ecrire_PULSE_wave(zero, 2, pos, s.data(), cap, level, high, low);
        for (u8 b : r)
            for (int k = 7; k >= 0; k--)
                Core::TAPE_FILE::Ecrire_PULSE_wave((b >> k) & 1 ? one : zero, 2, pos, s.data(), cap, level, high, low);
        Core::TAPE_FILE::Ecrire_PULSE_wave(one, 1, pos, s.data(), cap, level, high, low);
        Core::TAPE_FILE::Ecrire_PAUSE_wave(gap, pos, s.data(), cap, silence);
    }
    s.resize(pos);
    return s;
}

// A PCM WAV file of `channels` x `bits` at `rate` around the given frames.
inline std::vector<u8> Wav(const std::vector<u8>& frames, u32 rate, u16 bits, u16 channels) {
    std::vector<u8> w(44 + frames.size());
    File.Initialise_WAV(w.data(), (u32)frames.size(), rate, bits, channels);
    std::memcpy(w.data() + 44, frames.data(), frames.size());
    return w;
}

// 8-bit samples as 16-bit stereo frames: the signal on the first channel (same level), a
// pseudo-random hiss on the second that would not load.
inline std::vector<u8> Stereo_16(const std::vector<u8>& samples) {
    std::vector<u8> f(samples.size() * 4);
    u32 x = 12345;
    for (size_t i = 0; i < samples.size(); i++) {
        const u16 v = (u16)((samples[i] ^ 0x80) << 8);
        x = x * 1103515245u + 12345u;
        f[i * 4] = (u8)v;
        f[i * 4 + 1] = (u8)(v >> 8);
        f[i * 4 + 2] = (u8)(x >> 16);
        f[i * 4 + 3] = (u8)(x >> 24);
    }
    return f;
}

// Tokenised Locomotive BASIC: lines `number PRINT "text"`, then the end of the program.
inline std::vector<u8> Basic_Print_Program(const std::vector<std::pair<u16, std::string>>& lines) {
    std::vector<u8> p;
    for (const auto& l : lines) {
        std::vector<u8> body{0xBF, ' ', '"'};  // PRINT
        body.insert(body.end(), l.second.begin(), l.second.end());
        body.push_back('"');
        body.push_back(0);
        const u16 length = (u16)(4 + body.size());
        p.push_back((u8)length);
        p.push_back((u8)(length >> 8));
        p.push_back((u8)l.first);
        p.push_back((u8)(l.first >> 8));
        p.insert(p.end(), body.begin(), body.end());
    }
    p.push_back(0);
    p.push_back(0);
    return p;
}

// A tape through the core's loaders; the same record serves as request and answer.
inline int Insert(int (*loader)(const Core_Tape_Info_Record*, Core_Tape_Info_Record*), const std::vector<u8>& file,
                  const char16_t* name = u"test") {
    Core_Tape_Info_Record r;
    std::memset(&r, 0, sizeof r);
    for (int i = 0; name[i] && i < 999; i++) r.Name[i] = name[i];
    r.pBuffer = const_cast<u8*>(file.data());
    r.Length = (u32)file.size();
    return loader(&r, &r);
}

}  // namespace cpc_tape
