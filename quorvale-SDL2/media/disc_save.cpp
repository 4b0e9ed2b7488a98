// Disc write-back: changed discs to their image files, or to the disc folder.
#include "media/disc_save.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "config/quorvale_config.h"
#include "config/quorvale_helpers.h"
#include "media/quorvale_files.h"
#include "media/snapshot_files.h"

void (*g_disc_saved_notice)(const std::string& path) = nullptr;

namespace {

enum ImageKind { IMAGE_READ_ONLY, IMAGE_DSK, IMAGE_HFE };

ImageKind image_kind(const u8* data, u32 length) {
    if (length >= 8 && (std::memcmp(data, "EXTENDED", 8) == 0 || std::memcmp(data, "MV - CPC", 8) == 0))
        return IMAGE_DSK;
    if (length >= 8 && std::memcmp(data, "HXCPICFE", 8) == 0) return IMAGE_HFE;
    return IMAGE_READ_ONLY;
}

// What a file looked like when its disc was loaded or last saved.
struct FileStamp {
    bool known = false;
    time_t seconds = 0;
    long nanoseconds = 0;
    off_t size = 0;
};
FileStamp s_stamp[2];

FileStamp stamp_of(const std::string& path) {
    FileStamp s;
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0) {
        s.known = true;
        s.seconds = st.st_mtim.tv_sec;
        s.nanoseconds = st.st_mtim.tv_nsec;
        s.size = st.st_size;
    }
    return s;
}

bool same_stamp(const FileStamp& a, const FileStamp& b) {
    return a.known == b.known && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds && a.size == b.size;
}

char letter(u8 drive) { return static_cast<char>('A' + drive); }

Core_Disk_Info_Record disk_info(u8 drive) {
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(drive, &info);
    return info;
}

// A name in the disc folder no file has yet.
std::string new_disc_path(u8 drive, const char* ext) {
    const std::string stamp = local_time_stamp();
    if (stamp.empty()) return std::string();
    const std::string base = disc_save_folder() + "/disc_" + stamp + "_" + letter(drive);
    make_parent_dirs(base);
    std::string path = base + ext;
    for (int n = 2; access(path.c_str(), F_OK) == 0 && n < 1000; n++) path = base + "_" + std::to_string(n) + ext;
    return path;
}

// The disc's file as just written: its new time is the one to compare with, and the file watch
// takes the write as its own.
void saved(u8 drive, const std::string& path) {
    s_stamp[drive] = stamp_of(path);
    if (g_core_media.watch_track) g_core_media.watch_track(path.c_str(), drive);
}

// The core's copy of the drive's image written to path as it is; a file the user may not write
// is not replaced.
bool write_image(u8 drive, const char* path) {
    const Core_Disk_Info_Record info = disk_info(drive);
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) errno = EACCES;
    else if (write_file_replacing(path, info.pBuffer, info.Length, 0644)) {
        Logger::log(LOG_INFO, "save_disk_to: drive %c \u2192 %s (%u bytes): OK", letter(drive), path, info.Length);
        return true;
    }
    Logger::log(LOG_ERROR, "save_disk_to: drive %c \u2192 %s (%u bytes): write failed (%s)", letter(drive), path,
                info.Length, std::strerror(errno));
    return false;
}

// Its file may take the disc's image: it has one, and no other program changed it meanwhile.
bool own_file_writable(u8 drive, const std::string& file) {
    if (file.empty()) return false;
    if (s_stamp[drive].known && !same_stamp(stamp_of(file), s_stamp[drive])) {
        Logger::log(LOG_WARNING, "Disc %c: %s was changed by another program: not overwritten", letter(drive),
                    file.c_str());
        return false;
    }
    return true;
}

// A new file in the disc folder for the drive's image, which becomes the drive's file.
bool save_to_disc_folder(u8 drive, const char* ext) {
    const std::string path = new_disc_path(drive, ext);
    if (path.empty() || !save_disk_to(drive, path.c_str())) return false;
    g_current_disk_path[drive] = path;
    saved(drive, path);
    Logger::log(LOG_INFO, "Disc %c saved to %s", letter(drive), path.c_str());
    if (g_disc_saved_notice) g_disc_saved_notice(path);
    return true;
}

// An HFE image takes every changed track it holds. Changes it cannot hold (a track beyond its
// tracks, an encoding the writer does not write) take the whole disc, as an extended DSK image,
// to the disc folder; the tracks it holds still reach its file. True when the disc is saved
// there; false, with `handled` false, when the HFE image holds every change.
bool save_hfe_overflow(u8 drive, bool& handled) {
    handled = false;
    Core_Disk_Info_Record info = disk_info(drive);
    const std::vector<u8> before(info.pBuffer, info.pBuffer + info.Length);
    if (Core_Disk_Write_HFE_File(info.pBuffer, drive)) return false;
    handled = true;
    info = disk_info(drive);
    const unsigned encoding = info.Length > 11 ? info.pBuffer[11] : 0;
    const unsigned tracks = info.Length > 9 ? info.pBuffer[9] : 0;
    std::string& file = g_current_disk_path[drive];
    const bool stored = info.Length != before.size() || std::memcmp(info.pBuffer, before.data(), info.Length) != 0;
    if (stored && own_file_writable(drive, file) && write_image(drive, file.c_str())) {
        saved(drive, file);
        Logger::log(LOG_INFO, "Disc %c: the changed tracks its HFE image holds are saved to %s", letter(drive),
                    file.c_str());
    }
    if (!Core_Disk_Convert_To_DSK(drive)) {
        Logger::log(LOG_ERROR, "Disc %c could not be saved: its changes are lost", letter(drive));
        return false;
    }
    if (encoding != 0)
        Logger::log(LOG_WARNING, "Disc %c: its HFE image (encoding %u) cannot be written: the whole disc is saved as "
                    "an extended DSK image", letter(drive), encoding);
    else
        Logger::log(LOG_WARNING, "Disc %c: a changed track lies beyond the %u tracks of its HFE image: the whole "
                    "disc is saved as an extended DSK image", letter(drive), tracks);
    if (!save_to_disc_folder(drive, ".dsk")) {
        Logger::log(LOG_ERROR, "Disc %c could not be saved: its changes are lost", letter(drive));
        return false;
    }
    return true;
}

}  // namespace

std::string disc_save_folder() { return data_folder() + "/quorvale-lite/discs"; }

bool save_disk_to(u8 drive, const char* path) {
    if (drive > 1 || path == nullptr || *path == '\0') return false;
    Core_Disk_Info_Record info = disk_info(drive);
    if (info.pBuffer == nullptr || info.Length == 0) {
        Logger::log(LOG_ERROR, "save_disk_to: drive %c: no disc", letter(drive));
        return false;
    }
    const ImageKind kind = image_kind(info.pBuffer, info.Length);
    if (kind == IMAGE_READ_ONLY) {
        Logger::log(LOG_ERROR, "save_disk_to: drive %c: its image format cannot be written", letter(drive));
        return false;
    }
    const bool stored = kind == IMAGE_DSK ? Core_Disk_Write_DSK_File(info.pBuffer, drive)
                                          : Core_Disk_Write_HFE_File(info.pBuffer, drive);
    if (!stored) {
        Logger::log(LOG_ERROR, "save_disk_to: drive %c: %s failed: a changed track cannot be stored in the image",
                    letter(drive), kind == IMAGE_DSK ? "Core_Disk_Write_DSK_File" : "Core_Disk_Write_HFE_File");
        return false;
    }
    if (!write_image(drive, path)) return false;
    Core_Disk_Set_Write_State(drive, 0);
    return true;
}

bool write_back_drive(u8 drive) {
    if (drive > 1) return true;
    const Core_Disk_Info_Record info = disk_info(drive);
    if (info.pBuffer == nullptr || !Core_Disk_Get_Write_State(drive)) return true;
    const ImageKind kind = image_kind(info.pBuffer, info.Length);
    if (kind == IMAGE_READ_ONLY) {
        Logger::log(LOG_WARNING, "Disc %c was written but its image format is read-only (IPF): the changes are lost",
                    letter(drive));
        Core_Disk_Set_Write_State(drive, 0);
        return false;
    }
    if (kind == IMAGE_HFE) {
        bool handled = false;
        const bool ok = save_hfe_overflow(drive, handled);
        if (handled) return ok;
    }
    std::string& file = g_current_disk_path[drive];
    if (own_file_writable(drive, file) && save_disk_to(drive, file.c_str())) {
        saved(drive, file);
        return true;
    }
    // No file of its own, or its file cannot take it: a new file in the disc folder.
    if (!save_to_disc_folder(drive, kind == IMAGE_HFE ? ".hfe" : ".dsk")) {
        Logger::log(LOG_ERROR, "Disc %c could not be saved: its changes are lost", letter(drive));
        return false;
    }
    return true;
}

void write_back_all() {
    for (u8 d = 0; d < 2; d++) write_back_drive(d);
}

void disc_file_loaded(u8 drive, const char* path) {
    if (drive > 1) return;
    s_stamp[drive] = (path && *path) ? stamp_of(path) : FileStamp();
}

DiscSnapshotGuard::DiscSnapshotGuard() {
    write_back_all();
    for (u8 d = 0; d < 2; d++) {
        const Core_Disk_Info_Record info = disk_info(d);
        had_[d] = info.pBuffer != nullptr;
        if (had_[d]) before_[d].assign(info.pBuffer, info.pBuffer + info.Length);
    }
}

void DiscSnapshotGuard::loaded() {
    for (u8 d = 0; d < 2; d++) {
        const Core_Disk_Info_Record info = disk_info(d);
        const bool has = info.pBuffer != nullptr;
        const bool same = has == had_[d] && (!has || (info.Length == before_[d].size() &&
                                                      std::memcmp(info.pBuffer, before_[d].data(), info.Length) == 0));
        if (same) continue;
        g_current_disk_path[d].clear();
        s_stamp[d] = FileStamp();
    }
}
