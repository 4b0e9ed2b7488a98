// BASIC lister and RAM injection.
#include "basic/basic_lister.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "basic/basic_tokenizer.h"

namespace {

constexpr uint16_t kBasic10From = 0xAE68;
constexpr uint16_t kBasic10Offset = 29;

// Function code to name, filled once.
const char* function_name(uint8_t code) {
    static const struct Table {
        const char* name[256] = {};
        Table() {
            for (const BasicFunction* f = FUNCTIONS; f->name != nullptr; f++) name[f->code] = f->name;
        }
    } table;
    return table.name[code];
}

template <typename... Args>
void appendf(std::string& out, const char* fmt, Args... args) {
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Five bytes m0 m1 m2 m3 e: mantissa with its top bit replaced by the sign, exponent + 128.
void append_real(std::string& out, const uint8_t* b) {
    if (b[4] == 0) {
        out += '0';
        return;
    }
    const uint32_t m = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3] | 0x80) << 24);
    double v = std::ldexp(static_cast<double>(m), b[4] - 128 - 32);
    if (b[3] & 0x80) v = -v;
    const double a = std::fabs(v);
    appendf(out, a >= 0.001 && a < 1e10 ? "%.9g" : "%g", v);
}

void append_binary(std::string& out, uint16_t v) {
    out += "&X";
    int top = 15;
    while (top > 0 && !(v & (1u << top))) top--;
    for (int bit = top; bit >= 0; bit--) out += (v & (1u << bit)) ? '1' : '0';
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters that would join a name written just before them.
bool joins_name(char c) { return is_alnum(c) || c == '.' || c == '$' || c == '%' || c == '!'; }

// One line record's statement bytes [p, end) to text. As BASIC's own LIST, a blank goes between
// a word that ends in a letter or digit (a name without suffix, a number, a keyword, a function
// or an RSX name) and a following word or name character, so the listing types back in as the
// same program; nothing else is added.
class RecordLister {
public:
    RecordLister(const uint8_t* ram, uint32_t end, std::string& out) : ram_(ram), end_(end), out_(out) {}

    void list(uint32_t p) {
        while (p < end_ && ram_[p] != 0) {
            const uint8_t b = ram_[p];
            if (literal_ || quoted_) {
                out_ += static_cast<char>(b);
                if (b == '"' && !literal_) quoted_ = false;
                p++;
            } else if (data_) {
                if (b == TOK_SEPARATOR) {
                    out_ += ':';
                    data_ = false;
                    word_end_ = false;
                } else if (b >= 0x20 && b <= 0x7E) {
                    character(static_cast<char>(b));
                }
                p++;
            } else if (!token(p)) {
                return;
            }
        }
    }

private:
    // Starts an item: a blank first when it would join the word written before it.
    void gap(bool starts_word) {
        if (word_end_ && starts_word) out_ += ' ';
    }

    // An item whose text is known: keyword, function or bracketed unknown token.
    void item(const char* text, bool ends_word) {
        gap(is_alnum(text[0]));
        out_ += text;
        word_end_ = ends_word && is_alnum(text[std::strlen(text) - 1]);
    }

    // A stored character; a '"' opens a string, listed as stored.
    void character(char c) {
        gap(joins_name(c));
        out_ += c;
        word_end_ = false;
        quoted_ = c == '"';
    }

    uint16_t word(uint32_t p) const { return static_cast<uint16_t>(ram_[p] | (ram_[p + 1] << 8)); }
    bool has(uint32_t p, uint32_t operand_bytes) const { return p + operand_bytes < end_; }

    // Starts a number; a name or word after it is set apart.
    void number() {
        gap(true);
        word_end_ = true;
    }

    // Name bytes up to the first with bit 7 set, or the record's end.
    uint32_t name(uint32_t p) {
        while (p < end_) {
            const uint8_t c = ram_[p++];
            if (c & 0x7F) out_ += static_cast<char>(c & 0x7F);
            if (c & 0x80) break;
        }
        return p;
    }

    // Decodes the token at p and moves p past it; false ends the line.
    bool token(uint32_t& p) {
        const uint8_t b = ram_[p];
        switch (b) {
            case TOK_SEPARATOR:
                // No ':' shows before ELSE and the apostrophe, which BASIC stores with one.
                if (has(p, 1) && ram_[p + 1] != TOK_ELSE && ram_[p + 1] != TOK_QUOTE) {
                    out_ += ':';
                    word_end_ = false;
                }
                p++;
                return true;
            case TOK_VAR_INT:
            case TOK_VAR_STR:
            case TOK_VAR_REAL:
            case 0x0B:
            case TOK_VAR_ANY: {
                if (!has(p, 2)) return false;
                gap(true);
                p = name(p + 3);
                static const char kSuffix[] = {0, 0, '%', '$', '!'};
                word_end_ = b > TOK_VAR_REAL;
                if (!word_end_) out_ += kSuffix[b];
                return true;
            }
            case TOK_BYTE:
                if (!has(p, 1)) return false;
                number();
                appendf(out_, "%u", ram_[p + 1]);
                p += 2;
                return true;
            case TOK_WORD:
            case TOK_LINE:
            case TOK_HEX:
            case TOK_BIN:
            case TOK_LINE_PTR:
                if (!has(p, 2)) {
                    p++;
                    return true;
                }
                number();
                if (b == TOK_HEX) {
                    appendf(out_, "&%X", word(p + 1));
                } else if (b == TOK_BIN) {
                    append_binary(out_, word(p + 1));
                } else if (b == TOK_LINE_PTR) {
                    // Pointer to the byte before a line record, as RUN leaves it.
                    const uint16_t at = word(p + 1);
                    appendf(out_, "%u", ram_[(at + 3) & 0xFFFF] | (ram_[(at + 4) & 0xFFFF] << 8));
                } else {
                    appendf(out_, "%u", word(p + 1));
                }
                p += 3;
                return true;
            case TOK_REAL:
                if (has(p, 5)) {
                    number();
                    append_real(out_, ram_ + p + 1);
                    p += 6;
                } else {
                    p++;
                }
                return true;
            case TOK_RSX:
                // The bar, an offset byte (bit 7 set when no name follows), the name.
                out_ += '|';
                word_end_ = true;
                p++;
                if (p < end_ && (ram_[p++] & 0x80)) return true;
                p = name(p);
                return true;
            case TOK_FUNCTION: {
                if (!has(p, 1)) return false;
                const uint8_t code = ram_[p + 1];
                if (const char* f = function_name(code)) {
                    item(f, true);
                } else {
                    char unknown[8];
                    std::snprintf(unknown, sizeof unknown, "[FF%02X]", code);
                    item(unknown, false);
                }
                p += 2;
                return true;
            }
            default: break;
        }
        if (b >= TOK_DIGIT_0 && b < TOK_BYTE) {
            number();
            appendf(out_, "%u", b - TOK_DIGIT_0);
        } else if (b >= 0x20 && b <= 0x7F) {
            character(static_cast<char>(b));
        } else if (b >= 0x80) {
            if (const char* k = KEYWORDS[b - 0x80]) {
                item(k, b != TOK_FN);  // FN joins the name after it
            } else {
                char unknown[8];
                std::snprintf(unknown, sizeof unknown, "[%02X]", b);
                item(unknown, false);
            }
            if (b == TOK_DATA) data_ = true;
            if (b == TOK_REM || b == TOK_QUOTE) literal_ = true;
        }
        p++;
        return true;
    }

    const uint8_t* ram_;
    const uint32_t end_;
    std::string& out_;
    bool data_ = false;      // after DATA, up to a ':'
    bool literal_ = false;   // after REM or ', to the end of the line
    bool quoted_ = false;    // inside a string literal: listed as stored
    bool word_end_ = false;  // the last item written ends in a letter or digit
};

}  // namespace

uint16_t basic_workspace_address(uint16_t address, uint8_t model) {
    return (model == BASIC_MODEL_464 && address >= kBasic10From) ? static_cast<uint16_t>(address + kBasic10Offset)
                                                                  : address;
}

uint16_t basic_current_line(const uint8_t* ram, uint8_t model) {
    auto word = [ram](uint32_t a) { return static_cast<uint16_t>(ram[a & 0xFFFF] | (ram[(a + 1) & 0xFFFF] << 8)); };
    const uint16_t txttop = word(basic_workspace_address(BASIC_TXTTOP, model));
    uint32_t number_at = word(BASIC_CURRENT_LINE);
    if (model == BASIC_MODEL_464) {
        const uint16_t record = word(0xAE70u + kBasic10Offset);
        number_at = record >= BASIC_PROGRAM_START ? record + 2u : 0;
    }
    if (txttop <= BASIC_PROGRAM_START || number_at < BASIC_PROGRAM_START + 2u || number_at + 2u > txttop) return 65535;
    return word(number_at);
}

bool basic_program_whole(const uint8_t* ram, uint8_t model) {
    if (ram == nullptr) return false;
    auto word = [ram](uint32_t a) { return static_cast<uint32_t>(ram[a] | (ram[a + 1] << 8)); };
    const uint32_t txttop = word(basic_workspace_address(BASIC_TXTTOP, model));
    uint32_t at = BASIC_PROGRAM_START;
    while (at + 2 <= txttop && at < 0xFFFF) {
        const uint32_t length = word(at);
        if (length == 0) return at + 2 == txttop;
        if (length < 5 || at + length + 2 > txttop || ram[at + length - 1] != 0) return false;
        at += length;
    }
    return false;
}

namespace {

// BASIC 1.1's workspace (the 6128's and the Plus's ROM; words little-endian).
constexpr uint16_t kHimem = 0xAE5E;        // HIMEM
constexpr uint16_t kProgramBase = 0xAE64;  // the byte before the first line record (0x016F)
constexpr uint16_t kProgramEnd = 0xAE66;   // end of the program text
constexpr uint16_t kVariables = BASIC_TXTTOP;  // start of the variables (the program's end at rest)
constexpr uint16_t kArrays = 0xAE6A;       // start of the arrays
constexpr uint16_t kArraysEnd = 0xAE6C;    // end of the arrays
constexpr uint16_t kVariablesHigh = 0xAE6E;  // nonzero while an edit has moved the variables up
// Heads of the variable lists, one a first letter A-Z, then DEF FN's; offsets from kVariables - 1.
constexpr uint16_t kLetterHeads = 0xADB7;
constexpr uint16_t kFnHead = 0xADEB;
// Heads of the array lists (integer, string, real arrays); offsets from kArrays - 1.
constexpr uint16_t kArrayHeads = 0xADED;
constexpr uint16_t kStringArrayHead = 0xADF1;
// The string space: strings grow down from its top (HIMEM) to its bottom, each behind a header
// (its length, 0).
constexpr uint16_t kStringsBottom = 0xB071;
constexpr uint16_t kStringsTop = 0xB073;
// What points into the program and goes when it changes.
constexpr uint16_t kLinePointers = 0xAE21;  // nonzero: line numbers turned into addresses by RUN
constexpr uint16_t kProtected = 0xAE2C;     // a protected program, wiped at the prompt
constexpr uint16_t kAuto = 0xAC01;          // AUTO numbering on
constexpr uint16_t kStartFlag = 0xAD90;
constexpr uint16_t kCont = 0xAD92;          // where CONT goes on; 0: it cannot
constexpr uint16_t kOnError = 0xAD96;       // ON ERROR GOTO's line; 0: none
constexpr uint16_t kInErrorHandler = 0xAD98;
constexpr uint16_t kDataPointer = 0xAE17;   // where READ takes its next item
constexpr uint16_t kStackBase = 0xAE6F;     // FOR, GOSUB and WHILE entries from here up
constexpr uint16_t kStackFrame = 0xAE19;
constexpr uint16_t kStackTop = 0xB06F;
// String variables are stored with type byte 2 (a type's byte is its value's size - 1).
constexpr uint8_t kStringType = 2;

struct Ram11 {
    uint8_t* m;
    uint16_t word(uint32_t a) const { return static_cast<uint16_t>(m[a & 0xFFFF] | (m[(a + 1) & 0xFFFF] << 8)); }
    void set(uint32_t a, uint32_t v) {
        m[a & 0xFFFF] = static_cast<uint8_t>(v);
        m[(a + 1) & 0xFFFF] = static_cast<uint8_t>(v >> 8);
    }
};

// The string descriptors (length, address) of the variables and string arrays, read by walking
// BASIC's lists as its own walk does; false when a list leaves its area or does not end.
bool string_descriptors(const Ram11& r, std::vector<uint16_t>* out) {
    const uint32_t vars = r.word(kVariables), arrays = r.word(kArrays), end = r.word(kArraysEnd);
    // Each entry takes at least 4 bytes: a list of more has a loop.
    const uint32_t most = (end - vars) / 4 + 1;
    for (int head = 0; head < 26; head++) {
        uint32_t offset = r.word(kLetterHeads + 2 * head), steps = 0;
        while (offset != 0) {
            const uint32_t entry = vars - 1 + offset;
            if (entry < vars || entry + 4 > arrays || ++steps > most) return false;
            uint32_t at = entry + 2;
            while (at < arrays && !(r.m[at] & 0x80)) at++;
            at++;  // the type byte
            if (at >= arrays) return false;
            const uint8_t type = r.m[at] & 7;
            if (at + 1u + type + 1u > arrays) return false;
            if (type == kStringType) out->push_back(static_cast<uint16_t>(at + 1));
            offset = r.word(entry);
        }
    }
    uint32_t offset = r.word(kStringArrayHead), steps = 0;
    while (offset != 0) {
        const uint32_t entry = arrays - 1 + offset;
        if (entry < arrays || entry + 4 > end || ++steps > most) return false;
        uint32_t at = entry + 2;
        while (at < end && !(r.m[at] & 0x80)) at++;
        at++;
        if (at + 3 > end) return false;
        const uint32_t last = at + 3 + r.word(at + 1);  // the length word counts what follows it
        const uint32_t first = at + 4 + 2u * r.m[at + 3];
        if (last > end || first > last || (last - first) % 3 != 0) return false;
        for (uint32_t d = first; d < last; d += 3) out->push_back(static_cast<uint16_t>(d));
        offset = r.word(entry);
    }
    return true;
}

// BASIC 1.1 has set its workspace up: its pointers in order below HIMEM, the program ended.
bool workspace_set_up(const Ram11& r) {
    const uint32_t himem = r.word(kHimem), top = r.word(kStringsTop), bottom = r.word(kStringsBottom);
    const uint32_t end = r.word(kProgramEnd), vars = r.word(kVariables), arrays = r.word(kArrays),
                   arrays_end = r.word(kArraysEnd);
    return r.word(kProgramBase) == BASIC_PROGRAM_START - 1 && himem <= BASIC_PROGRAM_LIMIT && top <= himem &&
           bottom <= top && end >= BASIC_PROGRAM_START + 2u && end <= vars && vars <= arrays && arrays <= arrays_end &&
           arrays_end <= bottom + 1u;
}

}  // namespace

BasicInjectResult basic_inject_into_ram(const std::vector<uint8_t>& image, uint8_t* ram, uint8_t model,
                                        BasicInjectOutcome* outcome) {
    if (ram == nullptr) return BASIC_INJECT_NO_RAM;
    if (image.empty()) return BASIC_INJECT_REFUSED;
    if (model == BASIC_MODEL_464) return BASIC_INJECT_BASIC10;
    Ram11 r{ram};
    if (!workspace_set_up(r)) return BASIC_INJECT_NO_BASIC;
    const uint32_t top = r.word(kStringsTop), bottom = r.word(kStringsBottom);
    const uint32_t old_end = r.word(kVariables), arrays_at = r.word(kArrays) - old_end;
    const uint32_t kept = r.word(kArraysEnd) - old_end;
    const uint32_t new_end = BASIC_PROGRAM_START + static_cast<uint32_t>(image.size());
    BasicInjectOutcome done;
    done.room = top - BASIC_PROGRAM_START;

    // As the line editor does before it changes a line: every string not in the string space
    // (one the program's text holds) is copied there, below the strings already in it.
    std::vector<uint16_t> descriptors;
    bool keep = ram[kVariablesHigh] == 0 && r.word(kProgramEnd) == old_end && string_descriptors(r, &descriptors);
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> copies;  // descriptor, bytes
    uint32_t new_bottom = bottom;
    if (keep) {
        for (uint16_t d : descriptors) {
            const uint8_t length = ram[d];
            const uint32_t at = r.word(d + 1u);
            if (length == 0 || (at > bottom && at <= top)) continue;
            std::vector<uint8_t> bytes(length);
            for (uint32_t i = 0; i < length; i++) bytes[i] = ram[(at + i) & 0xFFFF];
            copies.emplace_back(d, std::move(bytes));
            new_bottom -= length + 2u;
            if (new_bottom > bottom) break;  // wrapped: no room
        }
        // Without room beside the program for the variables and those strings, they are cleared.
        if (new_bottom > bottom || new_end + kept > new_bottom) keep = false;
    }
    if (!keep && new_end > top) {
        if (outcome) *outcome = done;
        return BASIC_INJECT_TOO_LARGE;
    }

    if (keep) {
        // The variables and arrays behind the new program; the string copies below the strings.
        std::memmove(ram + new_end, ram + old_end, kept);
        uint32_t at = bottom;
        for (const auto& c : copies) {
            const uint32_t length = static_cast<uint32_t>(c.second.size());
            at -= length + 2;
            ram[at + 1] = static_cast<uint8_t>(length);
            ram[at + 2] = 0;
            std::memcpy(ram + at + 3, c.second.data(), length);
            r.set(c.first - old_end + new_end + 1, at + 3);
        }
        r.set(kStringsBottom, at);
        r.set(kArrays, new_end + arrays_at);
        r.set(kArraysEnd, new_end + kept);
    } else {
        // As NEW leaves them: no variable, array or string.
        done.variables_cleared = kept != 0;
        std::memset(ram + kLetterHeads, 0, kArrayHeads + 6 - kLetterHeads);
        r.set(kStringsBottom, top);
        r.set(kArrays, new_end);
        r.set(kArraysEnd, new_end);
    }
    std::memcpy(ram + BASIC_PROGRAM_START, image.data(), image.size());
    r.set(kProgramEnd, new_end);
    r.set(kVariables, new_end);
    // Everything that points into a program: the DEF FN list, CONT, ON ERROR, the FOR/GOSUB/WHILE
    // stack, the line addresses RUN put in, the DATA pointer; AUTO and the protection off.
    r.set(kFnHead, 0);
    r.set(kCont, 0);
    r.set(kOnError, 0);
    ram[kInErrorHandler] = 0;
    ram[kStackBase] = 0;
    r.set(kStackFrame, kStackBase + 1);
    r.set(kStackTop, kStackBase + 1);
    ram[kLinePointers] = 0;
    r.set(kDataPointer, BASIC_PROGRAM_START - 1);
    ram[kProtected] = 0;
    ram[kAuto] = 0;
    ram[kStartFlag] = 0;
    if (outcome) *outcome = done;
    return BASIC_INJECT_OK;
}

std::string basic_inject_refusal(BasicInjectResult result, const BasicInjectOutcome& outcome, size_t image_size) {
    switch (result) {
        case BASIC_INJECT_OK: return std::string();
        case BASIC_INJECT_TOO_LARGE:
            return "program too large: " + std::to_string(image_size) + " bytes, BASIC has room for " +
                   std::to_string(outcome.room) + " below its strings and HIMEM";
        case BASIC_INJECT_BASIC10:
            return "refused on the CPC 464, whose BASIC 1.0 keeps its program pointers elsewhere";
        case BASIC_INJECT_NO_RAM: return "no machine memory";
        case BASIC_INJECT_REFUSED: return "a line BASIC cannot hold";
        case BASIC_INJECT_NO_BASIC: return "BASIC's workspace is not set up in memory (HIMEM, its program pointers)";
    }
    return "refused";
}

std::string basic_detokenize(const uint8_t* ram, uint16_t start, uint16_t end, bool annotate) {
    std::string out;
    if (ram == nullptr) return out;
    uint32_t at = start;
    while (at + 3 < end) {
        const uint16_t length = static_cast<uint16_t>(ram[at] | (ram[at + 1] << 8));
        if (length == 0) break;
        uint32_t record_end = (at + length) & 0xFFFF;
        if (record_end > end) record_end = end;
        if (record_end <= at) break;  // a damaged length would lead backwards
        appendf(out, "%u ", ram[at + 2] | (ram[at + 3] << 8));
        RecordLister(ram, record_end, out).list(at + 4);
        out += '\n';
        if (annotate) {
            appendf(out, "' %04X:", at);
            for (uint32_t i = at; i < record_end; i++) appendf(out, " %02X", ram[i]);
            out += '\n';
        }
        if (record_end + 3 >= end) break;
        at = record_end;
    }
    return out;
}
