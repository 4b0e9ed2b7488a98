// libFuzzer target: the BASIC lister and the check of a program in RAM on any 64 KiB. Bytes 0-1:
// start, 2-3: end, 4: annotate; the rest is placed from the start address on (wrapping), every
// other byte is 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "basic/basic_lister.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint16_t start = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint16_t end = static_cast<uint16_t>(data[2] | (data[3] << 8));
    static std::vector<uint8_t> ram(0x10000);
    std::fill(ram.begin(), ram.end(), 0);
    for (size_t i = 5; i < size; i++) ram[(start + i - 5) & 0xFFFF] = data[i];
    basic_detokenize(ram.data(), start, end, data[4] & 1);
    // The program check, BASIC's end-of-program word set to the end given, for both BASICs.
    for (uint8_t model : {0, 2}) {
        const uint16_t at = basic_workspace_address(BASIC_TXTTOP, model);
        ram[at] = data[2];
        ram[at + 1] = data[3];
        basic_program_whole(ram.data(), model);
    }
    return 0;
}
