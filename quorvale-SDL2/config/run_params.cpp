// Run parameters: the machine, ROM files, window and typed text a run starts with.
#include "config/run_params.h"

#include <cstdio>
#include <cstdlib>

#include "config/logging.h"

// Holds the settings a run starts with and derives its ROM file paths from a folder, a language
// and a model. Construction fills all four paths, then empties the cartridge one, so that path
// stays empty until set_standard_ROMS is called again.
EmuAppParams::EmuAppParams() {
    set_standard_ROMS(nullptr, "FR", "6128");
    rom_plus_cartridge_path.clear();
}

void EmuAppParams::set_standard_ROMS(const char* folder, const char* lang, const char* model) {
    if (folder) {
        rom_dir = folder;
    } else {
        const char* env = std::getenv("QUORVALE_ROM_PATH");
        rom_dir = (env && *env) ? env : "./ROMs";
    }
    if (lang) rom_lang = lang;
    if (model) model_name = model;
    // With the folder "./ROMs", the model "6128" and the language "FR" this gives
    // "./ROMs/OS_6128_FR.rom".
    rom_os_path = rom_dir + "/OS_" + model_name + "_" + rom_lang + ".rom";
    rom_basic_path = rom_dir + "/BASIC_" + model_name + "_" + rom_lang + ".rom";
    rom_amsdos_path = rom_dir + "/AMSDOS.rom";
    rom_plus_cartridge_path = rom_dir + "/OS_PLUS_" + rom_lang + ".cpr";
}

void EmuAppParams::logConfig() const {
    stdout_line("CRTC type %d\n", crtc_type);
    stdout_line("FullScrren %s\n", fullscreen ? "true" : "false");
    stdout_line("Auto Exit %s\n", auto_exit_frames != 0 ? "true" : "false");
    stdout_line("Auto Type %s\n", autotype_text.empty() ? "none" : autotype_text.c_str());
}
