// LC_CTYPE set to a UTF-8 locale.
#include "config/text_locale.h"

#include <clocale>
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

std::string utf8_repaired(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
        if (c < 0x80) {
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // no overlong forms
            if (c == 0xED) hi = 0x9F;       // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; k++) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (ok) {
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
