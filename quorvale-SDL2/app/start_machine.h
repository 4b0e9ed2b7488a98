// quorvale-lite: which machine a start runs, which one the configuration file keeps, and the
// text shown when a start cannot run. No SDL here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/quorvale_program.h"

// The machine the configuration file gave (params and cfg just after config_apply).
RememberedMachine remembered_from(const EmuAppParams& params, const ConfigSettings& cfg);

// Before the core starts, with params' ROM paths set for its model: a model the command line
// did not name whose own ROM set is missing, or a GX4000 with no cartridge to start, gives way
// to the CPC 6128 in the same ROM language and folder (a Plus model's CRTC type goes back to the
// classic type kept).
// The message saying so; empty when the machine is unchanged.
std::string start_fallback(EmuAppParams& params, const ProgramOptions& opt);

// The configuration may keep this machine: its own ROM set is whole. Never the GX4000, which
// starts nothing without a cartridge.
bool machine_rememberable(const EmuAppParams& params);

// Text cut into lines of at most width characters: at the last blank that fits (the blank is
// dropped), else after the last '/', else anywhere; an empty text gives one empty line.
std::vector<std::string> wrap_text(const std::string& text, size_t width);

// What the window says when the start cannot run: the error, the folder searched and how to set
// it, and the fallback message when there was one, in lines of at most width characters.
std::vector<std::string> start_failure_lines(const std::string& error, const std::string& folder,
                                             const std::string& fallback, size_t width);
