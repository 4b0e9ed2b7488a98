// CPC key codes (the entry numbers of the core's key table) and their fixed names; the calls
// the input layers make into the core's keyboard.
#pragma once

#include <cstddef>
#include <cstdint>

// CPC key codes the input layers use by number.
enum : uint16_t {
    CPC_VK_SPACE = 117,
    CPC_VK_BACK = 144,      // DEL
    CPC_VK_TAB = 145,
    CPC_VK_RETURN = 146,
    CPC_VK_SHIFT = 147,
    CPC_VK_CONTROL = 148,
    CPC_VK_MENU = 149,      // COPY
    CPC_VK_CAPITAL = 150,   // CAPS LOCK
    CPC_VK_ESCAPE = 151,
    CPC_VK_LEFT = 152,
    CPC_VK_UP = 153,
    CPC_VK_RIGHT = 154,
    CPC_VK_DOWN = 155,
    CPC_VK_DELETE = 156,    // CLR
    CPC_VK_NUMPAD0 = 157,   // f0 (f1-f9 follow)
    CPC_VK_DECIMAL = 167,   // f.
    CPC_VK_COUNT = 168,
    CPC_VK_NONE = 0xFFFF,
};

// Name of a code, null for a code without one (134-143, 168 and up).
const char* cpc_vk_to_name(uint16_t code);
// Code of an exact (case-sensitive) name, CPC_VK_NONE when it is none; name must not be null.
uint16_t cpc_vk_from_name(const char* name);

// Character text (UTF-8) -> key code, for the single-character type-in below.
void init_sym_to_vk_map();
void insert_sym_to_vk(const char* text, int32_t code);
// Number of texts in the table (0 before the first fill).
size_t sym_to_vk_size();
// Presses or releases the key of one character, SHIFT with it for a digit or a capital.
void cpc_autotype_char(char c, bool pressed, bool with_shift);

// The core's keyboard entries as the layers call them; tests may point them elsewhere.
struct KeyCoreOps {
    void (*write_map)(uint16_t entry, int32_t host_code, uint8_t kind);
    void (*write_state)(uint8_t code, uint8_t pressed, uint8_t ext);
    uint16_t (*read_map)(uint16_t entry);
    // Typed text holds keys from here on (true) or no more, in turn with the key writes; null:
    // not told.
    void (*typed_held)(bool held);
    // The modifier kind of an entry bound to its own number changes, in turn with the key
    // writes; null: not written.
    void (*write_kind)(uint16_t entry, uint8_t kind);
};
extern KeyCoreOps g_key_core;
