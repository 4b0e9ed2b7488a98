// libFuzzer target: any bytes as a keymap file, through its check, its lines and sections, the
// character readers of both ROM languages, the hotkey reader, and a keymap edit written into it.
// The edited text must hold the edit's line once in a [keycodes] section, and keep every line of
// the user's that is not the edited keycode's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/ams_char_layer.h"
#include "input/cpc_key_names.h"
#include "input/cpc_keymap.h"
#include "input/emu_hotkeys.h"
#include "input/keymap_file.h"

namespace {

void no_map(uint16_t, int32_t, uint8_t) {}
void no_state(uint8_t, uint8_t, uint8_t) {}
void name_of(uint32_t keycode, char* buf, int32_t size) { snprintf(buf, static_cast<size_t>(size), "K%x", keycode); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_key_core.write_map = no_map;
    g_key_core.write_state = no_state;
    g_key_core.typed_held = nullptr;
    g_key_core.write_kind = nullptr;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool keymap = keymap_text_refusal(bytes).empty();
    const std::vector<KeymapLine> lines = keymap_lines(bytes);
    std::vector<std::string> notes;
    for (RomLang lang : {ROM_LANG_EN, ROM_LANG_FR}) {
        ams_keymap_init(lang);
        ams_keymap_load_lines(lines, &notes);
    }
    init_sdl_hotkeys();
    emu_hotkeys_load_lines(lines);
    if (!keymap) return 0;

    const uint32_t kc = size >= 4 ? static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24) : 0x7C;
    const std::string edited = keymap_text_with_keycode(bytes, kc, CpcKeyPair{69, 8, true}, name_of);
    const std::string line = cpc_keymap_line(kc, CpcKeyPair{69, 8, true}, name_of);
    size_t found = 0;
    for (const KeymapLine& l : keymap_lines(edited))
        if (l.text + "\n" == line && l.section == KEYMAP_KEYCODES && !l.header) found++;
    if (found != 1) __builtin_trap();
    // Every other line is kept, in its order: all but the edited keycode's and the copies of the
    // built-in character maps an earlier version wrote.
    const std::vector<KeymapLine> after = keymap_lines(edited);
    size_t at = 0;
    for (const KeymapLine& l : lines) {
        const bool edited_line =
            l.section == KEYMAP_KEYCODES && !l.header && keymap_line_keycode(l.text) == static_cast<long long>(kc);
        if (edited_line || (l.section == KEYMAP_WRITTEN_MAP && !l.header && ams_keymap_line_is_builtin(l.text))) continue;
        while (at < after.size() && after[at].text != l.text) at++;
        if (at == after.size()) __builtin_trap();
        at++;
    }
    // The edit again changes nothing more.
    if (keymap_text_with_keycode(edited, kc, CpcKeyPair{69, 8, true}, name_of) != edited) __builtin_trap();
    return 0;
}
