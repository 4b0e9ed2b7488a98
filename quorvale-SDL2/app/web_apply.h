// The main loop's side of the debug server: the control requests applied between two frames in
// the order received (the parts of one request in a fixed order), the reads the server hands
// over, and the script status it mirrors.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "debug/web_server.h"
#include "input/emu_hotkeys.h"

struct EmuAppParams;
struct ProgramOptions;

struct WebApplyHost {
    EmuAppParams* params = nullptr;
    ProgramOptions* opt = nullptr;
    CORE_PARAM_IN* emu_params = nullptr;
    CORE_PARAM_OUT* emu_state = nullptr;
    bool* freeze = nullptr;
    int* done = nullptr;
    std::string keymap_path;  // keymap.cfg, into which a keymap edit is written
    void (*update_title)(const std::string& text) = nullptr;
    void (*set_title_base)(const std::string& text) = nullptr;
    // The host's key names, for the comment of a keymap line.
    KeyNameFn key_name = nullptr;
    // Script engine: a script posted over HTTP (text only, restricted libraries), the abort (any
    // thread) and the status; null when the build has no engine.
    bool (*script_load_text)(const std::string& text, bool csl, std::string* error) = nullptr;
    void (*script_abort)() = nullptr;          // main thread
    void (*script_request_abort)() = nullptr;  // any thread: the running script stops at once
    bool (*script_status)(std::string* error) = nullptr;
};
extern WebApplyHost g_web_apply_host;

// One control request; the machine's refusal when it could not be done (empty when done).
std::string web_apply_batch(const WebPending& request, WebApplyHost& host);
// The machine becomes `model` (-1: the running one) with CRTC type `crtc` (-1: the model's own:
// 3 on a Plus, the classic type kept on the others) and ROM language `lang` (empty: the current
// one): the core starts again on that model's ROMs, the log and the title name it. A pair the
// model cannot have is said in the log and runs the model's own type. False, the machine kept,
// when its ROM set is missing (*why names the file). `user`: asked for by the user, so the
// configuration may keep it (never a script's change).
bool machine_reinit(int model, int crtc, const std::string& lang, bool user, WebApplyHost& host, std::string* why);
// Why the model or ROM language cannot change (the first ROM file missing; for a 6128 Plus or
// 464 Plus that runs no cartridge the user gave, the system cartridge of the language), empty
// when it can.
std::string web_config_refusal(const WebApplyHost& host, int model, const std::string& rom_lang);
// One pass: applies the pass's share of the queued requests and runs the reads, in the order
// received (the rest waits for the next pass); mirrors the script status.
void web_main_pass(WebServerOpts* opts, WebApplyHost& host);
// The script engine behind the host's script entries: posted scripts load sandboxed.
void web_bind_script_engine();
// Points the server's services at g_web_apply_host's.
void web_bind_services(WebServerOpts* opts);
// Makes the folder of the keymap file (a first start has none); the reason when it cannot be
// made or written in, or when the file there is none a keymap edit may rewrite (not a file, not
// readable, no keymap); empty when it is ready. Any thread.
std::string keymap_folder_ready(const std::string& keymap_path);

// A BASIC program tokenized into RAM now (its turn in the typed text came); the outcome is
// logged and shown through show. True when it went in.
bool basic_inject_now(const std::string& text, bool run, void (*show)(const std::string& text));
// Points the type-in's posted programs (the debug server's, .bas files) at basic_inject_now.
void basic_bind_typein();
