// Runs a probe chunk of the script fuzz targets in a fresh Lua state with the standard libraries,
// the engine's own forms opened over them when `open` is given: the chunk's text result, or
// "probe failed" when it raised an error.
#pragma once

#include <lua.hpp>

#include <string>

#include "script/csl_script_state.h"

inline std::string run_lua_probe(const char* probe, size_t probe_len, void (*open)(lua_State*, CslScriptState*),
                                 const std::string& first, const std::string& second) {
    static CslScriptState state;
    lua_State* L = luaL_newstate();
    if (!L) return "nostate";
    luaL_openlibs(L);
    if (open) open(L, &state);
    std::string result;
    if (luaL_loadbufferx(L, probe, probe_len, "=probe", "t") == LUA_OK) {
        lua_pushlstring(L, first.data(), first.size());
        lua_pushlstring(L, second.data(), second.size());
        if (lua_pcall(L, 2, 1, 0) == LUA_OK) {
            size_t len = 0;
            const char* text = lua_tolstring(L, -1, &len);
            if (text) result.assign(text, len);
        } else {
            result = "probe failed";
        }
    }
    lua_close(L);
    return result;
}
