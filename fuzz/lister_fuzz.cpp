// libFuzzer target: instruction bytes and operand inputs through the instruction lister.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Core_Quorvale_DLL.h"

// Input: mode, table, address (2), word (2), data (2), byte, then the instruction bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const u8 mode = data[0] & 1;
    // Exactly the bytes the lister may touch: 4 read in mode 1, 6 written in mode 0.
    const size_t n = mode ? 4 : 6;
    std::unique_ptr<u8[]> bytes(new u8[n]);
    std::memset(bytes.get(), 0, n);
    std::memcpy(bytes.get(), data + 9, size - 9 < n ? size - 9 : n);
    std::unique_ptr<Core_Opcode_Text> record(new Core_Opcode_Text);
    std::memset(record.get(), 0, sizeof *record);
    record->Adresse = (u16)(data[2] | data[3] << 8);
    record->Mot = (u16)(data[4] | data[5] << 8);
    record->Donnee = (u16)(data[6] | data[7] << 8);
    record->Octet = data[8];
    Core_z80_Display_Instruction(mode, bytes.get(), record.get());
    // Both texts end with a terminator inside their fields.
    bool hex_end = false, mnemonic_end = false;
    for (char16_t c : record->Texte_Octets) hex_end |= c == 0;
    for (char16_t c : record->Mnemonique) mnemonic_end |= c == 0;
    if (!hex_end || !mnemonic_end) __builtin_trap();
    Core_z80_Info_Opcode(data[1], size > 9 ? data[9] : 0, record.get());
    return 0;
}
