// Builds CPR cartridge images for the tests: a RIFF form "AMS!" with one chunk per entry
// (identifier, data), a pad byte after odd lengths.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Core_Quorvale_DLL.h"

namespace cprw {

using Chunk = std::pair<std::string, std::vector<u8>>;

inline void Put32(std::vector<u8>& v, size_t at, u32 x) {
    for (int i = 0; i < 4; i++) v[at + i] = (u8)(x >> (8 * i));
}

// The image is sized first and filled in place.
inline std::vector<u8> Cpr(const std::vector<Chunk>& chunks, const char* form = "AMS!") {
    size_t size = 12;
    for (const Chunk& c : chunks) size += 8 + c.second.size() + (c.second.size() & 1);
    std::vector<u8> v(size, 0);
    const char riff[4] = {'R', 'I', 'F', 'F'};
    for (int i = 0; i < 4; i++) v[i] = (u8)riff[i];
    Put32(v, 4, (u32)(size - 8));
    for (int i = 0; i < 4; i++) v[8 + i] = (u8)form[i];
    size_t at = 12;
    for (const Chunk& c : chunks) {
        for (int i = 0; i < 4; i++) v[at + i] = (u8)c.first[i];
        Put32(v, at + 4, (u32)c.second.size());
        at += 8;
        for (u8 b : c.second) v[at++] = b;
        at += c.second.size() & 1;
    }
    return v;
}

// Bank chunk identifier "cbNN".
inline std::string Bank(int n) {
    return std::string("cb") + (char)('0' + n / 10) + (char)('0' + n % 10);
}

// A 16 KiB bank filled with one byte.
inline std::vector<u8> Filled(u8 value, size_t size = 16384) { return std::vector<u8>(size, value); }

}  // namespace cprw
