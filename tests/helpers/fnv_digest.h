// FNV-1a over bytes, 64 bits: the digest of the frame and Plus guards.
#pragma once

#include <cstddef>

#include "machine/Core_Globals.h"

namespace fnv {

struct Empreinte {
    u64 h = 0xCBF29CE484222325ull;
    void Octets(const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    }
};

}  // namespace fnv
