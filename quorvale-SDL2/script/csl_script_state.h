// The script engine's private state, shared by the engine and the functions it registers.
#pragma once

#include <atomic>
#include <cstdint>
#include <csetjmp>
#include <mutex>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "script/csl_script.h"

struct lua_State;

// WAIT_TYPEIN: cpc.injectBasic waits for the text typed before it and for BASIC's prompt.
enum CslWaitKind : int32_t { WAIT_FRAMES = 0, WAIT_KEY_OUTPUT = 1, WAIT_VSYNC = 2, WAIT_DRIVE = 3, WAIT_SSM = 4, WAIT_TYPEIN = 5 };

struct CslScriptState {
    lua_State* lua = nullptr;
    lua_State* co = nullptr;
    bool running = false;
    std::string error_text;
    int32_t wait_kind = WAIT_FRAMES;
    int32_t wait_counter = 0;
    u32 vsync_mark = 0;  // kind 2: the VSYNC count when the wait was armed
    int32_t drive_count = 0;
    bool drive_latch = false;
    bool ssm_signalled = false;
    bool wants_ssm = false;
    CORE_PARAM_IN* param_in = nullptr;
    CORE_PARAM_OUT* param_out = nullptr;
    EmuAppParams* params = nullptr;
    std::function<void(const std::string&, const std::string&)> screenshot_cb;
    std::function<void(const std::string&)> screenshot_new_cb;
    std::function<void(bool)> pause_cb;
    std::function<bool(int, int, std::string*)> machine_cb;
    bool model_named = false;  // the script chose the model (cpc_model)
    std::string screenshot_name;
    std::string screenshot_dir = ".";
    std::string disk_dir;
    std::string tape_dir;
    std::string snapshot_dir;
    int32_t key_delay_1 = CslScript::kFrameMicroseconds;
    int32_t key_delay_2 = CslScript::kFrameMicroseconds;
    int32_t key_delay_3 = CslScript::kFrameMicroseconds;

    // Folders of the files being run, innermost last: csl_load looks beside its caller.
    std::vector<std::string> dir_stack;
    bool sandboxed = false;
    // Chunk name of the text the next load_from_string runs ("@" + the file's path), then cleared.
    std::string chunk_name;
    // Unsupported commands already reported by this script.
    std::set<std::string> unsupported_logged;
    // Set from any thread; cleared by a load.
    std::atomic<bool> abort_requested{false};
    // Where an abort leaves the script's Lua code: the innermost resume running it (the frame
    // step, or a finalizer's own coroutine); null while no Lua code runs.
    std::jmp_buf* abort_exit = nullptr;
    // The script is CSL (its media commands end it when refused).
    bool is_csl = false;
    // The script's typed texts still waiting: each where it went into the type-in text (text of
    // other roads may lie between them; a reset may have cleared them).
    struct TypedPiece {
        size_t at;
        std::string text;
    };
    bool typing = false;
    std::vector<TypedPiece> typed;
    // cpc.injectBasic's program waiting for its turn in the typed text (-1 until it is done).
    std::shared_ptr<int> inject_outcome;
    // Bytes the Lua state holds, and its limit (0: none).
    size_t mem_used = 0;
    size_t mem_limit = 0;
    // Every block the state holds, linked, so that the end can free them all without running
    // anything of the script (lua_close would run its finalizers).
    struct Block {
        Block* prev;
        Block* next;
    };
    Block* blocks = nullptr;

    mutable std::mutex status_lock;
    CslStatus status;

    // The script asked the program to end (os.exit), with this exit status.
    bool exit_asked = false;
    int exit_status = 0;

    // Where the main thread is, for the stop watchdog's thread: outside the script's code,
    // inside it (a resume, or the state being closed), seized there by another thread, which
    // ends the program (the main thread then stops for good at its next step, its way out
    // included), or held there by another thread for a moment (it stops at its next step until
    // let go). A count moves whenever that code passes a hook or a long call's check, begins or
    // ends.
    enum : int { CODE_OUTSIDE = 0, CODE_INSIDE = 1, CODE_SEIZED = 2, CODE_HELD = 3 };
    std::atomic<int> code_state{CODE_OUTSIDE};
    std::atomic<uint32_t> code_steps{0};
    int code_depth = 0;
    // Inside one of the machine functions (since the last hook); set and read by the main thread
    // and by the thread that seizes the main thread.
    std::atomic<bool> in_machine{false};
    // Inside the host's look at its window (set with CslScript::set_host_poll).
    std::atomic<bool> in_host_poll{false};
    // The host's look at its window while the script's code runs, at most every kHostPollNs; the
    // hook looks at the time only when the coarse clock (a few milliseconds a step) moved.
    int64_t last_poll_ns = 0;
    int64_t look_coarse_ns = 0;
    // A script sent to the debug server, while a long call runs the script's own code: the end
    // of the half second the outermost such call may hold the main loop (0: none), and its name.
    int64_t call_deadline_ns = 0;
    const char* call_name = nullptr;
    bool call_late = false;  // that half second is over
};
static_assert(std::atomic<bool>::is_always_lock_free, "the abort flag is set from a signal handler");

// What a script sent to the debug server may allocate.
constexpr size_t kCslPostedMemoryLimit = 64u << 20;
// How long one call of a script sent to the debug server may hold the main loop.
constexpr int64_t kCslPostedCallNs = 500 * 1000 * 1000;

// A library call that may run long (a pattern search, a sort, a chunk loaded, a table shifted,
// a long string mapped, a command waited for): it looks at the abort flag as it works, lets the
// host look at its window, and, in a script sent to the debug server, ends with an error once
// it has held the main loop kCslPostedCallNs, the time of the script's own code it called
// included (csl_long_call_back).
struct CslLongCall {
    CslScriptState* s;
    lua_State* L;
    const char* name;  // as the error names it: "string.find"
    int64_t start_ns;
};
CslLongCall csl_long_call(lua_State* L, CslScriptState* s, const char* name);
// Called every few thousand units of work; returns only when the call may go on. An abort leaves
// the script's code at once (leave_at_once), or raises an error where Lua has to clean up after
// the call (a chunk being loaded).
void csl_long_call_check(const CslLongCall& call, bool leave_at_once = true);
// The same look for a call that has something to end first (a command it waits for): false on
// an abort, which the caller then raises.
bool csl_long_call_look(const CslLongCall& call);
// What a posted script's call still at work after half a second is told: "NAME: " before it.
extern const char* const kCslPostedLate;
// Calls, for the long call, the function below nargs arguments on the stack (nresults results,
// as lua_call): the script's own code (a comparator, a replacement function, a chunk's reader, a
// metamethod). In a script sent to the debug server its time counts in the call's half second:
// past it, the hook ends that code with an error, and the call ends with its own
// ("table.sort: more than 0.5 s in one call ...").
void csl_long_call_back(const CslLongCall& call, int nargs, int nresults);
// A step of the script's code where the main thread stops for good when another thread has
// seized it.
void csl_checkpoint(CslScriptState* s);
// Entry and exit of a machine function: the main thread stops for good at the entry when seized.
void csl_machine_enter(CslScriptState* s);
void csl_machine_leave(CslScriptState* s);
// The engine whose script's code (or state's end) this thread runs now; null when none.
CslScriptState* csl_engine_in_code();
// The host's look at its window (set with CslScript::set_host_poll), at most every 50 ms.
void csl_poll_host(CslScriptState* s);
// Monotonic clock, nanoseconds.
int64_t csl_now_ns();

// "name:LINE: syntax error" out of a parse error of the chunk chunk_name: the place, never the
// text (the message may quote a token or a name of the file). A message without the place is
// kept as it is.
std::string csl_syntax_error_place(const std::string& message, const std::string& chunk_name);

// Whole file appended to *text (a regular file of at most kTextFileCap bytes, opened without
// blocking); false, with why it was not read in *why, when it cannot be.
bool csl_read_file(const std::string& path, std::string* text, std::string* why = nullptr);
// The script stops now: Lua code left at once (no handler, no __close method runs), when a
// resume runs it; else a Lua error. Never returns.
int csl_abort_now(lua_State* L, CslScriptState* s);
// The abort as a Lua error, looked for again at every instruction. Never returns.
int csl_abort_error(lua_State* L);
// The text key_output types: its key escapes as the characters and keys they name; an escape of
// no key is typed as written (and said in the log).
std::string csl_expand_key_escapes(const std::string& text);
// Registers the global functions and the cpc and quorvale tables in a new state.
void csl_register_interface(lua_State* L, CslScriptState* s);
// Loads a chunk of Lua text (never a precompiled chunk). A file's chunk is named "@" + its path,
// so that messages name the file and never show its text; an empty name names the chunk after
// its text, as luaL_loadstring does.
int csl_load_text(lua_State* L, const std::string& text, const std::string& chunk_name);
// The text of an error value, whatever its type; never raises an error.
std::string csl_error_text(lua_State* L, int index);
// The same text pushed as a Lua string (for functions that raise errors: Lua errors and yields
// leave C functions by longjmp, so nothing with a destructor may be alive then).
void csl_push_error_text(lua_State* L, int index);
