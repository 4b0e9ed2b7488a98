// Locomotive BASIC 1.1 program text to the tokenized program image BASIC keeps in RAM, byte
// for byte what the machine stores when the lines are typed. Pure computation: no core, no SDL.
//
// Image: line records (length word = token bytes + 5, line number word, token bytes, 0x00) in
// ascending line order, ended by 00 00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Keyword names by token - 0x80; null for 0xE2, 0xE8, 0xE9 and 0xFF (the function prefix).
extern const char* const KEYWORDS[128];

// Functions, stored as 0xFF and the code; ended by the row {0xFF, nullptr}.
struct BasicFunction {
    uint8_t code;
    const char* name;
};
extern const BasicFunction FUNCTIONS[56];

// Token bytes the tokenizer and the lister both name.
enum : uint8_t {
    TOK_SEPARATOR = 0x01,
    TOK_VAR_INT = 0x02,
    TOK_VAR_STR = 0x03,
    TOK_VAR_REAL = 0x04,
    TOK_VAR_ANY = 0x0D,
    TOK_DIGIT_0 = 0x0E,
    TOK_BYTE = 0x19,
    TOK_WORD = 0x1A,
    TOK_BIN = 0x1B,
    TOK_HEX = 0x1C,
    TOK_LINE_PTR = 0x1D,
    TOK_LINE = 0x1E,
    TOK_REAL = 0x1F,
    TOK_RSX = 0x7C,
    TOK_DATA = 0x8C,
    TOK_ELSE = 0x97,
    TOK_PRINT = 0xBF,
    TOK_QUOTE = 0xC0,
    TOK_REM = 0xC5,
    TOK_FN = 0xE4,
    TOK_FUNCTION = 0xFF,
};

// Name maps, built once on first use and kept until exit.
struct TokenMaps {
    std::unordered_map<std::string, uint8_t> keywords;   // every named keyword 0x80-0xFE
    std::unordered_map<std::string, uint8_t> functions;  // every named function
    std::vector<std::string> keyword_names;              // longest first
    std::vector<std::string> function_names;             // longest first
};
const TokenMaps& get_maps();

// Result of the multi-word keyword matcher: characters consumed and token.
struct FlexMatch {
    size_t size = 0;
    uint8_t token = 0;
};

// What BASIC 1.1 holds of one line, as its line editor and the LOAD of a text file take it:
// line numbers 1 to 65535, 255 characters of text (the line number included), 299 token bytes
// (a line record of 304 bytes). More is "Line too long", a number outside "Syntax error".
constexpr size_t BASIC_LINE_MAX_TEXT = 255;
constexpr size_t BASIC_LINE_MAX_TOKENS = 299;

// The whole program text to its image. Blank lines give nothing, nor does a line number alone;
// the text ends at a 0x1A (the end of a CPC text file), a leading byte-order mark is passed
// over. A line BASIC cannot hold (a number outside 1-65535 or none, more than it holds, a line
// reference with a fraction) refuses the whole text: the image is empty and *refused (when
// given) names the first such line and why, e.g. "line 0: line numbers run from 1 to 65535".
// Numbers that do not fit are stored as BASIC stores them. Once the image has grown past
// max_image bytes the rest of the text is left unread: the image is then larger than max_image
// (and smaller than the whole program's), so that a caller with room for max_image refuses a
// text of any length at the cost of that much.
std::vector<uint8_t> basic_tokenize(const std::string& text, size_t max_image = SIZE_MAX, std::string* refused = nullptr);

// basic_tokenize's verdict on a text without its log lines, for a check made before the text
// is handed on (the debug server's thread): why it refuses the text, or empty, and the size of
// the image (read as far as max_image allows).
struct BasicTextCheck {
    std::string refused;
    size_t image_size = 0;
};
BasicTextCheck basic_check_text(const std::string& text, size_t max_image);

// Token bytes of one line's statement text (no header, no terminator). *refused (optional) is
// set, and the bytes are empty, when BASIC refuses the line (a line number with a fraction).
std::vector<uint8_t> tokenize_line(const std::string& text, const char** refused = nullptr);

// One numeric constant: decimal (integer or real), &hex, &Hhex or &Xbinary. With line_number
// set a decimal integer from 1 to 65535 is a line number; another value stays as its digits.
// A value that overflows its form (beyond the largest real, &hex or &X beyond 16 bits) stays as
// its characters, as BASIC keeps it (saying "Overflow"); the ampersand forms as typed.
std::vector<uint8_t> encode_number(const std::string& text, bool line_number);

// A real: 0x1F, four mantissa bytes (least significant first, sign in bit 7 of the last) and
// the exponent + 128. Rounded to nearest; beyond the largest real it is the largest real, below
// the smallest it is 0 (both logged).
std::vector<uint8_t> encode_float(double x);

// Multi-word keywords at pos of the upper-cased line (ON ERROR GOTO 0, ON BREAK, ON SQ, GO TO,
// GO SUB), blanks between the words optional as BASIC allows them. True when a form matched all
// its words: out.token is its token, or 0 when an identifier character follows, which makes
// BASIC take the first word for a variable name.
bool try_flex(const std::string& upper, size_t pos, const std::unordered_map<std::string, uint8_t>& keywords,
              FlexMatch& out);

// True, with pos moved past it, when s holds lit at pos (exact case).
bool match_str(const std::string& s, size_t& pos, const char* lit);

// Characters that continue a name: letters, digits and '.'.
bool is_ident_cont(char c);
