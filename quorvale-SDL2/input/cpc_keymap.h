// Keycode layer (host keycode -> CPC key, shifted key, no-modifier flag), the keymap file and
// the keymap JSON document; the keyboard-debug switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/emu_hotkeys.h"

enum CpcLayout : int { CPC_LAYOUT_AZERTY = 0, CPC_LAYOUT_QWERTY = 1 };

struct CpcKeyPair {
    uint16_t code;
    uint16_t shifted;   // equal to code when the key has no shifted code
    bool nomod;         // SHIFT is lifted while the key is pressed with it
};

void cpc_keymap_set_debug(bool on);
bool cpc_keymap_debug_enabled();
CpcLayout cpc_layout_from_name(const char* name);
void cpc_keymap_set_platform(const char* name);
void cpc_keymap_init(CpcLayout layout);
// shifted = CPC_VK_NONE: no shifted code.
void cpc_keymap_add(uint32_t keycode, uint16_t code, uint16_t shifted, bool nomod);
bool cpc_keymap_dump(const char* path, KeyNameFn name_of, const char* frontend, const char* layout);
// The keymap file's line of a keycode entry ("0xKEYCODE = NAME [SHIFTED] [NOMOD]  # key name\n").
std::string cpc_keymap_line(uint32_t keycode, const CpcKeyPair& pair, KeyNameFn name_of);
std::string cpc_keymap_to_json();
bool cpc_keymap_load_file(const char* path);
bool cpc_send_key(uint32_t keycode, bool shift_held, bool pressed, bool ext, int32_t scancode);

// Views for tests.
bool cpc_keymap_lookup(uint32_t keycode, CpcKeyPair* out);
size_t cpc_keymap_size();
