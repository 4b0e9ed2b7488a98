// quorvale-lite: the machine a start runs and the one the configuration keeps.
#include "app/start_machine.h"

#include <cstdio>

#include "config/cpc_models.h"
#include "config/run_params.h"
#include "config/text_locale.h"
#include "media/quorvale_files.h"

// Settles which model and ROM language a start runs on, what the configuration then remembers, and
// the text shown when a start gives way or fails. start_fallback tries candidates through
// set_starts and writes the chosen machine into params and opt.cfg.lang. machine_kept reads those
// same params afterwards, so it needs to be told whether a fallback happened. The text functions
// turn the StartFallback record or the loader's exception into messages, which start_failure_lines
// wraps for the window.
RememberedMachine remembered_from(const EmuAppParams& params, const ConfigSettings& cfg) {
    RememberedMachine m;
    m.model = params.model;
    m.crtc = (params.crtc_type >= 0 && params.crtc_type <= 4) ? params.crtc_type : 1;
    m.lang = cfg.lang;
    return m;
}

namespace {

const char* const kRomLangs[] = {"FR", "EN", "SP", "DA"};

// The model starts on the set of that language in the folder (a GX4000 only on a cartridge).
bool set_starts(const EmuAppParams& params, u8 model, const std::string& lang) {
    if (model == 6) return is_cartridge_file(params.file_to_load);
    // set_standard_ROMS rewrites the ROM paths, so the trial runs on a copy and the caller's
    // params keep theirs.
    EmuAppParams p = params;
    p.model = model;
    p.set_standard_ROMS(params.rom_dir.c_str(), lang.c_str(), cpc_model_to_type_string(model));
    return rom_set_missing(p).empty();
}

// The first language (the given one first, unless only others may be tried) whose set of that
// model starts; empty when none does.
std::string language_that_starts(const EmuAppParams& params, u8 model, const std::string& lang, bool others) {
    if (set_starts(params, model, lang)) return lang;
    if (!others) return std::string();
    for (const char* l : kRomLangs)
        if (lang != l && set_starts(params, model, l)) return l;
    return std::string();
}

std::string format(UiLang lang, int id, const char* a, const char* b = "", const char* c = "",
                   const char* d = "", const char* e = "") {
    // The first call only measures; the second writes into a buffer with one extra byte for the
    // terminator, which resize then trims. Arguments the message does not use are ignored.
    const int n = std::snprintf(nullptr, 0, I18n::tr_in(lang, id), a, b, c, d, e);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), I18n::tr_in(lang, id), a, b, c, d, e);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

void prefer_english_for_keyboard(EmuAppParams& params, ProgramOptions& opt) {
    const u8 model = params.model;
    if (!(cpc_model_is_plus(model) && is_cartridge_file(params.file_to_load)) && !set_starts(params, model, "EN"))
        return;
    // opt.lang_explicit is left alone, so start_fallback may still replace this language and
    // machine_kept does not store it.
    opt.cfg.lang = "EN";
    params.set_standard_ROMS(params.rom_dir.c_str(), "EN", cpc_model_to_type_string(model));
}

RememberedMachine machine_kept(const RememberedMachine& before, const EmuAppParams& params, const ProgramOptions& opt,
                               bool fell_back) {
    if (!machine_rememberable(params)) return before;
    RememberedMachine m = before;
    // After a fallback the machine started is not the one kept, unless the command line named it.
    if (!fell_back || opt.model_explicit) {
        m.model = params.model;
        m.crtc = params.crtc_classic;
    }
    if (opt.lang_explicit) m.lang = opt.cfg.lang;
    return m;
}

StartFallback start_fallback(EmuAppParams& params, ProgramOptions& opt) {
    StartFallback f;
    const u8 model = params.model;
    const std::string lang = params.rom_lang;
    // A cartridge to start takes the place of a Plus model's system cartridge.
    if (cpc_model_is_plus(model) && is_cartridge_file(params.file_to_load)) return f;
    if (set_starts(params, model, lang)) return f;
    u8 to_model = model;
    // A change of language is tried before a change of model. For model 6 the language makes no
    // difference, so without a cartridge this comes back empty.
    std::string to_lang = language_that_starts(params, model, lang, !opt.lang_explicit);
    if (to_lang.empty()) {
        // f is returned empty and params untouched: a named model is not replaced, and model 2 is
        // itself the last resort.
        if (opt.model_explicit || model == 2) return f;
        to_model = 2;
        to_lang = language_that_starts(params, 2, lang, !opt.lang_explicit);
        // No 6128 set either: the 6128 in the same language says what is missing.
        if (to_lang.empty()) to_lang = lang;
    }
    // The record is filled before params changes, because rom_set_missing must look at the paths
    // of the machine asked for. Example: an unnamed model 6 in FR with no cartridge, where only
    // the EN set of model 2 is there, gives model 2, lang_from FR and lang_to EN.
    f.model_from = cpc_model_to_type_string(model);
    f.model_to = cpc_model_to_type_string(to_model);
    f.lang_from = lang;
    f.lang_to = to_lang;
    f.no_cartridge = model == 6;
    if (!f.no_cartridge) f.missing = rom_set_missing(params);
    if (cpc_model_is_plus(model) && !cpc_model_is_plus(to_model)) params.crtc_type = params.crtc_classic;
    params.model = to_model;
    params.set_standard_ROMS(params.rom_dir.c_str(), to_lang.c_str(), f.model_to.c_str());
    opt.cfg.lang = to_lang;
    return f;
}

std::string start_fallback_text(const StartFallback& f, UiLang lang) {
    if (!f.happened()) return std::string();
    const std::string why = f.no_cartridge ? std::string(I18n::tr_in(lang, MSG_FALLBACK_NO_CARTRIDGE))
                                           : format(lang, MSG_FALLBACK_MISSING, f.missing.c_str());
    if (f.lang_from == f.lang_to)
        return format(lang, MSG_FALLBACK_MODEL, f.model_from.c_str(), why.c_str(), f.model_to.c_str());
    return format(lang, MSG_FALLBACK_LANG, f.model_from.c_str(), f.lang_from.c_str(), why.c_str(),
                  f.model_to.c_str(), f.lang_to.c_str());
}

bool machine_rememberable(const EmuAppParams& params) {
    return params.model != 6 && rom_set_missing(params).empty();
}

std::vector<std::string> wrap_text(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    // With a width of 0 the hard cut would fall at pos itself and the loop would not advance.
    if (width == 0) width = 1;
    size_t pos = 0;
    while (text.size() - pos > width) {
        // The last blank that ends a line short enough, else after the last '/', else a hard cut.
        size_t cut = std::string::npos;
        // The search starts one past the width, since the blank is dropped and a full line may
        // precede it. With width 5, "abc def/ghi" gives "abc", "def/" and "ghi".
        for (size_t k = pos + width; k > pos && cut == std::string::npos; k--)
            if (text[k] == ' ') cut = k;
        // Starts one character lower than the blank search, because the '/' stays on its line.
        for (size_t k = pos + width - 1; k > pos && cut == std::string::npos; k--)
            if (text[k] == '/') cut = k + 1;
        if (cut == std::string::npos) cut = pos + width;
        lines.push_back(text.substr(pos, cut - pos));
        pos = cut;
        // Only one blank is dropped; a text that ends on it leaves an empty last line.
        if (text[pos] == ' ') pos++;
    }
    lines.push_back(text.substr(pos));
    return lines;
}

std::string rom_error_text(const std::exception& e, UiLang lang) {
    const RomSetError* r = dynamic_cast<const RomSetError*>(&e);
    if (!r) return e.what();
    switch (r->kind) {
        case RomSetError::ROM_NOT_FOUND: return format(lang, MSG_ROM_NOT_FOUND, r->path.c_str());
        case RomSetError::ROM_SIZE_INVALID:
            return format(lang, MSG_ROM_SIZE_INVALID, r->path.c_str(), std::to_string(r->size).c_str());
        case RomSetError::CARTRIDGE_NOT_FOUND: return format(lang, MSG_OS_CARTRIDGE_NOT_FOUND, r->path.c_str());
        case RomSetError::CARTRIDGE_UNREADABLE: return format(lang, MSG_OS_CARTRIDGE_UNREADABLE, r->path.c_str());
    }
    return e.what();
}

std::vector<std::string> start_failure_lines(const std::string& error, const std::string& folder,
                                             const std::string& fallback, size_t width, UiLang lang) {
    std::vector<std::string> lines = {ascii_folded(I18n::tr_in(lang, MSG_CANNOT_START)), ""};
    // Folding comes before wrapping because wrap_text counts bytes: a cut could otherwise split an
    // accented letter.
    auto add = [&lines, width](const std::string& text) {
        for (const std::string& l : wrap_text(ascii_folded(text), width)) lines.push_back(l);
    };
    add(error);
    lines.push_back("");
    add(I18n::tr_in(lang, MSG_ROM_FOLDER_SEARCHED) + folder);
    add(I18n::tr_in(lang, MSG_ROM_FOLDER_HOW));
    if (!fallback.empty()) {
        lines.push_back("");
        add(fallback);
    }
    return lines;
}
