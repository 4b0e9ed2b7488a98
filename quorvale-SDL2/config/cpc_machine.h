// The machine the core runs, as the front-end follows it: its name in the window title, and the
// model and CRTC type taken back from the core when the core changed them by itself (a snapshot
// brings its own machine). No SDL here.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"

struct EmuAppParams;

// Where the program keeps the machine: the run parameters, the core's record and the title.
struct MachineHost {
    EmuAppParams* params = nullptr;
    CORE_PARAM_IN* emu_params = nullptr;
    void (*set_title_base)(const std::string& text) = nullptr;
};
extern MachineHost g_machine_host;

// "CPC <model> | CRTC <type>".
std::string title_base_text(const char* model_name, int crtc_type);
// The title's base text for a machine: a GX4000 with no cartridge in the core also says that the
// console needs one, in the message language.
std::string machine_title(u8 model, int crtc_type);

// The machine named: in the log (in English, once for each new text) and as the title's base.
void machine_announce(const EmuAppParams& params, void (*set_title_base)(const std::string& text));

// The model and CRTC type the core runs, into the host's record and run parameters (a classic
// type becomes the classic type kept; the ROM paths follow the model), then announced. Nothing
// without a bound host.
void machine_follow_core();
