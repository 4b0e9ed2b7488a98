// quorvale-lite: the machine a start runs and the one the configuration keeps.
#include "app/start_machine.h"

#include "media/quorvale_files.h"

RememberedMachine remembered_from(const EmuAppParams& params, const ConfigSettings& cfg) {
    RememberedMachine m;
    m.model = params.model;
    m.crtc = (params.crtc_type >= 0 && params.crtc_type <= 4) ? params.crtc_type : 1;
    m.lang = cfg.lang;
    return m;
}

std::string start_fallback(EmuAppParams& params, const ProgramOptions& opt) {
    if (opt.model_explicit || params.model == 2) return std::string();
    // A cartridge to start takes the place of a Plus model's system cartridge.
    if (cpc_model_is_plus(params.model) && is_cartridge_file(params.file_to_load)) return std::string();
    std::string why;
    if (params.model == 6) {
        why = "no cartridge to start";
    } else {
        const std::string missing = rom_set_missing(params);
        if (missing.empty()) return std::string();
        why = "missing: " + missing;
    }
    const std::string message =
        std::string("CPC ") + cpc_model_to_type_string(params.model) + " cannot start (" + why + "): CPC 6128 started";
    if (cpc_model_is_plus(params.model)) params.crtc_type = params.crtc_classic;
    params.model = 2;
    params.set_standard_ROMS(params.rom_dir.c_str(), nullptr, "6128");
    return message;
}

bool machine_rememberable(const EmuAppParams& params) {
    return params.model != 6 && rom_set_missing(params).empty();
}

std::vector<std::string> wrap_text(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    if (width == 0) width = 1;
    size_t pos = 0;
    while (text.size() - pos > width) {
        // The last blank that ends a line short enough, else after the last '/', else a hard cut.
        size_t cut = std::string::npos;
        for (size_t k = pos + width; k > pos && cut == std::string::npos; k--)
            if (text[k] == ' ') cut = k;
        for (size_t k = pos + width - 1; k > pos && cut == std::string::npos; k--)
            if (text[k] == '/') cut = k + 1;
        if (cut == std::string::npos) cut = pos + width;
        lines.push_back(text.substr(pos, cut - pos));
        pos = cut;
        if (text[pos] == ' ') pos++;
    }
    lines.push_back(text.substr(pos));
    return lines;
}

std::vector<std::string> start_failure_lines(const std::string& error, const std::string& folder,
                                             const std::string& fallback, size_t width) {
    std::vector<std::string> lines = {"Quorvale-Lite cannot start", ""};
    auto add = [&lines, width](const std::string& text) {
        for (const std::string& l : wrap_text(text, width)) lines.push_back(l);
    };
    add(error);
    lines.push_back("");
    add("ROM folder searched: " + folder);
    add("(set it with --rom-path or QUORVALE_ROM_PATH)");
    if (!fallback.empty()) {
        lines.push_back("");
        add(fallback);
    }
    return lines;
}
