// CPC key names, both ways, and the character-text table of the single-character type-in.
#include "input/cpc_key_names.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Core_Quorvale_DLL.h"
#include "config/text_locale.h"
#include "input/key_tap_queue.h"

namespace {

// Translates between CPC key codes, their fixed names and character texts, and holds the table of
// calls through which the input layers reach the core. Names come from two arrays, searched by
// index one way and through a hash table the other. The character texts are read from the core's
// own key table, so init_sym_to_vk_map has to run before cpc_autotype_char can find a key. Map
// reads and writes go straight to the core, while key states and kind changes are pushed to the
// key queue.
void core_write_map(uint16_t entry, int32_t host, uint8_t kind) { Core_Key_Write_MAP(entry, host, kind); }
void core_write_state(uint8_t code, uint8_t pressed, uint8_t ext) { key_queue_push(code, pressed, ext); }
uint16_t core_read_map(uint16_t entry) { return Core_Key_Read_MAP(entry); }
void core_write_kind(uint16_t entry, uint8_t kind) { key_queue_push_kind(static_cast<uint8_t>(entry), kind); }

// Codes 0-133, then 144-167.
const char* const kCharNames[134] = {
    "EXCLAMATION_MARK", "1", "QUOTATION_MARK", "2", "NUMBER_SIGN", "3", "DOLLAR_SIGN", "4", "PERCENT_SIGN", "5",
    "AMPERSAND", "6", "APOSTROPHE", "7", "LEFT_PARENTHESIS", "8", "RIGHT_PARENTHESIS", "9", "LOW_LINE", "0",
    "HYPHEN_MINUS", "EQUALS_SIGN", "CIRCUMFLEX_ACCENT", "POUND_SIGN", "MINUS_Q", "MAJ_Q", "MINUS_W", "MAJ_W",
    "MINUS_E", "MAJ_E", "MINUS_R", "MAJ_R", "MINUS_T", "MAJ_T", "MINUS_Y", "MAJ_Y", "MINUS_U", "MAJ_U", "MINUS_I",
    "MAJ_I", "MINUS_O", "MAJ_O", "MINUS_P", "MAJ_P", "COMMERCIAL_AT", "VERTICAL_LINE", "LEFT_SQUARE_BRAKET",
    "PARAGRAPHE", "MINUS_A", "MAJ_A", "MINUS_S", "MAJ_S", "MINUS_D", "MAJ_D", "MINUS_F", "MAJ_F", "MINUS_G",
    "MAJ_G", "MINUS_H", "MAJ_H", "MINUS_J", "MAJ_J", "MINUS_K", "MAJ_K", "MINUS_L", "MAJ_L", "COLON", "ASTERISK",
    "SEMI_COLON", "PLUS_SIGN", "RIGHT_SQUARE_BRAKET", "TWO_POINT", "MINUS_Z", "MAJ_Z", "MINUS_X", "MAJ_X",
    "MINUS_C", "MAJ_C", "MINUS_V", "MAJ_V", "MINUS_B", "MAJ_B", "MINUS_N", "MAJ_N", "MINUS_M", "MAJ_M", "COMMA",
    "LESS_THAN_SIGN", "FULL_STOP", "GREATER_THAN_SIGN", "SOLIDUS", "QUESTION_MARK", "REV_SOLIDUS", "E_WITH_ACUTE",
    "E_WITH_GRAVE", "C_WITH_CEDILLA", "A_WITH_GRAVE", "U_WITH_GRAVE", "N_WITH_TILDE", "DEGRE", "MICRON",
    "LEFT_CROCHET", "RIGHT_CROCHET", "N_WITH_TILDE_M", "GRAVE_ACCENT", "APOSTROPHE_ES", "I_ES",
    "INV_QUESTION_MARK", "POINT_ES", "C_WITH_CEDILLA_M", "AE_MINUS", "AE_MAJ", "0_MINUS", "0_MAJ",
    "A_DEGRE_MINUS", "A_DEGRE_MAJ", "CURRENCY_SIGN", "SPACE", "TILDE", "O_DIAERESIS_MINUS", "O_DIAERESIS_MAJ",
    "A_DIAERESIS_MINUS", "A_DIAERESIS_MAJ", "U_DIAERESIS_MINUS", "U_DIAERESIS_MAJ", "S_ESS_ZED", "O_WITH_GRAVE",
    "I_WITH_GRAVE", "M_ORDINAL_INDIC", "F_ORDINAL_INDIC", "LEFT_DOUBLE_QUOTE", "RIGHT_DOUBLE_QUOTE",
    "SPACING_CEDILLA", "CAPITAL_E_ACUTE",
};
// Entry 0 is code 144, so the order has to follow the CPC_VK_ numbers: CPC_VK_CAPITAL, 150, is
// entry 6.
const char* const kSpecialNames[24] = {
    "BACK",     "TAB",      "RETURN",   "SHIFT",    "CONTROL",  "MENU",     "CAPITAL",  "ESCAPE",
    "LEFT",     "UP",       "RIGHT",    "DOWN",     "DELETE",   "NUMPAD0",  "NUMPAD1",  "NUMPAD2",
    "NUMPAD3",  "NUMPAD4",  "NUMPAD5",  "NUMPAD6",  "NUMPAD7",  "NUMPAD8",  "NUMPAD9",  "DECIMAL",
};

// Built on the first call and kept; a static local is initialised once even when two threads
// arrive together.
const std::unordered_map<std::string, uint16_t>& name_table() {
    static const std::unordered_map<std::string, uint16_t> t = [] {
        std::unordered_map<std::string, uint16_t> m;
        for (uint16_t c = 0; c < 134; c++) m.emplace(kCharNames[c], c);
        for (uint16_t c = 0; c < 24; c++) m.emplace(kSpecialNames[c], static_cast<uint16_t>(144 + c));
        return m;
    }();
    return t;
}

std::map<std::string, int32_t> s_sym_to_vk;

}  // namespace

// Initialised by position: the order must stay that of the KeyCoreOps fields.
KeyCoreOps g_key_core = {core_write_map, core_write_state, core_read_map, key_queue_push_typed, core_write_kind};

// The names are a fixed array: no table is needed to go from code to name.
const char* cpc_vk_to_name(uint16_t code) {
    if (code < 134) return kCharNames[code];
    if (code >= 144 && code < CPC_VK_COUNT) return kSpecialNames[code - 144];
    return nullptr;
}

uint16_t cpc_vk_from_name(const char* name) {
    if (!name) return CPC_VK_NONE;
    const auto& t = name_table();
    const auto it = t.find(name);
    return it == t.end() ? static_cast<uint16_t>(CPC_VK_NONE) : it->second;
}

void insert_sym_to_vk(const char* text, int32_t code) {
    // emplace keeps the first code given for a text: a second fill changes no text already
    // present, and of two core entries with the same character the lower number wins.
    if (text) s_sym_to_vk.emplace(text, code);
}

void init_sym_to_vk_map() {
    for (uint16_t e = 0; e < 134; e++) {
        // These four entries get no text here, whatever character the core holds in them.
        if (e == 104 || e == 105 || e == 132 || e == 133) continue;
        const uint16_t ch = g_key_core.read_map ? g_key_core.read_map(e) : 0;
        // Zero stands for an entry without a character, or for no read_map to ask.
        if (ch == 0) continue;
        std::string text;
        utf8_append(text, ch);
        insert_sym_to_vk(text.c_str(), e);
    }
    // The loop ends at 133, so the keys from 144 up get their control characters by hand.
    insert_sym_to_vk("\n", CPC_VK_RETURN);
    insert_sym_to_vk("\b", CPC_VK_BACK);
    insert_sym_to_vk("\t", CPC_VK_TAB);
}

size_t sym_to_vk_size() { return s_sym_to_vk.size(); }

void cpc_autotype_char(char c, bool pressed, bool with_shift) {
    const char text[2] = {c, 0};
    // The search is for a one-byte text, so a character that takes several bytes in UTF-8 isn't
    // found from here.
    const auto it = s_sym_to_vk.find(text);
    if (it == s_sym_to_vk.end() || !g_key_core.write_state) return;
    const bool digit_or_capital = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    // SHIFT is written ahead of the key on press and release alike. Both calls need the same
    // with_shift: a release without it leaves the SHIFT of the press down.
    if (digit_or_capital && with_shift) g_key_core.write_state(CPC_VK_SHIFT, pressed ? 1 : 0, 0);
    g_key_core.write_state(static_cast<uint8_t>(it->second), pressed ? 1 : 0, 0);
}
