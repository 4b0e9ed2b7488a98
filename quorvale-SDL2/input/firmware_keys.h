// The firmware's key buffer and the program it runs, read from the machine's RAM. The firmware
// takes a key into a buffer of 20 when its keyboard scan finds it pressed and drops it when the
// buffer is full (a program running, the disc loading): typed text waits for room. Typed text
// also waits while the firmware starts and while a Plus shows its menu.
#pragma once

#include <cstdint>

// True when the firmware's key buffer is full. Known for the 6128's firmware (and the Plus's,
// which keeps its layout), recognised by the key manager's jump block in RAM; false for any other
// firmware, for a jump block a program changed and for RAM that holds no consistent buffer.
bool firmware_key_buffer_full(const uint8_t* ram);
// True when the firmware's key buffer holds no key: every key typed was taken. True too where
// firmware_key_buffer_full cannot know.
bool firmware_key_buffer_empty(const uint8_t* ram);

// The program the firmware runs: the kernel's record of its foreground program (ROM number and
// entry address) under the 6128 firmware's jump block.
enum FirmwareProgram : int {
    FIRMWARE_UNKNOWN,    // another firmware, or a program that replaced it
    FIRMWARE_STARTING,   // no program yet: the firmware sets itself up after a reset
    FIRMWARE_PLUS_MENU,  // the Plus system cartridge's menu ("f1 Amstrad BASIC ...")
    FIRMWARE_BASIC,      // BASIC (upper ROM 0)
    FIRMWARE_OTHER,      // any other program
};
FirmwareProgram firmware_program(const uint8_t* ram);
// BASIC is the foreground program, whatever ROM a call of its has selected meanwhile (AMSDOS
// while it works the disc).
bool firmware_basic_foreground(const uint8_t* ram);
// Where the firmware's interrupt code starts (the jump at &0038); 0 for any other firmware.
uint16_t firmware_interrupt_entry(const uint8_t* ram);

// The firmware's locks (the 6128's and the Plus's): CAPS LOCK gives capitals for every letter,
// SHIFT LOCK (CONTROL with CAPS LOCK) the upper legend of every key. 0 for any other firmware.
constexpr uint8_t FIRMWARE_CAPS_LOCK = 1, FIRMWARE_SHIFT_LOCK = 2;
uint8_t firmware_locks(const uint8_t* ram);

// The firmware's text cursor is on (the 6128's and the Plus's firmware): its line editor (BASIC's
// prompt, INPUT), the cassette's "press a key" prompts and BASIC's pause show it while they wait
// for a key, and take it off once they have it. False for any other firmware.
bool firmware_cursor_on(const uint8_t* ram);
