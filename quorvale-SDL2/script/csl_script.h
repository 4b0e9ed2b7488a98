// Script engine: one CSL or Lua 5.4 script at a time, its body a coroutine stepped once per
// emulated frame. Script functions that wait arm a condition and yield; tick() resumes the body
// at the first frame at which the condition holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Core_Quorvale_DLL.h"

struct EmuAppParams;

// What the front-end hands the engine with every script it loads.
struct CslCallbacks {
    std::function<void(const std::string& folder, const std::string& name)> screenshot;
    // A named screenshot of a script sent to the debug server: name.png in the program's folder,
    // never over a file (name_2.png, name_3.png... when taken).
    std::function<void(const std::string& name)> screenshot_new;
    std::function<void(bool paused)> pause;  // destroyed first
    // The machine becomes `model` (-1: the running one) with CRTC type `crtc` (-1: the model's
    // own), on that model's ROMs, the title naming it; false with the reason, the machine kept.
    // Unset: scripts change the CRTC type within the running model only.
    std::function<bool(int model, int crtc, std::string* why)> machine;
};

enum class CslRunState : int { IDLE = 0, RUNNING, DONE, FAILED, ABORTED };

// The engine's status as another thread may read it.
struct CslStatus {
    CslRunState state = CslRunState::IDLE;
    std::string error;  // last load or run-time error, empty when none
};

struct CslScriptState;

class CslScript {
public:
    static constexpr int kFrameMicroseconds = 19968;

    CslScript();
    ~CslScript();
    CslScript(const CslScript&) = delete;
    CslScript& operator=(const CslScript&) = delete;

    // Reads a script file (Lua when its extension is "lua" in any case, CSL otherwise) and loads
    // it. A file that cannot be opened leaves a running script running.
    bool load(const std::string& path, CORE_PARAM_IN* in, CORE_PARAM_OUT* out, EmuAppParams* params,
              const CslCallbacks& callbacks);
    // Loads script text. Sandboxed: without io, package, debug, dofile, loadfile and os (but
    // os.clock, os.time, os.date and os.difftime), load taking text only: for text that comes
    // from outside the program's user (the debug server).
    bool load_from_string(const std::string& text, bool is_csl, CORE_PARAM_IN* in, CORE_PARAM_OUT* out,
                          EmuAppParams* params, const CslCallbacks& callbacks, bool sandboxed = false);
    // One step per emulated frame, main thread; true while the script still runs after it.
    bool tick();
    // Stops the script (main thread).
    void abort();
    // Any thread, a signal handler included: the script stops at its next function call, its
    // next 10,000 Lua instructions, within a pattern search, or at the next tick, whichever
    // comes first.
    void request_abort();

    bool is_running() const;
    const std::string& last_error() const;
    bool wants_ssm_mode() const;
    // The emulated program executed ED 00 ED 00.
    void signal_ssm0000();
    // Any thread.
    CslStatus status() const;

    // True once a script asked the program to end (os.exit), with the exit status it asked.
    bool exit_asked(int* status) const;
    // Any thread: whether the main thread runs a script's code (a resume, or the state being
    // closed), and a count that moves whenever that code passes a hook or a long call's check.
    // A count that stays while in_code holds means the main thread is held where no hook
    // reaches (a blocking call, a finalizer run without hooks).
    // at_host: inside the host's look at its window or a machine function, where the main
    // thread may be calling the display.
    struct Activity {
        bool in_code;
        uint32_t steps;
        bool at_host;
    };
    Activity activity() const;
    // Any thread: when the main thread runs a script's code, it stops there for good at its next
    // step (a hook, a machine function, its way out of the script), and the caller takes the
    // machine over: true once the main thread is out of the machine functions (or after 100 ms).
    // False, nothing changed, when the main thread is not in a script's code.
    bool seize();
    // Any thread: when the main thread runs a script's code, it stops at its next step (as
    // seized, and at the entry of the host's look) until let_go; true when held. A held main
    // thread may be seized. Once held, activity().at_host says whether it was already inside.
    bool hold();
    void let_go();
    // The program ends (main thread, outside the script's code): the state's memory is freed
    // without running anything of the script (no finalizer runs; what its files hold is written
    // out by the exit as C's streams are); nothing is logged.
    void close_at_end();
    // The host's look at its window, made on the main thread while a script's code runs, at
    // most every 50 ms; it may ask for the script to stop (request_abort).
    static void set_host_poll(void (*poll)());

private:
    CslScriptState* s_;
};
