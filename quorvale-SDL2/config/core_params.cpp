// The core's machine record: filled, handed to the core, changed by the hotkeys, and logged.
#include "config/core_params.h"

#include <strings.h>

#include "config/cpc_models.h"
#include "config/logging.h"

namespace {
// Fills the machine record with its defaults, hands copies of it to the core, and keeps two small
// states between frames: the instruction last run to its end, and a pause still owed a lift. The
// hotkey functions change the caller's record first and then pass on a copy, so that record stays
// the reference. Starting a machine clears both states, because they belong to the machine that
// ran before.
struct LayoutName {
    const char* name;
    u16 code;
};
const LayoutName kLayouts[] = {{"uk", 1}, {"en", 1}, {"us", 2}, {"es", 3}, {"da", 4},
                               {"de", 5}, {"it", 6}, {"pt", 7}};
const char* const kScreenTypes[] = {"Color", "Green monitor", "Color (ASIC)", "Green monitor (ASIC)"};
}  // namespace

// Case is ignored and the first match wins: "UK" and "en" both give 1. "fr" has no entry, so it
// gives 0 just as an unknown or null name does.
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
    // A Plus model gets type 3 whatever crtc says: model 4 with crtc 1 gives 3, while model 2 with
    // crtc 1 keeps 1.
    p->CRTC_TYPE = cpc_model_is_plus(model) ? 3 : crtc;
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

void core_initialize_machine(const CORE_PARAM_IN& record, CORE_PARAM_OUT* out, int classic) {
    CORE_PARAM_IN copy = record;
    // Only the copy changes, so the caller's record keeps its own type. A classic value of 3, or
    // one outside 0..4, leaves the copy as it was too.
    if (cpc_model_is_plus(copy.MODELE_CPC) && crtc_is_classic(classic)) copy.CRTC_TYPE = static_cast<u8>(classic);
    Core_Initialize_Emulator(&copy, out);
    // Cleared once the new machine is in place: an instruction end left over would be reported to
    // the next frame as if this machine had reached it.
    core_forget_instruction_end();
    core_pause_lifted();
}

const char* cycle_screen_type(CORE_PARAM_IN* p) {
    // The modulus must match the number of names in kScreenTypes, which the result indexes: 3
    // wraps to 0.
    p->TYPE_ECRAN = static_cast<u8>((p->TYPE_ECRAN + 1) % 4);
    const CORE_PARAM_IN copy = *p;
    Core_Initialize_General_Data(&copy);
    return kScreenTypes[p->TYPE_ECRAN];
}

const char* toggle_sound_output(CORE_PARAM_IN* p) {
    // Any value but 0 becomes 0, so the result is 0 or 1 and agrees with the text returned.
    p->SORTIE_SON = p->SORTIE_SON == 0 ? 1 : 0;
    const CORE_PARAM_IN copy = *p;
    Core_Initialize_General_Data(&copy);
    return p->SORTIE_SON == 1 ? "Stereo" : "Mono";
}

void restore_joystick_state(const CORE_PARAM_IN* p) {
    if (p->JOYSTICK_ON == 0) return;
    Core_Mapping_Joystick(p->MAPPING_JOYSTICK);
    Core_Set_State_Joystick(p->JOYSTICK_ON);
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

namespace {
bool s_ended = false;
u16 s_ended_opcode = 0;
}  // namespace

void core_to_instruction_end() {
    // Already between two (a paused core, a snapshot just loaded, the end of the last tick):
    // nothing runs. The longest instruction with its wait states is a few microseconds.
    if (s_ended || Core_z80_At_Instruction_Boundary()) return;
    // Bounds the loop, so that a core that never sets done cannot hold the caller here.
    constexpr int kTickLimit = 16 * 1000;
    bool done = false;
    u8 frame = 0;
    u16 opcode = 0;
    for (int n = 0; n < kTickLimit && !done; n++) Core_Execute_Emulation(&done, &frame, &opcode);
    // When the limit is reached first this stays false: no instruction is reported, and a later
    // call may run the core again.
    s_ended = done;
    s_ended_opcode = opcode;
}

namespace {
bool s_pause_owed = false;
}  // namespace

void core_pause_asked() { s_pause_owed = true; }
bool core_pause_owed() { return s_pause_owed; }
void core_pause_lifted() { s_pause_owed = false; }

void core_forget_instruction_end() {
    s_ended = false;
    s_ended_opcode = 0;
}

bool core_take_instruction_ended(u16* opcode) {
    // Copied out before the reset below, so an instruction end is reported once; a second call
    // gives false and 0.
    const bool ended = s_ended;
    *opcode = s_ended_opcode;
    s_ended = false;
    s_ended_opcode = 0;
    return ended;
}
