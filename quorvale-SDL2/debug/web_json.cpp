// Small JSON helpers of the debug server.
#include "debug/web_json.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/text_locale.h"

namespace {

// Reads and writes the small text formats the debug server exchanges with its clients. A request
// body goes through JsonBody::parse, which moves a JsonReader over the text, keeps the top-level
// members and checks nested values for syntax alone; the json_ lookups then fetch typed values and
// note the first type error in the body. The reader's methods share one position and one error
// text, each going on where the one before stopped. The other helpers stand alone: escaping of
// answer text, lookups in the query string, conversion between bytes and hexadecimal, and a number
// printed with one decimal.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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

// Escaped form of the character at s[i]; *used takes its byte length.
void escape_one(const std::string& s, size_t i, std::string& piece, size_t* used) {
    piece.clear();
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass the c < 0x20 test where
    // char is signed.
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
    // A bad byte uses up just itself (*used stays 1), so reading picks up again at the next byte.
    if (n == 0) {
        piece = "\xEF\xBF\xBD";  // U+FFFD
        return;
    }
    piece.assign(s, i, n);
    *used = n;
}

}  // namespace

// ---- Request bodies ----

namespace {

// Nesting deeper than this is refused rather than followed.
constexpr int kMaxDepth = 64;

// Cursor over a JSON text: i_ is the next byte to read, and a method that succeeds leaves it just
// past what it read. s_ is a reference, so the text must outlive the reader. string and number
// rely on the caller having looked at the first byte.
class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}
    const std::string& s_;
    size_t i_ = 0;
    std::string error;

    // Keeps the first error and returns false, so that callers can return it directly. The offset
    // is i_ at the time of the call.
    bool fail(const char* what) {
        if (error.empty()) error = std::string("invalid JSON: ") + what + " at byte " + std::to_string(i_);
        return false;
    }
    void blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) i_++;
    }
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        // Letters behind the word are left to the caller, which then misses its comma or closing
        // bracket: truex fails there.
        if (s_.compare(i_, n, word) != 0) return fail("unknown word");
        i_ += n;
        return true;
    }

    // String at s_[i_] (the opening quote); decoded into *out when out is not null.
    bool string(std::string* out) {
        i_++;
        for (;;) {
            if (i_ >= s_.size()) return fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                i_++;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c >= 0x80) {
                const size_t n = utf8_length(s_, i_);
                if (n == 0) return fail("invalid UTF-8");
                if (out) out->append(s_, i_, n);
                i_ += n;
                continue;
            }
            if (c != '\\') {
                if (out) *out += static_cast<char>(c);
                i_++;
                continue;
            }
            if (i_ + 1 >= s_.size()) return fail("unterminated string");
            const char e = s_[i_ + 1];
            i_ += 2;
            char plain = 0;
            switch (e) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': break;
                // Steps back over the backslash and the letter so that the error names the byte
                // where the escape starts.
                default: i_ -= 2; return fail("invalid escape");
            }
            if (e != 'u') {
                if (out) *out += plain;
                continue;
            }
            long cp = hex4(s_, i_);
            if (cp < 0) {
                i_ -= 2;
                return fail("invalid \\u escape");
            }
            i_ += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // The second escape is looked at but not consumed yet: if it is no low surrogate,
                // the first becomes U+FFFD and the loop decodes the second in its own right.
                const long lo = (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') ? hex4(s_, i_ + 2) : -1;
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i_ += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            if (out) utf8_append(*out, static_cast<uint32_t>(cp));
        }
    }

    // Number at s_[i_]: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number(bool* integral, long long* value) {
        // Digits are gathered as text beside a power of ten, so a whole number is recognised
        // without going through a double: 1.5e2 has digits 15 and scale -1 + 2 = 1, giving 150.
        constexpr size_t kKept = 40;  // significant digits kept
        bool neg = false;
        if (s_[i_] == '-') neg = true, i_++;
        // Value = digits x 10^scale; lost: a non-zero digit beyond those kept, after the point.
        std::string digits;
        long long scale = 0;
        bool lost = false;
        auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
        if (!digit()) return fail("invalid number");
        // A leading 0 stands alone: in 012 the number ends after the 0, and the caller fails on
        // the 1.
        if (s_[i_] == '0') {
            i_++;
        } else {
            for (; digit(); i_++) {
                if (digits.size() < kKept)
                    digits += s_[i_];
                else
                    scale++;
            }
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            i_++;
            if (!digit()) return fail("invalid number");
            for (; digit(); i_++) {
                // Zeros before the first other digit move the scale without using up kept digits:
                // 0.005 gives digits 5, scale -3.
                if (digits.empty() && s_[i_] == '0') {
                    scale--;
                } else if (digits.size() < kKept) {
                    digits += s_[i_];
                    scale--;
                } else if (s_[i_] != '0') {
                    lost = true;
                }
            }
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            i_++;
            bool minus = false;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) minus = s_[i_++] == '-';
            if (!digit()) return fail("invalid number");
            long long e = 0;
            // Further exponent digits are read but no longer counted; e stays below 1000000000, so
            // it cannot overflow.
            for (; digit(); i_++)
                if (e < 100000000) e = e * 10 + (s_[i_] - '0');
            scale += minus ? -e : e;
        }
        while (!digits.empty() && digits.back() == '0') digits.pop_back(), scale++;
        *value = 0;
        *integral = true;
        // No digits left means zero whatever the exponent, as in 0e999. Trailing zeros have moved
        // into scale by now, so 2.0 is digits 2, scale 0 and counts as whole.
        if (digits.empty()) return true;
        // The sum is the number of digits before the point. Up to 18 of them keep the arithmetic
        // below inside long long; above that the value is clamped.
        if (static_cast<long long>(digits.size()) + scale > 18) {
            *value = neg ? LLONG_MIN : LLONG_MAX;
            return true;
        }
        // With the trailing zeros gone, a negative scale means a true fraction. *value stays 0
        // then, and *integral is what tells 0.5 from 0.
        if (scale < 0 || lost) {
            *integral = false;
            return true;
        }
        long long v = 0;
        for (char c : digits) v = v * 10 + (c - '0');
        for (long long k = 0; k < scale; k++) v *= 10;
        *value = neg ? -v : v;
        return true;
    }

    // Any value, checked and passed over.
    bool skip_value(int depth) {
        blanks();
        if (i_ >= s_.size()) return fail("value expected");
        const char c = s_[i_];
        if (c == '"') return string(nullptr);
        if (c == '{' || c == '[') {
            // Bounds the recursion, and so the stack. member_value starts at depth 1, so 63
            // brackets may nest inside a member and a 64th is refused.
            if (depth >= kMaxDepth) return fail("nesting too deep");
            const char close = c == '{' ? '}' : ']';
            i_++;
            blanks();
            if (i_ < s_.size() && s_[i_] == close) {
                i_++;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    blanks();
                    if (i_ >= s_.size() || s_[i_] != '"') return fail("member name expected");
                    if (!string(nullptr)) return false;
                    blanks();
                    if (i_ >= s_.size() || s_[i_] != ':') return fail("':' expected");
                    i_++;
                }
                // After a comma the loop comes back here, where a closing bracket is no value, so
                // [1,] is refused.
                if (!skip_value(depth + 1)) return false;
                blanks();
                if (i_ < s_.size() && s_[i_] == ',') {
                    i_++;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == close) {
                    i_++;
                    return true;
                }
                return fail(c == '{' ? "',' or '}' expected" : "',' or ']' expected");
            }
        }
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        bool integral;
        long long v;
        if (c == '-' || (c >= '0' && c <= '9')) return number(&integral, &v);
        return fail("value expected");
    }

    // A member's value at the top level, read into m.
    bool member_value(JsonBody::Member& m) {
        blanks();
        if (i_ >= s_.size()) return fail("value expected");
        const char c = s_[i_];
        if (c == '"') {
            m.kind = JsonBody::STRING;
            return string(&m.text);
        }
        if (c == 't' || c == 'f') {
            m.kind = JsonBody::BOOLEAN;
            m.value = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            m.kind = JsonBody::NUL;
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            m.kind = JsonBody::NUMBER;
            return number(&m.integral, &m.value);
        }
        m.kind = JsonBody::OTHER;
        // The content is checked and dropped. The member stays with kind OTHER, so has() finds it
        // while the typed lookups report a wrong type.
        return skip_value(1);
    }
};

}  // namespace

// Walks the outer object itself and leaves each value to member_value. The earlier result is
// dropped first, so a JsonBody can be reused, but pointers got from find do not outlive the next
// parse.
bool JsonBody::parse(const std::string& text) {
    members_.clear();
    error_.clear();
    JsonReader r(text);
    r.blanks();
    if (r.i_ >= text.size() || text[r.i_] != '{') {
        r.fail(text.empty() ? "empty body, a JSON object expected" : "a JSON object expected");
        error_ = r.error;
        return false;
    }
    r.i_++;
    r.blanks();
    bool good = true;
    if (r.i_ < text.size() && text[r.i_] == '}') {
        r.i_++;
    } else {
        for (;;) {
            r.blanks();
            if (r.i_ >= text.size() || text[r.i_] != '"') {
                good = r.fail("member name expected");
                break;
            }
            Member m;
            m.kind = OTHER;
            if (!r.string(&m.name)) {
                good = false;
                break;
            }
            r.blanks();
            if (r.i_ >= text.size() || text[r.i_] != ':') {
                good = r.fail("':' expected");
                break;
            }
            r.i_++;
            if (!r.member_value(m)) {
                good = false;
                break;
            }
            members_.push_back(std::move(m));
            r.blanks();
            if (r.i_ < text.size() && text[r.i_] == ',') {
                r.i_++;
                continue;
            }
            if (r.i_ < text.size() && text[r.i_] == '}') {
                r.i_++;
                break;
            }
            good = r.fail("',' or '}' expected");
            break;
        }
    }
    if (good) {
        r.blanks();
        if (r.i_ != text.size()) good = r.fail("text after the object");
    }
    // All or nothing: members read before the error go too, so lookups after a failed parse give
    // their defaults.
    if (!good) {
        members_.clear();
        error_ = r.error;
    }
    return good;
}

const JsonBody::Member* JsonBody::find(const char* name) const {
    // From the back, so the last of equal names wins. The first match ends the search even when it
    // is null: {"a":1,"a":null} counts a as missing.
    for (size_t k = members_.size(); k-- > 0;)
        if (members_[k].name == name) return members_[k].kind == NUL ? nullptr : &members_[k];
    return nullptr;
}

bool JsonBody::has(const char* name) const { return find(name) != nullptr; }

// Const, with error_ mutable, because the lookups receive a const body. A parse error already
// there is kept.
void JsonBody::wrong_type(const char* name, const char* wanted) const {
    if (error_.empty()) error_ = std::string("member '") + name + "' must be " + wanted;
}

// A type error still returns def, so a caller can read all its members and then ask ok() once,
// before acting on them.
int json_int(const JsonBody& body, const char* name, int def) {
    const JsonBody::Member* m = body.find(name);
    if (!m) return def;
    if (m->kind != JsonBody::NUMBER || !m->integral) {
        body.wrong_type(name, "a whole number");
        return def;
    }
    // Clamped before the cast: with a 32-bit int, 3000000000 gives 2147483647.
    if (m->value > INT_MAX) return INT_MAX;
    if (m->value < INT_MIN) return INT_MIN;
    return static_cast<int>(m->value);
}

bool json_bool(const JsonBody& body, const char* name, bool def) {
    const JsonBody::Member* m = body.find(name);
    if (!m) return def;
    if (m->kind == JsonBody::BOOLEAN) return m->value != 0;
    // 0.5 is held as value 0 with integral false, hence the second test.
    if (m->kind == JsonBody::NUMBER) return m->value != 0 || !m->integral;
    body.wrong_type(name, "true or false");
    return def;
}

std::string json_str(const JsonBody& body, const char* name, const std::string& def) {
    const JsonBody::Member* m = body.find(name);
    if (!m) return def;
    if (m->kind != JsonBody::STRING) {
        body.wrong_type(name, "a string");
        return def;
    }
    return m->text;
}

std::string json_escape_str(const std::string& text) { return json_escape_str_max(text, std::string::npos); }

std::string json_escape_str_max(const std::string& text, size_t max_bytes) {
    std::string out;
    out.reserve(text.size() < 4096 ? text.size() + 16 : 4096);
    std::string piece;
    for (size_t i = 0; i < text.size();) {
        size_t used = 1;
        escape_one(text, i, piece, &used);
        // The limit counts escaped bytes, and a piece goes in whole or not at all: with max_bytes
        // 3, "ab" and a line feed give "ab", since the two bytes of \n would make 4.
        if (out.size() + piece.size() > max_bytes) break;
        out += piece;
        i += used;
    }
    return out;
}

// The first match wins, and the text is handed over as it stands, without percent-decoding.
bool query_text(const std::string& query, const char* name, std::string* value) {
    const std::string key = std::string(name) + "=";
    for (size_t at = query.find(key); at != std::string::npos; at = query.find(key, at + 1)) {
        // Skips a hit inside a longer name: for addr in baddr=1&addr=2, the hit at 1 follows a b
        // and the one at 8 follows the &.
        if (at != 0 && query[at - 1] != '&') continue;
        const size_t start = at + key.size();
        const size_t end = query.find('&', start);
        if (value) *value = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return true;
    }
    return false;
}

bool query_number(const std::string& query, const char* name, long lo, long hi, long* value, std::string* why) {
    std::string text;
    if (!query_text(query, name, &text)) return true;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    // An empty value is no number. Ten digits at most keep v below 2^40 even in hexadecimal, so it
    // cannot overflow. A sign is refused as a non-digit.
    bool digits = text.size() > first && text.size() - first <= 10;
    long long v = 0;
    for (size_t i = first; digits && i < text.size(); i++) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) digits = false;
        v = v * (hex ? 16 : 10) + d;
    }
    if (!digits) {
        *why = std::string("query '") + name + "' must be a whole number (decimal or 0x hexadecimal)";
        return false;
    }
    if (v < lo || v > hi) {
        *why = std::string("query '") + name + "' " + std::to_string(v) + " is out of range (" + std::to_string(lo) +
               " to " + std::to_string(hi) + ")";
        return false;
    }
    *value = static_cast<long>(v);
    return true;
}

bool query_switch(const std::string& query, const char* name, bool* on, std::string* why) {
    std::string text;
    *on = false;
    // An empty value, as in name=, is neither on nor off and ends in the error below, with *on
    // false.
    if (!query_text(query, name, &text) || text == "0" || text == "false") return true;
    if (text == "1" || text == "true") {
        *on = true;
        return true;
    }
    *why = std::string("query '") + name + "' must be 1 or 0";
    return false;
}

std::vector<uint8_t> decode_hex_data(const std::string& data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2);
    // First digit of a pair, or -1 between bytes: for 0A it holds 0, then 0 << 4 | 10 gives 10.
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

bool decode_hex_bytes(const std::string& data, std::vector<uint8_t>* bytes) {
    bytes->clear();
    bytes->reserve(data.size() / 2);
    int high = -1;
    for (char c : data) {
        const int h = hex_value(c);
        if (h < 0) {
            // On failure *bytes still holds the bytes decoded so far, so use it only after true.
            if (high >= 0 || !(c == ' ' || c == '\t' || c == '\n' || c == '\r')) return false;
        } else if (high < 0) {
            high = h;
        } else {
            bytes->push_back(static_cast<uint8_t>(high << 4 | h));
            high = -1;
        }
    }
    // A single digit left over fails; an empty text passes with no bytes.
    return high < 0;
}

void append_hex(std::string& out, const uint8_t* data, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    const size_t at = out.size();
    out.resize(at + count * 2);
    // With count 0 this is the address of the string's terminator, and the loop writes nothing.
    char* p = &out[at];
    for (size_t i = 0; i < count; i++) {
        *p++ = kDigits[data[i] >> 4];
        *p++ = kDigits[data[i] & 15];
    }
}

std::string one_decimal(const double* value) {
    // The negated test also catches NaN. The upper bound keeps the cast to long long in range and
    // the text within buf.
    if (!value || !(*value >= 0.0) || *value > 1e15) return "0.0";
    long long i = static_cast<long long>(*value);
    long long d = static_cast<long long>((*value - static_cast<double>(i)) * 10.0 + 0.5);
    // Carry from rounding: 49.96 gives 9.6 + 0.5, so d is 10 and the result 50.0; 49.94 gives 9.4
    // + 0.5, so d is 9.
    if (d > 9) {
        i++;
        d = 0;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%lld.%lld", i, d);
    return buf;
}
