// JSON views of the machine for the debug server: one line of JSON each, fixed formats.
// They read the machine; the caller runs them where the machine is not being changed.
#pragma once

#include <cstdint>
#include <string>

#include "Core_Quorvale_DLL.h"

struct WebServerOpts;

// The 64 KiB banks of RAM beyond the base 64 KiB that a machine has: those of its expansion
// (EXTENDED_RAM n: 2 to the power n-1), else the second bank of a 6128 or 6128 Plus, else none.
int ram_banks_fitted(const CORE_PARAM_IN& machine);

std::string build_emu_json(const WebServerOpts& o);
std::string build_z80_json();
std::string build_ga_json();
std::string build_psg_json();
std::string build_fdc_json();
std::string build_keymatrix_json();
std::string build_state_json(const WebServerOpts& o);
// len bytes (1 to 65536) from addr, going on at 0 past the end of the 64 KiB; data null: the
// base RAM of core_out.
std::string build_ram_json(const WebServerOpts& o, uint16_t addr, int len, const uint8_t* data);
std::string build_basic_state_json(const WebServerOpts& o);
std::string build_audio_json(const WebServerOpts& o, int frames);
std::string build_config_json(const WebServerOpts& o);
// Listing of the BASIC program in RAM; false when the machine records are missing.
bool build_basic_listing(const WebServerOpts& o, bool verbose, std::string* text);
