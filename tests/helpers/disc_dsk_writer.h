// Small writer of standard and extended DSK images for the disc tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"

namespace dsktest {

// Turns descriptions of sectors and tracks into a DSK image in memory. Each track is serialised
// into a block of header plus sector data, and the blocks are then appended behind a 256-byte disc
// header. Standard images pad the blocks to one common size, while extended images record a size
// for each track.
struct Sector {
    u8 C = 0, H = 0, R = 0xC1, N = 2;
    u8 ST1 = 0, ST2 = 0;
    std::vector<u8> data;  // stored bytes (several copies for a weak sector)
};

struct Track {
    bool present = true;  // extended images: false = unformatted (size byte 0, no block)
    u8 number = 0;
    u8 side = 0;
    u8 N = 2;
    u8 gap3 = 0x52;
    u8 filler = 0xE5;
    u8 mode = 0;  // recording mode byte: 1 = FM
    std::vector<Sector> sectors;
};

// Deterministic bytes from a linear congruential generator: the same seed gives the same data, so
// tests can recompute what a sector should hold.
inline std::vector<u8> Pattern(size_t n, u32 seed) {
    std::vector<u8> v(n);
    u32 x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = (u8)(x >> 16);
    }
    return v;
}

// Track t side s with `count` sectors C1.. of 512 bytes and distinct data.
inline Track Data_Track(u8 t, u8 s = 0, int count = 9, u8 gap3 = 0x52) {
    Track tr;
    tr.number = t;
    tr.side = s;
    tr.gap3 = gap3;
    for (int k = 0; k < count; k++) {
        Sector sec;
        sec.C = t;
        sec.H = s;
        sec.R = (u8)(0xC1 + k);
        sec.N = 2;
        // Seeds stay distinct for sides 0 and 1 with up to 50 sectors each: track 2, side 1, k = 2
        // gives 253.
        sec.data = Pattern(512, (u32)(t * 100 + s * 50 + k + 1));
        tr.sectors.push_back(sec);
    }
    return tr;
}

inline std::vector<u8> Track_Block(const Track& tr, bool extended) {
    // Sector entries start at 0x18 and take 8 bytes, so 29 fill 256 bytes exactly (24 + 232) and a
    // 30th needs the larger header.
    size_t header = tr.sectors.size() >= 30 ? 512 : 256;
    std::vector<u8> b(header, 0);
    std::memcpy(b.data(), "Track-Info\r\n", 12);
    b[0x10] = tr.number;
    b[0x11] = tr.side;
    b[0x12] = 0;
    b[0x13] = tr.mode;
    b[0x14] = tr.N;
    b[0x15] = (u8)tr.sectors.size();
    b[0x16] = tr.gap3;
    b[0x17] = tr.filler;
    for (size_t k = 0; k < tr.sectors.size(); k++) {
        const Sector& s = tr.sectors[k];
        u8* e = b.data() + 0x18 + 8 * k;
        if (0x18 + 8 * k + 8 > b.size()) break;
        e[0] = s.C;
        e[1] = s.H;
        e[2] = s.R;
        e[3] = s.N;
        e[4] = s.ST1;
        e[5] = s.ST2;
        if (extended) {
            // The real stored length, low byte first, which may exceed the size given by N when a
            // weak sector holds several copies.
            e[6] = (u8)s.data.size();
            e[7] = (u8)(s.data.size() >> 8);
        }
    }
    for (const Sector& s : tr.sectors) b.insert(b.end(), s.data.begin(), s.data.end());
    // The disc header counts extended tracks in units of 256 bytes, so the block is rounded up to
    // a whole unit.
    if (extended) b.resize((b.size() + 255) / 256 * 256, 0);
    return b;
}

// Tracks are given in file order (track 0 side 0, track 0 side 1, ...).
inline std::vector<u8> Build(bool extended, u8 nb_track, u8 nb_side, const std::vector<Track>& tracks) {
    std::vector<u8> img(256, 0);
    const char* sig = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::memcpy(img.data(), sig, 34);
    std::memcpy(img.data() + 0x22, "quorvale-test", 13);
    img[0x30] = nb_track;
    img[0x31] = nb_side;
    std::vector<std::vector<u8>> blocks;
    size_t standard_size = 0;
    for (const Track& t : tracks) {
        blocks.push_back(t.present ? Track_Block(t, extended) : std::vector<u8>());
        standard_size = std::max(standard_size, blocks.back().size());
    }
    if (!extended) {
        img[0x32] = (u8)standard_size;
        img[0x33] = (u8)(standard_size >> 8);
    }
    for (size_t i = 0; i < blocks.size(); i++) {
        std::vector<u8>& b = blocks[i];
        if (extended) {
            // Nine 512-byte sectors give 256 + 4608 = 4864 bytes, stored as 19; an absent track
            // stores 0 and adds no bytes.
            if (0x34 + i < 256) img[0x34 + i] = (u8)(b.size() / 256);
        } else {
            // The header holds a single track size, so shorter blocks, absent tracks included, are
            // zero-filled to the largest.
            b.resize(standard_size, 0);
        }
        img.insert(img.end(), b.begin(), b.end());
    }
    return img;
}

inline std::vector<u8> Standard_40x9() {
    std::vector<Track> tracks;
    for (u8 t = 0; t < 40; t++) tracks.push_back(Data_Track(t));
    return Build(false, 40, 1, tracks);
}

}  // namespace dsktest
