// quorvale-lite: which machine a start runs, which one the configuration file keeps, and the
// text shown when a start cannot run. No SDL here.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "app/quorvale_program.h"
#include "config/quorvale_i18n.h"

// The machine the configuration file gave (params and cfg just after config_apply).
RememberedMachine remembered_from(const EmuAppParams& params, const ConfigSettings& cfg);

// A start with no ROM language named (-l) and a keyboard layout that asks for the English ROMs
// (-k uk, -k us): params and opt.cfg.lang take English for this run when the model's English set
// is there (or a Plus model starts a cartridge), else keep the language kept.
void prefer_english_for_keyboard(EmuAppParams& params, ProgramOptions& opt);

// What the configuration keeps once a start loaded its machine (params, fell_back: it gave way):
// the model and CRTC type of a machine that started on its own set, as the command line named
// or the file kept them; a ROM language only when named (-l): a language that a keyboard
// layout or a fallback gave is for that run.
RememberedMachine machine_kept(const RememberedMachine& before, const EmuAppParams& params, const ProgramOptions& opt,
                               bool fell_back);

// A start that gave way: the machine asked for, the one started instead, and why.
struct StartFallback {
    std::string model_from, model_to;  // model names ("6128+", "6128"); model_to empty: no fallback
    std::string lang_from, lang_to;    // ROM languages
    std::string missing;               // the first file of the machine asked for that is missing
    bool no_cartridge = false;         // a GX4000 with no cartridge to start
    bool happened() const { return !model_to.empty(); }
};

// Before the core starts, with params' ROM paths set for its model and opt.cfg.lang. When the
// machine's own ROM set is missing (or a GX4000 has no cartridge to start):
//  - a ROM language the command line did not name gives way to another one whose set of that
//    model is there (FR, EN, SP, DA in that order);
//  - else a model the command line did not name gives way to the CPC 6128, in the same language
//    when its set is there, else in another one that is (a Plus model's CRTC type goes back
//    to the classic type kept); with no 6128 set at all, the 6128 in the same language, whose start then fails.
// params (model, CRTC type, ROM paths) and opt.cfg.lang take the machine started.
StartFallback start_fallback(EmuAppParams& params, ProgramOptions& opt);
// The fallback said in a message language (English for the log, the user's for the title and
// the start-failure screen): "CPC 6128+ cannot start (missing: FILE): CPC 6128 started", or with
// the languages, "CPC 6128+ cannot start in FR (missing: FILE): CPC 6128 started in EN". Empty
// when there was none.
std::string start_fallback_text(const StartFallback& f, UiLang lang);

// The configuration may keep this machine: its own ROM set is whole. Never the GX4000, which
// starts nothing without a cartridge.
bool machine_rememberable(const EmuAppParams& params);

// Why the ROM set did not load, in a message language (the exception's own text when it is
// not one of the ROM loader's).
std::string rom_error_text(const std::exception& e, UiLang lang);

// Text cut into lines of at most width characters: at the last blank that fits (the blank is
// dropped), else after the last '/', else anywhere; an empty text gives one empty line.
std::vector<std::string> wrap_text(const std::string& text, size_t width);

// What the window says when the start cannot run, in a message language: the error, the folder
// searched and how to set it, and the fallback message when there was one, in lines of at most
// width characters, in the letters the window's font draws (accents dropped).
std::vector<std::string> start_failure_lines(const std::string& error, const std::string& folder,
                                             const std::string& fallback, size_t width, UiLang lang = UI_EN);
