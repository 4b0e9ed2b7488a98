// Small JSON reader for the test material (objects, arrays, numbers, strings, null,
// true, false), and a gzip file loader.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A parsed JSON value, with a tolerant parser and a file loader that supplies its text.
// ReadGzipFile unpacks a file into a string, JsonParser turns the string into a tree of Json
// nodes, and tests look members up with Get and Int. The parser reports errors through one flag,
// ok_, that its methods share with the cursor pos_. It stops after the first value and does not
// look at what follows.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<Json> items;
    // Kept in file order with duplicates; Get returns the first match.
    std::vector<std::pair<std::string, Json>> fields;

    // The pointer refers into this object and holds only while fields is unchanged. A value that
    // is not an object has no fields and gives nullptr.
    const Json* Get(const std::string& key) const {
        for (const auto& f : fields)
            if (f.first == key) return &f.second;
        return nullptr;
    }
    // The fallback also serves for a member of another kind, such as null or the string "5".
    // Fractions are cut toward zero: 3.9 gives 3.
    int Int(const std::string& key, int fallback = 0) const {
        const Json* j = Get(key);
        return (j && j->kind == Number) ? (int)j->number : fallback;
    }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}

    bool Parse(Json& out) {
        pos_ = 0;
        // Cursor and flag start over, so one parser can run again; out is not cleared and should
        // be a fresh Json.
        ok_ = true;
        Value(out);
        return ok_;
    }

private:
    void Ws() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) pos_++;
    }
    void Value(Json& v) {
        Ws();
        if (pos_ >= s_.size()) {
            ok_ = false;
            return;
        }
        char c = s_[pos_];
        if (c == '{') {
            v.kind = Json::Object;
            pos_++;
            Ws();
            if (pos_ < s_.size() && s_[pos_] == '}') {
                pos_++;
                return;
            }
            // An error inside a nested value only sets ok_, and this condition then ends the loops
            // on the way up.
            while (ok_) {
                Ws();
                std::string key;
                // A missing key does not return here: ok_ is already false, and the loop ends at
                // its next test at the latest.
                Str(key);
                Ws();
                if (pos_ >= s_.size() || s_[pos_] != ':') {
                    ok_ = false;
                    return;
                }
                pos_++;
                v.fields.emplace_back(std::move(key), Json());
                Value(v.fields.back().second);
                Ws();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    pos_++;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == '}') {
                    pos_++;
                    return;
                }
                ok_ = false;
            }
        } else if (c == '[') {
            v.kind = Json::Array;
            pos_++;
            Ws();
            if (pos_ < s_.size() && s_[pos_] == ']') {
                pos_++;
                return;
            }
            while (ok_) {
                v.items.emplace_back();
                Value(v.items.back());
                Ws();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    pos_++;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == ']') {
                    pos_++;
                    return;
                }
                ok_ = false;
            }
        } else if (c == '"') {
            v.kind = Json::String;
            Str(v.text);
        } else if (s_.compare(pos_, 4, "null") == 0) {
            v.kind = Json::Null;
            pos_ += 4;
        } else if (s_.compare(pos_, 4, "true") == 0) {
            v.kind = Json::Bool;
            v.boolean = true;
            pos_ += 4;
        } else if (s_.compare(pos_, 5, "false") == 0) {
            v.kind = Json::Bool;
            pos_ += 5;
        } else {
            v.kind = Json::Number;
            // Reached by whatever matched no other branch. strtod stops at the string's
            // terminating zero and leaves end at start when it finds no number, which is how an
            // unknown word or the bracket in [1,] is caught.
            const char* start = s_.c_str() + pos_;
            char* end = nullptr;
            v.number = std::strtod(start, &end);
            if (end == start) {
                ok_ = false;
                return;
            }
            pos_ += (size_t)(end - start);
        }
    }
    // Shared by keys and string values. It expects the cursor on the opening quote and leaves it
    // just after the closing one.
    void Str(std::string& out) {
        if (pos_ >= s_.size() || s_[pos_] != '"') {
            ok_ = false;
            return;
        }
        pos_++;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) {
                pos_++;
                char e = s_[pos_];
                out += (e == 'n') ? '\n' : (e == 't') ? '\t' : (e == 'r') ? '\r' : e;
                if (e == 'u') pos_ += 4;  // not used by the material
            } else {
                out += s_[pos_];
            }
            pos_++;
        }
        // The loop also ends when the text runs out, which means the closing quote is missing.
        if (pos_ >= s_.size()) {
            ok_ = false;
            return;
        }
        pos_++;
    }

    // A reference, so the text must live as long as the parser.
    const std::string& s_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Reads a whole gzip (or plain) file; false when it cannot be read.
inline bool ReadGzipFile(const std::string& path, std::string& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    // Cleared only once the file is open: when gzopen fails, out keeps its old content.
    out.clear();
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof(buf))) > 0) out.append(buf, (size_t)n);
    // gzread gives 0 at the end of the data and a negative number on an error, so the last n tells
    // the two apart. After an error out holds what was read before it.
    bool ok = n == 0;
    gzclose(f);
    return ok;
}
