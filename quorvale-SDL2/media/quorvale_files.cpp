// Front-end shell: media files (read, recognised, handed to the core) and the standard ROM set.
#include "media/quorvale_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

#include "config/core_params.h"
#include "config/cpc_machine.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_config.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "config/text_locale.h"
#include "media/cro_loader.h"
#include "media/disc_save.h"
#include "media/disc_use.h"
#include "media/snapshot_files.h"
#include "media/tape_check.h"

CoreMediaOps g_core_media;

// Disc requests carry the image name as UTF-16, zero-terminated.
static void fill_disk_request(Core_Disk_Init* req, u8 drive, const char16_t* name, const u8* data, u32 length) {
    std::memset(req, 0, sizeof *req);
    req->Drive = drive;
    for (size_t i = 0; name && name[i] && i + 1 < CORE_DISK_NAME_CHARS; i++) req->Name[i] = name[i];
    req->pData = data;
    req->Length = length;
    req->Write_Protected = 0;
}

// Tracks the image just loaded holds, those beyond the drives' reach included (0: not known).
static unsigned s_image_tracks = 0;

static bool core_disk_load(int kind, u8 drive, const char16_t* name, const u8* data, u32 length, u8* tracks,
                           u8* sides) {
    Core_Disk_Init req;
    fill_disk_request(&req, drive, name, data, length);
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    int ok = 0;
    switch (kind) {
        case FILE_DSK: ok = Core_Disk_Load_DSK_File(&req, &info); break;
        case FILE_HFE: ok = Core_Disk_Load_HFE_File(&req, &info); break;
        case FILE_IPF: ok = Core_Disk_Load_IPF_File(&req, &info); break;
        default: return false;
    }
    if (ok == CORE_DISK_LOADED) {
        *tracks = info.Total_Track;
        *sides = info.Total_Side;
        s_image_tracks = Core_Disk_Image_Tracks(drive);
    }
    return ok == CORE_DISK_LOADED;
}

// A cartridge put in while the machine runs starts at once, as on power-up; the system
// cartridge (mode 1) must bring at least its firmware bank.
static bool core_cpr_load(const u8* data, u32 length, u8 mode) {
    if (Core_File_Load_CPR_Cartridge(data, length, mode) != 1) return false;
    core_forget_instruction_end();
    if (mode != 0) {
        Core_Cartridge_Info info;
        Core_File_Get_Cartridge_Info(&info);
        return info.pBank[0] != nullptr;
    }
    Core_Hard_Reset();
    return true;
}

static void core_disk_eject(u8 drive) { Core_Disk_Eject(drive); }

// 0 when the drive's loader takes the image, else the loader's CORE_DISK_* code; no drive changes.
static int core_disk_test(int kind, const u8* data, u32 length) {
    const u8 media = kind == FILE_DSK ? CORE_MEDIA_DSK : kind == FILE_HFE ? CORE_MEDIA_HFE : CORE_MEDIA_IPF;
    return Core_Disk_Test_Image(data, length, media);
}
static void core_disk_read_side_b(u8 flag, u8 drive) { Core_Disk_Read_Side_B(flag, drive); }

static bool core_disk_create_blank(u8 drive) {
    Core_Disk_Init req;
    fill_disk_request(&req, drive, nullptr, nullptr, 0);
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    return Core_Disk_Create_Blank(&req, &info) != 0;
}

namespace {

// Refusals of the program, beside the core's: the ROMs the snapshot's model needs are missing.
constexpr u8 kSnaNoRoms = 100;
constexpr u8 kSnaNoCartridge = 101;

std::string snapshot_refusal_text(UiLang lang, u8 why, u8 model, int crtc, const std::string& missing) {
    char buf[1024];
    const char* name = cpc_model_to_type_string(model);
    switch (why) {
        case CORE_SNA_NOT_A_SNAPSHOT: return I18n::tr_in(lang, MSG_NOT_SNAPSHOT);
        case CORE_SNA_ASIC_CRTC_ON_CLASSIC: std::snprintf(buf, sizeof buf, I18n::tr_in(lang, MSG_SNA_ASIC_CRTC_ON), name); break;
        case CORE_SNA_CLASSIC_CRTC_ON_PLUS:
            std::snprintf(buf, sizeof buf, I18n::tr_in(lang, MSG_SNA_CLASSIC_CRTC_ON), crtc, name);
            break;
        case kSnaNoCartridge:
            std::snprintf(buf, sizeof buf, I18n::tr_in(lang, MSG_SNA_NO_CARTRIDGE), name, missing.c_str());
            break;
        case kSnaNoRoms: std::snprintf(buf, sizeof buf, I18n::tr_in(lang, MSG_SNA_NO_ROMS), name, missing.c_str()); break;
        default: return I18n::tr_in(lang, MSG_DAMAGED);
    }
    return buf;
}

// A snapshot brings its machine, and the machine its ROMs, from the program's ROM folder in its
// language: a classic model's set (required whenever the model changes), the system cartridge of a 6128 Plus or 464 Plus coming from a classic model or left
// with no cartridge (required when the file brings none). CORE_SNA_LOADS, or the refusal with
// the file missing; nothing changes then. With `load` false the files are only looked for.
u8 snapshot_roms(u8 model, u8 cartridge_banks, std::string* missing, bool load) {
    const EmuAppParams* p = g_machine_host.params;
    if (!p) return CORE_SNA_LOADS;
    CORE_PARAM_IN now;
    Core_Read_General_Data(&now);
    const bool plus_now = cpc_model_is_plus(now.MODELE_CPC);
    EmuAppParams roms = *p;
    roms.model = model;
    roms.set_standard_ROMS(p->rom_dir.c_str(), nullptr, cpc_model_to_type_string(model));
    const std::string gap = rom_set_missing(roms);
    try {
        if (!cpc_model_is_plus(model)) {
            if (model == now.MODELE_CPC) return CORE_SNA_LOADS;
            // Never another model's ROMs: without its own set the snapshot does not load.
            if (!gap.empty()) {
                *missing = gap;
                return kSnaNoRoms;
            }
            if (load) load_std_roms(roms.rom_os_path, roms.rom_basic_path, roms.rom_amsdos_path);
            return CORE_SNA_LOADS;
        }
        if (model == 6 || (plus_now && cartridge_banks != 0)) return CORE_SNA_LOADS;
        if (gap.empty()) {
            if (load) load_os_cartridge(roms.rom_plus_cartridge_path);
        } else if (cartridge_banks == 0) {
            *missing = gap;
            return kSnaNoCartridge;
        }
    } catch (const std::exception& ex) {
        *missing = ex.what();
        return kSnaNoRoms;
    }
    return CORE_SNA_LOADS;
}

}  // namespace

// Why the last snapshot load was refused.
static SnapshotRefusal s_sna_refusal = SNA_REFUSED_NONE;
static int s_sna_unsaved_drive = -1;
static u8 s_sna_in_use_drive = 0;
// A machine the program cannot give the snapshot: the core's or the program's reason, the
// file's model and CRTC type, the ROM file missing.
struct SnaMachineRefusal {
    u8 why = CORE_SNA_LOADS;
    u8 model = 0;
    int crtc = 0;
    std::string missing;
};
static SnaMachineRefusal s_sna_machine;

// Every snapshot load goes through here. The file is checked first: a snapshot that will not
// load (damaged, a machine or ROMs the program cannot give it, a recording it would replace)
// changes nothing, the discs' files included. One that will: changed discs reach their files
// before it can replace them, and a disc it replaced forgets its file; one that brings discs of
// its own is refused while a drive holds changes that could be saved nowhere. The snapshot brings
// its model and CRTC type (and the ROMs the model needs): the program takes them back from the
// core. A refusal is kept for load_snapshot, which says it; the machine is unchanged then.
static bool core_sna_load(const u8* data, u32 length, bool hard_reset_first) {
    s_sna_refusal = SNA_REFUSED_NONE;
    u8 model = 0, crtc = 0, banks = 0;
    u8 why = Core_File_Check_SNA_Machine(data, length, &model, &crtc, &banks);
    std::string missing;
    if (why == CORE_SNA_LOADS) why = snapshot_roms(model, banks, &missing, false);
    auto refused = [&](u8 reason) {
        s_sna_refusal = reason == CORE_SNA_NOT_A_SNAPSHOT ? SNA_REFUSED_NOT_SNA
                        : reason == CORE_SNA_DAMAGED      ? SNA_REFUSED_DAMAGED
                                                          : SNA_REFUSED_MACHINE;
        s_sna_machine = SnaMachineRefusal{reason, model, crtc, missing};
        return false;
    };
    if (why != CORE_SNA_LOADS) return refused(why);
    // Only a snapshot holding this emulator's complete state brings discs (and empties the drives)
    // and a tape (and empties the deck).
    const bool brings_media = Core_File_Check_SNA(data, length) == 2;
    if (brings_media && tape_recording_unsaved()) {
        s_sna_refusal = SNA_REFUSED_UNSAVED_TAPE;
        return false;
    }
    // Its discs never take the place of one the CPC writes a file on, or its controller writes on.
    for (u8 d = 0; d < 2 && brings_media; d++)
        if (!disc_swap_refusal(d, UI_EN).empty()) {
            s_sna_in_use_drive = d;
            s_sna_refusal = SNA_REFUSED_DISC_IN_USE;
            return false;
        }
    DiscSnapshotGuard discs;
    if (brings_media && discs.unsaved_drive() >= 0) {
        s_sna_unsaved_drive = discs.unsaved_drive();
        s_sna_refusal = SNA_REFUSED_UNSAVED_DISC;
        return false;
    }
    why = snapshot_roms(model, banks, &missing, true);
    if (why == CORE_SNA_LOADS && !Core_File_Load_SNA(data, length, hard_reset_first ? 1 : 0)) why = CORE_SNA_DAMAGED;
    if (why != CORE_SNA_LOADS) return refused(why);
    core_forget_instruction_end();
    discs.loaded(brings_media);
    // The machine is the snapshot's: no file AMSDOS opened before stays open.
    amsdos_watch_start();
    machine_follow_core();
    return true;
}

SnapshotRefusal last_snapshot_refusal() { return s_sna_refusal; }

static u32 core_sna_write(u8* destination, u32 capacity) { return Core_File_Write_SNA(destination, capacity); }

// A tape goes in rewound with PLAY down, as a user would press it: the deck turns whenever the
// machine switches the cassette motor on.
static bool core_tape_load(int (*loader)(const Core_Tape_Info_Record*, Core_Tape_Info_Record*),
                           const char16_t* name, const u8* data, u32 length) {
    Core_Tape_Info_Record req;
    std::memset(&req, 0, sizeof req);
    for (size_t i = 0; name && name[i] && i + 1 < CORE_TAPE_INFO_NAME_CHARS; i++) req.Name[i] = name[i];
    req.pBuffer = const_cast<u8*>(data);
    req.Length = length;
    if (loader(&req, nullptr) != 1) return false;
    Core_Tape_PLAY_ON();
    return true;
}
static bool core_tape_load_cdt(const char16_t* name, const u8* data, u32 length) {
    return core_tape_load(Core_Tape_Load_CDT_File, name, data, length);
}
static bool core_tape_load_wav(const char16_t* name, const u8* data, u32 length) {
    return core_tape_load(Core_Tape_Load_WAV_File, name, data, length);
}

void bind_core_media() {
    g_core_media.sna_load = core_sna_load;
    g_core_media.sna_write = core_sna_write;
    g_core_media.disk_load = core_disk_load;
    g_core_media.disk_eject = core_disk_eject;
    g_core_media.disk_test = core_disk_test;
    g_core_media.disk_read_side_b = core_disk_read_side_b;
    g_core_media.disk_create_blank = core_disk_create_blank;
    g_core_media.tape_load_cdt = core_tape_load_cdt;
    g_core_media.tape_load_wav = core_tape_load_wav;
    g_core_media.cpr_load = core_cpr_load;
    amsdos_watch_start();
}
std::string g_current_media_name;
std::string g_current_disk_path[2];

// ---------------------------------------------------------------------
// Format detection
// ---------------------------------------------------------------------

static bool has_at(const u8* data, u64 size, u64 offset, const char* sig) {
    const size_t n = std::strlen(sig);
    return size >= offset + n && std::memcmp(data + offset, sig, n) == 0;
}

bool is_wav_image(const u8* data, u64 size) {
    return data && has_at(data, size, 0, "RIFF") && has_at(data, size, 8, "WAVE");
}

cpc_file_type autodetect_format(const u8* data, u64 size) {
    if (!data || size < 8) return FILE_NONE;
    if (has_at(data, size, 0, "EXTENDED CPC DSK")) return FILE_DSK;
    if (has_at(data, size, 0, "MV - CPCEMU")) return FILE_DSK;
    if (has_at(data, size, 0, "MV - SNA")) return FILE_SNA;
    if (has_at(data, size, 0, "ZXTape!\x1A")) return FILE_TAPE;
    if (size >= 12 && has_at(data, size, 0, "RIFF")) {
        if (has_at(data, size, 8, "CRO ")) return FILE_CRO;
        if (has_at(data, size, 8, "AMS") || has_at(data, size, 8, "Ams")) return FILE_CPR;   // "AMS!" or "Ams!"
        if (has_at(data, size, 8, "WAVE")) return FILE_TAPE;   // a WAV tape image
    }
    // HFE version 1, and version 3, which the disc loader refuses with its reason.
    if (has_at(data, size, 0, "HXCPICFE") || has_at(data, size, 0, "HXCHFEV3")) return FILE_HFE;
    // An IPF image starts with its CAPS record.
    if (has_at(data, size, 0, "CAPS")) return FILE_IPF;
    return FILE_NONE;
}

// ---------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------

std::string strip_path_ext(const std::string& path) {
    if (path.empty()) return std::string();
    size_t sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::u16string path_to_u16(const char* path, size_t max_units) {
    std::u16string out;
    if (!path) return out;
    const size_t len = strlen(path);
    for (size_t i = 0; i < len;) {
        u32 cp = 0;
        const size_t n = utf8_decode(path, len, i, &cp);
        if (n == 0) return std::u16string();
        i += n;
        if (cp >= 0x10000) {
            if (out.size() + 2 > max_units) break;
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            if (out.size() + 1 > max_units) break;
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// ---------------------------------------------------------------------
// Loaders
// ---------------------------------------------------------------------

void (*g_media_notice)(const std::string& text) = nullptr;
static unsigned s_notices = 0;
static std::string s_last_notice;
// Files that could not be read before there was a window: said once it is there.
static std::vector<std::pair<std::string, UserFile>> s_unread_waiting;

void media_notice(const std::string& text) {
    s_notices++;
    s_last_notice = text;
    if (g_media_notice) g_media_notice(text);
}

unsigned media_notice_count() { return s_notices; }

const std::string& last_media_notice() { return s_last_notice; }

static std::string file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static std::string unreadable_text(const char* path, const UserFile& file, UiLang lang) {
    return I18n::tr_in(lang, MSG_CANNOT_OPEN) + file_name(path) + ": " + file.reason(lang);
}

void media_notice_bind(void (*notice)(const std::string& text)) {
    g_media_notice = notice;
    if (!notice) return;
    for (const auto& w : s_unread_waiting) media_notice(unreadable_text(w.first.c_str(), w.second, I18n::language()));
    s_unread_waiting.clear();
}

void file_unreadable_notice(const char* path, const UserFile& file) {
    if (!path) path = "";
    if (g_media_notice) {
        media_notice(unreadable_text(path, file, I18n::language()));
    } else {
        s_last_notice = unreadable_text(path, file, I18n::language());
        UserFile why = file;
        why.bytes.clear();
        s_unread_waiting.emplace_back(path, why);
    }
}

void file_unreadable(const char* path, const UserFile& file) {
    if (!path) path = "";
    Logger::log(LOG_ERROR, "Cannot open: %s: %s", path, file.reason(UI_EN).c_str());
    file_unreadable_notice(path, file);
}

UserFile read_media(const std::string& path) {
    write_back_before_reading(path);
    return read_user_file(path, kMediaFileCap);
}

bool read_media_file(const char* path, UserFile* file) {
    *file = read_media(path ? path : "");
    if (file->ok()) return true;
    file_unreadable(path, *file);
    return false;
}

// The running machine is the GX4000, which has neither disc drive nor tape deck.
static bool console_running() {
    CORE_PARAM_IN now;
    Core_Read_General_Data(&now);
    return now.MODELE_CPC == 6;
}

// Why the running machine takes no tape (the message), or 0 when it has a deck.
static int deck_missing() {
    CORE_PARAM_IN now;
    Core_Read_General_Data(&now);
    return now.MODELE_CPC == 6 ? MSG_GX4000_NO_DECK : now.MODELE_CPC == 4 ? MSG_6128_PLUS_NO_DECK : 0;
}

void file_not_opened(const char* path) {
    if (!path) path = "";
    Logger::log(LOG_ERROR, "Not a file Quorvale opens: %s", path);
    media_notice(I18n::tr(MSG_NOT_OPENED) + file_name(path));
}

bool load_snapshot(const char* path, const u8* data, u64 size) {
    if (!path) path = "";
    if (!g_core_media.sna_load) {
        Logger::log(LOG_ERROR, "Snapshot: snapshots are not supported by this core");
        return false;
    }
    const u32 len32 = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
    if (data && size > 0 && g_core_media.sna_load(data, len32, true)) return true;
    const SnapshotRefusal why = data && size > 0 ? last_snapshot_refusal() : SNA_REFUSED_DAMAGED;
    auto reason = [why](UiLang l) -> std::string {
        switch (why) {
            case SNA_REFUSED_NOT_SNA: return I18n::tr_in(l, MSG_NOT_SNAPSHOT);
            case SNA_REFUSED_UNSAVED_DISC: return disc_unsaved_reason(static_cast<u8>(s_sna_unsaved_drive), l);
            case SNA_REFUSED_DISC_IN_USE: return disc_swap_refusal(s_sna_in_use_drive, l);
            case SNA_REFUSED_UNSAVED_TAPE: return I18n::tr_in(l, MSG_TAPE_UNSAVED);
            case SNA_REFUSED_MACHINE:
                return snapshot_refusal_text(l, s_sna_machine.why, s_sna_machine.model, s_sna_machine.crtc,
                                             s_sna_machine.missing);
            default: return I18n::tr_in(l, MSG_DAMAGED);
        }
    };
    Logger::log(LOG_ERROR, "Snapshot refused: %s: %s", path, reason(UI_EN).c_str());
    media_notice(I18n::tr(MSG_SNAPSHOT_REFUSED) + file_name(path) + ": " + reason(I18n::language()));
    return false;
}

bool load_cro(const char* path, const u8* data, u64 size) {
    if (!path) path = "";
    if (cro_load(data, static_cast<size_t>(size))) return true;
    const int why = cro_intact(data, static_cast<size_t>(size)) ? MSG_CRO_NO_ROM : MSG_DAMAGED;
    Logger::log(LOG_ERROR, "CRO refused: %s: %s", path, I18n::tr_in(UI_EN, why));
    media_notice(I18n::tr(MSG_CRO_REFUSED) + file_name(path) + ": " + I18n::tr(why));
    return false;
}

static void disc_refused(const char* path, u8 drive, const std::string& reason_en, const std::string& reason) {
    Logger::log(LOG_ERROR, "Disc refused: %s: %s (drive %c keeps its disc)", path, reason_en.c_str(), 'A' + drive);
    media_notice(I18n::tr(MSG_DISC_REFUSED) + file_name(path) + ": " + reason);
}

// The reason a disc loader gives for an image it does not take.
static int disc_reason(int code, const u8* data, u64 size) {
    switch (code) {
        case CORE_DISK_NOT_THIS_FORMAT: return MSG_NOT_DISC_IMAGE;
        case CORE_DISK_UNSUPPORTED:
            return has_at(data, size, 0, "HXCHFEV3") ? MSG_HFE_V3_NOT_READ : MSG_DISC_UNSUPPORTED;
        case CORE_DISK_NO_MEMORY: return MSG_NO_MEMORY;
        default: return MSG_DAMAGED;
    }
}

bool load_disk(const char* path, const u8* data, u64 size, cpc_file_type kind, u8 drive) {
    if (!path) path = "";
    if (drive > 1) {
        stderr_line("load_disk: bad drive %u for %s\n", drive, path);
        return false;
    }
    if (kind != FILE_DSK && kind != FILE_HFE && kind != FILE_IPF) {
        if (kind == FILE_NONE)
            file_not_opened(path);
        else
            disc_refused(path, drive, I18n::tr_in(UI_EN, MSG_NOT_DISC_IMAGE), I18n::tr(MSG_NOT_DISC_IMAGE));
        return false;
    }
    if (!data || size == 0 || size > 0xFFFFFFFFu) {
        disc_refused(path, drive, I18n::tr_in(UI_EN, MSG_DAMAGED), I18n::tr(MSG_DAMAGED));
        return false;
    }
    if (console_running()) {
        disc_refused(path, drive, I18n::tr_in(UI_EN, MSG_GX4000_NO_DRIVE), I18n::tr(MSG_GX4000_NO_DRIVE));
        return false;
    }
    if (!g_core_media.disk_load) {
        Logger::log(LOG_ERROR, "load_disk: disc images are not supported by this core");
        return false;
    }
    const u32 length = static_cast<u32>(size);
    // The new image is checked first: a file that does not load leaves the drive's disc alone.
    const int code = g_core_media.disk_test ? g_core_media.disk_test(kind, data, length) : 0;
    if (code != 0) {
        const int why = disc_reason(code, data, size);
        disc_refused(path, drive, I18n::tr_in(UI_EN, why), I18n::tr(why));
        return false;
    }
    // Never while the CPC writes a file on it, or its controller writes on it: the rest of that
    // file would be written into the new disc, over blocks its directory gives to other files.
    const std::string in_use = disc_swap_refusal(drive, UI_EN);
    if (!in_use.empty()) {
        disc_refused(path, drive, in_use, disc_swap_refusal(drive, I18n::language()));
        return false;
    }
    // The disc in the drive leaves it only once its changes are saved somewhere.
    if (!write_back_drive(drive) && disc_changes_unsaved(drive)) {
        disc_refused(path, drive, disc_unsaved_reason(drive, UI_EN), disc_unsaved_reason(drive, I18n::language()));
        return false;
    }
    const std::u16string name = path_to_u16(path);
    u8 tracks = 0, sides = 0;
    s_image_tracks = 0;
    const bool ok = g_core_media.disk_load(kind, drive, name.c_str(), data, length, &tracks, &sides);
    Logger::log(LOG_INFO, "load_disk: drive %c: %s  tracks=%u sides=%u", 'A' + drive, ok ? "OK" : "FAILED",
                ok ? tracks : 0, ok ? sides : 0);
    if (!ok) {
        disc_refused(path, drive, I18n::tr_in(UI_EN, MSG_DAMAGED), I18n::tr(MSG_DAMAGED));
        return false;
    }
    // Tracks of the image that the drives never reach are said as it goes in.
    if (s_image_tracks > tracks) {
        const std::string first = std::to_string(tracks), last = std::to_string(s_image_tracks - 1);
        Logger::log(LOG_WARNING, "Disc %c: %s", 'A' + drive,
                    I18n::fill(I18n::tr_in(UI_EN, MSG_DISC_TRACKS_BEYOND), {path, first, last, first}).c_str());
        media_notice(I18n::fill(I18n::tr(MSG_DISC_TRACKS_BEYOND), {file_name(path), first, last, first}));
    }
    if (g_core_media.disk_read_side_b) g_core_media.disk_read_side_b(0, drive);
    if (drive == 0) g_current_media_name = strip_path_ext(path);
    // The file from the root: the configuration names it wherever the next start runs.
    const std::string file = absolute_path(path);
    g_current_disk_path[drive] = file;
    disc_file_loaded(drive, file.c_str(), data, size);
    if (g_core_media.watch_track) g_core_media.watch_track(file.c_str(), drive);
    return true;
}

bool load_tape(const char* path, const u8* data, u64 size, cpc_file_type /*kind*/) {
    if (!path) path = "";
    if (!data || size == 0 || size > 0xFFFFFFFFu) return false;
    // The GX4000 and the 6128 Plus have no tape deck (the 464 Plus has one).
    const int no_deck = deck_missing();
    if (no_deck != 0) {
        Logger::log(LOG_ERROR, "Tape refused: %s: %s", path, I18n::tr_in(UI_EN, no_deck));
        media_notice(std::string(I18n::tr(MSG_TAPE_REFUSED)) + file_name(path) + ": " + I18n::tr(no_deck));
        return false;
    }
    const bool wav = is_wav_image(data, size);
    auto loader = wav ? g_core_media.tape_load_wav : g_core_media.tape_load_cdt;
    if (!loader) {
        Logger::log(LOG_ERROR, "load_tape: %s tapes are not supported by this core", wav ? "WAV" : "CDT/TZX");
        return false;
    }
    // The program saves no recording: a tape recorded in the deck stays there rather than be lost.
    if (tape_recording_unsaved()) {
        Logger::log(LOG_ERROR, "Tape refused: %s: %s", path, I18n::tr_in(UI_EN, MSG_TAPE_UNSAVED));
        media_notice(std::string(I18n::tr(MSG_TAPE_REFUSED)) + file_name(path) + ": " + I18n::tr(MSG_TAPE_UNSAVED));
        return false;
    }
    // A tape the loader refuses leaves the deck with the tape it had.
    const std::u16string name = path_to_u16(path);
    const bool ok = loader(name.c_str(), data, static_cast<u32>(size));
    const TapeCheck check = wav ? TapeCheck() : tape_check(data, size);
    if (ok) {
        g_current_media_name = strip_path_ext(path);
        if (g_core_media.watch_track) g_core_media.watch_track(path, -1);
        if (check.stop_block != 0) {
            Logger::log(LOG_WARNING, "Tape %s: %s", path, tape_end_text(check, UI_EN).c_str());
            media_notice(file_name(path) + ": " + tape_end_text(check, I18n::language()));
        }
    } else {
        Logger::log(LOG_ERROR, "Tape refused: %s: %s", path, tape_refusal_reason(check, wav, UI_EN).c_str());
        media_notice(std::string(I18n::tr(MSG_TAPE_REFUSED)) + file_name(path) + ": " +
                     tape_refusal_reason(check, wav, I18n::language()));
    }
    return ok;
}

void cartridge_refused(const char* path) {
    if (!path) path = "";
    Logger::log(LOG_ERROR, "Cartridge refused: %s: damaged or cut short", path);
    media_notice(I18n::tr(MSG_CARTRIDGE_REFUSED) + file_name(path));
}

bool load_file(const char* path, u8 drive) {
    UserFile file;
    if (!read_media_file(path, &file)) return false;
    return load_media_bytes(path, file.bytes.data(), file.bytes.size(), drive);
}

bool load_media_bytes(const char* path, const u8* d, u64 size, u8 drive) {
    if (!path) path = "";
    const cpc_file_type kind = autodetect_format(d, size);
    const u32 len32 = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
    bool ok = false;
    switch (kind) {
        case FILE_SNA: ok = load_snapshot(path, d, size); break;
        case FILE_DSK:
        case FILE_HFE:
        case FILE_IPF: ok = load_disk(path, d, size, kind, drive); break;
        case FILE_TAPE: ok = load_tape(path, d, size, kind); break;
        case FILE_CPR:
            if (g_core_media.cpr_load) {
                ok = g_core_media.cpr_load(d, len32, 0);
                if (!ok) cartridge_refused(path);
            } else {
                Logger::log(LOG_ERROR, "load_file: cartridges are not supported by this core");
            }
            if (ok) g_current_media_name = strip_path_ext(path);
            break;
        case FILE_CRO:
            ok = load_cro(path, d, size);
            if (ok) g_current_media_name = strip_path_ext(path);
            break;
        case FILE_NONE: file_not_opened(path); break;
    }
    return ok;
}

bool create_blank_disk(u8 drive) {
    if (console_running()) {
        Logger::log(LOG_ERROR, "Blank disc refused: %s", I18n::tr_in(UI_EN, MSG_GX4000_NO_DRIVE));
        media_notice(I18n::tr(MSG_GX4000_NO_DRIVE));
        return false;
    }
    // A disc the CPC writes a file on, or its controller writes on, stays in its drive.
    const std::string in_use = drive <= 1 ? disc_swap_refusal(drive, UI_EN) : std::string();
    if (!in_use.empty()) {
        Logger::log(LOG_ERROR, "Blank disc refused: %s", in_use.c_str());
        media_notice(disc_swap_refusal(drive, I18n::language()));
        return false;
    }
    // A disc whose changes could be saved nowhere stays in its drive.
    const bool keep = drive <= 1 && !write_back_drive(drive) && disc_changes_unsaved(drive);
    if (keep) Logger::log(LOG_ERROR, "Blank disc refused: %s", disc_unsaved_reason(drive, UI_EN).c_str());
    bool ok = !keep && drive <= 1 && g_core_media.disk_create_blank && g_core_media.disk_create_blank(drive);
    if (ok) {
        // A blank disc has no file: it is saved in the disc folder, never over the last disc's file,
        // and only once the machine wrote on it: one it never wrote on holds nothing to keep.
        Core_Disk_Set_Write_State(drive, 0);
        g_current_disk_path[drive].clear();
        disc_file_loaded(drive, "");
        if (g_core_media.watch_untrack_drive) g_core_media.watch_untrack_drive(drive);
    }
    stderr_line("create_blank_disk: drive %c: %s\n", 'A' + (drive <= 1 ? drive : 0), ok ? "OK" : "FAILED");
    return ok;
}

std::string save_snapshot(const char* folder) {
    const std::string stamp = local_time_stamp();
    if (stamp.empty()) return std::string();
    std::string base = std::string(folder ? folder : ".") + "/snapshot_" + stamp;
    if (!g_current_media_name.empty()) base += "_" + g_current_media_name;
    const std::vector<u8> bytes = snapshot_bytes();
    if (bytes.empty()) return std::string();
    // Two snapshots in one second: the second is "_2", never over the first.
    const std::string path = write_file_new(base, ".sna", bytes.data(), bytes.size(), 0644);
    if (path.empty()) Logger::log(LOG_ERROR, "save_snapshot: %s.sna: %s", base.c_str(), std::strerror(errno));
    return path;
}

// ---------------------------------------------------------------------
// Standard ROM set
// ---------------------------------------------------------------------

void load_std_roms(const std::string& os_path, const std::string& basic_path, const std::string& amsdos_path) {
    stdout_line("Load %s, %s, %s\n", os_path.c_str(), basic_path.c_str(), amsdos_path.c_str());
    const std::string* paths[3] = {&os_path, &basic_path, &amsdos_path};
    UserFile roms[3];
    for (int i = 0; i < 3; i++) roms[i] = read_user_file(*paths[i], kMediaFileCap);
    for (int i = 0; i < 3; i++)
        if (!roms[i].ok() && roms[i].error != USER_FILE_TOO_LARGE)
            throw RomSetError(RomSetError::ROM_NOT_FOUND, *paths[i], "ROM not found: " + *paths[i]);
    // The core copies exactly 16 KiB from each image: a shorter or longer file is not a ROM.
    for (int i = 0; i < 3; i++)
        if (roms[i].bytes.size() != CORE_ROM_SIZE) {
            const u64 size = roms[i].ok() ? roms[i].bytes.size() : kMediaFileCap + 1;
            throw RomSetError(RomSetError::ROM_SIZE_INVALID, *paths[i],
                              "ROM size invalid: " + *paths[i] + " (" + std::to_string(size) +
                                  " bytes, 16384 expected)",
                              size);
        }
    Core_Load_ROM(roms[0].bytes.data(), roms[1].bytes.data());
    Core_Load_EXT_ROM(roms[2].bytes.data(), 7);
}

// The banks of the cartridge in the machine, hashed (FNV-1a); 0 when there is none.
static u64 cartridge_hash() {
    Core_Cartridge_Info info;
    std::memset(&info, 0, sizeof info);
    Core_File_Get_Cartridge_Info(&info);
    if (info.Nb_Bank == 0) return 0;
    u64 h = 14695981039346656037ull;
    for (int b = 0; b < info.Nb_Bank && b < 32; b++) {
        h = (h ^ static_cast<u64>(b)) * 1099511628211ull;
        if (!info.pBank[b]) continue;
        for (u32 i = 0; i < CORE_ROM_SIZE; i++) h = (h ^ info.pBank[b][i]) * 1099511628211ull;
    }
    return h;
}

// The system cartridge last put in by load_os_cartridge, as hashed then.
static u64 s_system_cartridge = 0;

bool system_cartridge_in_machine() { return s_system_cartridge != 0 && cartridge_hash() == s_system_cartridge; }

void load_os_cartridge(const std::string& path) {
    const UserFile data = read_user_file(path, kMediaFileCap);
    if (!data.ok()) {
        const std::string shown = path.empty() ? std::string("(null)") : path;
        throw RomSetError(RomSetError::CARTRIDGE_NOT_FOUND, shown, "OS cartridge not found: " + shown);
    }
    if (!g_core_media.cpr_load)
        throw RomSetError(RomSetError::CARTRIDGE_UNREADABLE, path,
                          "Failed to parse OS cartridge: " + path + " (cartridges not supported by this core)");
    if (!g_core_media.cpr_load(data.bytes.data(), static_cast<u32>(data.bytes.size()), 1))
        throw RomSetError(RomSetError::CARTRIDGE_UNREADABLE, path, "Failed to parse OS cartridge: " + path);
    s_system_cartridge = cartridge_hash();
}

bool is_cartridge_file(const std::string& path) {
    const UserFile head = read_user_file_head(path, kMediaFileCap, 12);
    return head.ok() && autodetect_format(head.bytes.data(), head.bytes.size()) == FILE_CPR;
}

void load_roms_for_model(const EmuAppParams& p) {
    if (p.model == 4 || p.model == 5 || p.model == 6) {
        // The GX4000 has no system cartridge. A cartridge to start takes the system cartridge's
        // place only once it is accepted: until then, and when it is refused, the system cartridge
        // is in (a start without one needs it only when there is no cartridge to start).
        if (p.model == 6 || (is_cartridge_file(p.file_to_load) && !rom_set_missing(p).empty())) return;
        load_os_cartridge(p.rom_plus_cartridge_path);
    } else
        load_std_roms(p.rom_os_path, p.rom_basic_path, p.rom_amsdos_path);
}

std::string rom_set_missing(const EmuAppParams& p) {
    if (p.model == 6) return std::string();
    if (p.model == 4 || p.model == 5)
        return is_cartridge_file(p.rom_plus_cartridge_path) ? std::string() : p.rom_plus_cartridge_path;
    for (const std::string* path : {&p.rom_os_path, &p.rom_basic_path, &p.rom_amsdos_path}) {
        struct stat st;
        if (stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != CORE_ROM_SIZE) return *path;
    }
    return std::string();
}
