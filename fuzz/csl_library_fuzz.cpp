// libFuzzer target: the script engine's forms of table.insert, remove, move, sort, concat,
// string.rep, upper, lower, reverse and os.date against Lua's own. The input drives a run of table
// operations (four bytes each: operation and three small numbers), on the table itself or on a
// proxy whose metamethods reach it, and is, repeated past 4 KiB, an os.date format (so that the
// engine makes it piece by piece); a state with the standard functions and one with the engine's
// (as a script of the program's user runs them, and as a script sent to the debug server, whose
// calls run the metamethods as callbacks) give the same tables, results and error messages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/csl_library.h"
#include "lua_probe.h"

namespace {

const char kProbe[] = R"(
local data, fmt = ...
local t, out = {}, {}
local proxy = setmetatable({}, {__index = t, __newindex = t, __len = function() return #t end})
local function put(ok, ...)
  out[#out + 1] = ok and "ok" or "err"
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    out[#out + 1] = v == t and "t" or v == proxy and "p" or type(v) == "table" and "table" or tostring(v)
  end
end
local function show()
  local parts = {}
  for i = 1, #t do parts[#parts + 1] = tostring(t[i]) end
  out[#out + 1] = "[" .. table.concat(parts, ",") .. "]"
end
for i = 1, #data - 3, 4 do
  local op = data:byte(i) % 7
  local u = data:byte(i) // 7 % 2 == 0 and t or proxy
  local a, b, c = data:byte(i + 1) % 14 - 3, data:byte(i + 2) % 14 - 3, data:byte(i + 3) % 14 - 3
  if op == 0 then put(pcall(table.insert, u, a))
  elseif op == 1 then put(pcall(table.insert, u, a, b))
  elseif op == 2 then put(pcall(table.remove, u, a))
  elseif op == 3 then put(pcall(table.remove, u))
  elseif op == 4 then put(pcall(table.move, u, a, b, c))
  elseif op == 5 then put(pcall(table.concat, u, data:sub(i, i + c % 3), a, b))
  else put(pcall(table.sort, u, a % 2 == 0 and function(x, y) return x > y end or nil)) end
  show()
end
for k = -1, 40 do put(pcall(string.rep, data:sub(1, k % 5), k, data:sub(2, 1 + k % 3))) end
put(pcall(string.upper, data)) put(pcall(string.lower, data)) put(pcall(string.reverse, data))
put(pcall(os.date, fmt, 86400 * 400))
return table.concat(out, "\n")
)";

// The engine's forms as a posted script has them: their metamethods run as callbacks.
void open_posted(lua_State* L, CslScriptState*) {
    static CslScriptState posted;
    posted.sandboxed = true;
    csl_open_library(L, &posted);
}

std::string run(void (*open)(lua_State*, CslScriptState*), const std::string& data, const std::string& format) {
    return run_lua_probe(kProbe, sizeof kProbe - 1, open, data, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 512) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The format: '!' (UTC) when the first byte is odd, then the input until past 4 KiB.
    std::string format = (data[0] & 1) ? "!" : "";
    while (format.size() <= 4200) format += input;
    const std::string lua = run(nullptr, input, format);
    if (lua != run(csl_open_library, input, format) || lua != run(open_posted, input, format)) __builtin_trap();
    return 0;
}
