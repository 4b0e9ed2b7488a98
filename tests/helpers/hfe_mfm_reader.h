// Reader of HFE images written from the public description of the format: header, track list,
// sides interleaved in 256-byte halves of 512-byte blocks, bit cells least significant bit first;
// the MFM stream is searched for the sync cells 0x4489 (A1) and 0x5224 (C2) like a data separator
// does, wherever they fall.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace hfetest {

struct Sector {
    uint8_t c, h, r, n;
    bool id_crc_ok;
    bool has_data;
    bool deleted;
    bool data_crc_ok;
    std::vector<uint8_t> data;
};

struct Track {
    bool index_mark = false;  // C2 C2 C2 FC with its missing clocks
    std::vector<Sector> sectors;
};

inline uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

inline void Crc(uint16_t& crc, uint8_t b) {
    crc ^= (uint16_t)(b << 8);
    for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
}

// Cells of one side of track t, in time order (0 or 1 each); empty when the image has no such track.
inline std::vector<uint8_t> Cells(const std::vector<uint8_t>& img, unsigned t, unsigned side) {
    std::vector<uint8_t> cells;
    if (img.size() < 512 || std::memcmp(img.data(), "HXCPICFE", 8) != 0 || t >= img[9] || side >= img[10])
        return cells;
    const size_t list = (size_t)Le16(img.data() + 18) * 512;
    const size_t block = (size_t)Le16(img.data() + list + 4 * t) * 512;
    const size_t length = Le16(img.data() + list + 4 * t + 2);
    for (size_t i = 0; i < length / 2; i++) {
        const size_t at = block + (i / 256) * 512 + side * 256 + i % 256;
        if (at >= img.size()) break;
        for (int b = 0; b < 8; b++) cells.push_back((img[at] >> b) & 1);
    }
    return cells;
}

// Byte of the 16 cells from position p (the data cells are the odd ones).
inline uint8_t Byte_At(const std::vector<uint8_t>& cells, size_t p) {
    uint8_t v = 0;
    for (int k = 0; k < 8; k++) v = (uint8_t)((v << 1) | cells[p + 2 * k + 1]);
    return v;
}

inline bool Pattern_At(const std::vector<uint8_t>& cells, size_t p, uint16_t pattern) {
    if (p + 16 > cells.size()) return false;
    for (int k = 0; k < 16; k++)
        if (cells[p + k] != ((pattern >> (15 - k)) & 1)) return false;
    return true;
}

// Sectors of one side of a track, in the order met.
inline Track Read_Track(const std::vector<uint8_t>& img, unsigned t, unsigned side) {
    const std::vector<uint8_t> cells = Cells(img, t, side);
    Track track;
    Sector* pending = nullptr;
    for (size_t p = 0; p + 64 <= cells.size();) {
        if (Pattern_At(cells, p, 0x5224) && Pattern_At(cells, p + 16, 0x5224) && Pattern_At(cells, p + 32, 0x5224) &&
            Byte_At(cells, p + 48) == 0xFC) {
            track.index_mark = true;
            p += 64;
            continue;
        }
        if (!(Pattern_At(cells, p, 0x4489) && Pattern_At(cells, p + 16, 0x4489) && Pattern_At(cells, p + 32, 0x4489))) {
            p++;
            continue;
        }
        size_t q = p + 48;
        const uint8_t mark = Byte_At(cells, q);
        q += 16;
        uint16_t crc = 0xFFFF;
        for (int i = 0; i < 3; i++) Crc(crc, 0xA1);
        Crc(crc, mark);
        if (mark == 0xFE && q + 6 * 16 <= cells.size()) {
            uint8_t id[6];
            for (int i = 0; i < 6; i++, q += 16) id[i] = Byte_At(cells, q);
            for (int i = 0; i < 4; i++) Crc(crc, id[i]);
            track.sectors.push_back({id[0], id[1], id[2], id[3], crc == (uint16_t)((id[4] << 8) | id[5]), false, false,
                                     false, {}});
            pending = &track.sectors.back();
        } else if ((mark == 0xFB || mark == 0xF8) && pending != nullptr) {
            const size_t n = 128u << (pending->n & 7);
            if (q + (n + 2) * 16 > cells.size()) break;
            for (size_t i = 0; i < n; i++, q += 16) {
                pending->data.push_back(Byte_At(cells, q));
                Crc(crc, pending->data.back());
            }
            const uint16_t stored = (uint16_t)((Byte_At(cells, q) << 8) | Byte_At(cells, q + 16));
            q += 32;
            pending->has_data = true;
            pending->deleted = mark == 0xF8;
            pending->data_crc_ok = stored == crc;
            pending = nullptr;
        }
        p = q;
    }
    return track;
}

}  // namespace hfetest
