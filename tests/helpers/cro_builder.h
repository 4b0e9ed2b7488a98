// CRO containers built in tests: RIFF "CRO " with groups of ROM entries.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"

namespace cro_build {

// Assembles the container from the inside out as byte strings: each level is wrapped by chunk,
// which puts a four-character identifier and a little-endian length before the payload, so inner
// parts must be complete before the outer call measures them.
inline std::string le32(u32 v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
// The stored length leaves out the pad byte: a 3-byte payload records 3 but occupies 12 bytes.
inline std::string chunk(const char* id, const std::string& payload, bool pad = true) {
    std::string s = std::string(id, 4) + le32(static_cast<u32>(payload.size())) + payload;
    if (pad && (payload.size() & 1)) s += '\0';
    return s;
}
inline std::string rom_image(char fill) { return std::string(CORE_ROM_SIZE, fill); }
inline std::string rom_entry(int type, const std::string& logical, int physical, const std::string& data) {
    std::string p = chunk("RTYP", le32(static_cast<u32>(type)));
    if (!logical.empty()) p += chunk("RLOG", logical);
    p += chunk("RPHY", le32(static_cast<u32>(physical)));
    if (!data.empty()) p += chunk("RDT ", data);
    return chunk("ROM ", p);
}
inline std::string group(const std::string& entries) { return chunk("GRRO", entries); }
inline std::string cro(const std::string& chunks) {
    // The extra 4 counts the "CRO " form type, which lies inside the RIFF length.
    return "RIFF" + le32(static_cast<u32>(chunks.size() + 4)) + "CRO " + chunks;
}

}  // namespace cro_build
