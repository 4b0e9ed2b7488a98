// Locomotive BASIC 1.1 tokenizer. The rules are those of the BASIC 1.1 ROM's own line entry:
// names keep the case they were typed in, a number after a name and blanks stays text, blanks
// inside a decimal number are skipped, and the line-number keywords make every following
// integer a line reference until a word, a name or ':' comes.
#include "basic/basic_tokenizer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/logging.h"

// Turns BASIC source text into the image of line records that basic_inject_into_ram places in
// memory. basic_tokenize cuts the text into lines, add_line checks each line's number and length,
// and a LineTokenizer turns the rest into token bytes; the records are then sorted by number and
// closed with a 0 word. The tables below feed get_maps, where words are looked up, while
// encode_number picks the stored form of a constant. A refused line empties the whole result and
// leaves a reason, but a constant that overflows is only logged and kept as characters.
// basic_check_text takes the same path with that logging off.
const char* const KEYWORDS[128] = {
    "AFTER",  "AUTO",     "BORDER",          "CALL",   "CAT",    "CHAIN",   "CLEAR",     "CLG",       // 80
    "CLOSEIN", "CLOSEOUT", "CLS",            "CONT",   "DATA",   "DEF",     "DEFINT",    "DEFREAL",   // 88
    "DEFSTR", "DEG",      "DELETE",          "DIM",    "DRAW",   "DRAWR",   "EDIT",      "ELSE",      // 90
    "END",    "ENT",      "ENV",             "ERASE",  "ERROR",  "EVERY",   "FOR",       "GOSUB",     // 98
    "GOTO",   "IF",       "INK",             "INPUT",  "KEY",    "LET",     "LINE",      "LIST",      // A0
    "LOAD",   "LOCATE",   "MEMORY",          "MERGE",  "MID$",   "MODE",    "MOVE",      "MOVER",     // A8
    "NEXT",   "NEW",      "ON",              "ON BREAK", "ON ERROR GOTO 0", "ON SQ", "OPENIN", "OPENOUT",  // B0
    "ORIGIN", "OUT",      "PAPER",           "PEN",    "PLOT",   "PLOTR",   "POKE",      "PRINT",     // B8
    "'",      "RAD",      "RANDOMIZE",       "READ",   "RELEASE", "REM",    "RENUM",     "RESTORE",   // C0
    "RESUME", "RETURN",   "RUN",             "SAVE",   "SOUND",  "SPEED",   "STOP",      "SYMBOL",    // C8
    "TAG",    "TAGOFF",   "TROFF",           "TRON",   "WAIT",   "WEND",    "WHILE",     "WIDTH",     // D0
    "WINDOW", "WRITE",    "ZONE",            "DI",     "EI",     "FILL",    "GRAPHICS",  "MASK",      // D8
    "FRAME",  "CURSOR",   nullptr,           "ERL",    "FN",     "SPC",     "STEP",      "SWAP",      // E0
    nullptr,  nullptr,    "TAB",             "THEN",   "TO",     "USING",   ">",         "=",         // E8
    ">=",     "<",        "<>",              "<=",     "+",      "-",       "*",         "/",         // F0
    "^",      "\\",       "AND",             "MOD",    "OR",     "XOR",     "NOT",       nullptr,     // F8
};

// The null name ends the table, not the code: 0x00 is a real code (ABS), so loops over it test the
// name. An entry placed after the last one would never be seen.
const BasicFunction FUNCTIONS[56] = {
    {0x00, "ABS"},    {0x01, "ASC"},    {0x02, "ATN"},    {0x03, "CHR$"},   {0x04, "CINT"},    {0x05, "COS"},
    {0x06, "CREAL"},  {0x07, "EXP"},    {0x08, "FIX"},    {0x09, "FRE"},    {0x0A, "INKEY"},   {0x0B, "INP"},
    {0x0C, "INT"},    {0x0D, "JOY"},    {0x0E, "LEN"},    {0x0F, "LOG"},    {0x10, "LOG10"},   {0x11, "LOWER$"},
    {0x12, "PEEK"},   {0x13, "REMAIN"}, {0x14, "SGN"},    {0x15, "SIN"},    {0x16, "SPACE$"},  {0x17, "SQ"},
    {0x18, "SQR"},    {0x19, "STR$"},   {0x1A, "TAN"},    {0x1B, "UNT"},    {0x1C, "UPPER$"},  {0x1D, "VAL"},
    {0x40, "EOF"},    {0x41, "ERR"},    {0x42, "HIMEM"},  {0x43, "INKEY$"}, {0x44, "PI"},      {0x45, "RND"},
    {0x46, "TIME"},   {0x47, "XPOS"},   {0x48, "YPOS"},   {0x49, "DERR"},   {0x71, "BIN$"},    {0x72, "DEC$"},
    {0x73, "HEX$"},   {0x74, "INSTR"},  {0x75, "LEFT$"},  {0x76, "MAX"},    {0x77, "MIN"},     {0x78, "POS"},
    {0x79, "RIGHT$"}, {0x7A, "ROUND"},  {0x7B, "STRING$"}, {0x7C, "TEST"},  {0x7D, "TESTR"},   {0x7E, "COPYCHR$"},
    {0x7F, "VPOS"},   {0xFF, nullptr},
};

namespace {

// These must stay equal to 0x80 plus the index of DEFINT, DEFREAL and DEFSTR in KEYWORDS, as
// keyword() compares them with tokens taken from that table.
constexpr uint8_t kTokDefint = 0x8E, kTokDefreal = 0x8F, kTokDefstr = 0x90;

// Set while basic_check_text runs on this thread: the tokenizer logs nothing.
thread_local bool t_quiet = false;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// Gives -1 for a character that is no hex digit, which the callers use as the end of the digits.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = to_upper(c);
    return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Keywords after which integers are line references: AUTO, DELETE, EDIT, ELSE, GOSUB, GOTO,
// LIST, RENUM, RESTORE, RESUME, RUN, ERL, THEN.
struct LineNumberTokens {
    bool set[256] = {};
    LineNumberTokens() {
        // The values are KEYWORDS positions plus 0x80, so 0xA0 is GOTO at index 0x20. Moving a
        // keyword in the table means changing its number here too.
        for (uint8_t t : {0x81, 0x92, 0x96, 0x97, 0x9F, 0xA0, 0xA7, 0xC6, 0xC7, 0xC8, 0xCA, 0xE3, 0xEB}) set[t] = true;
    }
};
const LineNumberTokens kLineNumberTokens;

// Operator characters: single token, and the token when the next character pairs with it.
struct Operator {
    // A second character of 0 means the operator has no such pair. '=' uses both places, so that
    // "=>" gives the token of ">=" and "=<" that of "<=".
    char c;
    uint8_t token;
    char second;
    uint8_t pair;
    char second2;
    uint8_t pair2;
};
const Operator kOperators[] = {
    {'>', 0xEE, '=', 0xF0, 0, 0},    {'=', 0xEF, '>', 0xF0, '<', 0xF3}, {'<', 0xF1, '>', 0xF2, '=', 0xF3},
    {'+', 0xF4, 0, 0, 0, 0},         {'-', 0xF5, 0, 0, 0, 0},           {'*', 0xF6, 0, 0, 0, 0},
    {'/', 0xF7, 0, 0, 0, 0},         {'^', 0xF8, 0, 0, 0, 0},           {'\\', 0xF9, 0, 0, 0, 0},
};
const Operator* find_operator(char c) {
    for (const Operator& op : kOperators)
        if (op.c == c) return &op;
    return nullptr;
}

// Writes the token and then the value low byte first; bits above the sixteenth are dropped, so the
// caller checks the range.
void put_word(std::vector<uint8_t>& out, uint8_t token, uint32_t v) {
    out.push_back(token);
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Decimal digits to a value, saturating above `cap` (no overflow whatever the length).
uint32_t parse_decimal(const std::string& s, size_t from, size_t to, uint32_t cap) {
    uint32_t v = 0;
    for (size_t i = from; i < to && is_digit(s[i]); i++) {
        v = v * 10 + static_cast<uint32_t>(s[i] - '0');
        // Stopping here keeps v at or below cap before each multiplication, so it cannot wrap with
        // the caps used. With cap 65535, "70000" reaches 70000 on its last digit and gives 65536,
        // which callers read as too large.
        if (v > cap) return cap + 1;
    }
    return v;
}

// The largest real: all mantissa bits set, exponent byte 0xFF.
constexpr double kLargestReal = 1.7014118342085e38;

// Packs x as a token, four mantissa bytes low first and an exponent byte holding e + 128. For
// 40000, frexp gives 0.6103515625 and e = 16, the mantissa is 0x9C400000, and the bytes after the
// token are 00 00 40 1C 90. An exponent byte of 0 stands for zero, so NaN and 0 return the zeroed
// record as it is. The text serves only the log messages and may be null.
std::vector<uint8_t> encode_real(double x, const char* text) {
    std::vector<uint8_t> r = {TOK_REAL, 0, 0, 0, 0, 0};
    if (std::isnan(x) || x == 0) return r;
    const bool negative = std::signbit(x);
    int e = 0;
    uint64_t mant = 0;
    if (!std::isinf(x)) {
        const double m = std::frexp(std::fabs(x), &e);  // 0.5 <= m < 1
        mant = static_cast<uint64_t>(std::llround(std::ldexp(m, 32)));
        // The product lies between 2^31 and 2^32, and only rounding can bring it to 2^32 itself.
        // Halving it and raising the exponent keeps the value and fits the mantissa in 32 bits
        // again.
        if (mant >> 32) {  // rounded up to the next power of two
            mant >>= 1;
            e++;
        }
    }
    // An infinity has to be tested first: frexp was skipped for it, so e is still 0 and would pass
    // as a small exponent.
    if (std::isinf(x) || e + 128 > 0xFF) {
        if (!t_quiet) {
            if (text)
                Logger::log(LOG_WARNING, "BASIC: %.40s is beyond the largest real; stored as %g", text, kLargestReal);
            else
                Logger::log(LOG_WARNING, "BASIC: %g is beyond the largest real; stored as %g", x, kLargestReal);
        }
        mant = 0xFFFFFFFFull;
        e = 0xFF - 128;
    } else if (e + 128 < 1) {
        if (!t_quiet) {
            if (text)
                Logger::log(LOG_WARNING, "BASIC: %.40s is below the smallest real; stored as 0", text);
            else
                Logger::log(LOG_WARNING, "BASIC: %g is below the smallest real; stored as 0", x);
        }
        return r;
    }
    // The top mantissa bit is always 1 after frexp, so it need not be stored and its place takes
    // the sign: 1 is stored as 00 00 00 00 81 and -1 as 00 00 00 80 81.
    mant = (mant & 0x7FFFFFFFull) | (negative ? 0x80000000ull : 0);
    for (int i = 0; i < 4; i++) r[1 + i] = static_cast<uint8_t>(mant >> (8 * i));
    r[5] = static_cast<uint8_t>(e + 128);
    return r;
}

// True when x is beyond the largest real once rounded to a real's 32-bit mantissa.
bool beyond_largest_real(double x) {
    if (std::isinf(x)) return true;
    if (std::isnan(x) || x == 0) return false;
    int e = 0;
    const double m = std::frexp(std::fabs(x), &e);
    if (std::llround(std::ldexp(m, 32)) >> 32) e++;
    return e + 128 > 0xFF;
}

// A number that overflows its form: BASIC says "Overflow" and keeps its characters in the line.
std::vector<uint8_t> overflow_characters(const std::string& text) {
    if (!t_quiet) Logger::log(LOG_WARNING, "BASIC: %.40s overflows: kept as its characters, as BASIC keeps it", text.c_str());
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Keyword and function names by their initial letter: the keywords longest first, then the
// functions longest first, so a word is compared with a few names only.
struct WordEntry {
    // Points into the name lists of get_maps, which are built once and never change, so the
    // pointer stays good for the life of the program.
    const std::string* name;
    uint8_t token;  // keyword token or function code
    bool function;
};
// Takes an upper-case letter only, as the index is computed from it without a check. Length order
// matters because '$' does not continue a name: INKEY would match the start of "INKEY$" if INKEY$
// were not tried first.
const std::vector<WordEntry>& words_by_initial(char upper_letter) {
    static const std::array<std::vector<WordEntry>, 26> index = [] {
        std::array<std::vector<WordEntry>, 26> idx;
        const TokenMaps& m = get_maps();
        for (const std::string& k : m.keyword_names)
            if (is_letter(k[0])) idx[k[0] - 'A'].push_back({&k, m.keywords.at(k), false});
        for (const std::string& f : m.function_names) idx[f[0] - 'A'].push_back({&f, m.functions.at(f), true});
        return idx;
    }();
    return index[static_cast<size_t>(upper_letter - 'A')];
}

// Walks one line, without its number, from left to right. The mode chooses the handler for the
// next character, and each handler either moves pos_ on or sets refused_, so the loop in run ends.
// Two flags carry context between items: line_numbers_ and after_name_ decide how the next digits
// are stored. An object serves one line, since run moves its output away.
class LineTokenizer {
public:
    explicit LineTokenizer(const std::string& text) : text_(text), n_(text.size()), maps_(get_maps()) {
        // up_ has the same length as text_, so one position serves both: words are matched in up_,
        // while names and strings are copied from text_ with their case. text_ is a reference, so
        // the caller's string must live until run returns.
        up_.resize(n_);
        std::transform(text.begin(), text.end(), up_.begin(), to_upper);
    }

    std::vector<uint8_t> run(const char** refused) {
        while (pos_ < n_ && !refused_) {
            const char c = text_[pos_];
            switch (mode_) {
                case Mode::String: string_char(c); break;
                case Mode::Literal: put_verbatim(c); pos_++; break;
                case Mode::Data: data_char(c); break;
                case Mode::Code: code_char(c); break;
            }
        }
        if (refused) *refused = refused_;
        // Half a line must not be taken for a result, so a refusal drops the bytes written before
        // it.
        if (refused_) out_.clear();
        return std::move(out_);
    }

private:
    // String returns to Code at the closing quote and Data at a ':' outside quotes; Literal lasts
    // to the end of the line.
    enum class Mode { Code, String, Literal, Data };

    // A 0x00 byte would end the line record: it is never stored.
    void put_verbatim(char c) {
        if (c != 0) out_.push_back(static_cast<uint8_t>(c));
    }

    // The closing quote is stored before the mode changes. A string left open simply runs to the
    // end of the line, with colons and keywords in it kept as characters.
    void string_char(char c) {
        put_verbatim(c);
        if (c == '"') mode_ = Mode::Code;
        pos_++;
    }

    // DATA items and the letter lists of DEFINT, DEFREAL and DEFSTR are stored as typed up to a
    // ':' outside quotes.
    void data_char(char c) {
        pos_++;
        if (c == '"') {
            data_quote_ = !data_quote_;
            out_.push_back('"');
        } else if (data_quote_) {
            put_verbatim(c);
        } else if (c == ':') {
            out_.push_back(TOK_SEPARATOR);
            mode_ = Mode::Code;
            // A new statement starts with no context, so digits after the ':' are plain numbers
            // again.
            line_numbers_ = after_name_ = false;
        } else if (c == '\t') {
            out_.push_back(' ');
        } else if (c >= 0x20 && c <= 0x7E) {
            out_.push_back(static_cast<uint8_t>(c));
        }
    }

    // The order of the tests matters: letters, digits and special characters are taken out before
    // the last printable test, which stores what is left as itself. A comma falls there and leaves
    // line_numbers_ set, so both numbers in "GOTO 10,20" become line references. Operators leave
    // it set too, which covers "ERL=100".
    void code_char(char c) {
        if (is_blank(c)) {
            out_.push_back(' ');
            pos_++;
        } else if (is_letter(c)) {
            // A '.' with a digit after it begins a number such as ".5", but after a name it falls
            // through to the plain characters, in step with number(), which then stores digits one
            // by one.
            word();
        } else if (is_digit(c) || (c == '.' && pos_ + 1 < n_ && is_digit(text_[pos_ + 1]) && !after_name_)) {
            number();
        } else if (c == '"') {
            out_.push_back('"');
            mode_ = Mode::String;
            pos_++;
        } else if (c == '&') {
            ampersand();
        } else if (c == ':') {
            out_.push_back(TOK_SEPARATOR);
            line_numbers_ = after_name_ = false;
            pos_++;
        } else if (c == '?') {
            pos_++;
            keyword(TOK_PRINT);
        } else if (c == '\'') {
            pos_++;
            // The apostrophe is stored behind a separator, which the lister hides again when it
            // prints the line.
            out_.push_back(TOK_SEPARATOR);
            keyword(TOK_QUOTE);
        } else if (c == '|') {
            rsx();
        } else if (const Operator* op = find_operator(c)) {
            operator_token(*op);
        } else if (c >= 0x20 && c <= 0x7E) {
            out_.push_back(static_cast<uint8_t>(c));
            // A '.' keeps the flag, so in "a 1.5" the digits after the point stay characters like
            // the one before it.
            if (c != '.') after_name_ = false;
            pos_++;
        } else {
            pos_++;  // control characters and bytes above 0x7E are not stored
        }
    }

    // Stores the token and sets up how the text after it is read. pos_ must already be past the
    // word, because REM, the apostrophe, DATA and the DEFINT group change the mode for the very
    // next character.
    void keyword(uint8_t token) {
        // ELSE is stored behind a separator even when none was typed; the lister leaves that one
        // out.
        if (token == TOK_ELSE) out_.push_back(TOK_SEPARATOR);
        out_.push_back(token);
        after_name_ = false;
        line_numbers_ = kLineNumberTokens.set[token];
        if (token == TOK_REM || token == TOK_QUOTE) {
            mode_ = Mode::Literal;
        } else if (token == TOK_DATA || token == kTokDefint || token == kTokDefreal || token == kTokDefstr) {
            mode_ = Mode::Data;
            data_quote_ = false;
        }
    }

    void operator_token(const Operator& op) {
        const char next = pos_ + 1 < n_ ? text_[pos_ + 1] : 0;
        uint8_t token = op.token;
        size_t size = 1;
        // Without the test for 0, an operator at the end of the line would match the 0 that marks
        // a missing pair and take a pair token of 0.
        if (next != 0 && next == op.second) {
            token = op.pair;
            size = 2;
        } else if (next != 0 && next == op.second2) {
            token = op.pair2;
            size = 2;
        }
        out_.push_back(token);
        after_name_ = false;
        pos_ += size;
    }

    // Compares at pos_ and then asks that the word ends there, so "FORT" is not FOR. A name ending
    // in '$' needs no such test, as the '$' closes it: "CHR$A" still starts with CHR$.
    bool name_matches(const std::string& name) const {
        const size_t len = name.size();
        if (up_.compare(pos_, len, name) != 0) return false;
        if (name.back() == '$') return true;
        return pos_ + len >= n_ || !is_ident_cont(text_[pos_ + len]);
    }

    // Tries the spaced forms first, then FN, then the tables, and only then takes the word as a
    // variable. The spaced forms must come before the tables, or "ON BREAK" would be cut at the
    // keyword ON.
    void word() {
        FlexMatch flex;
        if (try_flex(up_, pos_, maps_.keywords, flex)) {
            // Token 0 means the form runs on into a longer word, as in "GOTOX", which is read as a
            // variable.
            if (flex.token == 0) return name();
            pos_ += flex.size;
            return keyword(flex.token);
        }
        // FN is a prefix: the function's name follows without a blank.
        if (up_.compare(pos_, 2, "FN") == 0) {
            pos_ += 2;
            return keyword(TOK_FN);
        }
        for (const WordEntry& w : words_by_initial(up_[pos_])) {
            if (!name_matches(*w.name)) continue;
            pos_ += w.name->size();
            if (!w.function) return keyword(w.token);
            out_.push_back(TOK_FUNCTION);
            out_.push_back(w.token);
            line_numbers_ = after_name_ = false;
            return;
        }
        name();
    }

    // A variable: type byte, two bytes BASIC fills in when it runs, the name as typed with bit 7
    // set on its last character.
    void name() {
        const size_t start = pos_++;
        while (pos_ < n_ && is_ident_cont(text_[pos_])) pos_++;
        const size_t end = pos_;
        uint8_t type = TOK_VAR_ANY;
        if (pos_ < n_) {
            const char s = text_[pos_];
            // A name without a suffix gets TOK_VAR_ANY, and the character after it is left for the
            // next round.
            type = s == '%' ? TOK_VAR_INT : s == '$' ? TOK_VAR_STR : s == '!' ? TOK_VAR_REAL : TOK_VAR_ANY;
            if (type != TOK_VAR_ANY) pos_++;
        }
        out_.push_back(type);
        out_.push_back(0);
        out_.push_back(0);
        for (size_t i = start; i < end; i++) out_.push_back(static_cast<uint8_t>(text_[i]));
        // The set bit is the only end mark a name has; the lister reads on until it finds it.
        out_.back() |= 0x80;
        line_numbers_ = false;
        after_name_ = true;
    }

    // An RSX call: the bar, an offset byte, the name in upper case; bit 7 goes on the last byte
    // written, the offset byte itself when no name follows.
    void rsx() {
        out_.push_back(TOK_RSX);
        out_.push_back(0);
        pos_++;
        while (pos_ < n_ && is_ident_cont(text_[pos_])) out_.push_back(static_cast<uint8_t>(up_[pos_++]));
        out_.back() |= 0x80;
        line_numbers_ = after_name_ = false;
    }

    size_t after_blanks(size_t p) const {
        while (p < n_ && is_blank(text_[p])) p++;
        return p;
    }

    // Chooses between three readings by context: a character after a name, a line reference after
    // certain keywords, or else a constant. The first wins, and takes one digit at a time because
    // code_char comes back here for the next one.
    void number() {
        if (after_name_) {  // digits after a name stay characters
            out_.push_back(static_cast<uint8_t>(text_[pos_++]));
            return;
        }
        if (line_numbers_) return line_number();
        // Blanks inside a decimal number are skipped; trailing blanks stay.
        std::string num;
        size_t p = pos_;
        bool dot = false, exponent = false;
        for (;;) {
            // p stays just behind the last character accepted and q looks past blanks. "1 2 3 "
            // therefore collects "123" and leaves the last blank to be stored on its own.
            const size_t q = num.empty() ? p : after_blanks(p);
            if (q >= n_) break;
            const char d = text_[q];
            if (is_digit(d)) {
                num += d;
                p = q + 1;
            } else if (d == '.' && !dot && !exponent) {
                num += d;
                dot = true;
                p = q + 1;
            } else if ((d == 'E' || d == 'e') && !exponent) {
                size_t r = after_blanks(q + 1);
                std::string e = "E";
                if (r < n_ && (text_[r] == '+' || text_[r] == '-')) {
                    e += text_[r];
                    r = after_blanks(r + 1);
                }
                // An E counts as an exponent only with a digit after it, blanks and sign aside. In
                // "1 ELSE" the L stops the number at 1 and p was not moved, so ELSE is still there
                // to be read as a keyword.
                if (r >= n_ || !is_digit(text_[r])) break;
                num += e;
                exponent = true;
                p = r;
            } else {
                break;
            }
        }
        pos_ = p;
        const std::vector<uint8_t> bytes = encode_number(num, false);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    // Unlike number(), this takes adjoining digits only. A '.' behind them, or one that stands
    // first as in "GOTO .5", refuses the whole line; pos_ need not move then, as run stops on
    // refused_.
    void line_number() {
        const size_t start = pos_;
        while (pos_ < n_ && is_digit(text_[pos_])) pos_++;
        if (pos_ < n_ && text_[pos_] == '.') {
            refused_ = "a line number with a fraction";
            return;
        }
        const std::vector<uint8_t> bytes = encode_number(text_.substr(start, pos_ - start), true);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    // &hex, &Hhex, &Xbinary (blanks allowed after the '&'); otherwise the characters.
    void ampersand() {
        size_t q = after_blanks(pos_ + 1);
        const char d = q < n_ ? up_[q] : 0;
        const bool binary = d == 'X', prefixed = binary || d == 'H';
        const size_t digits = prefixed ? q + 1 : q;
        size_t end = digits;
        while (end < n_ && (binary ? (text_[end] == '0' || text_[end] == '1') : hex_value(text_[end]) >= 0)) end++;
        // With no digits the '&' is stored alone, along with any blanks and the H or X after it,
        // so that letter is not read as the start of a variable.
        if (end == digits) {
            out_.push_back('&');
            pos_++;
            if (prefixed) {
                for (; pos_ <= q; pos_++) out_.push_back(is_blank(text_[pos_]) ? ' ' : static_cast<uint8_t>(text_[pos_]));
            }
            after_name_ = false;
            return;
        }
        // The text is rebuilt without the blanks and the H, so an overflow comes back in that
        // form. The first byte '&' tells this case apart, and the characters are then taken again
        // from the line itself.
        std::vector<uint8_t> bytes =
            encode_number(std::string(binary ? "&X" : "&") + text_.substr(digits, end - digits), false);
        if (bytes[0] == '&') {  // overflowed: kept as typed
            const std::string typed = text_.substr(pos_, end - pos_);
            bytes.assign(typed.begin(), typed.end());
        }
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        pos_ = end;
    }

    const std::string& text_;
    const size_t n_;
    const TokenMaps& maps_;
    std::string up_;
    std::vector<uint8_t> out_;
    size_t pos_ = 0;
    Mode mode_ = Mode::Code;
    bool data_quote_ = false;
    bool line_numbers_ = false;  // integers are line references
    // While set, digits and points are stored as characters. Blanks do not clear it; keywords,
    // operators and ':' do.
    bool after_name_ = false;    // a name came last (blanks, strings and &constants between)
    const char* refused_ = nullptr;
};

struct Line {
    uint32_t number;
    std::vector<uint8_t> tokens;
};

// One text line: its number and token bytes into lines. Empty when BASIC can hold it (a blank
// line, or a number alone, gives none); else the line and why BASIC cannot.
std::string add_line(const std::string& text, size_t from, size_t to, std::vector<Line>& lines) {
    const size_t start = from;
    while (from < to && is_blank(text[from])) from++;
    size_t p = from;
    while (p < to && is_digit(text[p])) p++;
    if (p == from) {
        // Blanks and control characters alone are no line; anything else is a direct command.
        while (p < to && static_cast<unsigned char>(text[p]) <= ' ') p++;
        if (p == to) return std::string();
        return "'" + text.substr(from, std::min<size_t>(to - from, 20)) + (to - from > 20 ? "..." : "") +
               "' has no line number";
    }
    const uint32_t number = parse_decimal(text, from, p, 65535);
    // parse_decimal returns 65536 for anything larger, so a number of any length is caught here
    // without overflow.
    if (number == 0 || number > 65535) {
        const size_t digits = p - from;
        return "line " + text.substr(from, std::min<size_t>(digits, 20)) + (digits > 20 ? "..." : "") +
               ": line numbers run from 1 to 65535";
    }
    char why[160];
    // The count starts at the first character of the line, so leading blanks and the line number
    // are part of it.
    if (to - start > BASIC_LINE_MAX_TEXT) {
        std::snprintf(why, sizeof why, "line %u: %zu characters, more than the %zu BASIC takes in a line", number,
                      to - start, BASIC_LINE_MAX_TEXT);
        return why;
    }
    // One blank after the number is only a divider and is dropped; further ones are stored, so "10
    // CLS" keeps one blank before its token.
    if (p < to && text[p] == ' ') p++;
    if (p == to) return std::string();
    const char* refused = nullptr;
    std::vector<uint8_t> tokens = tokenize_line(text.substr(p, to - p), &refused);
    if (refused) {
        std::snprintf(why, sizeof why, "line %u: %s", number, refused);
        return why;
    }
    if (tokens.size() > BASIC_LINE_MAX_TOKENS) {
        std::snprintf(why, sizeof why, "line %u: %zu token bytes, more than the %zu BASIC holds in a line", number,
                      tokens.size(), BASIC_LINE_MAX_TOKENS);
        return why;
    }
    lines.push_back({number, std::move(tokens)});
    return std::string();
}

}  // namespace

bool is_ident_cont(char c) { return is_letter(c) || is_digit(c) || c == '.'; }

// Moves pos only when the whole literal matches, so the caller can go on from it after success and
// loses nothing after failure.
bool match_str(const std::string& s, size_t& pos, const char* lit) {
    size_t i = 0;
    while (lit[i] != 0) {
        if (pos + i >= s.size() || s[pos + i] != lit[i]) return false;
        i++;
    }
    pos += i;
    return true;
}

// Built on the first call and read-only from then on, so references and pointers into it may be
// kept.
const TokenMaps& get_maps() {
    static const TokenMaps maps = [] {
        TokenMaps m;
        for (int i = 0; i < 128; i++)
            if (KEYWORDS[i] != nullptr) m.keywords.emplace(KEYWORDS[i], static_cast<uint8_t>(0x80 + i));
        for (const BasicFunction* f = FUNCTIONS; f->name != nullptr; f++) m.functions.emplace(f->name, f->code);
        for (const auto& k : m.keywords) m.keyword_names.push_back(k.first);
        for (const auto& f : m.functions) m.function_names.push_back(f.first);
        const auto longest_first = [](const std::string& a, const std::string& b) {
            // Equal lengths fall back to the alphabet, as the order in which an unordered map
            // yields its entries is not fixed.
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        };
        std::sort(m.keyword_names.begin(), m.keyword_names.end(), longest_first);
        std::sort(m.function_names.begin(), m.function_names.end(), longest_first);
        return m;
    }();
    return maps;
}

// Looks for keywords made of several words at pos. "GOTO", "GO TO" and "GO  TO" all match the same
// form, and size covers the blanks too. out is filled in only when the result is true. In "ON
// ERROR GOTO 100" the last word "0" fails against the 1, so no form matches and ON is read alone.
bool try_flex(const std::string& upper, size_t pos, const std::unordered_map<std::string, uint8_t>& keywords,
              FlexMatch& out) {
    // Words of each form; BASIC lets blanks (or none) stand between them.
    static const struct {
        const char* words[5];
        const char* keyword;
    } kForms[] = {
        {{"ON", "ERROR", "GO", "TO", "0"}, "ON ERROR GOTO 0"},
        {{"ON", "BREAK", nullptr}, "ON BREAK"},
        {{"ON", "SQ", nullptr}, "ON SQ"},
        {{"GO", "TO", nullptr}, "GOTO"},
        {{"GO", "SUB", nullptr}, "GOSUB"},
    };
    for (const auto& form : kForms) {
        size_t p = pos;
        bool all = true;
        for (int w = 0; w < 5 && form.words[w] != nullptr && all; w++) {
            if (w > 0)
                while (p < upper.size() && is_blank(upper[p])) p++;
            all = match_str(upper, p, form.words[w]);
        }
        if (!all) continue;
        out.size = p - pos;
        // The spelling in kForms must be that of KEYWORDS, as at() throws for a name the map does
        // not have.
        out.token = (p < upper.size() && is_ident_cont(upper[p])) ? 0 : keywords.at(form.keyword);
        return true;
    }
    return false;
}

std::vector<uint8_t> encode_float(double x) { return encode_real(x, nullptr); }

// Takes the smallest form that holds the value: 7 is a single digit token, 200 a token and a byte,
// 1000 a token and a word, and 40000 a real. Text starting with '&' gives a 16-bit constant, and a
// line number is a word from 1 to 65535. Whatever has no form comes back as its own characters;
// empty text gives no bytes.
std::vector<uint8_t> encode_number(const std::string& text, bool line_number) {
    std::vector<uint8_t> out;
    if (text.empty()) return out;
    if (text[0] == '&') {
        const bool binary = text.size() > 1 && (text[1] == 'X' || text[1] == 'x');
        const bool prefixed = binary || (text.size() > 1 && (text[1] == 'H' || text[1] == 'h'));
        uint32_t v = 0;
        size_t digits = 0;
        bool over = false;
        for (size_t i = prefixed ? 2 : 1; i < text.size(); i++, digits++) {
            const int d = binary ? (text[i] == '0' || text[i] == '1' ? text[i] - '0' : -1) : hex_value(text[i]);
            if (d < 0) break;
            v = (v << (binary ? 1 : 4)) | static_cast<uint32_t>(d);
            // Cutting v back to 16 bits after each digit keeps the shift from wrapping however
            // long the text is, and over remembers that bits were lost. "&12345" reaches 0x12345
            // and overflows, while "&000FF" never passes 0xFFFF.
            over = over || v > 0xFFFF;
            v &= 0xFFFF;
        }
        if (digits == 0) {
            out.assign(text.begin(), text.end());
            return out;
        }
        if (over) return overflow_characters(text);
        put_word(out, binary ? TOK_BIN : TOK_HEX, v);
        return out;
    }
    if (text.find_first_of(".Ee") != std::string::npos) {
        // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
        // would be taken for an underflow. The size test then tells the two apart, as an overflow
        // gives an infinity.
        errno = 0;
        const double x = std::strtod(text.c_str(), nullptr);
        if (errno == ERANGE && std::fabs(x) < 1) {  // underflow: strtod gives 0 or a subnormal
            if (!t_quiet) Logger::log(LOG_WARNING, "BASIC: %.40s is below the smallest real; stored as 0", text.c_str());
            return encode_real(0, nullptr);
        }
        if (beyond_largest_real(x)) return overflow_characters(text);
        return encode_real(x, text.c_str());
    }
    const uint32_t n = parse_decimal(text, 0, text.size(), 65535);
    if (line_number) {
        if (n >= 1 && n <= 65535)
            put_word(out, TOK_LINE, n);
        else
            out.assign(text.begin(), text.end());  // BASIC keeps line number 0 and numbers above 65535 as digits
        return out;
    }
    if (n <= 9) {
        out.push_back(static_cast<uint8_t>(TOK_DIGIT_0 + n));
    } else if (n <= 255) {
        out.push_back(TOK_BYTE);
        out.push_back(static_cast<uint8_t>(n));
    } else if (n <= 32767) {
        put_word(out, TOK_WORD, n);
    } else {
        // Converted from the text and not from n, which stops at 65536 for anything larger.
        const double x = std::strtod(text.c_str(), nullptr);
        if (beyond_largest_real(x)) return overflow_characters(text);
        return encode_real(x, text.c_str());
    }
    return out;
}

// Takes the line without its number. refused may be null; otherwise it is set to null or to the
// reason, and an empty result alone does not show a refusal.
std::vector<uint8_t> tokenize_line(const std::string& text, const char** refused) {
    return LineTokenizer(text).run(refused);
}

// Each record is a length word, a number word, the tokens and a 0 byte, with a 0 word after the
// last. "10 CLS" gives 06 00 0A 00 8A 00 and then 00 00. Text without lines gives those two zeros
// alone, so an empty vector means a refusal. refused is written only in that case and is not
// cleared otherwise.
std::vector<uint8_t> basic_tokenize(const std::string& text, size_t max_image, std::string* refused) {
    std::vector<Line> lines;
    // A text file of the CPC ends at its first 0x1A (the rest of its last record is padding).
    const size_t n = std::min(text.size(), text.find('\x1A'));
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark is no text
    size_t image_size = 2;
    // Reading stops once the image has outgrown max_image. The result then holds the lines read so
    // far and is larger than the limit, which is how the caller can tell; lines after that point
    // are not checked.
    while (image_size <= max_image) {
        while (i < n && (text[i] == '\r' || text[i] == '\n')) i++;  // line ends, blank lines: nothing
        if (i >= n) break;
        const size_t e = std::min(text.find_first_of("\r\n", i), n);
        const size_t before = lines.size();
        const std::string why = add_line(text, i, e, lines);
        if (!why.empty()) {
            if (refused) *refused = why;
            return {};
        }
        // The 5 covers length, number and closing 0, and must match the record built below. Lines
        // that added nothing are left out of the count.
        if (lines.size() != before) image_size += lines.back().tokens.size() + 5;
        i = e;
    }
    // Lines with the same number keep their order in the text.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.number < b.number; });
    std::vector<uint8_t> image;
    for (const Line& l : lines) {
        const size_t length = l.tokens.size() + 5;
        image.push_back(static_cast<uint8_t>(length & 0xFF));
        image.push_back(static_cast<uint8_t>(length >> 8));
        image.push_back(static_cast<uint8_t>(l.number & 0xFF));
        image.push_back(static_cast<uint8_t>(l.number >> 8));
        image.insert(image.end(), l.tokens.begin(), l.tokens.end());
        image.push_back(0);
    }
    image.push_back(0);
    image.push_back(0);
    return image;
}

BasicTextCheck basic_check_text(const std::string& text, size_t max_image) {
    BasicTextCheck c;
    // The flag is per thread, so tokenizing on another thread meanwhile still logs its warnings.
    t_quiet = true;
    c.image_size = basic_tokenize(text, max_image, &c.refused).size();
    t_quiet = false;
    return c;
}
