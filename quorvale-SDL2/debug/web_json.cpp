// Small JSON helpers of the debug server.
#include "debug/web_json.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Position just after "\"name\":" (first occurrence), or npos.
size_t key_end(const std::string& body, const char* name) {
    std::string key;
    key.reserve(std::strlen(name) + 3);
    key += '"';
    key += name;
    key += "\":";
    const size_t at = body.find(key);
    return at == std::string::npos ? at : at + key.size();
}

size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return i;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal integer with optional sign at s[i]; false when none.
bool read_decimal(const std::string& s, size_t i, long long* out) {
    size_t j = i;
    bool neg = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
    if (j >= s.size() || !is_digit(s[j])) return false;
    long long v = 0;
    for (; j < s.size() && is_digit(s[j]); j++) {
        if (v < LLONG_MAX / 10) v = v * 10 + (s[j] - '0');
    }
    *out = neg ? -v : v;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Four hexadecimal digits at s[i]; -1 when not.
long hex4(const std::string& s, size_t i) {
    if (i + 4 > s.size()) return -1;
    long v = 0;
    for (size_t k = 0; k < 4; k++) {
        const int h = hex_value(s[i + k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Length of the valid UTF-8 sequence at s[i] (1 to 4), 0 when invalid.
size_t utf8_length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t min, cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Escaped form of the character at s[i]; *used takes its byte length.
void escape_one(const std::string& s, size_t i, std::string& piece, size_t* used) {
    piece.clear();
    const unsigned char c = static_cast<unsigned char>(s[i]);
    *used = 1;
    switch (c) {
        case '\t': piece = "\\t"; return;
        case '\n': piece = "\\n"; return;
        case '\r': piece = "\\r"; return;
        case '"': piece = "\\\""; return;
        case '\\': piece = "\\\\"; return;
        default: break;
    }
    if (c < 0x20) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\u%04x", c);
        piece = buf;
        return;
    }
    const size_t n = utf8_length(s, i);
    if (n == 0) {
        piece = "\xEF\xBF\xBD";  // U+FFFD
        return;
    }
    piece.assign(s, i, n);
    *used = n;
}

}  // namespace

int json_int(const std::string& body, const char* name, int def) {
    const size_t at = key_end(body, name);
    if (at == std::string::npos) return def;
    long long v = 0;
    if (!read_decimal(body, skip_blanks(body, at), &v)) return def;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool json_bool(const std::string& body, const char* name) {
    const size_t at = key_end(body, name);
    if (at == std::string::npos) return false;
    const size_t i = skip_blanks(body, at);
    if (body.compare(i, 4, "true") == 0) return true;
    if (body.compare(i, 5, "false") == 0) return false;
    long long v = 0;
    return read_decimal(body, i, &v) && v != 0;
}

std::string json_str(const std::string& body, const char* name) {
    size_t i = key_end(body, name);
    std::string out;
    // The opening quote follows the colon directly.
    if (i == std::string::npos || i >= body.size() || body[i] != '"') return out;
    for (i++; i < body.size(); i++) {
        const char c = body[i];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= body.size()) {
            out += '\\';  // a backslash at the very end stays
            break;
        }
        const char e = body[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                long cp = hex4(body, i + 1);
                if (cp < 0) {
                    out += 'u';
                    break;
                }
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const long lo = (i + 2 < body.size() && body[i + 1] == '\\' && body[i + 2] == 'u')
                                        ? hex4(body, i + 3)
                                        : -1;
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        i += 6;
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                put_utf8(out, static_cast<uint32_t>(cp));
                break;
            }
            default: out += e; break;
        }
    }
    return out;
}

std::string json_escape_str(const std::string& text) { return json_escape_str_max(text, std::string::npos); }

std::string json_escape_str_max(const std::string& text, size_t max_bytes) {
    std::string out;
    out.reserve(text.size() < 4096 ? text.size() + 16 : 4096);
    std::string piece;
    for (size_t i = 0; i < text.size();) {
        size_t used = 1;
        escape_one(text, i, piece, &used);
        if (out.size() + piece.size() > max_bytes) break;
        out += piece;
        i += used;
    }
    return out;
}

bool query_text(const std::string& query, const char* name, std::string* value) {
    const std::string key = std::string(name) + "=";
    for (size_t at = query.find(key); at != std::string::npos; at = query.find(key, at + 1)) {
        if (at != 0 && query[at - 1] != '&') continue;
        const size_t start = at + key.size();
        const size_t end = query.find('&', start);
        if (value) *value = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return true;
    }
    return false;
}

long query_int(const std::string& query, const char* name, long def) {
    std::string text;
    if (!query_text(query, name, &text) || text.empty()) return def;
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 0);
    if (end == s) return def;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<long>(v);
}

std::vector<uint8_t> decode_hex_data(const std::string& data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2);
    int high = -1;
    for (char c : data) {
        const int h = hex_value(c);
        if (h < 0) {
            high = -1;
        } else if (high < 0) {
            high = h;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | h));
            high = -1;
        }
    }
    return out;
}

void append_hex(std::string& out, const uint8_t* data, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    const size_t at = out.size();
    out.resize(at + count * 2);
    char* p = &out[at];
    for (size_t i = 0; i < count; i++) {
        *p++ = kDigits[data[i] >> 4];
        *p++ = kDigits[data[i] & 15];
    }
}

std::string one_decimal(const double* value) {
    if (!value || !(*value >= 0.0) || *value > 1e15) return "0.0";
    long long i = static_cast<long long>(*value);
    long long d = static_cast<long long>((*value - static_cast<double>(i)) * 10.0 + 0.5);
    if (d > 9) {
        i++;
        d = 0;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%lld.%lld", i, d);
    return buf;
}
