// Front-end shell: logging, run parameters and the small steps that configure the core.
#include "config/quorvale_helpers.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "config/quorvale_config.h"
#include "input/key_tap_queue.h"
#include "media/quorvale_files.h"

// ======================================================================
// Logging
// ======================================================================

int Logger::min_level = LOG_INFO;
// When set, it receives each message that passes min_level, as a format and argument list; the
// file below is a separate destination, and both can be active at once.
LogHandler Logger::handler = nullptr;
FILE* Logger::log_file = nullptr;

// Indexed by the numeric LogLevel, so the order of the letters has to follow the order of the
// enum.
static const char* const lvl[] = {"D", "I", "W", "E"};

// Filters by level first, then offers the same message to the handler and to the log file. With
// neither set, the message is dropped.
void Logger::log(LogLevel level, const char* fmt, ...) {
    if (static_cast<int>(level) < min_level) return;
    va_list args;
    va_start(args, fmt);
    if (handler) {
        // A va_list cannot be read twice: the handler consumes the copy, leaving args intact for
        // the vsnprintf below.
        va_list copy;
        va_copy(copy, args);
        handler(level, fmt, copy);
        va_end(copy);
    }
    if (log_file) {
        // Longer messages are cut to 2047 characters in the file. The stamp, letter, brackets and
        // newline add 27, so a full message makes 2074 characters and still fits the line buffer
        // with its newline.
        char msg[2048];
        vsnprintf(msg, sizeof msg, fmt, args);
        char stamp[32] = "";
        std::time_t now = std::time(nullptr);
        std::tm tm_local;
        if (localtime_r(&now, &tm_local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm_local);
        const int l = static_cast<int>(level);
        const char* letter = (l >= 0 && l <= 3) ? lvl[l] : "I";
        // One write per line, so lines of two threads do not mix inside a line.
        char line[2048 + 64];
        int n = snprintf(line, sizeof line, "[%s] [%s] %s\n", stamp, letter, msg);
        if (n > 0) {
            size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
            fwrite(line, 1, len, log_file);
            fflush(log_file);
        }
    }
    va_end(args);
}

// The current file is closed before the new one is opened, so a failed open returns false and
// leaves file logging off. A null or empty path just turns it off and counts as success.
bool Logger::set_log_file(const char* path) {
    if (log_file) {
        fclose(log_file);
        log_file = nullptr;
    }
    if (!path || !*path) return true;
    log_file = fopen(path, "a");
    return log_file != nullptr;
}

void log_startup_banner(const char* frontend_name) {
    Logger::log(LOG_INFO, "=== Quorvale Lite 1.10.2 (%s) ===", frontend_name ? frontend_name : "");
    Logger::log(LOG_INFO, "Config dir : %s", config_get_dir().c_str());
}

// Full rows start with the index of their last byte: with 16 bytes per row the labels run 15, 31,
// 47. A shorter last row is logged without an index.
void dump_hexa(const u8* data, int length, int bytes_per_line) {
    if (bytes_per_line <= 0 || !data || length <= 0) return;
    std::string line;
    for (int i = 0; i < length; i++) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02X ", data[i]);
        line += hex;
        if ((i + 1) % bytes_per_line == 0) {
            Logger::log(LOG_INFO, "%d %s", i, line.c_str());
            line.clear();
        }
    }
    if (!line.empty()) Logger::log(LOG_INFO, "%s", line.c_str());
}

// ======================================================================
// Run parameters
// ======================================================================

EmuAppParams::EmuAppParams() {
    set_standard_ROMS(nullptr, "FR", "6128");
    // set_standard_ROMS fills the cartridge path for every model, so it is emptied here for fresh
    // parameters to start without a cartridge.
    rom_plus_cartridge_path.clear();
}

// Rebuilds the four paths by joining strings, without looking at the disk: "./ROMs", "FR" and
// "6128" give "./ROMs/OS_6128_FR.rom". A null lang or model keeps the one already set; a null
// folder falls back to QUORVALE_ROM_PATH, then "./ROMs". Any path set by hand before the call is
// overwritten.
void EmuAppParams::set_standard_ROMS(const char* folder, const char* lang, const char* model) {
    if (folder) {
        rom_dir = folder;
    } else {
        const char* env = std::getenv("QUORVALE_ROM_PATH");
        rom_dir = (env && *env) ? env : "./ROMs";
    }
    if (lang) rom_lang = lang;
    if (model) model_name = model;
    rom_os_path = rom_dir + "/OS_" + model_name + "_" + rom_lang + ".rom";
    rom_basic_path = rom_dir + "/BASIC_" + model_name + "_" + rom_lang + ".rom";
    rom_amsdos_path = rom_dir + "/AMSDOS.rom";
    rom_plus_cartridge_path = rom_dir + "/OS_PLUS_" + rom_lang + ".cpr";
}

// Prints straight to standard output, so neither the minimum level nor the log file applies.
void EmuAppParams::logConfig() const {
    printf("CRTC type %d\n", crtc_type);
    printf("FullScrren %s\n", fullscreen ? "true" : "false");
    printf("Auto Exit %s\n", auto_exit_frames != 0 ? "true" : "false");
    printf("Auto Type %s\n", autotype_text.empty() ? "none" : autotype_text.c_str());
}

namespace {
struct ModelName {
    const char* name;
    u8 code;
};
// Several spellings may share a code. No name maps to 3, though kModelTypeNames has an entry for
// it, since that table is indexed by code.
const ModelName kModelNames[] = {{"464", 0},   {"664", 1},      {"6128", 2},     {"6128+", 4},
                                 {"6128PLUS", 4}, {"464+", 5}, {"464PLUS", 5}, {"GX4000", 6}};
const char* const kModelTypeNames[] = {"464", "664", "6128", "6128", "6128+", "464+", "GX4000"};

struct LayoutName {
    const char* name;
    u16 code;
};
// "fr" is not listed: it gets code 0 through the fallback in kbd_layout_to_core_keyboard, as does
// any unknown name.
const LayoutName kLayouts[] = {{"uk", 1}, {"en", 1}, {"us", 2}, {"es", 3}, {"da", 4},
                               {"de", 5}, {"it", 6}, {"pt", 7}};
// Indexed by TYPE_ECRAN; its length must match the modulo in cycle_screen_type.
const char* const kScreenTypes[] = {"Color", "Green monitor", "Color (ASIC)", "Green monitor (ASIC)"};
}  // namespace

// Case is ignored, so "gx4000" gives 6. Null and unknown names give 2, the 6128, so a caller
// cannot tell a mistyped name from a real 6128.
u8 cpc_model_from_string(const char* name) {
    if (!name) return 2;
    for (const ModelName& m : kModelNames)
        if (strcasecmp(name, m.name) == 0) return m.code;
    return 2;
}

// Returns the table's own spelling, which lives as long as the program, so "fr" comes back as
// "FR". Unlike the model lookup, an unknown name yields null instead of a default.
const char* rom_lang_canonical(const char* name) {
    static const char* const kRomLangs[] = {"FR", "EN", "SP", "DA"};
    if (!name) return nullptr;
    for (const char* l : kRomLangs)
        if (strcasecmp(name, l) == 0) return l;
    return nullptr;
}

const char* cpc_model_to_type_string(u8 model) {
    return model < sizeof kModelTypeNames / sizeof kModelTypeNames[0] ? kModelTypeNames[model] : "6128";
}

bool cpc_model_is_plus(u8 model) { return model == 4 || model == 5 || model == 6; }

// Type 3 and the Plus models go only with each other: (3, 4) fits, while (3, 2) and (1, 4) do not.
bool crtc_fits_model(int crtc, u8 model) { return cpc_model_is_plus(model) ? crtc == 3 : crtc != 3; }

// Only words the refusal; it does not test the pair. Call it once crtc_fits_model has said no,
// because the reason is chosen from the CRTC type alone.
std::string crtc_model_refusal(int crtc, u8 model) {
    const std::string head = "CRTC type " + std::to_string(crtc) + " refused on the CPC " + cpc_model_to_type_string(model);
    if (crtc == 3)
        return head + ": it is the CRTC inside the Plus ASIC, on which the classic firmware never runs";
    return head + ": it runs the CRTC inside its ASIC, type 3, and no other";
}

bool crtc_is_classic(int crtc) { return crtc >= 0 && crtc <= 4 && crtc != 3; }

// Always yields a pair that crtc_fits_model accepts: model 4 gives 3 whatever classic is, model 2
// with classic 0 keeps 0, and model 2 with classic 3 or 9 falls back to 1.
int crtc_of_model(u8 model, int classic) {
    if (cpc_model_is_plus(model)) return 3;
    return crtc_is_classic(classic) ? classic : 1;
}

u16 kbd_layout_to_core_keyboard(const char* name) {
    if (!name) return 0;
    for (const LayoutName& l : kLayouts)
        if (strcasecmp(name, l.name) == 0) return l.code;
    return 0;
}

void init_Data_Core_Params(CORE_PARAM_IN* p, bool debug, u8 crtc, u8 model, u16 host_layout) {
    p->MODE_DEBUG = debug ? 1 : 0;
    p->CURRENT_KEYBOARD_PC = host_layout;
    p->JOYSTICK_ON = 0;
    p->MAPPING_KEYBOARD = 1;
    p->MAPPING_JOYSTICK = 0;
    p->FRQ_ECRAN = 1;
    // A Plus model overrides the caller's type with 3; for other models crtc is stored unchecked.
    p->CRTC_TYPE = (model == 4 || model == 5 || model == 6) ? 3 : crtc;
    p->CRTC_VERSION = 0;
    p->TYPE_ECRAN = 0;
    p->MODELE_CPC = model;
    p->MODELE_CPC_PAYS = 1;
    p->CONSTRUCTEUR = 7;
    p->EXTENDED_RAM = 0;
    p->EXTENSION_PORT = 0;
    p->ACTIVE_DRIVE = 1;
    p->EXT_IMPRIMANTE = 0;
    p->SORTIE_SON = 1;
    p->MIX_SOUND = 1;
    p->DRIVE_B = 1;
}

// On a Plus model the core is started with the classic type in place of the record's 3. The change
// is made on a copy, so the caller's record still says 3 afterwards. A classic value outside the
// classic types leaves the copy as it was.
void core_initialize_machine(const CORE_PARAM_IN& record, CORE_PARAM_OUT* out, int classic) {
    CORE_PARAM_IN copy = record;
    if (cpc_model_is_plus(copy.MODELE_CPC) && crtc_is_classic(classic)) copy.CRTC_TYPE = static_cast<u8>(classic);
    Core_Initialize_Emulator(&copy, out);
}

// Steps through 0, 1, 2, 3 and back to 0. The record is updated before it is handed to the core,
// so the returned name matches what was sent.
const char* cycle_screen_type(CORE_PARAM_IN* p) {
    p->TYPE_ECRAN = static_cast<u8>((p->TYPE_ECRAN + 1) % 4);
    const CORE_PARAM_IN copy = *p;
    Core_Initialize_General_Data(&copy);
    return kScreenTypes[p->TYPE_ECRAN];
}

// Any non-zero value counts as on and becomes 0, so the result is 0 or 1 whatever was stored
// before.
const char* toggle_sound_output(CORE_PARAM_IN* p) {
    p->SORTIE_SON = p->SORTIE_SON == 0 ? 1 : 0;
    const CORE_PARAM_IN copy = *p;
    Core_Initialize_General_Data(&copy);
    return p->SORTIE_SON == 1 ? "Stereo" : "Mono";
}

// With the joystick off the core is not called at all; otherwise the mapping is sent before the
// state.
void restore_joystick_state(const CORE_PARAM_IN* p) {
    if (p->JOYSTICK_ON == 0) return;
    Core_Mapping_Joystick(p->MAPPING_JOYSTICK);
    Core_Set_State_Joystick(p->JOYSTICK_ON);
}

void cpc_reset(bool hard) {
    if (hard) {
        Logger::log(LOG_INFO, "CPC hard reset");
        Core_Hard_Reset();
    } else {
        Logger::log(LOG_INFO, "CPC soft reset");
        Core_Soft_Reset();
    }
    // Both resets let go of every key in the core; a hard one also ends the typed text, which
    // would otherwise fill the new prompt.
    if (hard && g_typein_hooks.params)
        typein_clear(*g_typein_hooks.params);
    else if (g_typein_hooks.keys_reset)
        g_typein_hooks.keys_reset(false);
}

static const char* on_off(u8 v) { return v ? "ON" : "OFF"; }

void Log_Core_Params(const CORE_PARAM_IN* p) {
    Logger::log(LOG_INFO, "=== [Quorvale Core Parameters] ===");
    Logger::log(LOG_INFO, "  [System] Brand: %u | Type: %u | Country: %u", p->CONSTRUCTEUR, p->MODELE_CPC,
                p->MODELE_CPC_PAYS);
    Logger::log(LOG_INFO, "  [CRTC]   Type: %u | Version: %u | Screen: %u", p->CRTC_TYPE, p->CRTC_VERSION,
                p->TYPE_ECRAN);
    Logger::log(LOG_INFO, "  [Video]  Freq Screen: %u", p->FRQ_ECRAN);
    Logger::log(LOG_INFO, "  [Audio]  Mix: %u | Output: %u", p->MIX_SOUND, p->SORTIE_SON);
    Logger::log(LOG_INFO, "  [Memory] Extended RAM: %u | Ext. Port: %s", p->EXTENDED_RAM,
                p->EXTENSION_PORT ? "YES" : "NO");
    Logger::log(LOG_INFO, "  [Input]  Joystick: %s | Mapping: %s", on_off(p->JOYSTICK_ON),
                on_off(p->MAPPING_JOYSTICK));
    Logger::log(LOG_INFO, "           Keyboard Mapping: %s", on_off(p->MAPPING_KEYBOARD));
    Logger::log(LOG_INFO, "===================================");
}

// ======================================================================
// Type-in queues
// ======================================================================

TypeInHooks g_typein_hooks;

namespace {
// The ENTER key as typed text (the character layer's code point for it).
constexpr u32 kTypedEnterCodepoint = 0xE000 + 0x100 + 146;
}  // namespace

// Advances the typed text by one frame per call. A counter of 0 means between characters, the only
// moment when typing may wait; once a character has started, it runs through press, release and
// end without pausing.
void autotype_tick(EmuAppParams& p) {
    if (p.autotype_text.empty() || p.autotype_pos < 0) return;
    if (p.autotype_delay > 0) {
        p.autotype_delay--;
        return;
    }
    const size_t len = p.autotype_text.size();
    // The end is noticed on the call after the last character finishes. Position -1 marks the
    // queue idle, though the text itself stays stored.
    if (static_cast<size_t>(p.autotype_pos) >= len) {
        p.autotype_pos = -1;
        p.autotype_line_sent = false;
        p.autotype_full_wait = 0;
        return;
    }
    // Without a decoder each byte is typed as its own character. A decoder reporting zero bytes
    // used is taken as one, or the position would never move and the same character would repeat
    // forever.
    size_t used = 1;
    u32 cp = static_cast<u8>(p.autotype_text[static_cast<size_t>(p.autotype_pos)]);
    if (g_typein_hooks.utf8_decode)
        cp = g_typein_hooks.utf8_decode(p.autotype_text.data(), len, static_cast<size_t>(p.autotype_pos), &used);
    if (used == 0) used = 1;

    if (p.autotype_counter == 0) {
        // A character starts once the keys before it have gone to the machine: while the program
        // reads no keyboard (disc transfers, a busy loop), typing waits for it and loses nothing.
        if (key_queue_pending() > 0) return;
        // A line typed ahead while the machine runs what the one before started: the firmware
        // keeps 20 keys and drops the next; the text waits for room.
        if (p.autotype_line_sent && p.autotype_full_wait >= 0 && g_typein_hooks.firmware_keys_full &&
            g_typein_hooks.firmware_keys_full()) {
            // Once the wait reaches its limit it becomes -1, which switches this check off for the
            // rest of the text, so a buffer that stays full cannot block typing for good.
            if (++p.autotype_full_wait < kTypeInFullWaitFrames) return;
            p.autotype_full_wait = -1;
        } else if (p.autotype_full_wait > 0) {
            // Room was found, so the next wait counts from zero; the limit applies to one unbroken
            // wait, not to their sum.
            p.autotype_full_wait = 0;
        }
    }
    const int c = ++p.autotype_counter;
    const int half = p.frames_per_key / 2;
    // A key is released on its second frame at the earliest, and a character never ends
    // before its release, so short key periods cannot leave a key held down.
    const int release = half < 2 ? 2 : half;
    const bool shifted = g_typein_hooks.needs_shift ? g_typein_hooks.needs_shift(cp) : false;
    if (c == 1) {
        if (g_typein_hooks.type_codepoint) g_typein_hooks.type_codepoint(cp, true);
    } else if (c == release) {
        if (g_typein_hooks.type_codepoint) g_typein_hooks.type_codepoint(cp, false);
    }
    // With 10 frames per key the release falls on frame 5 and the character ends on frame 10, or
    // on frame 8 when shifted. With 1 frame per key, release and end both land on frame 2.
    int end = shifted ? half + 3 : p.frames_per_key;
    if (end < release) end = release;
    if (c >= end) {
        p.autotype_counter = 0;
        // The position moves only here, by the whole encoded length, so each call during a
        // character decodes the same one.
        p.autotype_pos += static_cast<i32>(used);
        if (cp == '\n' || cp == '\r' || cp == kTypedEnterCodepoint) p.autotype_line_sent = true;
    }
}

// Plays queued keys with the same press and release timing as autotype_tick. The key stays at the
// front until its period ends, so the release names the same key as the press.
void vk_key_tick(EmuAppParams& p) {
    if (p.vk_queue.empty()) return;
    if (p.vk_counter == 0 && key_queue_pending() > 0) return;
    const int c = ++p.vk_counter;
    const u16 key = p.vk_queue.front();
    const int half = p.frames_per_key / 2;
    const int release = half < 2 ? 2 : half;
    // Release and removal are branches of one chain and cannot share a frame, so the end is at
    // least one frame later: 2 frames per key gives release on 2 and removal on 3.
    const int end = p.frames_per_key < release + 1 ? release + 1 : p.frames_per_key;
    if (c == 1) {
        if (g_typein_hooks.type_key) g_typein_hooks.type_key(key, true);
    } else if (c == release) {
        if (g_typein_hooks.type_key) g_typein_hooks.type_key(key, false);
    } else if (c >= end) {
        p.vk_counter = 0;
        p.vk_queue.pop_front();
    }
}

// Zeroing the counters drops the release call of a key still held by either queue, so the
// keys_reset hook is called last, once both queues are empty.
void typein_clear(EmuAppParams& p) {
    p.autotype_text.clear();
    p.autotype_pos = -1;
    p.autotype_counter = 0;
    p.autotype_delay = 0;
    p.autotype_line_sent = false;
    p.autotype_full_wait = 0;
    p.vk_queue.clear();
    p.vk_counter = 0;
    if (g_typein_hooks.keys_reset) g_typein_hooks.keys_reset(true);
}

// Counts bytes, not characters, and includes the character being typed: 10 bytes at position 4
// give 6. Keys in vk_queue are not counted.
size_t typein_queued(const EmuAppParams& p) {
    if (p.autotype_pos < 0) return 0;
    const size_t pos = static_cast<size_t>(p.autotype_pos);
    return pos < p.autotype_text.size() ? p.autotype_text.size() - pos : 0;
}
