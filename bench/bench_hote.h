// The host loop of the benchmarks: a microsecond (16 calls of the tick entry) per turn of the
// loop, as a host stepping the machine does. Counts the calls that ended an instruction and,
// apart, those that published a frame, each only when asked (counting costs time).
#pragma once

#include "Core_Quorvale_DLL.h"

template <bool COMPTER_INSTRUCTIONS, bool COMPTER_TRAMES>
inline void Executer_Ticks(unsigned long long ticks, unsigned long long& instructions, unsigned long long& trames) {
    bool done = false;
    unsigned char trame = 0;
    unsigned short code = 0;
    auto appel = [&]() {
        Core_Execute_Emulation(&done, &trame, &code);
        if constexpr (COMPTER_INSTRUCTIONS) instructions += done;
        if constexpr (COMPTER_TRAMES) trames += trame;
    };
    unsigned long long k = 0;
    for (; k + 16 <= ticks; k += 16) {
#pragma GCC unroll 16
        for (int t = 0; t < 16; t++) appel();
    }
    for (; k < ticks; k++) appel();
}
