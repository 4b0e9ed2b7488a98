// The program's script engine: the callbacks it is handed, the main loop's script step and
// the start-up script.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "script/csl_script.h"

struct EmuAppParams;

struct ScriptHost {
    EmuAppParams* params = nullptr;
    CORE_PARAM_IN* emu_params = nullptr;
    CORE_PARAM_OUT* emu_state = nullptr;
    bool* ssm_mode = nullptr;  // the main loop's marker-opcode mode
    bool* freeze = nullptr;    // the main loop's pause flag
    int* done = nullptr;       // the main loop's end: set when a script asks the program to end
};
extern ScriptHost g_script_host;
extern CslScript g_csl_script;

// Screenshot into a folder under a name (written there directly) and pause, for one script.
CslCallbacks make_csl_callbacks();
// Points the main loop's script entries at the engine.
void bind_script_hooks();
// Loads the script named on the command line; a failure is said (log and title) and the
// program runs on.
bool start_script(const std::string& path);
// True when the command line's script could not be loaded or ended with an error (not when it
// was stopped, nor still running): the program then ends with exit status 3.
bool start_script_failed();
// Loads script text (main thread) with fresh callbacks; sandboxed for text from outside the
// program's user (no file, process or library access beyond the machine's own functions).
// False with the engine's error text.
bool load_script_text(const std::string& text, bool is_csl, bool sandboxed, std::string* error);
