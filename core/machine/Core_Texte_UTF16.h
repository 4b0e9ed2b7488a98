// Core texts (wchar_t) to and from the UTF-16 names of the fixed-layout records.
#pragma once

#include "Core_Quorvale_DLL.h"

// UTF-16 name (at most in_units units, NUL-terminated or not) into a core text of out_chars
// characters; always terminated, a surrogate pair joined where wchar_t holds it.
inline void Core_UTF16_Vers_Texte(wchar_t* out, u32 out_chars, const char16_t* in, u32 in_units) {
    if (out_chars == 0) return;
    u32 o = 0;
    for (u32 i = 0; i < in_units && in[i] != 0 && o < out_chars - 1; i++) {
        u32 c = in[i];
        if (sizeof(wchar_t) >= 4 && c >= 0xD800 && c <= 0xDBFF && i + 1 < in_units && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            c = 0x10000u + ((c - 0xD800u) << 10) + (in[i + 1] - 0xDC00u);
            i++;
        }
        out[o++] = (wchar_t)c;
    }
    out[o] = 0;
}

// Core text (at most in_chars characters) into a UTF-16 name of out_units units; always
// terminated, never splits a surrogate pair.
inline void Core_Texte_Vers_UTF16(char16_t* out, u32 out_units, const wchar_t* in, u32 in_chars) {
    if (out_units == 0) return;
    u32 o = 0;
    for (u32 i = 0; i < in_chars && in[i] != 0; i++) {
        u32 c = (u32)in[i];
        if (c >= 0x10000u && c <= 0x10FFFFu) {
            if (o + 2 > out_units - 1) break;
            c -= 0x10000u;
            out[o++] = (char16_t)(0xD800u + (c >> 10));
            out[o++] = (char16_t)(0xDC00u + (c & 0x3FF));
        } else {
            if (o + 1 > out_units - 1) break;
            out[o++] = (char16_t)(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    out[o] = 0;
}
