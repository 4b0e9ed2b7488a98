// The character type of the C library's locale. Every text of the program is UTF-8 (messages,
// paths, titles); the host libraries that turn text into window titles and wide strings into
// bytes (Xlib, the printf family's %ls) read it through LC_CTYPE, which stays "C" (ASCII) until
// the program sets it. Only LC_CTYPE changes: numbers keep the "C" form everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Sets LC_CTYPE from the environment when that gives UTF-8, else to a UTF-8 locale of the
// system ("C.UTF-8", "C.utf8", "en_US.UTF-8"). Returns the locale name in force, null when no
// UTF-8 locale exists (LC_CTYPE is then the environment's, or "C").
const char* use_utf8_text_locale();
// True when LC_CTYPE's character set is UTF-8.
bool text_locale_is_utf8();
// The one UTF-8 decoder of the front-end. Length of the well-formed UTF-8 sequence at s[i] of
// s[0..len) (1 to 4 bytes), its code point in *cp when cp is not null; 0 when the bytes there are
// not one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short,
// i at or past len), *cp then untouched.
size_t utf8_decode(const char* s, size_t len, size_t i, uint32_t* cp);
size_t utf8_length(const std::string& s, size_t i);
// Text from a file or a peer that may not be UTF-8 (an old Latin-1 text file): the code point at
// s[i], a byte that starts no well-formed sequence taken alone as Latin-1. *used gets the byte
// length (1 at or past len, where the result is 0).
uint32_t utf8_or_latin1(const char* s, size_t len, size_t i, size_t* used);
// Appends the UTF-8 form of a code point; a surrogate or a value beyond U+10FFFF as U+FFFD.
void utf8_append(std::string& out, uint32_t cp);
// The text with every byte that does not belong to a well-formed UTF-8 sequence (a file name
// in another encoding) replaced by U+FFFD: the host refuses a whole title over one such byte.
std::string utf8_repaired(const std::string& text);
// The text for a reader of Latin-1 only (the X11 WM_NAME property as STRING): characters of
// Latin-1 kept, dashes, quotes and the ellipsis as their ASCII forms, anything else and control
// characters as '?'.
std::string latin1_transliterated(const std::string& utf8);
// The text in the letters of printable ASCII, for a font of those only: Latin-1 letters as their
// letter without its accent ("é" -> "e", "ß" -> "ss"), the no-break space as a blank, and what
// latin1_transliterated gives as ASCII; anything else as '?'.
std::string ascii_folded(const std::string& utf8);
