// libFuzzer target: a BASIC program put into RAM whose BASIC workspace a CPC program may have
// left in any state (its pointers, its variable lists, the strings they point at). The fuzzer
// starts from a 6128's workspace holding a program and variables, and changes bytes of it: each
// three bytes of the input are an address (in the pointer words &AE5E-&AE70, the string space's
// bottom and top &B071-&B074, the list heads &ADB7-&ADF2, or the program and variables from
// &0170) and the byte put there. A refused injection leaves RAM as it was; one that goes in
// writes the program, keeps HIMEM, the strings and everything above them but BASIC's own
// workspace, and leaves its pointers in order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "config/logging.h"

namespace {

uint16_t word(const std::vector<uint8_t>& r, uint32_t a) {
    return static_cast<uint16_t>(r[a & 0xFFFF] | (r[(a + 1) & 0xFFFF] << 8));
}

void set(std::vector<uint8_t>& r, uint32_t a, uint32_t v) {
    r[a] = static_cast<uint8_t>(v);
    r[a + 1] = static_cast<uint8_t>(v >> 8);
}

// A 6128 with the disc ROM (HIMEM &A67B) holding the program 10 A$="ONE":B$="TWO", a string A$
// in its text, B$ in the string space and a string array C$(1) whose first element is in the text.
std::vector<uint8_t> workspace() {
    std::vector<uint8_t> r(0x10000);
    for (uint32_t a = 0; a < r.size(); a++) r[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
    std::string refused;
    const std::vector<uint8_t> program = basic_tokenize("10 A$=\"ONE\":B$=\"TWO\"\n", SIZE_MAX, &refused);
    std::memcpy(r.data() + BASIC_PROGRAM_START, program.data(), program.size());
    const uint32_t vars = BASIC_PROGRAM_START + static_cast<uint32_t>(program.size());
    uint32_t one = BASIC_PROGRAM_START, two = BASIC_PROGRAM_START;
    for (uint32_t a = BASIC_PROGRAM_START; a + 3 <= vars; a++) {
        if (std::memcmp(r.data() + a, "ONE", 3) == 0) one = a;
        if (std::memcmp(r.data() + a, "TWO", 3) == 0) two = a;
    }
    std::memset(r.data() + 0xADB7, 0, 0xADF3 - 0xADB7);
    // The string space: "TWO" behind its header (length, 0) at its top.
    const uint32_t top = 0xA67B, bottom = top - 5;
    r[bottom + 1] = 3;
    r[bottom + 2] = 0;
    std::memcpy(r.data() + bottom + 3, "TWO", 3);
    // A$ (in the program), then B$ (in the string space): link, name, type 2, length, address.
    uint32_t at = vars;
    set(r, 0xADB7, at - (vars - 1));
    const uint8_t a_entry[] = {0, 0, 'A' | 0x80, 2, 3, static_cast<uint8_t>(one), static_cast<uint8_t>(one >> 8)};
    std::memcpy(r.data() + at, a_entry, sizeof a_entry);
    at += sizeof a_entry;
    set(r, 0xADB9, at - (vars - 1));
    const uint8_t b_entry[] = {0, 0, 'B' | 0x80, 2, 3, static_cast<uint8_t>(bottom + 3), static_cast<uint8_t>((bottom + 3) >> 8)};
    std::memcpy(r.data() + at, b_entry, sizeof b_entry);
    at += sizeof b_entry;
    // C$(1): link, name, type, the length of what follows, one dimension of 2, two descriptors.
    const uint32_t arrays = at;
    set(r, 0xADF1, at - (arrays - 1));
    const uint8_t c_entry[] = {0, 0, 'C' | 0x80, 2, 9, 0, 1, 2, 0, 3, static_cast<uint8_t>(two),
                               static_cast<uint8_t>(two >> 8), 0, 0, 0};
    std::memcpy(r.data() + at, c_entry, sizeof c_entry);
    at += sizeof c_entry;
    set(r, 0xAE5E, top);
    set(r, 0xB073, top);
    set(r, 0xB071, bottom);
    set(r, 0xAE64, BASIC_PROGRAM_START - 1);
    set(r, 0xAE66, vars);
    set(r, 0xAE68, vars);
    set(r, 0xAE6A, arrays);
    set(r, 0xAE6C, at);
    r[0xAE6E] = 0;
    return r;
}

// The address an input's three bytes change.
uint32_t changed_address(uint8_t lo, uint8_t hi) {
    const uint32_t n = lo | ((hi & 0x3F) << 8);
    switch (hi >> 6) {
        case 0: return 0xAE5E + n % (0xAE71 - 0xAE5E);
        case 1: return 0xB071 + n % 4;
        case 2: return 0xADB7 + n % (0xADF3 - 0xADB7);
        default: return BASIC_PROGRAM_START + n % 0x400;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Logger::min_level = LOG_ERROR + 1;
    static const std::vector<uint8_t> base = workspace();
    static const std::vector<uint8_t> image = [] {
        std::string refused;
        return basic_tokenize("10 A$=\"ONE\":B=2\n20 PRINT A$;B\n", SIZE_MAX, &refused);
    }();
    // Unchanged, the workspace takes the program and keeps its variables.
    static const bool base_kept = [] {
        std::vector<uint8_t> ram = base;
        BasicInjectOutcome o;
        return basic_inject_into_ram(image, ram.data(), 2, &o) == BASIC_INJECT_OK && !o.variables_cleared;
    }();
    if (!base_kept) __builtin_trap();
    std::vector<uint8_t> ram = base;
    for (size_t i = 0; i + 3 <= size; i += 3) ram[changed_address(data[i], data[i + 1])] = data[i + 2];
    const std::vector<uint8_t> before = ram;
    const uint16_t himem = word(before, 0xAE5E), bottom = word(before, 0xB071), top = word(before, 0xB073);

    BasicInjectOutcome outcome;
    const BasicInjectResult r = basic_inject_into_ram(image, ram.data(), 2, &outcome);
    if (r != BASIC_INJECT_OK) {
        if (ram != before) __builtin_trap();
        return 0;
    }
    if (std::memcmp(ram.data() + BASIC_PROGRAM_START, image.data(), image.size()) != 0) __builtin_trap();
    const uint32_t end = BASIC_PROGRAM_START + image.size();
    if (word(ram, 0xAE66) != end || word(ram, 0xAE68) != end || word(ram, 0xAE5E) != himem ||
        word(ram, 0xB073) != top)
        __builtin_trap();
    if (!(word(ram, 0xAE68) <= word(ram, 0xAE6A) && word(ram, 0xAE6A) <= word(ram, 0xAE6C) &&
          word(ram, 0xAE6C) <= word(ram, 0xB071) + 1u && word(ram, 0xB071) <= top))
        __builtin_trap();
    // The strings kept, and above the string space only BASIC's workspace (&AC00 on) changes;
    // below the program, nothing.
    for (uint32_t a = bottom + 1u; a < 0xAC00; a++)
        if (ram[a] != before[a]) __builtin_trap();
    for (uint32_t a = 0xB075; a < 0x10000; a++)
        if (ram[a] != before[a]) __builtin_trap();
    for (uint32_t a = 0; a < BASIC_PROGRAM_START; a++)
        if (ram[a] != before[a]) __builtin_trap();
    return 0;
}
