// Strict JSON reader for answers of the debug server: the whole text must be one JSON value
// (RFC 8259: escapes, no raw control characters, valid UTF-8, number grammar, nothing after).
#pragma once

#include <string>

#include "helpers/z80_json.h"

namespace strict_json {

// Recursive descent over one JSON text, filling a Json tree. Value skips white space, picks a
// branch by the next character and calls itself for nested values. The methods share the cursor i_
// and move it past what they accept; the first false goes straight up to Parse, which also demands
// that only white space is left. The tree may be partly filled after a failure, and values are
// appended to it, so it should start out fresh.
class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}
    bool Parse(Json& out) {
        i_ = 0;
        if (!Value(out, 0)) return false;
        Ws();
        return i_ == s_.size();
    }

private:
    void Ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) i_++;
    }
    // Compares only the letters of w: "nullx" passes here and is refused later, by the caller that
    // finds the x left over.
    bool Lit(const char* w) {
        const std::string t(w);
        if (s_.compare(i_, t.size(), t) != 0) return false;
        i_ += t.size();
        return true;
    }
    bool Value(Json& v, int depth) {
        // Bounds the recursion on the stack. The outermost value has depth 0, so 65 nested arrays
        // are read and a 66th is refused.
        if (depth > 64) return false;
        Ws();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') {
            v.kind = Json::Object;
            i_++;
            Ws();
            if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
            for (;;) {
                Ws();
                std::string key;
                if (!Str(key)) return false;
                Ws();
                if (i_ >= s_.size() || s_[i_++] != ':') return false;
                v.fields.emplace_back(key, Json());
                if (!Value(v.fields.back().second, depth + 1)) return false;
                Ws();
                if (i_ >= s_.size()) return false;
                // After a comma the loop demands another key, so {"a":1,} fails in Str at the
                // brace.
                if (s_[i_] == ',') {
                    i_++;
                    continue;
                }
                return s_[i_++] == '}';
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            i_++;
            Ws();
            if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
            for (;;) {
                v.items.emplace_back();
                if (!Value(v.items.back(), depth + 1)) return false;
                Ws();
                if (i_ >= s_.size()) return false;
                if (s_[i_] == ',') {
                    i_++;
                    continue;
                }
                return s_[i_++] == ']';
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            return Str(v.text);
        }
        if (Lit("null")) return v.kind = Json::Null, true;
        if (Lit("true")) return v.kind = Json::Bool, v.boolean = true, true;
        if (Lit("false")) return v.kind = Json::Bool, v.boolean = false, true;
        return Number(v);
    }
    bool Digits() {
        const size_t s = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') i_++;
        return i_ > s;
    }
    bool Number(Json& v) {
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') i_++;
        // A leading zero stands alone: of 01 only the 0 is taken, and the 1 left over makes the
        // caller fail.
        if (i_ < s_.size() && s_[i_] == '0')
            i_++;
        else if (!Digits())
            return false;
        if (i_ < s_.size() && s_[i_] == '.') {
            i_++;
            if (!Digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            i_++;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) i_++;
            if (!Digits()) return false;
        }
        v.kind = Json::Number;
        // The span has passed the grammar above, so the wider forms strtod takes, such as
        // hexadecimal or inf, do not reach it. "-1.5e3" gives -1500.
        v.number = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
        return true;
    }
    bool Str(std::string& out) {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        i_++;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') return ++i_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i_ >= s_.size()) return false;
                const char e = s_[i_++];
                if (e == 'u') {
                    if (i_ + 4 > s_.size()) return false;
                    for (int k = 0; k < 4; k++)
                        if (!isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return false;
                    out += '?';
                    i_ += 4;
                } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                    out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
                } else {
                    return false;
                }
                continue;
            }
            // UTF-8 sequence.
            int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            // n is 0 for a stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up. The
            // length test comes before the loop below reads ahead. For C3 A9, n is 2 and A9 masked
            // with C0 gives 80, so both bytes are copied.
            if (n == 0 || (c == 0xC0 || c == 0xC1) || i_ + n > s_.size()) return false;
            for (int k = 1; k < n; k++)
                if ((static_cast<unsigned char>(s_[i_ + k]) & 0xC0) != 0x80) return false;
            out.append(s_, i_, n);
            i_ += n;
        }
        return false;
    }

    // Not a copy: the text must outlive the Reader.
    const std::string& s_;
    size_t i_ = 0;
};

inline bool Parse(const std::string& text, Json& out) { return Reader(text).Parse(out); }

}  // namespace strict_json
