// The machine the core runs, as the front-end follows it.
#include "config/cpc_machine.h"

#include <cstring>

#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"

// Keeps the front-end's record, run parameters and window title in step with the model and CRTC
// type the core reports. machine_follow_core reads both from the core, copies them to the host and
// then announces them; building the title may ask the core about its cartridge or tape. The two
// parameter pointers must be bound first, or following does nothing.
MachineHost g_machine_host;

std::string title_base_text(const char* model_name, int crtc_type) {
    return std::string("CPC ") + (model_name ? model_name : "") + " | CRTC " + std::to_string(crtc_type);
}

namespace {

std::string title_in(UiLang lang, u8 model, int crtc_type) {
    std::string text = title_base_text(cpc_model_to_type_string(model), crtc_type);
    if (model == 6) {
        Core_Cartridge_Info info;
        Core_File_Get_Cartridge_Info(&info);
        if (info.Nb_Bank == 0) text += std::string(" | ") + I18n::tr_in(lang, MSG_CONSOLE_NEEDS_CARTRIDGE);
    }
    // A tape kept in the deck through a change to the 6128 Plus is never played: said, so that
    // a RUN" waiting for PLAY is not left without a word.
    if (model == 4) {
        Core_Tape_Info_Record tape;
        std::memset(&tape, 0, sizeof tape);
        Core_Tape_Info(&tape);
        if (tape.pBuffer != nullptr) text += std::string(" | ") + I18n::tr_in(lang, MSG_6128_PLUS_NO_DECK);
    }
    return text;
}

// Holds only the last text logged: going from one machine to another and back logs three lines.
std::string g_logged;

}  // namespace

std::string machine_title(u8 model, int crtc_type) { return title_in(I18n::language(), model, crtc_type); }

void machine_announce(const EmuAppParams& p, void (*set_title_base)(const std::string& text)) {
    // Built in English whatever the interface language, so changing the language does not log the
    // machine again.
    const std::string logged = title_in(UI_EN, p.model, p.crtc_type);
    if (logged != g_logged) {
        g_logged = logged;
        Logger::log(LOG_INFO, "Machine: %s", logged.c_str());
    }
    if (set_title_base) set_title_base(machine_title(p.model, p.crtc_type));
}

void machine_follow_core() {
    MachineHost& h = g_machine_host;
    if (!h.params || !h.emu_params) return;
    CORE_PARAM_IN core;
    Core_Read_General_Data(&core);
    EmuAppParams& p = *h.params;
    // Compared before the copies below: afterwards both sides would be equal and the ROM paths
    // would stay on the old model.
    const bool changed = p.model != core.MODELE_CPC || p.crtc_type != core.CRTC_TYPE;
    h.emu_params->MODELE_CPC = core.MODELE_CPC;
    h.emu_params->CRTC_TYPE = core.CRTC_TYPE;
    p.model = core.MODELE_CPC;
    p.crtc_type = core.CRTC_TYPE;
    // Type 3 is not kept: going from type 1 to a Plus model leaves crtc_classic at 1.
    if (crtc_is_classic(p.crtc_type)) p.crtc_classic = p.crtc_type;
    if (changed) p.set_standard_ROMS(p.rom_dir.c_str(), nullptr, cpc_model_to_type_string(p.model));
    machine_announce(p, h.set_title_base);
}
