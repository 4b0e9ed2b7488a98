// LC_CTYPE set to a UTF-8 locale.
#include "config/text_locale.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <strings.h>

bool text_locale_is_utf8() {
    const char* set = nl_langinfo(CODESET);
    return set && (strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "utf8") == 0);
}

const char* use_utf8_text_locale() {
    const char* env = std::setlocale(LC_CTYPE, "");
    if (env && text_locale_is_utf8()) return env;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (const char* l = std::setlocale(LC_CTYPE, name)) {
            if (text_locale_is_utf8()) return l;
        }
    if (!env) std::setlocale(LC_CTYPE, "C");
    return nullptr;
}

size_t utf8_length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t min, cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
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
            i++;
        }
    }
    return out;
}

std::string latin1_transliterated(const std::string& utf8) {
    const std::string t = utf8_repaired(utf8);
    std::string out;
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned cp = len == 1 ? c : c & (0x7Fu >> len);
        for (size_t k = 1; k < len; k++) cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3Fu);
        i += len;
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
