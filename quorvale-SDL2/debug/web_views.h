// JSON views of the machine for the debug server: one line of JSON each, fixed formats.
// They read the machine; the caller runs them where the machine is not being changed.
#pragma once

#include <cstdint>
#include <string>

struct WebServerOpts;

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
