// The files of an AMSDOS data-format disc (9 sectors &C1-&C9 of 512 bytes a track, 1 KiB
// blocks, the directory in blocks 0 and 1) read from a DSK or extended DSK image.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace amsdos {

// Sector data by (track, sector id) of side 0.
inline std::map<std::pair<int, int>, std::vector<uint8_t>> Sectors(const std::vector<uint8_t>& image) {
    std::map<std::pair<int, int>, std::vector<uint8_t>> out;
    if (image.size() < 256) return out;
    const bool extended = std::memcmp(image.data(), "EXTENDED", 8) == 0;
    const int tracks = image[0x30], sides = image[0x31] ? image[0x31] : 1;
    size_t at = 256;
    for (int t = 0; t < tracks * sides; t++) {
        // The extended format has one size byte per track, in units of 256: 0x13 is 4864 bytes, a
        // 256-byte header and nine 512-byte sectors. The standard format has one 16-bit size for
        // all tracks.
        const size_t size = extended ? image[0x34 + t] * 256u : (image[0x32] | image[0x33] << 8);
        if (size == 0) continue;
        if (at + 256 > image.size()) break;
        const uint8_t* info = image.data() + at;
        size_t data = at + 256;
        for (int s = 0; s < info[0x15]; s++) {
            const uint8_t* e = info + 0x18 + 8 * s;
            const size_t length = extended ? (e[6] | e[7] << 8) : (128u << e[3]);
            // A truncated image keeps the sectors read so far.
            if (data + length > image.size()) break;
            // Keyed by the ids in the track header, so interleaving does not matter. Side 1 is not
            // stored, but its data is still stepped over.
            if (info[0x11] == 0) out[{info[0x10], e[2]}].assign(image.begin() + data, image.begin() + data + length);
            data += length;
        }
        at += size;
    }
    return out;
}

struct File {
    std::string name;  // "NAME.EXT" as the catalogue shows it
    std::vector<uint8_t> bytes;
};

// The files of user 0 in catalogue order (their extents joined, each cut to its records).
inline std::vector<File> Files(const std::vector<uint8_t>& image) {
    const auto sectors = Sectors(image);
    auto block = [&sectors](int b) {
        std::vector<uint8_t> bytes;
        for (int half = 0; half < 2; half++) {
            // Block 4 is logical sectors 8 and 9: &C9 on track 0, then &C1 on track 1.
            const int logical = b * 2 + half;
            const auto it = sectors.find({logical / 9, 0xC1 + logical % 9});
            // One missing half makes the whole block empty.
            if (it == sectors.end()) return std::vector<uint8_t>();
            bytes.insert(bytes.end(), it->second.begin(), it->second.end());
        }
        return bytes;
    };
    std::vector<uint8_t> directory = block(0), second = block(1);
    directory.insert(directory.end(), second.begin(), second.end());
    std::vector<File> files;
    // By name, then extent number; the inner map sorts the extents, whatever their order in the
    // directory.
    std::map<std::string, std::map<int, std::vector<uint8_t>>> extents;
    for (size_t e = 0; e + 32 <= directory.size(); e += 32) {
        const uint8_t* d = directory.data() + e;
        // Skips erased entries (&E5) and other users' files.
        if (d[0] != 0) continue;
        std::string name;
        for (int i = 1; i <= 8; i++)
            if ((d[i] & 0x7F) != ' ') name += static_cast<char>(d[i] & 0x7F);
        name += '.';
        for (int i = 9; i <= 11; i++)
            if ((d[i] & 0x7F) != ' ') name += static_cast<char>(d[i] & 0x7F);
        // Must come before the store into extents below, which creates the name; a file is listed
        // once, at its first entry.
        if (extents.find(name) == extents.end()) files.push_back({name, {}});
        std::vector<uint8_t> bytes;
        for (int i = 16; i < 32 && d[i] != 0; i++) {
            const std::vector<uint8_t> b = block(d[i]);
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        // Byte 15 counts 128-byte records: 3 cuts a 1024-byte block to 384. The minimum avoids
        // zero padding when blocks are missing.
        bytes.resize(std::min<size_t>(bytes.size(), d[15] * 128u));
        extents[name][d[12]] = bytes;
    }
    for (File& f : files)
        for (const auto& x : extents[f.name]) f.bytes.insert(f.bytes.end(), x.second.begin(), x.second.end());
    return files;
}

}  // namespace amsdos
