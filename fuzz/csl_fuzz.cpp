// libFuzzer target: any text as CSL. The Lua text has one line per CSL line and compiles (or
// fails to compile with a message) in a fresh interpreter; the argument rule alone on the text
// keeps within its input.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/logging.h"
#include "script/csl_script_state.h"
#include "script/csl_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string csl(reinterpret_cast<const char*>(data), size);
    const std::string lua = csl_to_lua(csl);

    size_t lines = 0;
    for (char c : csl) lines += c == '\n';
    if (!csl.empty() && csl.back() != '\n') lines++;
    size_t out_lines = 0;
    for (char c : lua) out_lines += c == '\n';
    if (out_lines != lines) __builtin_trap();

    lua_State* L = luaL_newstate();
    if (!L) return 0;
    const int r = luaL_loadbufferx(L, lua.data(), lua.size(), "=fuzz", "t");
    if (r != LUA_OK && lua_tostring(L, -1) == nullptr) __builtin_trap();
    lua_close(L);

    // A key_output text holding a key escape reaches the command unchanged, whatever brackets
    // and escaped apostrophes it holds.
    std::string text;
    for (size_t i = 0; i < csl.size(); i++) {
        if (csl.compare(i, 4, "\\(')") == 0) {
            text += "\\(')";
            i += 3;
        } else if (csl[i] != '\n' && csl[i] != '\r' && csl[i] != '\'') {
            text += csl[i];
        }
    }
    if (text.find("\\(") != std::string::npos) {
        lua_State* K = luaL_newstate();
        if (!K) return 0;
        const std::string run = "local got\nfunction key_output(s) got = s end\n" +
                                csl_to_lua("key_output '" + text + "'") + "return got\n";
        if (luaL_loadbufferx(K, run.data(), run.size(), "=fuzz", "t") != LUA_OK) __builtin_trap();
        if (lua_pcall(K, 0, 1, 0) != LUA_OK) __builtin_trap();
        size_t n = 0;
        const char* got = lua_tolstring(K, -1, &n);
        if (!got || std::string(got, n) != text) __builtin_trap();
        lua_close(K);
    }

    // key_output's escapes: a text without a backslash is typed as it is; no escape makes the text
    // longer than its four-byte code point per escape of at least five bytes.
    Logger::min_level = LOG_ERROR;  // the unknown escapes' warnings
    const std::string typed = csl_expand_key_escapes(csl);
    if (csl.find('\\') == std::string::npos && typed != csl) __builtin_trap();
    if (typed.size() > csl.size()) __builtin_trap();

    const std::string args = args_to_lua(csl);
    if (args.size() > 6 * csl.size() + 4) __builtin_trap();
    const std::string t = trim(csl);
    if (t.size() > csl.size()) __builtin_trap();
    return 0;
}
