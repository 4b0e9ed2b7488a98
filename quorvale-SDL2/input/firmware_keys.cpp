// The firmware's key buffer and foreground program, read from the machine's RAM.
#include "input/firmware_keys.h"

#include <cstring>

namespace {

// The first ten entries of the key manager's jump block (&BB00-&BB1D) as the 6128's firmware
// sets them: each a RST 1 to its ROM routine.
const uint8_t kJumpBlock6128[30] = {0xCF, 0x5C, 0x9B, 0xCF, 0x98, 0x9B, 0xCF, 0xBF, 0x9B, 0xCF,
                                    0xC5, 0x9B, 0xCF, 0xFA, 0x9B, 0xCF, 0x46, 0x9C, 0xCF, 0xB3,
                                    0x9C, 0xCF, 0x04, 0x9C, 0xCF, 0xDB, 0x9C, 0xCF, 0xE1, 0x9C};
constexpr uint16_t kJumpBlock = 0xBB00;

// Its key buffer: 20 entries of two bytes from &B65E, then the free entries plus one, the put
// index, the entries held plus one and the get index.
constexpr int kEntries = 20;
constexpr uint16_t kFree = 0xB686, kPut = 0xB687, kHeld = 0xB688, kGet = 0xB689;

// The kernel's foreground program: upper ROM number, then entry address (low byte first); all
// zero from the reset until the firmware enters its first program. While the program calls
// another ROM (BASIC calling AMSDOS), the number is that ROM's.
constexpr uint16_t kForeground = 0xB8D6;

// The key manager's lock states, &00 off or &FF on: SHIFT LOCK, then CAPS LOCK (KM GET STATE
// reads both at once).
constexpr uint16_t kShiftLock = 0xB631, kCapsLock = 0xB632;

// The text screen's cursor flags (TXT CUR ON clears bit 1, TXT CUR OFF sets it; bit 0 is the
// program's TXT CUR DISABLE).
constexpr uint16_t kCursorFlags = 0xB72E;
constexpr uint8_t kCursorOff = 0x02;

bool known_firmware(const uint8_t* ram) {
    return ram && std::memcmp(ram + kJumpBlock, kJumpBlock6128, sizeof kJumpBlock6128) == 0;
}

}  // namespace

namespace {
// The buffer's record is one the firmware keeps.
bool buffer_consistent(const uint8_t* ram) {
    const int free1 = ram[kFree], held1 = ram[kHeld];
    return free1 >= 1 && held1 >= 1 && free1 + held1 == kEntries + 2 && ram[kPut] < kEntries && ram[kGet] < kEntries;
}
}  // namespace

bool firmware_key_buffer_full(const uint8_t* ram) {
    return known_firmware(ram) && buffer_consistent(ram) && ram[kFree] == 1;
}

bool firmware_key_buffer_empty(const uint8_t* ram) {
    return !known_firmware(ram) || !buffer_consistent(ram) || ram[kHeld] == 1;
}

FirmwareProgram firmware_program(const uint8_t* ram) {
    if (!known_firmware(ram)) return FIRMWARE_UNKNOWN;
    const uint8_t rom = ram[kForeground];
    const uint16_t entry = static_cast<uint16_t>(ram[kForeground + 1] | ram[kForeground + 2] << 8);
    if (rom == 0 && entry == 0) return FIRMWARE_STARTING;
    if (rom == 0 && entry == 0xC006) return FIRMWARE_BASIC;
    if (rom == 7 && entry == 0xC072) return FIRMWARE_PLUS_MENU;
    return FIRMWARE_OTHER;
}

bool firmware_basic_foreground(const uint8_t* ram) {
    return known_firmware(ram) && ram[kForeground + 1] == 0x06 && ram[kForeground + 2] == 0xC0;
}

uint16_t firmware_interrupt_entry(const uint8_t* ram) {
    if (!known_firmware(ram) || ram[0x38] != 0xC3) return 0;  // JP nnnn
    return static_cast<uint16_t>(ram[0x39] | ram[0x3A] << 8);
}

uint8_t firmware_locks(const uint8_t* ram) {
    if (!known_firmware(ram)) return 0;
    const uint8_t shift = ram[kShiftLock], caps = ram[kCapsLock];
    if ((shift != 0 && shift != 0xFF) || (caps != 0 && caps != 0xFF)) return 0;
    return static_cast<uint8_t>((caps ? FIRMWARE_CAPS_LOCK : 0) | (shift ? FIRMWARE_SHIFT_LOCK : 0));
}

bool firmware_cursor_on(const uint8_t* ram) { return known_firmware(ram) && (ram[kCursorFlags] & kCursorOff) == 0; }
