// Builds CPR cartridge images for the tests: a RIFF form "AMS!" with one chunk per entry
// (identifier, data), a pad byte after odd lengths.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Core_Quorvale_DLL.h"

namespace cprw {

using Chunk = std::pair<std::string, std::vector<u8>>;

inline void Put32(std::vector<u8>& v, u32 x) {
    for (int i = 0; i < 4; i++) v.push_back((u8)(x >> (8 * i)));
}

inline std::vector<u8> Cpr(const std::vector<Chunk>& chunks, const char* form = "AMS!") {
    std::vector<u8> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    v.insert(v.end(), form, form + 4);
    for (const Chunk& c : chunks) {
        v.insert(v.end(), c.first.begin(), c.first.begin() + 4);
        Put32(v, (u32)c.second.size());
        v.insert(v.end(), c.second.begin(), c.second.end());
        if (c.second.size() & 1) v.push_back(0);
    }
    const u32 form_length = (u32)v.size() - 8;
    for (int i = 0; i < 4; i++) v[4 + i] = (u8)(form_length >> (8 * i));
    return v;
}

// Bank chunk identifier "cbNN".
inline std::string Bank(int n) {
    return std::string("cb") + (char)('0' + n / 10) + (char)('0' + n % 10);
}

// A 16 KiB bank filled with one byte.
inline std::vector<u8> Filled(u8 value, size_t size = 16384) { return std::vector<u8>(size, value); }

}  // namespace cprw
