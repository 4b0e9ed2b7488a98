// BASIC lister and RAM injection.
#include "basic/basic_lister.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "basic/basic_tokenizer.h"

namespace {

constexpr uint16_t kBasic10From = 0xAE68;
constexpr uint16_t kBasic10Offset = 29;
constexpr uint16_t kProgramEndWords[] = {0xAE66, BASIC_TXTTOP, 0xAE6A, 0xAE6C};  // end, txttop, vartop, arrend
constexpr uint16_t kClearedBytes[] = {0xAC01, 0xAD90, 0xAE2C};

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

BasicInjectResult basic_inject_into_ram(const std::vector<uint8_t>& image, uint8_t* ram, uint8_t model) {
    if (ram == nullptr) return BASIC_INJECT_NO_RAM;
    if (image.empty()) return BASIC_INJECT_REFUSED;
    if (model == BASIC_MODEL_464) return BASIC_INJECT_BASIC10;
    const size_t end = BASIC_PROGRAM_START + image.size();
    if (end > BASIC_PROGRAM_LIMIT) return BASIC_INJECT_TOO_LARGE;
    std::memcpy(ram + BASIC_PROGRAM_START, image.data(), image.size());
    for (uint16_t a : kClearedBytes) ram[a] = 0;
    for (uint16_t a : kProgramEndWords) {
        ram[a] = static_cast<uint8_t>(end & 0xFF);
        ram[a + 1] = static_cast<uint8_t>(end >> 8);
    }
    return BASIC_INJECT_OK;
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
