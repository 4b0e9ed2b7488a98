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
// Why the model's BASIC holds no program in RAM now, empty when it holds one: BASIC has not
// started (the firmware starting, a Plus showing its menu), or BASIC's pointers describe no
// program (basic_program_whole).
std::string basic_program_absence(const uint8_t* ram, uint8_t model);
// The BASIC view into *json: 200, or 409 with the error object when no program is there.
int build_basic_state_json(const WebServerOpts& o, std::string* json);
std::string build_audio_json(const WebServerOpts& o, int frames);
std::string build_config_json(const WebServerOpts& o);
// Listing of the BASIC program in RAM into *text: 200; else the error object, 409 when no program
// is there, 503 when the machine records are missing.
int build_basic_listing(const WebServerOpts& o, bool verbose, std::string* text);
