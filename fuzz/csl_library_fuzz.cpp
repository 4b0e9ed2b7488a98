// libFuzzer target: the script engine's forms of table.insert, remove, move, sort, string.rep and
// os.date against Lua's own. The input drives a run of table operations (four bytes each: operation and
// three small numbers) and is, repeated past 4 KiB, an os.date format (so that the engine makes it
// piece by piece); a state with the standard functions and one with the engine's give the same
// tables, results and error messages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/csl_library.h"
#include "lua_probe.h"

namespace {

const char kProbe[] = R"(
local data, fmt = ...
local t, out = {}, {}
local function put(ok, ...)
  out[#out + 1] = ok and "ok" or "err"
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    out[#out + 1] = v == t and "t" or tostring(v)
  end
end
local function show()
  local parts = {}
  for i = 1, #t do parts[#parts + 1] = tostring(t[i]) end
  out[#out + 1] = "[" .. table.concat(parts, ",") .. "]"
end
for i = 1, #data - 3, 4 do
  local op = data:byte(i) % 6
  local a, b, c = data:byte(i + 1) % 14 - 3, data:byte(i + 2) % 14 - 3, data:byte(i + 3) % 14 - 3
  if op == 0 then put(pcall(table.insert, t, a))
  elseif op == 1 then put(pcall(table.insert, t, a, b))
  elseif op == 2 then put(pcall(table.remove, t, a))
  elseif op == 3 then put(pcall(table.remove, t))
  elseif op == 4 then put(pcall(table.move, t, a, b, c))
  else put(pcall(table.sort, t, a % 2 == 0 and function(x, y) return x > y end or nil)) end
  show()
end
for k = -1, 40 do put(pcall(string.rep, data:sub(1, k % 5), k, data:sub(2, 1 + k % 3))) end
put(pcall(os.date, fmt, 86400 * 400))
return table.concat(out, "\n")
)";

std::string run(bool ours, const std::string& data, const std::string& format) {
    return run_lua_probe(kProbe, sizeof kProbe - 1, ours ? csl_open_library : nullptr, data, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 512) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The format: '!' (UTC) when the first byte is odd, then the input until past 4 KiB.
    std::string format = (data[0] & 1) ? "!" : "";
    while (format.size() <= 4200) format += input;
    if (run(false, input, format) != run(true, input, format)) __builtin_trap();
    return 0;
}
