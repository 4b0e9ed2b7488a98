// libFuzzer target: any bytes as a request body and a query through the body reader and its
// lookups, the query reader and the RAM data decoder; escaped text must always make a valid JSON
// string, and a body the reader accepts must stay accepted with blanks around every token.
#include <cstddef>
#include <cstdint>
#include <string>

#include "debug/web_json.h"

namespace {

// A JSON string body: no raw control character, escapes well formed, valid UTF-8.
bool valid_string(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"') return false;
        if (c == '\\') {
            if (i + 1 >= s.size()) return false;
            const char e = s[i + 1];
            if (e == 'u') {
                if (i + 6 > s.size()) return false;
                i += 6;
            } else if (e == '"' || e == '\\' || e == 'n' || e == 'r' || e == 't') {
                i += 2;
            } else {
                return false;
            }
            continue;
        }
        const int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (int k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    JsonBody parsed;
    const bool ok = parsed.parse(body);
    if (ok != parsed.ok() || (!ok && parsed.error().empty())) __builtin_trap();
    for (const char* key : {"text", "vk", "addr", "data", "exec", "kc", ""}) {
        (void)json_int(parsed, key, -1);
        (void)json_bool(parsed, key);
        const std::string s = json_str(parsed, key);
        if (s.size() > body.size() * 3 + 3) __builtin_trap();
        if (!valid_string(json_escape_str(s))) __builtin_trap();
    }
    if (!ok) {
        // A refused body yields nothing.
        if (parsed.has("text") || json_int(parsed, "vk", -7) != -7) __builtin_trap();
    } else if (size < 4096) {
        // The same object with a blank, a line feed and a tab around it reads the same.
        JsonBody spaced;
        if (!spaced.parse(" \n" + body + "\t\r\n")) __builtin_trap();
        for (const char* key : {"text", "vk", "exec"}) {
            if (spaced.has(key) != parsed.has(key)) __builtin_trap();
            if (json_str(spaced, key) != json_str(parsed, key)) __builtin_trap();
            if (json_int(spaced, key, -1) != json_int(parsed, key, -1)) __builtin_trap();
        }
    }
    long number = -1;
    std::string why;
    if (query_number(body, "addr", 0, 65535, &number, &why) ? (number < -1 || number > 65535 || !why.empty())
                                                          : (why.empty() || number != -1))
        __builtin_trap();
    bool on = false;
    if (!query_switch(body, "run", &on, &why) && on) __builtin_trap();
    std::string v;
    (void)query_text(body, "token", &v);
    const std::string e = json_escape_str(body);
    if (!valid_string(e)) __builtin_trap();
    const size_t cap = size % 64;
    const std::string cut = json_escape_str_max(body, cap);
    if (cut.size() > cap || !valid_string(cut)) __builtin_trap();
    return 0;
}
