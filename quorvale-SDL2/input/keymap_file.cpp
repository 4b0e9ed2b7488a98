// The keymap file: its text checked, its lines in their sections, a keymap edit written in.
#include "input/keymap_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config/logging.h"
#include "config/text_locale.h"
#include "config/user_file.h"
#include "input/ams_char_layer.h"
#include "input/emu_hotkeys.h"

namespace {

// compare() clips at the end of the string, so a rest shorter than the prefix is simply unequal;
// `at` itself must lie within the string.
bool starts_with(const std::string& s, size_t at, const char* prefix) {
    return s.compare(at, strlen(prefix), prefix) == 0;
}

// The section a line opens: a header ("[...]"), or a comment by which an earlier version marked
// the sections of the file it wrote. False for any other line.
bool opens_section(const std::string& text, KeymapSection* section) {
    const size_t b = text.find_first_not_of(" \t");
    // On false *section stays as it was, which lets keymap_lines carry the current section over
    // ordinary lines.
    if (b == std::string::npos) return false;
    // "[ = NAME" is the character line of the opening bracket.
    if (text[b] == '[' && text.find('=') == std::string::npos) {
        // Only the start of the line is compared, so a carriage return or a remark after the
        // bracket does no harm. In "[characters EN]" the language sits at offsets 12 and 13 and
        // the bracket at 14, hence the minimum of 15 characters; only the language letters ignore
        // case.
        if (starts_with(text, b, "[emulator hotkeys]"))
            *section = KEYMAP_HOTKEYS;
        else if (starts_with(text, b, "[keycodes]"))
            *section = KEYMAP_KEYCODES;
        else if (starts_with(text, b, "[characters ") && text.size() >= b + 15 && text[b + 14] == ']')
            *section = strncasecmp(text.c_str() + b + 12, "EN", 2) == 0   ? KEYMAP_CHARACTERS_EN
                       : strncasecmp(text.c_str() + b + 12, "FR", 2) == 0 ? KEYMAP_CHARACTERS_FR
                                                                            : KEYMAP_OTHER;
        else
            *section = KEYMAP_OTHER;
        return true;
    }
    // The three escaped bytes are an em dash in UTF-8, compared byte for byte.
    if (starts_with(text, b, "# [cpc keys \xE2\x80\x94 couche neutre")) {
        *section = KEYMAP_WRITTEN_MAP;
        return true;
    }
    if (starts_with(text, b, "# [cpc keys \xE2\x80\x94 couche libretro")) {
        *section = KEYMAP_KEYCODES;
        return true;
    }
    return false;
}

// The text without a UTF-8 byte-order mark at its start.
size_t text_start(const std::string& bytes) { return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

// A line that says something: neither blank nor a comment.
bool content(const std::string& text) {
    // The carriage return counts as blank, so an empty line of a CRLF file says nothing.
    const size_t b = text.find_first_not_of(" \t\r");
    return b != std::string::npos && text[b] != '#';
}

}  // namespace

long long keymap_line_keycode(const std::string& text) {
    if (!content(text)) return -1;
    long keycode = 0;
    char name[64];
    // %li takes decimal, 0x hexadecimal and leading-zero octal: "0x61 = NAME" gives 97. Both
    // fields must be read, so "97 =" with no name gives -1; the width 63 leaves room for the
    // terminator.
    return sscanf(text.c_str(), "%li = %63s", &keycode, name) == 2 ? keycode : -1;
}

std::string keymap_text_refusal(const std::string& bytes) {
    if (bytes.size() > kKeymapMaxBytes) return "larger than " + std::to_string(kKeymapMaxBytes >> 20) + " MiB";
    int line = 1;
    for (size_t i = text_start(bytes); i < bytes.size();) {
        uint32_t cp = static_cast<unsigned char>(bytes[i]);
        // Bytes that are not UTF-8 are the reader's to pass over, line by line.
        const size_t n = cp < 0x80 ? 1 : std::max<size_t>(1, utf8_decode(bytes.data(), bytes.size(), i, &cp));
        // The line feed is taken before the control character test, which would refuse it. In the
        // range 0x80 to 0x9F only a decoded sequence is refused: C2 85 is U+0085, while a lone
        // byte 85 has n == 1 and passes.
        if (cp == '\n') {
            line++;
        } else if ((cp < 0x20 && cp != '\t' && cp != '\r') || cp == 0x7F || (cp >= 0x80 && cp < 0xA0 && n > 1)) {
            char buf[96];
            snprintf(buf, sizeof buf, "line %d holds the control character U+%04X", line, static_cast<unsigned>(cp));
            return buf;
        }
        i += n;
    }
    return std::string();
}

bool keymap_line_is_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        // Only the length is wanted here; 0 marks a malformed sequence, and an empty line passes.
        const size_t n = utf8_decode(text.data(), text.size(), i, nullptr);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::vector<KeymapLine> keymap_lines(const std::string& bytes) {
    std::vector<KeymapLine> lines;
    KeymapSection section = KEYMAP_CHARACTERS;
    int number = 0;
    for (size_t at = text_start(bytes); at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        // A carriage return stays in the text. A final line feed opens no further line: "a\nb\n"
        // gives two lines, "a\n\nb" three.
        KeymapLine l{section, ++number, bytes.substr(at, end - at), false};
        l.header = opens_section(l.text, &section);
        // Set after opens_section, so a header belongs to the section it opens, not to the one it
        // ends.
        l.section = section;
        lines.push_back(std::move(l));
        at = end + 1;
    }
    return lines;
}

bool keymap_file_read(const std::string& path, std::string* bytes, std::string* why, bool* missing) {
    // Read as every file of the user is: a FIFO or a device named as the keymap never blocks.
    const UserFile file = read_user_file(path, kSettingsFileCap, true);
    // Written on success too, so the caller never reads a stale value; a file that exists but
    // cannot be read is not missing.
    if (missing) *missing = file.error == USER_FILE_SYSTEM && file.sys_error == ENOENT;
    if (!file.ok()) {
        *why = file.reason(UI_EN);
        return false;
    }
    bytes->assign(file.bytes.begin(), file.bytes.end());
    return true;
}

bool keymap_file_lines(const std::string& path, std::vector<KeymapLine>* lines) {
    std::string bytes, why;
    bool missing = false;
    if (!keymap_file_read(path, &bytes, &why, &missing)) {
        // A missing file is passed over silently; other read failures are reported.
        if (!missing) stderr_line("keymap: cannot read %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    why = keymap_text_refusal(bytes);
    if (!why.empty()) {
        stderr_line("keymap: %s is not a keymap: %s\n", path.c_str(), why.c_str());
        return false;
    }
    *lines = keymap_lines(bytes);
    return true;
}

void keymap_print_notes(const std::vector<std::string>& notes) {
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < notes.size() && i < kShown; i++) stderr_line("%s\n", notes[i].c_str());
    // With 12 notes, ten are printed and this line says 2 more.
    if (notes.size() > kShown) stderr_line("keymap: %zu more lines passed over\n", notes.size() - kShown);
}

bool keymap_file_load(const std::string& path) {
    std::vector<KeymapLine> lines;
    if (!keymap_file_lines(path, &lines)) return false;
    std::vector<std::string> notes;
    const size_t chars = ams_keymap_load_lines(lines, &notes);
    const size_t hotkeys = emu_hotkeys_load_lines(lines);
    size_t said = 0;
    const KeymapLine* first = nullptr;
    // `said` counts the lines with content outside headers, and `first` keeps the earliest of them
    // for the message.
    for (const KeymapLine& l : lines)
        if (!l.header && content(l.text) && said++ == 0) first = &l;
    // Three lines of prose give three notes and nothing applied, so one message replaces the
    // three. With fewer notes than such lines, the notes are printed as usual.
    if (chars + hotkeys == 0 && first && notes.size() == said) {
        // Nothing in it reads as a keymap line: a file of another kind, said once.
        stderr_line("keymap: %s is not a keymap: no line of it is a keymap line (line %d: '%s')\n", path.c_str(),
                first->number, first->text.c_str());
        return false;
    }
    keymap_print_notes(notes);
    stderr_line("keymap: %zu override(s) loaded from %s\n", chars, path.c_str());
    return chars + hotkeys > 0;
}

std::string keymap_text_with_keycode(const std::string& bytes, uint32_t kc, const CpcKeyPair& pair, KeyNameFn name_of) {
    const std::string line = cpc_keymap_line(kc, pair, name_of);
    if (bytes.empty()) return "# Quorvale keymap: what was changed in the built-in one\n\n[keycodes]\n" + line;
    const size_t start = text_start(bytes);
    std::vector<KeymapLine> lines = keymap_lines(bytes);
    // keymap_lines leaves the byte-order mark out, so it is copied here first.
    std::string out = bytes.substr(0, start);
    size_t insert_at = std::string::npos;  // after the last line that says something in [keycodes]
    bool placed = false;
    for (const KeymapLine& l : lines) {
        // The marker comment itself is kept, so the lines that stay below it are still read in the
        // same section.
        if (l.section == KEYMAP_WRITTEN_MAP && !l.header && ams_keymap_line_is_builtin(l.text)) continue;
        // kc widens to long long in the comparison, so the -1 of a line without a keycode matches
        // no kc.
        const bool keycode_line = l.section == KEYMAP_KEYCODES && !l.header && keymap_line_keycode(l.text) == kc;
        // The first line for kc is replaced and later duplicates are dropped, leaving one entry.
        if (keycode_line && placed) continue;
        if (keycode_line) {
            out += line;
            placed = true;
        } else {
            out += l.text + "\n";
        }
        // Blank lines and comments do not move the place, so the new entry goes above those that
        // trail the section. "[keycodes]\n97 = A\n\n" gives 18, just before the empty line.
        if (l.section == KEYMAP_KEYCODES && (l.header || content(l.text))) insert_at = out.size();
    }
    if (placed) return out;
    // Inserted only after the loop, since a later line may still hold kc or move the place.
    if (insert_at != std::string::npos) return out.insert(insert_at, line);
    return out + "\n[keycodes]\n" + line;
}
