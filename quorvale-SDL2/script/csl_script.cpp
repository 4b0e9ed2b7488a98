// Script engine: loading, the per-frame step and its wait conditions, aborting.
#include "script/csl_script.h"

#include <lua.hpp>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "config/logging.h"
#include "config/user_file.h"
#include "config/run_params.h"
#include "input/ams_char_layer.h"
#include "input/typein.h"
#include "script/csl_io.h"
#include "script/csl_library.h"
#include "script/csl_patterns.h"
#include "script/csl_script_state.h"
#include "script/csl_translate.h"

namespace {

// Instructions between two looks at the abort flag; it is also looked at on every call, so that
// a few instructions that each run a long C function (string.rep) stop soon too.
constexpr int kAbortCheckInstructions = 10000;
constexpr int kAbortHookMask = LUA_MASKCOUNT | LUA_MASKCALL;

const char* const kAbortMessage = "script aborted";
const char* const kMemoryMessage = "not enough memory: a script sent to the debug server may use at most 64 MiB";
// Chunk name of script text that comes from no file.
const char* const kPostedChunk = "=posted script";

CslScriptState* state_of(lua_State* L) { return *static_cast<CslScriptState**>(lua_getextraspace(L)); }

constexpr int64_t kHostPollNs = 50 * 1000 * 1000;
// Blocks from this size on are touched before Lua has them, a slice at a time.
constexpr size_t kTouchFrom = 8u << 20;
constexpr size_t kTouchSlice = 1u << 20;

void (*s_host_poll)() = nullptr;

// A clock that moves every few milliseconds and costs a few nanoseconds: the hook, which runs on
// every call, reads the exact clock only when this one moved.
int64_t coarse_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The hook runs on every call and every kAbortCheckInstructions instructions: the host looks at
// its window by time (a call of a library function may take seconds), the abort stops the
// script, and a posted script's long call still at work (in the script's own function it called:
// a comparator, a replacement function, a metamethod) past its half second ends with its error.
void abort_hook(lua_State* L, lua_Debug*) {
    CslScriptState* s = state_of(L);
    if (!s) return;
    s->code_steps.fetch_add(1, std::memory_order_relaxed);
    csl_checkpoint(s);
    const int64_t coarse = coarse_now_ns();
    const bool looked = coarse != s->look_coarse_ns;
    if (looked) {
        s->look_coarse_ns = coarse;
        csl_poll_host(s);
    }
    if (s->abort_requested.load(std::memory_order_relaxed)) csl_abort_now(L, s);
    if (s->call_deadline_ns == 0) return;
    if (looked && !s->call_late && csl_now_ns() > s->call_deadline_ns) s->call_late = true;
    // Once late, at every step: code that catches the error meets it again at its next call.
    if (s->call_late) {
        lua_pushfstring(L, "%s: %s", s->call_name, kCslPostedLate);
        lua_error(L);
    }
}

void park(CslScriptState* s);

// The engine whose script's code this thread runs (null: none).
thread_local CslScriptState* s_in_code = nullptr;

// The main thread begins or ends running the script's code; seized meanwhile, it never leaves
// (held, it leaves once let go).
void enter_code(CslScriptState* s) {
    if (s->code_depth++ == 0) {
        s->code_state.store(CslScriptState::CODE_INSIDE);
        s_in_code = s;
    }
    s->code_steps.fetch_add(1);
}

void leave_code(CslScriptState* s) {
    s->code_steps.fetch_add(1);
    if (--s->code_depth > 0) {
        csl_checkpoint(s);
        return;
    }
    s_in_code = nullptr;
    for (;;) {
        int inside = CslScriptState::CODE_INSIDE;
        if (s->code_state.compare_exchange_strong(inside, CslScriptState::CODE_OUTSIDE)) break;
        park(s);
    }
    s->in_machine.store(false, std::memory_order_release);
}

// What guarded_resume returns when an abort left the coroutine's Lua code.
constexpr int kResumeAborted = -1;

// lua_resume, which an abort leaves by a jump straight back here: the coroutine's handlers
// (message handlers, __close methods, a pcall's caller) never run again, whatever they do with
// errors or hooks. An aborted coroutine is never resumed; its state is only closed.
int guarded_resume(CslScriptState* s, lua_State* co, lua_State* from, int nargs, int* nresults) {
    std::jmp_buf here;
    std::jmp_buf* const outer = s->abort_exit;
    s->abort_exit = &here;
    enter_code(s);
    volatile int r = kResumeAborted;
    if (setjmp(here) == 0) r = lua_resume(co, from, nargs, nresults);
    s->abort_exit = outer;
    leave_code(s);
    return r;
}

void set_status(CslScriptState* s, CslRunState state, const std::string* shown = nullptr) {
    std::lock_guard<std::mutex> lock(s->status_lock);
    s->status.state = state;
    s->status.error = shown ? *shown : s->error_text;
}

using Block = CslScriptState::Block;
static_assert(sizeof(Block) % alignof(std::max_align_t) == 0, "a block's header keeps malloc's alignment");

// The block in the state's list again, after realloc moved it (b null: taken out of it).
void relink(CslScriptState* s, Block* b, Block* prev, Block* next) {
    (prev ? prev->next : s->blocks) = b ? b : next;
    if (next) next->prev = b ? b : prev;
}

bool touch_pages(CslScriptState* s, char* from, size_t size);

// Every allocation of a state goes through here, each block linked in the state's list; a
// posted script's state refuses to grow past its limit, which Lua reports as "not enough memory".
// The pages of a large block are touched before Lua has it (touch_pages).
void* script_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    CslScriptState* s = static_cast<CslScriptState*>(ud);
    const size_t old = ptr ? osize : 0;
    Block* block = ptr ? static_cast<Block*>(ptr) - 1 : nullptr;
    if (nsize == 0) {
        if (block) relink(s, nullptr, block->prev, block->next);
        std::free(block);
        s->mem_used -= old;
        return nullptr;
    }
    if (s->mem_limit && nsize > old && s->mem_used - old + nsize > s->mem_limit) return nullptr;
    if (nsize > SIZE_MAX - sizeof(Block)) return nullptr;
    Block* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + nsize));
    if (!moved) return nullptr;
    // A new block the abort came upon while its pages were touched is refused: Lua raises its
    // error, and the script ends as aborted.
    const size_t grown = nsize > old ? nsize - old : 0;
    if (grown >= kTouchFrom && !touch_pages(s, reinterpret_cast<char*>(moved + 1) + old, grown) && !block) {
        std::free(moved);
        return nullptr;
    }
    if (!block) {
        moved->prev = nullptr;
        moved->next = s->blocks;
        if (s->blocks) s->blocks->prev = moved;
        s->blocks = moved;
    } else if (moved != block) {
        relink(s, moved, moved->prev, moved->next);
    }
    s->mem_used = s->mem_used - old + nsize;
    return moved + 1;
}

// A block's pages touched one by one, a slice at a time, each slice a step of the script's code
// (the abort and the window looked at): Lua's copy into a new block (the bytes of a long string
// made by upper, rep, concat...), a stretch no hook reaches, then meets no page fault and is
// short. False when the script was aborted meanwhile.
bool touch_pages(CslScriptState* s, char* from, size_t size) {
    constexpr size_t kPage = 4096;
    for (size_t at = 0; at < size;) {
        const size_t end = size - at > kTouchSlice ? at + kTouchSlice : size;
        for (; at < end; at += kPage) static_cast<volatile char*>(from)[at] = 0;
        // Only the script's own code steps here: a machine function holds the machine meanwhile.
        if (s_in_code != s || s->in_machine.load(std::memory_order_relaxed)) continue;
        s->code_steps.fetch_add(1, std::memory_order_relaxed);
        csl_checkpoint(s);
        csl_poll_host(s);
        if (s->abort_requested.load(std::memory_order_relaxed)) return false;
    }
    return true;
}

// Frees every block of the state; nothing of the script runs.
void drop_state(CslScriptState* s) {
    for (Block* b = s->blocks; b;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
    s->blocks = nullptr;
    s->mem_used = 0;
    s->lua = nullptr;
    s->co = nullptr;
}

int script_panic(lua_State* L) {
    Logger::log(LOG_ERROR, "CSL: unprotected Lua error: %s", csl_error_text(L, -1).c_str());
    return 0;  // Lua aborts the program
}

void no_warnings(void*, const char*, int) {}

// The base library's setmetatable without finalizers: a __gc metamethod runs where no hook can
// stop it (inside the collector), so a posted script may not set one.
int l_setmetatable_no_gc(lua_State* L) {
    lua_settop(L, 2);
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const bool gc = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (gc) return luaL_error(L, "setmetatable: __gc is not allowed in a script sent to the debug server");
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// A finalizer of a script file, run in a coroutine of its own: there the abort hook works (the
// collector runs finalizers with hooks off). An error or a yield ends it.
int gc_trampoline(lua_State* L) {
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 2);
    int results = 0;
    const int r = guarded_resume(state_of(L), co, L, 1, &results);
    if (r != LUA_OK && r != LUA_YIELD && r != kResumeAborted) Logger::log(LOG_WARNING, "CSL: finalizer: %s", csl_error_text(co, -1).c_str());
    return 0;
}

int l_setmetatable_gc(lua_State* L) {
    lua_settop(L, 2);
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) == LUA_TFUNCTION && lua_tocfunction(L, -1) != gc_trampoline) {
            lua_pushliteral(L, "__gc");
            lua_insert(L, -2);
            lua_pushcclosure(L, gc_trampoline, 1);
            lua_rawset(L, 2);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

void wrap_setmetatable(lua_State* L, lua_CFunction wrapper) {
    lua_getglobal(L, "setmetatable");
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, "setmetatable");
}

int l_sethook_refused(lua_State* L) {
    return luaL_error(L, "debug.sethook: the script engine's hook is what stops a script; it stays");
}

// The debug library's ways around the abort: its setmetatable takes the same finalizer wrapper,
// and the engine's hook cannot be taken away.
void guard_debug_library(lua_State* L) {
    if (lua_getglobal(L, LUA_DBLIBNAME) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "setmetatable");
    lua_pushcclosure(L, l_setmetatable_gc, 1);
    lua_setfield(L, -2, "setmetatable");
    lua_pushcfunction(L, l_sethook_refused);
    lua_setfield(L, -2, "sethook");
    lua_pop(L, 1);
}

// "name:LINE: syntax error" for a parse error of the chunk shown as name; the message itself
// may quote the text (a token, a name) and is kept for the log only.
std::string syntax_error_place(const std::string& message, const std::string& chunk_name) {
    std::string name = chunk_name;
    if (!name.empty() && (name[0] == '@' || name[0] == '=')) name.erase(0, 1);
    if (message.compare(0, name.size() + 1, name + ":") == 0) {
        size_t at = name.size() + 1, digits = 0;
        while (at + digits < message.size() && std::isdigit(static_cast<unsigned char>(message[at + digits]))) digits++;
        if (digits > 0 && at + digits < message.size() && message[at + digits] == ':')
            return message.substr(0, at + digits) + ": syntax error";
    }
    return message;  // no place in it: one of Lua's own texts (a binary chunk, no memory)
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool is_lua_path(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "lua";
}

// Text-only forms of the file loaders of the base library (load: csl_open_library).
int l_loadfile_text(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    const bool env = !lua_isnone(L, 3);
    if (csl_load_file(L, name) != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (env) {
        lua_pushvalue(L, 3);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

int dofile_continue(lua_State* L, int, lua_KContext) { return lua_gettop(L) - 1; }

int l_dofile_text(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (csl_load_file(L, name) != LUA_OK) return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, dofile_continue);
    return dofile_continue(L, 0, 0);
}

void open_libraries(lua_State* L, CslScriptState* s, bool sandboxed) {
    if (!sandboxed) {
        luaL_openlibs(L);
        lua_register(L, "loadfile", l_loadfile_text);
        lua_register(L, "dofile", l_dofile_text);
        wrap_setmetatable(L, l_setmetatable_gc);
        guard_debug_library(L);
        csl_open_patterns(L, s);
        csl_open_library(L, s);
        csl_open_io(L);
        return;
    }
    static const luaL_Reg kLibs[] = {
        {LUA_GNAME, luaopen_base},          {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},    {LUA_UTF8LIBNAME, luaopen_utf8},
        {LUA_OSLIBNAME, luaopen_os},
    };
    for (const luaL_Reg& lib : kLibs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    // os keeps its clock and calendar functions only; the loaded libraries name that table, so
    // that error messages name its functions.
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_newtable(L);
    for (const char* keep : {"clock", "time", "date", "difftime"}) {
        lua_getfield(L, -2, keep);
        lua_setfield(L, -2, keep);
    }
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, LUA_OSLIBNAME);
    lua_pop(L, 1);
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    // Nothing that runs inside the collector, out of the abort hook's reach.
    lua_pushnil(L);
    lua_setglobal(L, "collectgarbage");
    wrap_setmetatable(L, l_setmetatable_no_gc);
    csl_open_patterns(L, s);
    csl_open_library(L, s);
}

// Closes a state; a finalizer still to run meets the abort at once.
void close_state(CslScriptState* s) {
    if (!s->lua) return;
    s->abort_requested.store(true);
    enter_code(s);
    lua_close(s->lua);
    leave_code(s);
    s->lua = nullptr;
    s->co = nullptr;
}

void release_keys() { ams_release_all(); }

// The text the script typed and the machine has not taken yet goes; the key of a character it
// was typing is let go by release_keys.
void end_typing(CslScriptState* s) {
    EmuAppParams* p = s->params;
    if (!s->typing || !p) return;
    s->typing = false;
    if (p->autotype_pos < 0) return;
    const size_t pos = static_cast<size_t>(p->autotype_pos);
    std::string& text = p->autotype_text;
    // Last piece first: the places of those before stay right. A piece no longer where it went
    // (the text was cleared and typed anew) is left alone.
    for (auto it = s->typed.rbegin(); it != s->typed.rend(); ++it) {
        const size_t end = it->at + it->text.size();
        const size_t from = pos > it->at ? pos : it->at;
        if (from >= end || end > text.size()) continue;
        if (text.compare(from, end - from, it->text, from - it->at, end - from) != 0) continue;
        typein_erase(*p, from, end - from);
        if (from == pos) p->autotype_counter = 0;
    }
    s->typed.clear();
}

// cpc.injectBasic's program still waiting for its turn goes with the script.
void end_injection(CslScriptState* s) {
    if (!s->inject_outcome) return;
    if (s->params)
        for (auto it = s->params->autotype_programs.begin(); it != s->params->autotype_programs.end(); ++it)
            if (it->outcome == s->inject_outcome && !it->started) {
                s->params->autotype_programs.erase(it);
                break;
            }
    s->inject_outcome.reset();
}

// The running script stops: its typing ends, its keys are let go, its state is closed.
void stop_script(CslScriptState* s) {
    const bool was_running = s->running;
    s->running = false;
    s->call_deadline_ns = 0;
    s->call_late = false;
    end_typing(s);
    end_injection(s);
    release_keys();
    if (!was_running) return;
    if (s->exit_asked) {
        // os.exit: the script is done, and the program ends.
        Logger::log(LOG_INFO, "CSL: script ended by os.exit(%d): the program ends", s->exit_status);
        set_status(s, CslRunState::DONE);
    } else {
        s->error_text = kAbortMessage;
        Logger::log(LOG_ERROR, "CSL: runtime error: %s", kAbortMessage);
        set_status(s, CslRunState::ABORTED);
    }
    close_state(s);
}

}  // namespace

int csl_abort_now(lua_State* L, CslScriptState* s) {
    if (s->abort_exit) std::longjmp(*s->abort_exit, 1);
    return csl_abort_error(L);
}

int csl_abort_error(lua_State* L) {
    // An error, and the abort looked for again at every instruction.
    lua_sethook(L, abort_hook, kAbortHookMask, 1);
    return luaL_error(L, "%s", kAbortMessage);
}

std::string csl_syntax_error_place(const std::string& message, const std::string& chunk_name) {
    return syntax_error_place(message, chunk_name);
}

bool csl_read_file(const std::string& path, std::string* text, std::string* why) {
    const UserFile file = read_user_file(path, kTextFileCap);
    if (!file.ok()) {
        if (why) *why = file.reason(UI_EN);
        return false;
    }
    text->append(file.bytes.begin(), file.bytes.end());
    return true;
}

int csl_load_text(lua_State* L, const std::string& text, const std::string& chunk_name) {
    // Read in pieces that look at the abort flag: a long text stops loading on an abort.
    return csl_load_pieces(L, text.data(), text.size(), chunk_name.empty() ? text.c_str() : chunk_name.c_str(),
                           state_of(L), nullptr);
}

int64_t csl_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
// The main thread at a step of the script's code: seized, it waits here for the program to end;
// held, until it is let go.
void park(CslScriptState* s) {
    for (;;) {
        const int state = s->code_state.load();
        if (state == CslScriptState::CODE_SEIZED) pause();
        else if (state == CslScriptState::CODE_HELD) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else return;
    }
}

bool stopped_here(int state) { return state == CslScriptState::CODE_SEIZED || state == CslScriptState::CODE_HELD; }
}  // namespace

void csl_checkpoint(CslScriptState* s) {
    s->in_machine.store(false, std::memory_order_release);
    if (stopped_here(s->code_state.load(std::memory_order_relaxed))) park(s);
}

void csl_machine_enter(CslScriptState* s) {
    // Paired with seize(): either the main thread sees the seizure here, or the seizing thread
    // sees it inside and waits for it to leave.
    s->in_machine.store(true);
    if (stopped_here(s->code_state.load())) park(s);
}

void csl_machine_leave(CslScriptState* s) { s->in_machine.store(false, std::memory_order_release); }

CslScriptState* csl_engine_in_code() { return s_in_code; }

void csl_poll_host(CslScriptState* s) {
    if (!s_host_poll) return;
    const int64_t now = csl_now_ns();
    if (now - s->last_poll_ns < kHostPollNs) return;
    s->last_poll_ns = now;
    // Paired with hold(): either the main thread sees the hold here and waits, or the holding
    // thread sees it in the host's look and looks at nothing.
    for (;;) {
        s->in_host_poll.store(true);
        if (!stopped_here(s->code_state.load())) break;
        s->in_host_poll.store(false);
        park(s);
    }
    s_host_poll();
    s->in_host_poll.store(false);
}

const char* const kCslPostedLate =
    "more than 0.5 s in one call (a script sent to the debug server may hold the machine no longer)";

CslLongCall csl_long_call(lua_State* L, CslScriptState* s, const char* name) {
    return CslLongCall{s, L, name, s && s->sandboxed ? csl_now_ns() : 0};
}

bool csl_long_call_look(const CslLongCall& call) {
    CslScriptState* s = call.s;
    if (!s) return true;
    s->code_steps.fetch_add(1, std::memory_order_relaxed);
    csl_checkpoint(s);
    csl_poll_host(s);
    return !s->abort_requested.load(std::memory_order_relaxed);
}

void csl_long_call_check(const CslLongCall& call, bool leave_at_once) {
    CslScriptState* s = call.s;
    if (!s) return;
    if (!csl_long_call_look(call)) {
        if (leave_at_once) csl_abort_now(call.L, s);
        csl_abort_error(call.L);
    }
    if (!s->sandboxed) return;
    // The outermost long call's half second, else this call's own.
    const int64_t deadline = s->call_deadline_ns ? s->call_deadline_ns : call.start_ns + kCslPostedCallNs;
    if (csl_now_ns() > deadline) luaL_error(call.L, "%s: %s", call.name, kCslPostedLate);
}

void csl_long_call_back(const CslLongCall& call, int nargs, int nresults) {
    CslScriptState* s = call.s;
    lua_State* L = call.L;
    if (!s || !s->sandboxed) {
        lua_call(L, nargs, nresults);
        return;
    }
    // Protected, so that the half second is counted off again however the code ends.
    const int64_t outer = s->call_deadline_ns;
    const char* const outer_name = s->call_name;
    if (outer == 0) {
        s->call_deadline_ns = call.start_ns + kCslPostedCallNs;
        s->call_name = call.name;
    }
    const int r = lua_pcall(L, nargs, nresults, 0);
    const bool late = outer == 0 && (s->call_late || csl_now_ns() > s->call_deadline_ns);
    s->call_deadline_ns = outer;
    s->call_name = outer_name;
    if (outer == 0) s->call_late = false;
    if (r == LUA_OK) return;
    // Past the half second, whatever error ended the code (the hook's, or one raised in it) is
    // told as the call's own.
    if (late) luaL_error(L, "%s: %s", call.name, kCslPostedLate);
    lua_error(L);
}

std::string csl_error_text(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        return std::string(text, len);
    }
    // No metamethod runs here: it could fail in turn, outside any protection.
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

void csl_push_error_text(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        lua_pushvalue(L, index);
        lua_tostring(L, -1);
    } else {
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, index));
    }
}

CslScript::CslScript() : s_(new CslScriptState) {}

CslScript::~CslScript() {
    close_state(s_);
    delete s_;
}

bool CslScript::load(const std::string& path, CORE_PARAM_IN* in, CORE_PARAM_OUT* out, EmuAppParams* params,
                     const CslCallbacks& callbacks) {
    std::string text, why;
    if (!csl_read_file(path, &text, &why)) {
        s_->error_text = "Cannot open script: " + path + ": " + why;
        std::lock_guard<std::mutex> lock(s_->status_lock);
        s_->status.error = s_->error_text;
        return false;
    }
    s_->chunk_name = "@" + path;
    const bool ok = load_from_string(text, !is_lua_path(path), in, out, params, callbacks);
    if (ok) {
        s_->dir_stack.assign(1, folder_of(path));
        Logger::log(LOG_INFO, "CSL: loaded '%s'", path.c_str());
    }
    return ok;
}

bool CslScript::load_from_string(const std::string& text, bool is_csl, CORE_PARAM_IN* in, CORE_PARAM_OUT* out,
                                 EmuAppParams* params, const CslCallbacks& callbacks, bool sandboxed) {
    CslScriptState* s = s_;
    // A script replaced by another stops typing with it.
    end_typing(s);
    end_injection(s);
    s->param_in = in;
    s->param_out = out;
    s->params = params;
    s->screenshot_cb = callbacks.screenshot;
    s->screenshot_new_cb = callbacks.screenshot_new;
    s->pause_cb = callbacks.pause;
    s->machine_cb = callbacks.machine;
    s->model_named = false;
    s->running = false;
    s->error_text.clear();
    s->ssm_signalled = false;
    s->wants_ssm = false;
    s->sandboxed = sandboxed;
    s->is_csl = is_csl;
    const std::string chunk_name = std::move(s->chunk_name);
    s->chunk_name.clear();
    if (sandboxed) {
        // Nothing set by an earlier script sends a screenshot elsewhere.
        s->screenshot_dir = ".";
        s->screenshot_name.clear();
    }
    s->dir_stack.assign(1, std::string());
    s->unsupported_logged.clear();

    const std::string lua_text = is_csl ? csl_to_lua(text) : text;

    close_state(s);
    s->abort_requested.store(false);
    s->call_deadline_ns = 0;
    s->call_late = false;
    s->mem_used = 0;
    s->mem_limit = sandboxed ? kCslPostedMemoryLimit : 0;
    s->lua = lua_newstate(script_alloc, s);
    if (!s->lua) {
        s->error_text = "Failed to create Lua state";
        set_status(s, CslRunState::FAILED);
        return false;
    }
    lua_State* L = s->lua;
    lua_atpanic(L, script_panic);
    lua_setwarnf(L, no_warnings, nullptr);
    // Copied into every thread made from this state: the hook finds the engine there.
    *static_cast<CslScriptState**>(lua_getextraspace(L)) = s;
    open_libraries(L, s, sandboxed);
    csl_register_interface(L, s);
    // Inherited by the coroutine and by every coroutine the script makes.
    lua_sethook(L, abort_hook, kAbortHookMask, kAbortCheckInstructions);
    s->co = lua_newthread(L);
    // Text from outside has a name of its own: messages never quote it as their place.
    const std::string name = chunk_name.empty() && sandboxed ? std::string(kPostedChunk) : chunk_name;
    const int loaded = csl_load_text(s->co, lua_text, name);
    if (loaded != LUA_OK) {
        s->error_text = loaded == LUA_ERRMEM ? std::string(kMemoryMessage) : csl_error_text(s->co, -1);
        Logger::log(LOG_ERROR, "CSL parse error: %s", s->error_text.c_str());
        // What others are shown: the place, never a token of the text.
        const std::string shown =
            loaded == LUA_ERRSYNTAX && !name.empty() ? syntax_error_place(s->error_text, name) : s->error_text;
        set_status(s, CslRunState::FAILED, &shown);
        return false;
    }
    s->running = true;
    s->wait_kind = WAIT_FRAMES;
    s->wait_counter = 0;
    set_status(s, CslRunState::RUNNING);
    Logger::log(LOG_INFO, "CSL: loaded from %s", is_csl ? "CSL string" : "Lua string");
    return true;
}

bool CslScript::tick() {
    CslScriptState* s = s_;
    if (!s || !s->running) return false;
    if (s->abort_requested.load()) {
        abort();
        return false;
    }

    switch (s->wait_kind) {
        case WAIT_FRAMES:
            if (s->wait_counter > 0) {
                s->wait_counter--;
                return true;
            }
            break;
        case WAIT_KEY_OUTPUT:
            if (s->params && s->params->autotype_pos >= 0) {
                if (--s->wait_counter > 0) return true;
            }
            break;
        case WAIT_TYPEIN:
            if (s->inject_outcome && *s->inject_outcome < 0) return true;
            break;
        case WAIT_VSYNC:
            // A VSYNC started during the frames run since the wait was armed.
            if (Core_GA_VSYNC_Starts() == s->vsync_mark) return true;
            break;
        case WAIT_DRIVE: {
            Core_Info_Reg_FDC fdc;
            std::memset(&fdc, 0, sizeof fdc);
            Core_FDC_Read_Internal_Value(&fdc);
            if (!s->drive_latch) {
                if (fdc.Motor) s->drive_latch = true;
                return true;
            }
            if (fdc.Motor) return true;
            s->drive_latch = false;
            if (--s->drive_count > 0) return true;
            break;
        }
        case WAIT_SSM:
            if (!s->ssm_signalled) return true;
            s->ssm_signalled = false;
            break;
        default: return true;
    }

    s->wait_kind = WAIT_FRAMES;
    s->wait_counter = 0;
    int nresults = 0;
    const int r = guarded_resume(s, s->co, s->lua, 0, &nresults);
    // An abort may also end a call (a read interrupted) and the script with it before the hook
    // meets it.
    if (r == kResumeAborted || (r != LUA_YIELD && s->abort_requested.load())) {
        stop_script(s);
        return false;
    }
    if (r == LUA_YIELD) {
        lua_pop(s->co, nresults);
        return true;
    }
    s->running = false;
    s->typing = false;
    release_keys();
    if (r == LUA_OK) {
        Logger::log(LOG_INFO, "CSL: script completed");
        set_status(s, CslRunState::DONE);
        return false;
    }
    s->error_text = csl_error_text(s->co, -1);
    // Also when a pcall of the script caught it and raised it again.
    if (s->mem_limit && (r == LUA_ERRMEM || s->error_text == "not enough memory")) s->error_text = kMemoryMessage;
    Logger::log(LOG_ERROR, "CSL: runtime error: %s", s->error_text.c_str());
    set_status(s, CslRunState::FAILED);
    return false;
}

void CslScript::abort() {
    s_->abort_requested.store(true);
    stop_script(s_);
}

void CslScript::request_abort() { s_->abort_requested.store(true); }

bool CslScript::exit_asked(int* status) const {
    if (s_->exit_asked && status) *status = s_->exit_status;
    return s_->exit_asked;
}

CslScript::Activity CslScript::activity() const {
    return Activity{s_->code_state.load() != CslScriptState::CODE_OUTSIDE, s_->code_steps.load(),
                    s_->in_host_poll.load() || s_->in_machine.load()};
}

bool CslScript::seize() {
    int inside = CslScriptState::CODE_INSIDE;
    if (!s_->code_state.compare_exchange_strong(inside, CslScriptState::CODE_SEIZED)) {
        int held = CslScriptState::CODE_HELD;
        if (!s_->code_state.compare_exchange_strong(held, CslScriptState::CODE_SEIZED)) return false;
    }
    for (int i = 0; i < 100 && s_->in_machine.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool CslScript::hold() {
    int inside = CslScriptState::CODE_INSIDE;
    return s_->code_state.compare_exchange_strong(inside, CslScriptState::CODE_HELD);
}

void CslScript::let_go() {
    int held = CslScriptState::CODE_HELD;
    s_->code_state.compare_exchange_strong(held, CslScriptState::CODE_INSIDE);
}

void CslScript::close_at_end() {
    s_->running = false;
    s_->abort_requested.store(true);
    drop_state(s_);
}

void CslScript::set_host_poll(void (*poll)()) { s_host_poll = poll; }

bool CslScript::is_running() const { return s_->running; }
const std::string& CslScript::last_error() const { return s_->error_text; }
bool CslScript::wants_ssm_mode() const { return s_->wants_ssm; }
void CslScript::signal_ssm0000() { s_->ssm_signalled = true; }

CslStatus CslScript::status() const {
    std::lock_guard<std::mutex> lock(s_->status_lock);
    return s_->status;
}
