// LC_CTYPE set to a UTF-8 locale.
#include "config/text_locale.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <strings.h>

// Puts the C library's character type on UTF-8 and converts text between UTF-8, Latin-1 and ASCII.
// The conversions do not depend on the locale: utf8_decode checks every sequence itself, and the
// length, Latin-1 fallback and repair functions are built on its answer of 0 for malformed bytes.
// Folding to ASCII is a chain: ascii_folded works on the output of latin1_transliterated, which
// first repairs its input.
bool text_locale_is_utf8() {
    const char* set = nl_langinfo(CODESET);
    return set && (strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "utf8") == 0);
}

const char* use_utf8_text_locale() {
    const char* env = std::setlocale(LC_CTYPE, "");
    // A locale can be set and still use another character set, so success alone is not enough here
    // or in the loop below.
    if (env && text_locale_is_utf8()) return env;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (const char* l = std::setlocale(LC_CTYPE, name)) {
            if (text_locale_is_utf8()) return l;
        }
    // A name tried above may have been accepted without giving UTF-8; with no environment locale
    // to keep, LC_CTYPE goes back to "C".
    if (!env) std::setlocale(LC_CTYPE, "C");
    return nullptr;
}

size_t utf8_decode(const char* s, size_t len, size_t i, uint32_t* cp) {
    if (!s || i >= len) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(s) + i;
    if (b[0] < 0x80) {
        if (cp) *cp = b[0];
        return 1;
    }
    size_t n;
    uint32_t min, v;
    if ((b[0] & 0xE0) == 0xC0) {
        // min is the smallest code point that needs n bytes: C0 80 decodes to 0, below 0x80, and
        // is refused as overlong.
        n = 2, min = 0x80, v = b[0] & 0x1Fu;
    } else if ((b[0] & 0xF0) == 0xE0) {
        n = 3, min = 0x800, v = b[0] & 0x0Fu;
    } else if ((b[0] & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, v = b[0] & 0x07u;
    } else {
        return 0;
    }
    // i is below len here, so the subtraction cannot wrap, and the loop never reads past len.
    if (n > len - i) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((b[k] & 0xC0) != 0x80) return 0;
        // For C3 A9, v starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
        v = (v << 6) | (b[k] & 0x3Fu);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    if (cp) *cp = v;
    return n;
}

size_t utf8_length(const std::string& s, size_t i) { return utf8_decode(s.data(), s.size(), i, nullptr); }

uint32_t utf8_or_latin1(const char* s, size_t len, size_t i, size_t* used) {
    uint32_t cp = 0;
    size_t n = utf8_decode(s, len, i, &cp);
    if (n == 0) {
        n = 1;
        // The byte E9 followed by "t" is no sequence, so it gives U+00E9 with a length of 1.
        cp = s && i < len ? static_cast<unsigned char>(s[i]) : 0;
    }
    if (used) *used = n;
    return cp;
}

void utf8_append(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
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

std::string utf8_repaired(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = utf8_length(text, i);
        if (len != 0) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // One byte only, so a good sequence right after a bad byte is still found; a cut E2 82
            // gives two U+FFFD.
            i++;
        }
    }
    return out;
}

std::string latin1_transliterated(const std::string& utf8) {
    const std::string t = utf8_repaired(utf8);
    std::string out;
    for (size_t i = 0; i < t.size();) {
        uint32_t cp = 0;
        const size_t len = utf8_decode(t.data(), t.size(), i, &cp);
        i += len ? len : 1;
        if (cp >= 0x2010 && cp <= 0x2015)
            out += '-';
        else if (cp >= 0x2018 && cp <= 0x201B)
            out += '\'';
        else if (cp >= 0x201C && cp <= 0x201F)
            out += '"';
        else if (cp == 0x2026)
            out += "...";
        else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0xFF)
            out += '?';
        else
            out += static_cast<char>(cp);
    }
    return out;
}

std::string ascii_folded(const std::string& utf8) {
    // Latin-1 0xC0-0xFF: the letter without its accent ('?' for the two signs, "ss" for 0xDF).
    static const char kBase[] = "AAAAAAACEEEEIIIIDNOOOOO?OUUUUYTsaaaaaaaceeeeiiiidnooooo?ouuuuyty";
    // One byte per character from here on, so 0xE9 is read from kBase at 0x29, an "e".
    const std::string t = latin1_transliterated(utf8);
    std::string out;
    out.reserve(t.size());
    for (const char ch : t) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c == 0xA0)
            out += ' ';
        else if (c == 0xC6)
            out += "AE";
        else if (c == 0xE6)
            out += "ae";
        else if (c == 0xDF)
            out += "ss";
        else if (c >= 0xC0)
            out += kBase[c - 0xC0];
        else
            out += '?';
    }
    return out;
}
