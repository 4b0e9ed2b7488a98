// Script engine: loading, the per-frame step and its wait conditions, aborting.
#include "script/csl_script.h"

#include <lua.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/quorvale_helpers.h"
#include "input/ams_char_layer.h"
#include "script/csl_script_state.h"
#include "script/csl_translate.h"

namespace {

// Instructions between two looks at the abort flag.
constexpr int kAbortCheckInstructions = 10000;

const char* const kAbortMessage = "script aborted";

CslScriptState* state_of(lua_State* L) { return *static_cast<CslScriptState**>(lua_getextraspace(L)); }

void abort_hook(lua_State* L, lua_Debug*) {
    CslScriptState* s = state_of(L);
    if (!s || !s->abort_requested.load(std::memory_order_relaxed)) return;
    // From now on at every instruction, so that a pcall in the script cannot swallow it for good.
    lua_sethook(L, abort_hook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", kAbortMessage);
}

void set_status(CslScriptState* s, CslRunState state) {
    std::lock_guard<std::mutex> lock(s->status_lock);
    s->status.state = state;
    s->status.error = s->error_text;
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

// Text-only forms of the chunk loaders of the base library.
int l_load_text(lua_State* L) {
    // load(chunk [, chunkname [, mode [, env]]]) with the mode always "t".
    const bool env = lua_gettop(L) >= 4;
    lua_settop(L, 4);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushliteral(L, "t");
    if (env) lua_pushvalue(L, 4);
    lua_call(L, env ? 4 : 3, LUA_MULTRET);
    return lua_gettop(L) - 4;
}

int l_loadfile_text(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    const bool env = !lua_isnone(L, 3);
    if (luaL_loadfilex(L, name, "t") != LUA_OK) {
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
    if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, dofile_continue);
    return dofile_continue(L, 0, 0);
}

void open_libraries(lua_State* L, bool sandboxed) {
    if (!sandboxed) {
        luaL_openlibs(L);
        lua_getglobal(L, "load");
        lua_pushcclosure(L, l_load_text, 1);
        lua_setglobal(L, "load");
        lua_register(L, "loadfile", l_loadfile_text);
        lua_register(L, "dofile", l_dofile_text);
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
    // os keeps its clock and calendar functions only.
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_newtable(L);
    for (const char* keep : {"clock", "time", "date", "difftime"}) {
        lua_getfield(L, -2, keep);
        lua_setfield(L, -2, keep);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, l_load_text, 1);
    lua_setglobal(L, "load");
}

void release_keys() { ams_release_all(); }

}  // namespace

bool csl_read_file(const std::string& path, std::string* text) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    fclose(f);
    return true;
}

int csl_load_text(lua_State* L, const std::string& text, const std::string& chunk_name) {
    return luaL_loadbufferx(L, text.data(), text.size(), chunk_name.empty() ? text.c_str() : chunk_name.c_str(), "t");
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
    if (s_->lua) lua_close(s_->lua);
    delete s_;
}

bool CslScript::load(const std::string& path, CORE_PARAM_IN* in, CORE_PARAM_OUT* out, EmuAppParams* params,
                     const CslCallbacks& callbacks) {
    std::string text;
    if (!csl_read_file(path, &text)) {
        s_->error_text = "Cannot open script: " + path;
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
    s->param_in = in;
    s->param_out = out;
    s->params = params;
    s->screenshot_cb = callbacks.screenshot;
    s->pause_cb = callbacks.pause;
    s->machine_cb = callbacks.machine;
    s->model_named = false;
    s->running = false;
    s->error_text.clear();
    s->ssm_signalled = false;
    s->wants_ssm = false;
    s->sandboxed = sandboxed;
    const std::string chunk_name = std::move(s->chunk_name);
    s->chunk_name.clear();
    if (sandboxed) {
        // Nothing set by an earlier script sends a screenshot elsewhere.
        s->screenshot_dir = ".";
        s->screenshot_name.clear();
    }
    s->dir_stack.assign(1, std::string());
    s->unsupported_logged.clear();
    s->abort_requested.store(false);

    const std::string lua_text = is_csl ? csl_to_lua(text) : text;

    if (s->lua) {
        lua_close(s->lua);
        s->lua = nullptr;
        s->co = nullptr;
    }
    s->lua = luaL_newstate();
    if (!s->lua) {
        s->error_text = "Failed to create Lua state";
        set_status(s, CslRunState::FAILED);
        return false;
    }
    lua_State* L = s->lua;
    // Copied into every thread made from this state: the hook finds the engine there.
    *static_cast<CslScriptState**>(lua_getextraspace(L)) = s;
    open_libraries(L, sandboxed);
    csl_register_interface(L, s);
    // Inherited by the coroutine and by every coroutine the script makes.
    lua_sethook(L, abort_hook, LUA_MASKCOUNT, kAbortCheckInstructions);
    s->co = lua_newthread(L);
    if (csl_load_text(s->co, lua_text, chunk_name) != LUA_OK) {
        s->error_text = csl_error_text(s->co, -1);
        Logger::log(LOG_ERROR, "CSL parse error: %s", s->error_text.c_str());
        set_status(s, CslRunState::FAILED);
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
    const int r = lua_resume(s->co, s->lua, 0, &nresults);
    if (r == LUA_YIELD) {
        lua_pop(s->co, nresults);
        return true;
    }
    s->running = false;
    release_keys();
    if (r == LUA_OK) {
        Logger::log(LOG_INFO, "CSL: script completed");
        set_status(s, CslRunState::DONE);
        return false;
    }
    s->error_text = csl_error_text(s->co, -1);
    Logger::log(LOG_ERROR, "CSL: runtime error: %s", s->error_text.c_str());
    set_status(s, s->abort_requested.load() ? CslRunState::ABORTED : CslRunState::FAILED);
    return false;
}

void CslScript::abort() {
    s_->abort_requested.store(true);
    const bool was_running = s_->running;
    s_->running = false;
    release_keys();
    if (was_running) set_status(s_, CslRunState::ABORTED);
}

void CslScript::request_abort() { s_->abort_requested.store(true); }

bool CslScript::is_running() const { return s_->running; }
const std::string& CslScript::last_error() const { return s_->error_text; }
bool CslScript::wants_ssm_mode() const { return s_->wants_ssm; }
void CslScript::signal_ssm0000() { s_->ssm_signalled = true; }

CslStatus CslScript::status() const {
    std::lock_guard<std::mutex> lock(s_->status_lock);
    return s_->status;
}
