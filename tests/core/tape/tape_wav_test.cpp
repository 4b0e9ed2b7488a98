// WAV tape images: chunks found by walking the RIFF form, odd and bad files, other PCM forms
// brought to 8-bit mono at 44,100 Hz, blank tapes and the clean-up after a recording.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"
#include "helpers/cpc_tape_signal.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using cpc_tape::Bytes;
using cpc_tape::operator+;
using cpc_tape::W16;
using cpc_tape::W32;

// A chunk with its declared size (the real one unless given) and its pad byte.
Bytes Chunk(const char* id, const Bytes& body, u32 declared = 0xFFFFFFFFu) {
    // 0xFFFFFFFF stands for "use the real size", so it cannot itself be declared; the oversized
    // rows declare 0xFFFFFFF0 instead.
    Bytes c = Bytes(id, id + 4) + W32(declared == 0xFFFFFFFFu ? (u32)body.size() : declared) + body;
    // The pad byte is left out of the declared size, so a reader has to round odd sizes up to
    // reach the next chunk: a 21-byte body takes 8 + 21 + 1 = 30 bytes.
    if (body.size() & 1) c.push_back(0);
    return c;
}
Bytes Fmt(u16 format, u16 channels, u32 rate, u16 bits, u16 align = 0) {
    // An align of 0 asks for channels x whole bytes per sample: 2 channels of 16 bits give 4. With
    // no channels or no bits that product is 0, so those rows pass 1 themselves.
    if (align == 0) align = (u16)(channels * ((bits + 7) / 8));
    return Chunk("fmt ", W16(format) + W16(channels) + W32(rate) + W32(rate * align) + W16(align) + W16(bits));
}
Bytes Riff(const Bytes& chunks, const char* form = "WAVE") {
    // The RIFF size counts the 4-byte form name but not the 8 bytes before it. The first chunk
    // therefore starts at byte 12.
    return Bytes{'R', 'I', 'F', 'F'} + W32((u32)chunks.size() + 4) + Bytes(form, form + 4) + chunks;
}
Bytes Ramp(size_t n, u8 from = 1) {
    Bytes b(n);
    // Neighbouring bytes differ, so samples read from a shifted offset do not compare equal.
    // Values wrap after 255.
    for (size_t i = 0; i < n; i++) b[i] = (u8)(from + i);
    return b;
}

// The deck is global state shared by the tests, so each one leaves it ejected and stopped for the
// next.
class TapeWav : public ::testing::Test {
protected:
    void TearDown() override {
        Core_Tape_Eject();
        Core_Tape_STOP();
    }
};

struct Parse_Case {
    const char* Name;
    Bytes File;
    // Position of the first sample byte, counted from the start of the file.
    long Offset;  // -1: refused
    // Sample bytes really present, which can be fewer than the data chunk declares.
    u32 Count;
};

TEST_F(TapeWav, ChunksAreFoundByWalkingTheForm) {
    const Bytes data = Chunk("data", Ramp(100));
    const Bytes pcm8 = Fmt(1, 1, 44100, 8);
    const Bytes list = Chunk("LIST", Ramp(21));
    // The 40-byte extensible form: 16 common bytes, an extension size of 22, valid bits, channel
    // mask, then a 16-byte subformat whose first word is the real format, 1 for PCM. With its
    // header the chunk takes 48 bytes.
    const Bytes extensible = Chunk("fmt ", W16(0xFFFE) + W16(1) + W32(44100) + W32(44100) + W16(1) + W16(8) + W16(22) +
                                               W16(8) + W32(4) + W16(1) + Bytes(14, 0));
    // Differs from the PCM one only in the subformat word, 3 for float, so a refusal must come
    // from reading that word.
    const Bytes extensible_float = Chunk("fmt ", W16(0xFFFE) + W16(1) + W32(44100) + W32(44100) + W16(1) + W16(8) +
                                                     W16(22) + W16(8) + W32(4) + W16(3) + Bytes(14, 0));
    // Offsets add up the parts before the samples: 12 for the RIFF header, 24 for a plain fmt
    // chunk and 8 for the data header give 44. A size of 0xFFFFFFF0 also tests 32-bit sums: added
    // to offset 44 it wraps to 28, which would look as if it were inside the file.
    const Parse_Case cases[] = {
        {"canonical", Riff(pcm8 + data), 44, 100},
        {"odd chunks before fmt and data", Riff(list + pcm8 + list + data), 12 + 30 + 24 + 30 + 8, 100},
        {"a chunk after the data", Riff(pcm8 + data + list), 44, 100},
        {"data size past the end, cut to the file", Riff(pcm8 + Chunk("data", Ramp(100), 0xFFFFFFF0u)), 44, 100},
        {"data before fmt", Riff(data + pcm8), 20, 100},
        {"extensible PCM", Riff(extensible + data), 12 + 48 + 8, 100},
        {"empty data", Riff(pcm8 + Chunk("data", {})), 44, 0},
        {"no data", Riff(pcm8 + list), -1, 0},
        {"no fmt", Riff(list + data), -1, 0},
        {"fmt cut short", Riff(Chunk("fmt ", Bytes(10, 0))), -1, 0},
        {"fmt past the end", Riff(Bytes{'f', 'm', 't', ' '} + W32(16) + Bytes(6, 0)), -1, 0},
        {"a chunk size that runs past the end hides the data", Riff(Chunk("LIST", Ramp(4), 0xFFFFFFF0u) + pcm8 + data), -1, 0},
        {"float", Riff(Fmt(3, 1, 44100, 32) + data), -1, 0},
        {"extensible float", Riff(extensible_float + data), -1, 0},
        {"no channel", Riff(Fmt(1, 0, 44100, 8, 1) + data), -1, 0},
        {"no bits", Riff(Fmt(1, 1, 44100, 0, 1) + data), -1, 0},
        {"40 bits", Riff(Fmt(1, 1, 44100, 40) + data), -1, 0},
        {"rate 0", Riff(Fmt(1, 1, 0, 8) + data), -1, 0},
        {"block align not channels x bytes", Riff(Fmt(1, 2, 44100, 16, 2) + data), -1, 0},
        {"not WAVE", Riff(pcm8 + data, "AVI "), -1, 0},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X'} + Riff(pcm8 + data), -1, 0},
        {"shorter than a RIFF header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, -1, 0},
    };
    for (const Parse_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy normally has no spare capacity, so a read past the last byte leaves the
        // allocation, where a memory checker can see it.
        const Bytes exact(c.File);
        WavHeader h;
        // Starting from 7 shows that a refusal writes zeros to both results and does not just
        // leave them alone.
        u32 offset = 7, count = 7;
        const int ok = File.Extract_Entete_Fichier_Son(exact.data(), (u32)exact.size(), h, offset, count);
        EXPECT_EQ(ok, c.Offset >= 0 ? 1 : 0);
        EXPECT_EQ(offset, c.Offset >= 0 ? (u32)c.Offset : 0u);
        EXPECT_EQ(count, c.Count);
        // The header field carries the count after cutting to the file, not the declared size.
        EXPECT_EQ(h.Taille_data, c.Count);
        // Through the loader into an empty deck: the tape goes in, or no tape at all.
        Core_Tape_Eject();
        EXPECT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, exact), ok);
        EXPECT_EQ(G_CORE_TAPE_ACTIVE, (u32)ok);
        // An empty data chunk is still accepted as a tape, but it has no samples to compare.
        if (ok && c.Count) {
            EXPECT_EQ(Bytes(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_pDataBuffer_file_WAV + c.Count), Ramp(c.Count));
        }
    }
}

// 8-bit mono files at 44,100 Hz are the tape byte for byte; other PCM forms are brought to it.
TEST_F(TapeWav, FormsAreBroughtToEightBitMono) {
    const Bytes mono8 = Riff(Fmt(1, 1, 44100, 8) + Chunk("data", Ramp(50)) + Chunk("LIST", Ramp(6)));
    ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, mono8), 1);
    // The whole image is compared, so the LIST chunk after the samples must be kept as well.
    EXPECT_EQ(Bytes(G_CORE_TAPE_pBuffer_file_WAV, G_CORE_TAPE_pBuffer_file_WAV + G_CORE_TAPE_Length_Buffer_file_WAV), mono8);

    // Signed samples become unsigned by flipping the top bit of their high byte: 0x0100 gives
    // 0x01, then 0x81. At 22,050 Hz output i takes input i / 2 with halves rounded up and the last
    // frame as limit: 0, 1, 1, 2, 2, 2. At 88,200 Hz frames 0 and 2 are taken, so 0x10 and 0x30
    // become 0x90 and 0xB0.
    const struct {
        const char* Name;
        Bytes Fmt_Chunk;
        Bytes Frames;
        Bytes Samples;
    } cases[] = {
        {"16-bit: the top byte as an unsigned level", Fmt(1, 1, 44100, 16),
         W16(0) + W16(0x7FFF) + W16(0x8000) + W16(0x0100) + W16(0xFF00), {0x80, 0xFF, 0x00, 0x81, 0x7F}},
        {"24-bit", Fmt(1, 1, 44100, 24), Bytes{0x12, 0x34, 0x40, 0xFF, 0xFF, 0xC0}, {0xC0, 0x40}},
        {"8-bit stereo: the first channel", Fmt(1, 2, 44100, 8), Bytes{10, 99, 20, 99, 30, 99}, {10, 20, 30}},
        {"22,050 Hz: nearest sample", Fmt(1, 1, 22050, 8), Bytes{10, 20, 30}, {10, 20, 20, 30, 30, 30}},
        {"16-bit stereo at 88,200 Hz", Fmt(1, 2, 88200, 16),
         W16(0x1000) + W16(0) + W16(0x2000) + W16(0) + W16(0x3000) + W16(0) + W16(0x4000) + W16(0), {0x90, 0xB0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, Riff(c.Fmt_Chunk + Chunk("data", c.Frames))), 1);
        // A converted tape gets a plain 44-byte header whatever the source's layout, and the
        // samples follow it directly.
        EXPECT_EQ(G_CORE_TAPE_Length_Buffer_file_WAV, 44 + c.Samples.size());
        EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Nb_Canaux, 1);
        EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Frequence, 44100u);
        EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Bits_Par_Echantillon, 8);
        EXPECT_EQ(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_pBuffer_file_WAV + 44);
        EXPECT_EQ(Bytes(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_pDataBuffer_file_WAV + G_CORE_TAPE_Length_DataBuffer_file_WAV),
                  c.Samples);
    }
    // 16-bit stereo at 48 kHz: a second of it is a second at 44,100 Hz.
    const Bytes second = cpc_tape::Wav(cpc_tape::Stereo_16(Bytes(48000, 0x80)), 48000, 16, 2);
    ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, second), 1);
    // 48,000 frames x 44,100 / 48,000 = 44,100 samples.
    EXPECT_EQ(G_CORE_TAPE_Length_DataBuffer_file_WAV, 44100u);
}

// A file the loader refuses changes nothing in the deck: its tape, position and keys stay.
TEST_F(TapeWav, FailedLoadKeepsTheTape) {
    const Bytes good = Riff(Fmt(1, 1, 44100, 8) + Chunk("data", Ramp(10)));
    ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, good), 1);
    Core_Tape_PLAY_ON();
    // A position other than 0, inside the ten samples, so that a rewind by the failed load would
    // show.
    Tape.iPosition = 4;
    const u8* image = G_CORE_TAPE_pBuffer_file_WAV;
    Core_Tape_Info_Record info;
    // The filler makes the null pointer and zero length below prove that the failing loader wrote
    // the record.
    std::memset(&info, 0x55, sizeof info);
    Core_Tape_Info_Record request;
    std::memset(&request, 0, sizeof request);
    const Bytes bad = Riff(Fmt(3, 1, 44100, 32) + Chunk("data", Ramp(8)));
    request.pBuffer = const_cast<u8*>(bad.data());
    request.Length = (u32)bad.size();
    EXPECT_EQ(Core_Tape_Load_WAV_File(&request, &info), 0);
    EXPECT_EQ(info.pBuffer, nullptr);
    EXPECT_EQ(info.Length, 0u);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE, 1u);
    // The same bytes are no CDT image either, and this call passes no info record.
    EXPECT_EQ(Core_Tape_Load_CDT_File(&request, nullptr), 0);
    Core_Tape_Info(&info);
    // The same address as before: the old image was neither replaced nor reallocated.
    EXPECT_EQ(info.pBuffer, image);
    EXPECT_EQ(Bytes(info.pBuffer, info.pBuffer + info.Length), good);
    EXPECT_EQ(Tape.iPosition, 4u);
    EXPECT_EQ(info.Play, 1);
    EXPECT_EQ(Core_Tape_Load_WAV_File(nullptr, &info), 0);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE, 1u);
}

TEST_F(TapeWav, BlankTape) {
    // A tape is loaded and playing first, so the checks below also show what a blank keeps (Play)
    // and what it resets.
    ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, Riff(Fmt(1, 1, 44100, 8) + Chunk("data", Ramp(10)))), 1);
    Core_Tape_PLAY_ON();
    Core_Tape_Info_Record request, info;
    std::memset(&request, 0, sizeof request);
    // sizeof takes in the terminating zero, 12 bytes in all.
    std::memcpy(request.Name, u"blank", sizeof u"blank");
    ASSERT_EQ(Core_Tape_Create_Blank(&request, &info), 1);
    EXPECT_EQ(std::u16string(info.Name), u"blank");
    EXPECT_EQ(info.Length, 60000000u);
    EXPECT_EQ(info.Write_Protected, 0);
    EXPECT_EQ(info.Play, 1);
    EXPECT_EQ(info.Record, 0);
    // The RIFF size leaves out its own 8-byte header, 60,000,000 - 8, and the data size the full
    // 44 bytes, 60,000,000 - 44.
    EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Taille_RIFF, 59999992u);
    EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Taille_data, 59999956u);
    EXPECT_EQ(G_CORE_TAPE_pDataBuffer_file_WAV, info.pBuffer + 44);
    EXPECT_EQ(G_CORE_TAPE_Length_DataBuffer_file_WAV, 59999956u);
    EXPECT_EQ(Tape.bNiveau_Silence, 0x00);
    // The first block entry is empty: no name and no data.
    EXPECT_TRUE(Tape.Fichier_K7[0].sNom.empty());
    EXPECT_EQ(Tape.pData_Bloc[0], nullptr);
}

TEST_F(TapeWav, RecordingCleanUp) {
    // A run is set to 0 only if it is longer than 100 bytes and a different byte ends it. So 101
    // bytes are cleared and 100 are not, and 5,000 at the end of the buffer stay because nothing
    // follows them.
    const struct {
        const char* Name;
        Bytes In;
        Bytes Out;
    } cases[] = {
        {"101 equal bytes, then another", Bytes(101, 0x58) + Bytes{0xA8}, Bytes(101, 0x00) + Bytes{0xA8}},
        {"100 equal bytes stay", Bytes(100, 0x58) + Bytes{0xA8}, Bytes(100, 0x58) + Bytes{0xA8}},
        {"the run at the end stays", Bytes{0xA8} + Bytes(5000, 0x58), Bytes{0xA8} + Bytes(5000, 0x58)},
        {"runs between edges", Bytes{1, 2} + Bytes(150, 3) + Bytes(50, 4) + Bytes{5},
         Bytes{1, 2} + Bytes(150, 0) + Bytes(50, 4) + Bytes{5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The clean-up works in place, so it gets a copy of the constant row.
        Bytes s = c.In;
        Tape.Normalise_Data_WAV(s.data(), (u32)s.size());
        EXPECT_EQ(s, c.Out);
    }
}

}  // namespace
