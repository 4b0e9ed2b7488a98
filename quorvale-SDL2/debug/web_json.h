// Small JSON helpers of the debug server: the reader of request bodies, the escaping of text
// placed in answers, query parameters, and the hexadecimal data of RAM writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A request body read as one JSON object (RFC 8259): whitespace anywhere the grammar allows it,
// every string escape, numbers in any valid form. Its members are looked up by name; members
// nested inside other values are not members of the body. A name given twice keeps its last value.
class JsonBody {
public:
    // False when the text is not one valid JSON object; error() tells why and where.
    bool parse(const std::string& text);
    // False once parse failed or a lookup met a member of the wrong type; error() tells which.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The member is there (null counts as missing).
    bool has(const char* name) const;

    enum Kind : uint8_t { STRING, NUMBER, BOOLEAN, NUL, OTHER };
    struct Member {
        std::string name;
        Kind kind;
        std::string text;        // STRING: the decoded text
        bool integral = false;   // NUMBER: the value is a whole number
        long long value = 0;     // NUMBER: whole value, clamped to the long long range; BOOLEAN: 0 or 1
    };
    const Member* find(const char* name) const;
    // Records a type error of the named member (the first one is kept).
    void wrong_type(const char* name, const char* wanted) const;

private:
    std::vector<Member> members_;
    mutable std::string error_;
};

// Typed lookups. A missing member gives the default; a member of another type also gives it and
// makes the body not ok().
// A whole number (1, -12, 1.5e2, 2.0E0...), clamped to the int range.
int json_int(const JsonBody& body, const char* name, int def);
// true or false; a number counts as true when it is not zero.
bool json_bool(const JsonBody& body, const char* name, bool def = false);
// A string, decoded (\u escapes as UTF-8, surrogate pairs joined, a lone surrogate as U+FFFD).
std::string json_str(const JsonBody& body, const char* name, const std::string& def = std::string());
inline bool json_has(const JsonBody& body, const char* name) { return body.has(name); }

// Text for a JSON string (no quotes added): tab, line feed, carriage return, quote and backslash
// escaped by letter, other control characters as \u00XX, invalid UTF-8 replaced by U+FFFD.
std::string json_escape_str(const std::string& text);
// The same, cut at a character boundary so that the result holds at most max_bytes.
std::string json_escape_str_max(const std::string& text, size_t max_bytes);

// Raw text of a query parameter ("name=" at the start of the query or after "&") up to the
// next "&"; false when missing.
bool query_text(const std::string& query, const char* name, std::string* value);
// A whole-number query parameter within [lo, hi], decimal (leading zeros allowed) or 0x
// hexadecimal; a missing one leaves *value alone. False, with the reason, for any other text
// or a number out of range.
bool query_number(const std::string& query, const char* name, long lo, long hi, long* value, std::string* why);
// A switch of the query: 1 or true on, 0 or false off, missing off. False, with the reason,
// for any other text.
bool query_switch(const std::string& query, const char* name, bool* on, std::string* why);

// Hexadecimal digits two by two, high nibble first; any other character drops a half-built
// byte. "0A 1b" gives 0x0A 0x1B; "A B" gives nothing.
std::vector<uint8_t> decode_hex_data(const std::string& data);

// The bytes of a RAM write: hexadecimal digits two to a byte, high nibble first, blanks allowed
// between bytes. False for anything else (another character, a byte cut by a blank or left half).
bool decode_hex_bytes(const std::string& data, std::vector<uint8_t>* bytes);

// Lower-case hexadecimal pairs of count bytes.
void append_hex(std::string& out, const uint8_t* data, size_t count);

// One decimal: null or negative gives "0.0"; 49.96 gives "50.0", 49.94 "49.9".
std::string one_decimal(const double* value);
