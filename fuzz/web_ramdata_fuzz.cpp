// libFuzzer target: any text as the data of a RAM write. Each byte comes from two hexadecimal
// digits in a row, so there are never more bytes than half the text, and the dump of the bytes
// decodes back to them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "debug/web_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> bytes = decode_hex_data(text);
    if (bytes.size() > size / 2) __builtin_trap();
    std::string hex;
    append_hex(hex, bytes.data(), bytes.size());
    if (decode_hex_data(hex) != bytes) __builtin_trap();
    // The strict reading takes the dump back, and never more bytes than the lenient one.
    std::vector<uint8_t> strict;
    if (!decode_hex_bytes(hex, &strict) || strict != bytes) __builtin_trap();
    if (decode_hex_bytes(text, &strict) && strict != bytes) __builtin_trap();
    return 0;
}
