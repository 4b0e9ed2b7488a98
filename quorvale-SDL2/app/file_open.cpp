// Opening a file named by the user.
#include "app/file_open.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/quorvale_program.h"
#include "app/quorvale_program_hooks.h"
#include "config/core_params.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "media/cro_loader.h"
#include "media/disc_save.h"
#include "media/disc_use.h"
#include "media/quorvale_files.h"
#include "input/typein.h"

FileOpenHost g_file_open_host;

namespace {

bool has_ext(const char* path, size_t len, const char* ext) {
    return len > 4 && strcasecmp(path + len - 4, ext) == 0;
}

void title(FileOpenHost& h, const std::string& text) {
    if (h.update_title) h.update_title(text);
}

void watch(const char* path, int drive) {
    if (g_core_media.watch_track) g_core_media.watch_track(path, drive);
}

bool open_script(const char* path) {
    Logger::log(LOG_INFO, "Script dropped: %s", path);
    if (!load_script_file(path)) return false;
    watch(path, -1);
    return true;
}

bool queue_basic(FileOpenHost& h, const char* path) {
    std::string text;
    if (!read_user_text(path, &text)) return false;
    // In turn after the text typed before it, RUN typed once it is in.
    if (h.params) typein_post_program(*h.params, text, false, true);
    Logger::log(LOG_INFO, "BASIC: queued '%s' for injection", path);
    watch(path, -1);
    return true;
}

void default_reinit(const CORE_PARAM_IN& in, CORE_PARAM_OUT* out) {
    const EmuAppParams* p = g_file_open_host.params;
    core_initialize_machine(in, out, p ? p->crtc_classic : 1);
    restore_joystick_state(&in);
}

void set_plus_title(FileOpenHost& h) {
    if (h.set_title_base && h.params)
        h.set_title_base(title_base_text(cpc_model_to_type_string(h.params->model), h.params->crtc_type));
}

}  // namespace

bool read_user_text(const char* path, std::string* text) {
    const UserFile file = read_user_file(path, kTextFileCap);
    if (!file.ok()) {
        file_unreadable(path, file);
        return false;
    }
    text->reserve(text->size() + file.bytes.size());
    for (const u8 c : file.bytes)
        if (c != '\r') text->push_back(static_cast<char>(c));
    return true;
}

bool load_script_file(const char* path) {
    if (!g_program_hooks.script_load) {
        Logger::log(LOG_ERROR, "CSL: %s", "scripts are not supported by this build");
        return false;
    }
    const UserFile file = read_user_file(path, kTextFileCap);
    if (!file.ok()) {
        file_unreadable(path, file);
        return false;
    }
    std::string error;
    if (g_program_hooks.script_load(path, &error)) return true;
    Logger::log(LOG_ERROR, "CSL: %s", error.c_str());
    // Said as other refusals are: "FILE:LINE: syntax error", the file by its name.
    const size_t len = std::char_traits<char>::length(path);
    const char* slash = std::strrchr(path, '/');
    if (slash && error.compare(0, len, path) == 0) error = std::string(slash + 1) + error.substr(len);
    media_notice(error);
    return false;
}

void reinit_as_plus(FileOpenHost& h) {
    if (!h.params || !h.emu_params) return;
    EmuAppParams& p = *h.params;
    if (p.model != 4 && p.model != 5 && p.model != 6) p.model = 4;
    p.crtc_type = 3;
    // What the refill does not set comes through: sound output, CPC keyboard, joystick input.
    CORE_PARAM_IN& e = *h.emu_params;
    const u8 sound = e.SORTIE_SON, country = e.MODELE_CPC_PAYS, joy_on = e.JOYSTICK_ON, joy_map = e.MAPPING_JOYSTICK;
    init_Data_Core_Params(&e, false, static_cast<u8>(p.crtc_type), p.model,
                          kbd_layout_to_core_keyboard(h.opt ? h.opt->cfg.kbd_layout.c_str() : nullptr));
    e.SORTIE_SON = sound;
    e.MODELE_CPC_PAYS = country;
    e.JOYSTICK_ON = joy_on;
    e.MAPPING_JOYSTICK = joy_map;
    (h.reinit_core ? h.reinit_core : default_reinit)(e, h.emu_state);
}

bool open_media_bytes(const char* path, const u8* data, u64 size, u8 drive) {
    FileOpenHost& h = g_file_open_host;
    const cpc_file_type kind = autodetect_format(data, size);
    Logger::log(LOG_INFO, "File dropped: %s (detected format: %d, size: %zu bytes)", path, static_cast<int>(kind),
                static_cast<size_t>(size));
    const u32 len32 = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
    // What a loader says of the file (a refusal, where a tape ends, where a disc was saved) is
    // the title; a file that loaded with nothing said shows its path.
    const unsigned said = media_notice_count();
    bool ok = false;
    switch (kind) {
        case FILE_SNA:
            ok = load_snapshot(path, data, size);
            if (ok) {
                g_current_media_name = strip_path_ext(path);
                watch(path, -1);
            }
            break;
        case FILE_DSK:
        case FILE_HFE:
        case FILE_IPF: ok = load_disk(path, data, size, kind, drive); break;
        case FILE_TAPE: ok = load_tape(path, data, size, kind); break;
        case FILE_CPR:
            if (!g_core_media.cpr_load) {
                Logger::log(LOG_ERROR, "File open: cartridges are not supported by this core");
            } else if (g_core_media.cpr_load(data, len32, 0)) {
                ok = true;
                g_current_media_name = strip_path_ext(path);
                reinit_as_plus(h);
                Logger::log(LOG_INFO, "CPR loaded \xE2\x80\x94 reinit as %s CRTC %u",
                            cpc_model_to_type_string(h.params ? h.params->model : 4),
                            static_cast<unsigned>(h.params ? h.params->crtc_type : 3));
                set_plus_title(h);
                watch(path, -1);
            } else {
                cartridge_refused(path);
            }
            break;
        case FILE_CRO:
            // Bankable ROMs are cartridge banks: without the core's cartridge support the Plus
            // machine they need cannot run, so the container is refused before anything loads.
            if (!g_core_media.cpr_load && cro_has_bankable_roms(data, static_cast<size_t>(size))) {
                Logger::log(LOG_ERROR, "File open: cartridge ROMs (CRO bankable ROMs) are not supported by this core");
            } else if (load_cro(path, data, size)) {
                ok = true;
                g_current_media_name = strip_path_ext(path);
                watch(path, -1);
                if (cro_has_bankable_roms(data, static_cast<size_t>(size))) {
                    reinit_as_plus(h);
                    Logger::log(LOG_INFO, "CRO with bankable ROMs loaded \xE2\x80\x94 reinit as %s CRTC %u",
                                cpc_model_to_type_string(h.params ? h.params->model : 4),
                                static_cast<unsigned>(h.params ? h.params->crtc_type : 3));
                    set_plus_title(h);
                }
            }
            break;
        case FILE_NONE: file_not_opened(path); break;
    }
    if (ok && media_notice_count() == said) title(h, path);
    return ok;
}

bool handle_file_open(const char* path, u8 drive) {
    if (!path) return false;
    const size_t len = std::char_traits<char>::length(path);
    if (has_ext(path, len, ".csl") || has_ext(path, len, ".lua")) return open_script(path);
    if (has_ext(path, len, ".bas")) return queue_basic(g_file_open_host, path);
    UserFile file;
    if (!read_media_file(path, &file)) return false;
    return open_media_bytes(path, file.bytes.data(), file.bytes.size(), drive);
}

namespace {
// A disc of the last run that could not be opened, kept for the next start while its drive
// stays empty.
std::string s_last_disc_unopened[2];
}  // namespace

void open_remembered_discs(const std::string (&paths)[2]) {
    CORE_PARAM_IN now;
    Core_Read_General_Data(&now);
    for (u8 d = 0; d < 2; d++) {
        const std::string& path = paths[d];
        s_last_disc_unopened[d].clear();
        if (path.empty()) continue;
        // The console has no drive: the discs wait for a machine that has one.
        if (now.MODELE_CPC == 6) {
            s_last_disc_unopened[d] = path;
            continue;
        }
        Logger::log(LOG_INFO, "Auto-loading last disk %c: %s", 'A' + d, path.c_str());
        const UserFile file = read_media(path);
        if (!file.ok()) {
            s_last_disc_unopened[d] = path;
            const std::string drive(1, static_cast<char>('A' + d));
            Logger::log(LOG_WARNING, "%s (kept for the next start)",
                        I18n::fill(I18n::tr_in(UI_EN, MSG_LAST_DISC_NOT_OPENED), {drive, path, file.reason(UI_EN)}).c_str());
            media_notice(I18n::fill(I18n::tr(MSG_LAST_DISC_NOT_OPENED), {drive, path, file.reason(I18n::language())}));
            continue;
        }
        const unsigned said = media_notice_count();
        if (!load_media_bytes(path.c_str(), file.bytes.data(), file.bytes.size(), d))
            s_last_disc_unopened[d] = path;
        else if (d == 0 && media_notice_count() == said)
            title(g_file_open_host, path);
    }
}

std::string disc_to_remember(u8 drive) {
    if (drive > 1) return std::string();
    if (!g_current_disk_path[drive].empty()) return g_current_disk_path[drive];
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(drive, &info);
    return info.pBuffer == nullptr ? s_last_disc_unopened[drive] : std::string();
}

namespace {
// The watched file of a drive whose change waits, once said.
std::string s_waiting_said[2];

const char* drive_use_text(DiscUse use) {
    return use == DISC_FILE_OPEN ? "AMSDOS holds a file open on it" : "the controller writes on it";
}
}  // namespace

bool file_watch_reopen(const char* path, int drive) {
    if (!path) return true;
    const char letter = static_cast<char>('A' + (drive < 0 ? 0 : drive));
    if (drive >= 0 && drive <= 1) {
        const u8 d = static_cast<u8>(drive);
        // Touched, not changed: the disc stays, and its changes still go to that file.
        if (disc_file_unchanged(d, path)) {
            s_waiting_said[d].clear();
            Logger::log(LOG_INFO, "file_watch: %s touched, its bytes unchanged: drive %c keeps its disc", path, letter);
            return true;
        }
        // Never while the machine writes on the disc: the rest of a file being written would land
        // on the new one, in blocks its directory gives to other files. A disc it only reads goes
        // in at once, as on every other road.
        const DiscUse use = disc_in_use(d);
        if (use != DISC_FREE) {
            if (s_waiting_said[d] != path) {
                s_waiting_said[d] = path;
                Logger::log(LOG_INFO, "file_watch: %s changed: it waits, drive %c is in use (%s)", path, letter,
                            drive_use_text(use));
                const char* slash = std::strrchr(path, '/');
                media_notice(I18n::fill(I18n::tr(MSG_DISC_FILE_WAITS), {slash ? slash + 1 : path, std::string(1, letter)}));
            }
            return false;
        }
        s_waiting_said[d].clear();
    }
    if (handle_file_open(path, static_cast<u8>(drive < 0 ? 0 : drive)))
        Logger::log(LOG_INFO, "file_watch: %s opened again (drive %c)", path, drive < 0 ? '?' : letter);
    else if (drive >= 0)
        Logger::log(LOG_WARNING, "file_watch: %s changed and was refused: drive %c keeps its disc", path, letter);
    else
        Logger::log(LOG_WARNING, "file_watch: %s changed and was refused: not opened again", path);
    return true;
}
