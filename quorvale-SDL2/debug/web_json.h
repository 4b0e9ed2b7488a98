// Small JSON helpers of the debug server: readers that seek one key in a request body, the
// escaping of text placed in answers, query parameters, and the hexadecimal data of RAM writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Each reader seeks the quoted key followed by a colon anywhere in the body and takes its first
// occurrence.
// Decimal integer with optional sign after blanks and tabs; def when the key or the number is
// missing. Values beyond the int range are clamped.
int json_int(const std::string& body, const char* name, int def);
// true, false, or a decimal integer (nonzero is true); false when missing or unreadable.
bool json_bool(const std::string& body, const char* name);
// String value right after the colon: escapes \b \f \n \r \t, \uXXXX (UTF-8, surrogate pairs
// joined, a lone surrogate as U+FFFD), any other escaped character as itself. Empty when missing.
std::string json_str(const std::string& body, const char* name);

// Text for a JSON string (no quotes added): tab, line feed, carriage return, quote and backslash
// escaped by letter, other control characters as \u00XX, invalid UTF-8 replaced by U+FFFD.
std::string json_escape_str(const std::string& text);
// The same, cut at a character boundary so that the result holds at most max_bytes.
std::string json_escape_str_max(const std::string& text, size_t max_bytes);

// Query parameter "name=" at the start of the query or after "&", read as C's %i (decimal,
// 0x hexadecimal, leading 0 octal); def when missing or not a number.
long query_int(const std::string& query, const char* name, long def);
// Raw text of a query parameter up to the next "&"; false when missing.
bool query_text(const std::string& query, const char* name, std::string* value);

// Hexadecimal digits two by two, high nibble first; any other character drops a half-built
// byte. "0A 1b" gives 0x0A 0x1B; "A B" gives nothing.
std::vector<uint8_t> decode_hex_data(const std::string& data);

// Lower-case hexadecimal pairs of count bytes.
void append_hex(std::string& out, const uint8_t* data, size_t count);

// One decimal: null or negative gives "0.0"; 49.96 gives "50.0", 49.94 "49.9".
std::string one_decimal(const double* value);
