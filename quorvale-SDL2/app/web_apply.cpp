// The main loop's side of the debug server.
#include "app/web_apply.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/quorvale_program.h"
#include "app/quorvale_program_hooks.h"
#include "app/script_host.h"
#include "app/start_machine.h"
#include "config/core_params.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_config.h"
#include "config/quorvale_i18n.h"
#include "config/text_locale.h"
#include "config/run_params.h"
#include "input/ams_char_layer.h"
#include "input/cpc_keymap.h"
#include "input/host_input.h"
#include "input/key_tap_queue.h"
#include "input/keymap_file.h"
#include "input/typein.h"
#include "media/disc_save.h"
#include "media/disc_use.h"
#include "media/quorvale_files.h"

WebApplyHost g_web_apply_host;

namespace {

void title(const WebApplyHost& h, const std::string& text) {
    if (h.update_title) h.update_title(text);
}

const char* rom_folder(const WebApplyHost& h) { return h.opt->rom_path_set ? h.opt->rom_path.c_str() : nullptr; }

// A cartridge the user gave is in the machine (a game's, a snapshot's): a Plus model runs it.
// The system cartridge is not one: it is of one ROM language, and a change of language or model
// puts that language's in.
bool user_cartridge_in_machine() {
    Core_Cartridge_Info info;
    Core_File_Get_Cartridge_Info(&info);
    return info.Nb_Bank != 0 && !system_cartridge_in_machine();
}

// The ROM set a model and language would load; the first file that is missing or not a ROM.
// A 6128 Plus or 464 Plus needs the system cartridge of the language unless it runs a
// cartridge the user gave.
std::string missing_rom(const WebApplyHost& h, int model, const std::string& lang) {
    if (model == 6 || (cpc_model_is_plus(static_cast<u8>(model)) && user_cartridge_in_machine())) return std::string();
    EmuAppParams p = *h.params;
    p.model = static_cast<u8>(model);
    p.set_standard_ROMS(rom_folder(h), lang.c_str(), cpc_model_to_type_string(static_cast<u8>(model)));
    return rom_set_missing(p);
}

// The character layer and the keymap file of the ROM language, so that typed text presses the
// keys of that language's keyboard.
void rebuild_input(const WebApplyHost& h) {
    if (g_program_hooks.input_init) g_program_hooks.input_init(h.opt->cfg.lang.c_str());
    const std::string& path = h.opt->keymap_path.empty() ? h.keymap_path : h.opt->keymap_path;
    if (!path.empty()) keymap_file_load(path);
}

// A model, CRTC type or ROM language asked for restarts the machine only when one differs from
// what runs: a tool writing back what it read keeps the user's work.
void reinit_machine(const WebPending& b, WebApplyHost& h) {
    const CORE_PARAM_IN& e = *h.emu_params;
    const bool differs = (b.new_model != -1 && b.new_model != e.MODELE_CPC) ||
                         (b.new_crtc != -1 && b.new_crtc != e.CRTC_TYPE) ||
                         (!b.new_rom_lang.empty() && b.new_rom_lang != h.opt->cfg.lang);
    if (differs) machine_reinit(b.new_model, b.new_crtc, b.new_rom_lang, true, h, nullptr);
}

// The edit goes into the keymap file, whose other lines stay as they were; written as every
// file of the user is (through a link to its target): a failed write leaves the old file whole.
// Empty once written, else why (the edit is then not made).
std::string write_keymap(const WebApplyHost& h, uint32_t kc, const CpcKeyPair& pair) {
    std::string why = keymap_folder_ready(h.keymap_path), bytes;
    if (!why.empty()) return why;
    bool missing = false;
    if (keymap_file_read(h.keymap_path, &bytes, &why, &missing) || missing) {
        const std::string text = keymap_text_with_keycode(bytes, kc, pair, h.key_name);
        if (write_file_replacing(h.keymap_path, text.data(), text.size(), 0644)) return std::string();
        why = std::strerror(errno);
    }
    why = "cannot write the keymap file " + h.keymap_path + ": " + why;
    Logger::log(LOG_ERROR, "Keymap: %s", why.c_str());
    return why;
}

}  // namespace

bool machine_reinit(int model_asked, int crtc_asked, const std::string& lang_asked, bool user, WebApplyHost& h,
                    std::string* why) {
    EmuAppParams& p = *h.params;
    ProgramOptions& o = *h.opt;
    const int model = model_asked >= 0 ? model_asked : p.model;
    const std::string lang = lang_asked.empty() ? o.cfg.lang : lang_asked;
    // A Plus model runs its ASIC's CRTC; a classic one the type asked for, else the classic type kept.
    int crtc = crtc_asked >= 0 ? crtc_asked : crtc_of_model(static_cast<u8>(model), p.crtc_classic);
    if (!crtc_fits_model(crtc, static_cast<u8>(model))) {
        const int own = crtc_of_model(static_cast<u8>(model), p.crtc_classic);
        Logger::log(LOG_WARNING, "%s: CRTC type %d used", crtc_model_refusal(crtc, static_cast<u8>(model)).c_str(), own);
        crtc = own;
    }
    const std::string missing = missing_rom(h, model, lang);
    if (!missing.empty()) {
        Logger::log(LOG_ERROR, "ROMs not found for model %s (%s): %s - the current machine is kept",
                    cpc_model_to_type_string(static_cast<u8>(model)), lang.c_str(), missing.c_str());
        title(h, "ROM not found: " + missing);
        if (why) *why = "ROM file missing: " + missing;
        return false;
    }
    o.cfg.lang = lang;
    p.model = static_cast<u8>(model);
    p.crtc_type = crtc;
    if (crtc_is_classic(crtc)) p.crtc_classic = crtc;
    p.set_standard_ROMS(rom_folder(h), lang.c_str(), cpc_model_to_type_string(p.model));
    CORE_PARAM_IN& e = *h.emu_params;
    const u8 sound = e.SORTIE_SON, joy_on = e.JOYSTICK_ON, joy_map = e.MAPPING_JOYSTICK, kbd_map = e.MAPPING_KEYBOARD;
    init_Data_Core_Params(&e, false, static_cast<u8>(crtc), p.model, kbd_layout_to_core_keyboard(o.cfg.kbd_layout.c_str()));
    e.SORTIE_SON = sound;
    e.JOYSTICK_ON = joy_on;
    e.MAPPING_JOYSTICK = joy_map;
    e.MAPPING_KEYBOARD = kbd_map;
    e.MODELE_CPC_PAYS = cpc_country_from_rom_lang(lang.c_str());
    core_initialize_machine(e, h.emu_state, p.crtc_classic);
    restore_joystick_state(&e);
    bool started = true;
    if (!cpc_model_is_plus(p.model)) {
        try {
            load_roms_for_model(p);
        } catch (const std::exception& ex) {
            started = false;
            Logger::log(LOG_ERROR, "ROMs not found for model %s: %s - falling back to 6128 ROMs",
                        cpc_model_to_type_string(p.model), ex.what());
            EmuAppParams fallback = p;
            fallback.set_standard_ROMS(rom_folder(h), lang.c_str(), "6128");
            try {
                load_std_roms(fallback.rom_os_path, fallback.rom_basic_path, fallback.rom_amsdos_path);
            } catch (const std::exception& ex2) {
                Logger::log(LOG_ERROR, "Error: %s", ex2.what());
                if (h.done) *h.done = 1;
            }
        }
    } else if (p.model != 6 && !user_cartridge_in_machine()) {
        // No cartridge of the user's in the port: the system cartridge of the language goes in, or
        // the machine shows nothing.
        try {
            load_os_cartridge(p.rom_plus_cartridge_path);
        } catch (const std::exception& ex) {
            started = false;
            Logger::log(LOG_ERROR, "Error: %s", ex.what());
        }
    }
    // A model chosen here that started on its own set is the one the configuration keeps; so
    // are a CRTC type and ROM language chosen for the kept model (a language only when named).
    if (user && started && (model_asked >= 0 || p.model == o.remembered.model) && machine_rememberable(p))
        o.remembered = RememberedMachine{p.model, p.crtc_classic, lang_asked.empty() ? o.remembered.lang : lang};
    rebuild_input(h);
    cpc_reset(false);
    // The machine starts afresh: text typed for the one before goes with it.
    typein_clear(p);
    machine_announce(p, h.set_title_base);
    return true;
}

std::string keymap_folder_ready(const std::string& keymap_path) {
    if (keymap_path.empty()) return std::string("cannot write the keymap file: ") + kNoConfigFolder;
    make_parent_dirs(keymap_path);
    // The file written is the one a link names, beside it.
    const std::string path = link_target(keymap_path);
    if (path.empty()) return "cannot write the keymap file " + keymap_path + ": " + std::strerror(errno);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    const char* why = nullptr;
    if (stat(folder.c_str(), &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        why = "not a folder";
    else if (access(folder.c_str(), W_OK) != 0)
        why = std::strerror(errno);
    if (why) return "cannot write the keymap file in " + folder + ": " + why;
    // The file there is rewritten with the edit: one that is no keymap is left alone.
    std::string bytes, unread;
    bool missing = false;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "the keymap file " + path + " is not a file";
    if (!keymap_file_read(path, &bytes, &unread, &missing))
        return missing ? std::string() : "cannot read the keymap file " + path + ": " + unread;
    const std::string refusal = keymap_text_refusal(bytes);
    return refusal.empty() ? std::string() : "the keymap file " + path + " is not a keymap: " + refusal;
}

bool basic_inject_now(const std::string& text, bool run, void (*show)(const std::string& text)) {
    size_t size = 0;
    BasicInjectResult r = BASIC_INJECT_NO_RAM;
    if (!g_program_hooks.basic_inject) {
        Logger::log(LOG_ERROR, "BASIC inject: BASIC programs are not supported by this build");
    } else if ((r = g_program_hooks.basic_inject(text, &size)) == BASIC_INJECT_OK) {
        Logger::log(LOG_INFO, "BASIC inject: %zu bytes at 0x0170", size);
        if (show) show(I18n::tr(run ? MSG_BASIC_RUNNING : MSG_BASIC_TYPE_LIST_RUN));
    } else if (r == BASIC_INJECT_TOO_LARGE) {
        if (show) show(I18n::tr(MSG_BASIC_TOO_LARGE));
    } else if (r == BASIC_INJECT_REFUSED) {
        if (show) show(I18n::tr(MSG_BASIC_LINE_REFUSED));
    }
    return r == BASIC_INJECT_OK;
}

void basic_bind_typein() {
    g_typein_hooks.inject_basic = [](const std::string& text, bool run) {
        return basic_inject_now(text, run, g_web_apply_host.update_title);
    };
}

std::string web_config_refusal(const WebApplyHost& h, int model, const std::string& rom_lang) {
    if (!h.params || !h.opt) return "the machine is not available";
    const int m = model >= 0 ? model : h.params->model;
    const std::string missing = missing_rom(h, m, rom_lang.empty() ? h.opt->cfg.lang : rom_lang);
    return missing.empty() ? std::string() : "ROM file missing: " + missing;
}

std::string web_apply_batch(const WebPending& b, WebApplyHost& h) {
    std::string refusal;
    EmuAppParams& p = *h.params;
    // 1. Pause, 2. resets.
    if (b.pause_set && h.freeze) set_paused(*h.freeze, b.pause_value);
    if (b.soft_reset) cpc_reset(false);
    if (b.hard_reset) cpc_reset(true);
    // 3. Message language (the ROM language goes with the machine, below).
    if (!b.new_ui_lang.empty()) {
        h.opt->cfg.ui_lang = b.new_ui_lang;
        I18n::set_language(I18n::from_string(b.new_ui_lang.c_str()));
    }
    // 4. Model, CRTC or ROM language: the core starts again.
    if ((b.new_model != -1 || b.new_crtc != -1 || !b.new_rom_lang.empty()) && h.emu_params) reinit_machine(b, h);
    // 5. RAM write and jump.
    if (b.ram_write) {
        u8* ram = h.emu_state ? h.emu_state->pCPC_MEM : nullptr;
        if (ram)
            for (size_t i = 0; i < b.ram_data.size() && b.ram_addr + i <= 0xFFFF; i++) ram[b.ram_addr + i] = b.ram_data[i];
        if (b.exec) {
            // Taken at the end of the instruction in progress, before the next fetch.
            Core_z80_Write_Register(21, b.exec_addr);
            if (h.freeze) set_paused(*h.freeze, false);
        }
    }
    // 6. Typed text, 7. CPC keys, in one order.
    if (!b.type_text.empty()) typein_post(p, b.type_text);
    for (u16 vk : b.vkeys) {
        std::string key;
        utf8_append(key, kTypeInKeyCodepoint + vk);
        typein_post(p, key);
    }
    // 8. Keymap edit.
    if (b.keymap_set) {
        const CpcKeyPair pair{b.keymap_vk, b.keymap_vk_s, b.keymap_nomod};
        const std::string why = write_keymap(h, b.keymap_kc, pair);
        if (why.empty())
            cpc_keymap_add(b.keymap_kc, b.keymap_vk, b.keymap_vk_s, b.keymap_nomod);
        else
            refusal = why;
    }
    // 9. Script abort, 10. a new script (one request holds one or the other).
    if (b.script_abort && h.script_abort) h.script_abort();
    if (!b.script_text.empty()) {
        std::string error = "scripts are not supported by this build";
        if (!h.script_load_text || !h.script_load_text(b.script_text, b.script_is_csl, &error))
            Logger::log(LOG_ERROR, "CSL web: %s", error.c_str());
    }
    // 11. Blank disc.
    if (b.disk_create) {
        const bool ok = create_blank_disk(b.disk_drive);
        Logger::log(ok ? LOG_INFO : LOG_ERROR, "Create blank disk %c: %s", 'A' + b.disk_drive, ok ? "OK" : "FAILED");
        if (!ok)
            refusal = "blank disc refused: " + (b.disk_drive <= 1 && !disc_swap_refusal(b.disk_drive, UI_EN).empty()
                                                     ? disc_swap_refusal(b.disk_drive, UI_EN)
                                                 : disc_changes_unsaved(b.disk_drive)
                                                     ? disc_unsaved_reason(b.disk_drive, UI_EN)
                                                     : std::string("no blank disc can be made in this drive"));
    }
    // 12. BASIC program: in turn after the text and keys posted before it, its reset and its RUN
    // before what is posted after it.
    if (!b.basic_text.empty()) {
        typein_post_program(p, b.basic_text, b.basic_reset, b.basic_run);
        if (b.basic_reset) title(h, I18n::tr(MSG_HARD_RESET_BASIC_PENDING));
    }
    // The keyboard-mapping switch reaches the machine record and the host's keys; typed text
    // goes by character whatever it says.
    if (b.mapping_keyboard_set) {
        const u8 v = b.mapping_keyboard ? 1 : 0;
        key_queue_set_host_mapping(v);
        if (h.emu_params) h.emu_params->MAPPING_KEYBOARD = v;
    }
    return refusal;
}

void web_main_pass(WebServerOpts* o, WebApplyHost& h) {
    // Every request in the order received: a read sees what the requests before it did, and
    // nothing sent after it.
    std::vector<WebPending> requests;
    if (web_server_poll(o, requests))
        for (WebPending& r : requests)
            if (web_server_begin(o, r)) web_server_finish(o, r, web_apply_batch(r, h));
    if (h.params) web_server_set_typed_queued(o, typein_queued(*h.params));
    std::string error;
    const bool running = h.script_status ? h.script_status(&error) : false;
    web_server_set_script_status(o, running, error);
}

void web_bind_services(WebServerOpts* o) {
    o->services.config_refusal = [](int model, const std::string& lang) {
        return web_config_refusal(g_web_apply_host, model, lang);
    };
    o->services.scripts = g_web_apply_host.script_load_text != nullptr;
    o->services.script_abort = g_web_apply_host.script_request_abort;
    o->services.key_pressable = ams_key_pressable;
    o->services.keymap_folder = [] { return keymap_folder_ready(g_web_apply_host.keymap_path); };
    basic_bind_typein();
}

void web_bind_script_engine() {
    WebApplyHost& h = g_web_apply_host;
    // Text from the loopback port may come from any local account: no io, os.execute, package...
    h.script_load_text = [](const std::string& text, bool csl, std::string* error) {
        return load_script_text(text, csl, true, error);
    };
    h.script_abort = [] { g_csl_script.abort(); };
    h.script_request_abort = [] { g_csl_script.request_abort(); };
    h.script_status = [](std::string* error) {
        const CslStatus s = g_csl_script.status();
        *error = s.error;
        return s.state == CslRunState::RUNNING;
    };
}
