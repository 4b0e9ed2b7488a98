// libFuzzer target: any text through the BASIC tokenizer. A refused text gives no image and a
// reason, the check without the log the same one; an image must be well formed (records of 5 to
// 304 bytes chained in line order to the closing 00 00), and the lister must read it back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "config/logging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Logger::min_level = LOG_ERROR + 1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string refused;
    const std::vector<uint8_t> image = basic_tokenize(text, SIZE_MAX, &refused);
    const BasicTextCheck check = basic_check_text(text, SIZE_MAX);
    if (check.refused != refused || check.image_size != image.size() || image.empty() != !refused.empty())
        __builtin_trap();
    if (image.empty()) return 0;
    size_t at = 0;
    unsigned last_line = 0;
    for (;;) {
        if (at + 2 > image.size()) __builtin_trap();
        const size_t length = image[at] | (image[at + 1] << 8);
        if (length == 0) break;
        const unsigned line = image[at + 2] | (image[at + 3] << 8);
        if (length < 5 || length > BASIC_LINE_MAX_TOKENS + 5 || at + length > image.size() || image[at + length - 1] != 0 || line == 0 || line < last_line)
            __builtin_trap();
        last_line = line;
        at += length;
    }
    if (at + 2 != image.size()) __builtin_trap();

    static std::vector<uint8_t> ram = [] {
        std::vector<uint8_t> r(0x10000);
        // BASIC 1.1's pointers as the 6128 leaves them after its start.
        auto set = [&r](uint16_t a, uint16_t v) {
            r[a] = static_cast<uint8_t>(v);
            r[a + 1u] = static_cast<uint8_t>(v >> 8);
        };
        for (uint16_t a : {0xAE5E, 0xB071, 0xB073}) set(a, 0xA67B);
        set(0xAE64, 0x016F);
        for (uint16_t a : {0xAE66, 0xAE68, 0xAE6A, 0xAE6C}) set(a, 0x0172);
        return r;
    }();
    if (basic_inject_into_ram(image, ram.data(), 2) == BASIC_INJECT_OK)
        basic_detokenize(ram.data(), BASIC_PROGRAM_START, static_cast<uint16_t>(BASIC_PROGRAM_START + image.size()),
                         size & 1);
    return 0;
}
