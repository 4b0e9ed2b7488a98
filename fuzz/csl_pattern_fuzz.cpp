// libFuzzer target: the script engine's pattern functions against Lua's own. A subject and a
// pattern from the input go through string.find, match, gmatch and gsub in a state with the
// standard functions and in one with the engine's: the results, or the error messages, are the
// same. Input: byte 0 the subject's length (up to 48), the subject, then the pattern (up to 24
// bytes, at most three repetition characters, so that neither matcher runs for long).
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/csl_patterns.h"
#include "lua_probe.h"

namespace {

// Each call once, every result written as its type and text.
const char kProbe[] = R"(
local s, p = ...
local out = {}
local function put(ok, ...)
  out[#out + 1] = ok and "ok" or "err"
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    out[#out + 1] = math.type(v) or type(v)
    out[#out + 1] = tostring(v)
  end
end
put(pcall(string.find, s, p))
put(pcall(string.find, s, p, -3))
put(pcall(string.match, s, p))
put(pcall(string.match, s, p, 2))
put(pcall(function()
  local n, all = 0, {}
  for a, b in string.gmatch(s, p) do
    n = n + 1
    all[#all + 1] = tostring(a) .. "|" .. tostring(b)
    if n > 100 then break end
  end
  return table.concat(all, ",")
end))
put(pcall(string.gsub, s, p, "<%0>"))
put(pcall(string.gsub, s, p, "%1", 2))
put(pcall(string.gsub, s, p, function(...) return select('#', ...) end))
put(pcall(string.gsub, s, p, {a = "A"}))
return table.concat(out, "\n")
)";

std::string run(bool ours, const std::string& subject, const std::string& pattern) {
    return run_lua_probe(kProbe, sizeof kProbe - 1, ours ? csl_open_patterns : nullptr, subject, pattern);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t subject_len = data[0] % 49;
    if (size < 1 + subject_len) return 0;
    const std::string subject(reinterpret_cast<const char*>(data + 1), subject_len);
    const std::string pattern(reinterpret_cast<const char*>(data + 1 + subject_len), size - 1 - subject_len);
    if (pattern.size() > 24) return 0;
    int repeats = 0;
    for (char c : pattern) repeats += c == '*' || c == '+' || c == '-' || c == '?';
    if (repeats > 3) return 0;
    if (run(false, subject, pattern) != run(true, subject, pattern)) __builtin_trap();
    return 0;
}
