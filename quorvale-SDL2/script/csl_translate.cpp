// CSL to Lua, line for line.
#include "script/csl_translate.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// csl_is_keyword compares a line's first word with these entries one by one, so their order has no
// meaning. A word that is not here leaves its line as Lua.
const char* const kKeywords[] = {
    "csl_version",   "reset",        "crtc_select",    "gate_array",     "cpc_model",       "memory_exp",
    "rom_dir",       "rom_config",   "disk_insert",    "disk_dir",       "tape_insert",     "tape_dir",
    "tape_play",     "tape_stop",    "tape_rewind",    "snapshot_load",  "snapshot_dir",    "snapshot_name",
    "snapshot",      "snapshot_version", "key_delay",  "key_output",     "key_from_file",   "keyboard_write",
    "wait",          "wait_frames",  "wait_driveonoff", "wait_vsyncoffon", "wait_ssm0000",  "screenshot_name",
    "screenshot_dir", "screenshot",  "csl_load",       "poke",
};
static_assert(std::size(kKeywords) == 34, "34 CSL commands");

bool is_trim_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// An optional '+', '-' or '.' first, then digits and at most one '.' in all.
bool is_number(const std::string& t) {
    // An empty piece is no number, which is what makes is_number_list refuse 1,,2.
    if (t.empty()) return false;
    size_t i = 0;
    int dots = 0;
    if (t[0] == '+' || t[0] == '-' || t[0] == '.') {
        // A leading point counts towards the limit of one: .5 passes and .5.1 does not. Forms such
        // as 0x10 or 1e3 fail at their letter, so args_to_lua quotes them.
        if (t[0] == '.') dots = 1;
        i = 1;
    }
    for (; i < t.size(); i++) {
        if (t[i] == '.') {
            if (++dots > 1) return false;
        } else if (t[i] < '0' || t[i] > '9') {
            return false;
        }
    }
    return true;
}

// The key escape of an apostrophe, which does not end a '...' string.
bool apostrophe_escape_at(const std::string& t, size_t i) { return t.compare(i, 4, "\\(')") == 0; }

// End of the '...' string that starts at t[i] (one past its closing apostrophe, or the end).
size_t single_quoted_end(const std::string& t, size_t i) {
    // Stepping over the whole key escape keeps its apostrophe from ending the string: in '\(')A'
    // the end is found after the A.
    size_t j = i + 1;
    while (j < t.size() && t[j] != '\'') j += apostrophe_escape_at(t, j) ? 4 : 1;
    return j < t.size() ? j + 1 : t.size();
}

// A Lua long string holding text: the shortest level whose closing bracket the text does not hold.
std::string long_string(const std::string& text) {
    std::string level;
    for (;;) {
        const std::string close = "]" + level + "]";
        // The search runs over the text and its bracket together, because the text's last
        // character can complete a bracket early. For a] the plain form gives a]]], where ]] is
        // found at 1 instead of 2, so the result is [=[a]]=].
        if ((text + close).find(close) == text.size()) return "[" + level + "[" + text + close;
        level += '=';
    }
}

bool is_number_list(const std::string& t) {
    // A lone number is left to the token loop of args_to_lua, which also writes it bare.
    if (t.find(',') == std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t comma = t.find(',', start);
        const std::string piece = trim(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!is_number(piece)) return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Turns "wait 100 ; pause" into "wait(100) -- pause". Quote state starts afresh with the line, so
// an unclosed string does not reach the next one.
void convert_line(const std::string& line, std::string& out) {
    // Code part and comment: the first ';' outside '...' and "...".
    bool in_single = false, in_double = false;
    size_t semi = std::string::npos;
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (in_single && apostrophe_escape_at(line, i)) {
            // With the loop's own step this passes the four characters of the escape.
            i += 3;
        } else if (c == '\'' && !in_double) {
            in_single = !in_single;
        } else if (c == '"' && !in_single) {
            in_double = !in_double;
        } else if (c == ';' && !in_single && !in_double) {
            semi = i;
            break;
        }
    }
    const std::string code = semi == std::string::npos ? line : line.substr(0, semi);
    std::string comment;
    if (semi != std::string::npos) comment = " --" + line.substr(semi + 1);

    const std::string t = trim(code);
    if (t.empty()) {
        out += comment;
    } else if (t.compare(0, 2, "--") == 0) {
        // The line is copied whole, so a semicolon inside a Lua comment stays as written.
        out += line;
    } else {
        size_t word_end = 0;
        while (word_end < t.size() && !is_blank(t[word_end])) word_end++;
        // The word ends at a blank, not at a parenthesis: "wait(5)" is no command word and stays
        // the Lua call it already is.
        const std::string word = t.substr(0, word_end);
        if (csl_is_keyword(word)) {
            size_t indent = 0;
            while (indent < code.size() && is_blank(code[indent])) indent++;
            out.append(code, 0, indent);
            out += word;
            out += '(';
            out += args_to_lua(word_end < t.size() ? t.substr(word_end) : std::string());
            out += ')';
            out += comment;
        } else {
            // The semicolon rule holds for Lua lines too: "a = 1; b = 2" becomes "a = 1 -- b = 2".
            out += code;
            out += comment;
        }
    }
    // Written for blank lines as well, which keeps line numbers equal in both texts.
    out += '\n';
}

}  // namespace

std::string trim(const std::string& text) {
    // The kept text is [b, e); when all of it is trimmed the two meet and the result is empty.
    size_t b = 0, e = text.size();
    while (b < e && is_trim_char(text[b])) b++;
    while (e > b && is_trim_char(text[e - 1])) e--;
    return text.substr(b, e - b);
}

bool csl_is_keyword(const std::string& word) {
    for (const char* k : kKeywords)
        if (word == k) return true;
    return false;
}

// Blanks separate arguments here: "A game.dsk 0" becomes "A", "game.dsk", 0.
std::string args_to_lua(const std::string& args) {
    const std::string t = trim(args);
    if (t.empty()) return std::string();
    // A list such as 1,2,3 already is a Lua argument list. The loop below would take it for one
    // word and quote it whole.
    if (is_number_list(t)) return t;

    std::string out;
    size_t i = 0;
    const size_t n = t.size();
    while (i < n) {
        while (i < n && is_blank(t[i])) i++;
        if (i >= n) break;
        std::string token;
        if (t[i] == '\'') {
            const size_t j = single_quoted_end(t, i);
            token = t.substr(i, j - i);
            i = j;
            // Lua refuses \( as an escape in a quoted string. A string without it keeps its
            // apostrophes, and Lua reads its escapes.
            if (token.find("\\(") != std::string::npos) {
                // Long string: key escapes reach key_output unchanged. Without a closing
                // apostrophe the last character is dropped as the closing one would be.
                const std::string inner = token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string();
                token = long_string(inner);
            }
        } else if (t[i] == '"') {
            // A quote right after a backslash belongs to the string. Without a closing quote the
            // token runs to the end of the arguments.
            size_t j = i + 1;
            while (j < n && !(t[j] == '"' && t[j - 1] != '\\')) j++;
            j = j < n ? j + 1 : n;
            token = t.substr(i, j - i);
            i = j;
        } else if (t.compare(i, 2, "[[") == 0) {
            size_t j = t.find("]]", i + 2);
            j = j == std::string::npos ? n : j + 2;
            token = t.substr(i, j - i);
            i = j;
        } else if (t[i] == ',') {
            // A comma that follows a quoted token stands alone: 'x.dsk',0 is three arguments.
            token = "\",\"";
            i++;
        } else {
            // Commas inside a word belong to it, so a,b is the single string "a,b".
            size_t j = i;
            while (j < n && !is_blank(t[j])) j++;
            token = t.substr(i, j - i);
            i = j;
            if (!is_number(token)) token = "\"" + token + "\"";
        }
        if (!out.empty()) out += ", ";
        out += token;
    }
    return out;
}

std::string csl_to_lua(const std::string& csl) {
    std::string out;
    out.reserve(csl.size() + csl.size() / 4);
    size_t start = 0;
    while (start < csl.size()) {
        const size_t nl = csl.find('\n', start);
        const size_t end = nl == std::string::npos ? csl.size() : nl;
        convert_line(csl.substr(start, end - start), out);
        // A last line without a line feed ends here. After a final line feed the loop condition
        // ends it instead, so no extra empty line is added.
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}
