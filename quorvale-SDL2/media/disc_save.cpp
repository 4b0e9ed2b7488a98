// Disc write-back: changed discs to their image files, or to the disc folder.
#include "media/disc_save.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "config/logging.h"
#include "config/quorvale_config.h"
#include "config/quorvale_i18n.h"
#include "media/disc_use.h"
#include "media/quorvale_files.h"
#include "media/snapshot_files.h"

namespace {

enum ImageKind { IMAGE_OTHER, IMAGE_DSK, IMAGE_HFE, IMAGE_IPF };

ImageKind image_kind(const u8* data, u32 length) {
    if (length >= 8 && (std::memcmp(data, "EXTENDED", 8) == 0 || std::memcmp(data, "MV - CPC", 8) == 0))
        return IMAGE_DSK;
    if (length >= 8 && std::memcmp(data, "HXCPICFE", 8) == 0) return IMAGE_HFE;
    if (length >= 4 && std::memcmp(data, "CAPS", 4) == 0) return IMAGE_IPF;
    return IMAGE_OTHER;
}

// What a file looked like when its disc was loaded or last saved.
struct FileStamp {
    bool known = false;
    time_t seconds = 0;
    long nanoseconds = 0;
    off_t size = 0;
    // A file renamed over it is another file, whatever its time: two writes within one tick of
    // the filesystem's clock leave the same time.
    dev_t device = 0;
    ino_t inode = 0;
    time_t change_seconds = 0;
    long change_nanoseconds = 0;
};
FileStamp s_stamp[2];
// The drive's file as the drive last read it or wrote it, byte for byte: a file touched but
// not changed is still the drive's.
std::vector<u8> s_bytes[2];
// The drive's file as the other drive's save left it (the same image in both drives): a change
// the program made itself, not another program's.
FileStamp s_saved_by_other[2];
// The drive's image is no longer in its file's format (an HFE or IPF disc turned into an
// extended DSK image): its changes go to the disc folder, never into that file.
bool s_folder_only[2];
// The files the last write-back of the drive tried and why each failed; empty when it saved
// everything.
std::string s_failure[2];
// The core could not store the drive's changes in its image (save_disk_to).
bool s_not_stored = false;
const char kNotStored[] = "its image cannot hold the changes";

FileStamp stamp_of(const std::string& path) {
    FileStamp s;
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0) {
        s.known = true;
        s.seconds = st.st_mtim.tv_sec;
        s.nanoseconds = st.st_mtim.tv_nsec;
        s.size = st.st_size;
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.change_seconds = st.st_ctim.tv_sec;
        s.change_nanoseconds = st.st_ctim.tv_nsec;
    }
    return s;
}

bool same_stamp(const FileStamp& a, const FileStamp& b) {
    return a.known == b.known && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds && a.size == b.size &&
           a.device == b.device && a.inode == b.inode && a.change_seconds == b.change_seconds &&
           a.change_nanoseconds == b.change_nanoseconds;
}

// The file holds the bytes the drive last read from it or wrote to it: its new time is then
// the one to compare with.
bool holds_drive_bytes(u8 drive, const std::string& path) {
    if (path.empty() || s_bytes[drive].empty()) return false;
    const FileStamp now = stamp_of(path);
    if (!now.known || static_cast<u64>(now.size) != s_bytes[drive].size()) return false;
    const UserFile file = read_user_file(path, kMediaFileCap);
    if (!file.ok() || file.bytes != s_bytes[drive]) return false;
    s_stamp[drive] = now;
    return true;
}

char letter(u8 drive) { return static_cast<char>('A' + drive); }

std::string file_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Core_Disk_Info_Record disk_info(u8 drive) {
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(drive, &info);
    return info;
}

void notice(const std::string& text) { media_notice(text); }

// A try that failed, kept for the messages: the path and the reason, the system's or, when the
// core could not store the changes, that one.
void tried(u8 drive, const std::string& path, int error) {
    if (!s_failure[drive].empty()) s_failure[drive] += ", ";
    s_failure[drive] += (path.empty() ? std::string("(no file)") : path) + " (" +
                        (s_not_stored ? kNotStored : std::strerror(error)) + ")";
}

// Two paths name one file (through links too).
bool same_file(const std::string& a, const std::string& b) {
    struct stat x, y;
    return !a.empty() && !b.empty() && stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The drive's changed tracks stored in the core's copy of its image (DSK or HFE), which is then
// the whole disc to write; false (errno, s_not_stored) when there is no disc, its format cannot be
// written or the image cannot hold the changes.
bool store_changes(u8 drive) {
    Core_Disk_Info_Record info = disk_info(drive);
    if (info.pBuffer == nullptr || info.Length == 0) {
        Logger::log(LOG_ERROR, "save_disk_to: drive %c: no disc", letter(drive));
        errno = ENOENT;
        return false;
    }
    const ImageKind kind = image_kind(info.pBuffer, info.Length);
    if (kind != IMAGE_DSK && kind != IMAGE_HFE) {
        Logger::log(LOG_ERROR, "save_disk_to: drive %c: its image format cannot be written", letter(drive));
        errno = EINVAL;
        return false;
    }
    const bool stored = kind == IMAGE_DSK ? Core_Disk_Write_DSK_File(info.pBuffer, drive)
                                          : Core_Disk_Write_HFE_File(info.pBuffer, drive);
    s_not_stored = !stored;
    if (!stored) {
        Logger::log(LOG_ERROR, "save_disk_to: drive %c: a changed track cannot be stored in its %s image", letter(drive),
                    kind == IMAGE_DSK ? "DSK" : "HFE");
        errno = EINVAL;
        return false;
    }
    return true;
}

// The disc's file as just written: its new time is the one to compare with, and the file watch
// takes the write as its own. The other drive, holding the same image, keeps its own time: its
// disc does not hold this drive's changes, and its own are never written over them.
void saved(u8 drive, const std::string& path) {
    s_stamp[drive] = stamp_of(path);
    const Core_Disk_Info_Record info = disk_info(drive);
    if (info.pBuffer != nullptr)
        s_bytes[drive].assign(info.pBuffer, info.pBuffer + info.Length);
    else
        s_bytes[drive].clear();
    const u8 other = drive ^ 1;
    if (same_file(path, g_current_disk_path[other])) s_saved_by_other[other] = s_stamp[drive];
    if (g_core_media.watch_track) g_core_media.watch_track(path.c_str(), drive);
}

// The user has the file read-only: no write bit at all (root, for whom access() passes, too),
// or none the user's own identity grants.
bool read_only(const char* path, const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path, W_OK) != 0;
}

// The log's line for an image written to path (error 0) or not.
void said_written(u8 drive, const char* path, u32 length, int error) {
    if (error == 0)
        Logger::log(LOG_INFO, "save_disk_to: drive %c \u2192 %s (%u bytes): OK", letter(drive), path, length);
    else
        Logger::log(LOG_ERROR, "save_disk_to: drive %c \u2192 %s (%u bytes): write failed (%s)", letter(drive), path,
                    length, std::strerror(error));
}

// The core's copy of the drive's image written to path as it is. A file the user may not write
// is not replaced; one that is keeps its mode (and, where the user may set them, its owner and
// group).
bool write_image(u8 drive, const char* path) {
    const Core_Disk_Info_Record info = disk_info(drive);
    struct stat st;
    const bool existed = stat(path, &st) == 0;
    if (existed && read_only(path, st)) {
        errno = EACCES;
    } else if (write_file_replacing(path, info.pBuffer, info.Length, existed ? (st.st_mode & 07777) : 0644)) {
        if (existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
            if (chown(path, st.st_uid, st.st_gid) != 0) {
                // An owner the user may not give: the file stays the user's.
            }
        }
        said_written(drive, path, info.Length, 0);
        return true;
    }
    const int why = errno;
    said_written(drive, path, info.Length, why);
    errno = why;
    return false;
}

// Why a disc goes to the disc folder, for the title.
enum FolderReason {
    FOLDER_NO_FILE,
    FOLDER_READ_ONLY,
    FOLDER_NOT_WRITTEN,
    FOLDER_IPF,
    FOLDER_NOT_STORED,   // its image cannot hold the changes
    FOLDER_OTHER_DRIVE,  // the other drive's save changed its file
};

// Its file may take the disc's image: it has one, in the image's format, and nothing changed it
// meanwhile, neither another program nor the other drive's save of the same image. Otherwise
// `why` says which. The caller holds the lock of the file's folder from this check to the end
// of the file's replacement, so that another program on the same image (a second Quorvale)
// cannot pass between them: it waits, then finds the file changed.
bool own_file_takes_image(u8 drive, const std::string& file, const FolderLock& lock, FolderReason& why) {
    why = FOLDER_NO_FILE;
    if (file.empty() || s_folder_only[drive]) return false;
    if (lock.busy()) {
        Logger::log(LOG_WARNING, "Disc %c: %s is being written by another program: not overwritten", letter(drive),
                    file.c_str());
        return false;
    }
    const FileStamp now = stamp_of(file);
    if (s_stamp[drive].known && !same_stamp(now, s_stamp[drive]) && !holds_drive_bytes(drive, file)) {
        if (s_saved_by_other[drive].known && same_stamp(now, s_saved_by_other[drive])) {
            why = FOLDER_OTHER_DRIVE;
            Logger::log(LOG_WARNING, "Disc %c: %s was saved from drive %c since it was loaded: not overwritten",
                        letter(drive), file.c_str(), letter(drive ^ 1));
        } else {
            Logger::log(LOG_WARNING, "Disc %c: %s was changed by another program: not overwritten", letter(drive),
                        file.c_str());
        }
        return false;
    }
    return true;
}

// A new file in the disc folder for the drive's image, which becomes the drive's file. Its name
// disc_<time>_<drive> is claimed as the file is written: another program saving in the same
// second gets "_2" (never the same file).
bool save_to_disc_folder(u8 drive, const char* ext, FolderReason why, const std::string& own_file) {
    const std::string stamp = local_time_stamp();
    const std::string base = disc_save_folder() + "/disc_" + stamp + "_" + letter(drive);
    if (stamp.empty() || !store_changes(drive)) {
        tried(drive, stamp.empty() ? disc_save_folder() : base + ext, stamp.empty() ? EINVAL : errno);
        return false;
    }
    make_parent_dirs(base);
    const Core_Disk_Info_Record info = disk_info(drive);
    const std::string path = write_file_new(base, ext, info.pBuffer, info.Length, 0644);
    if (path.empty()) {
        const int error = errno != 0 ? errno : EIO;
        said_written(drive, (base + ext).c_str(), info.Length, error);
        tried(drive, base + ext, error);
        return false;
    }
    said_written(drive, path.c_str(), info.Length, 0);
    Core_Disk_Set_Write_State(drive, 0);
    g_current_disk_path[drive] = path;
    s_folder_only[drive] = false;
    saved(drive, path);
    Logger::log(LOG_INFO, "Disc %c saved to %s", letter(drive), path.c_str());
    const std::string name = file_name(own_file);
    switch (why) {
        case FOLDER_READ_ONLY: notice(I18n::fill(I18n::tr(MSG_DISC_READ_ONLY_SAVED), {name, path})); break;
        case FOLDER_NOT_WRITTEN: notice(I18n::fill(I18n::tr(MSG_DISC_NOT_WRITTEN_SAVED), {name, path})); break;
        case FOLDER_IPF: notice(I18n::fill(I18n::tr(MSG_DISC_IPF_SAVED), {name, path})); break;
        case FOLDER_NOT_STORED: notice(I18n::fill(I18n::tr(MSG_DISC_NOT_STORED_SAVED), {name, path})); break;
        case FOLDER_OTHER_DRIVE:
            notice(I18n::fill(I18n::tr(MSG_DISC_OTHER_DRIVE_SAVED), {name, std::string(1, letter(drive ^ 1)), path}));
            break;
        case FOLDER_NO_FILE: notice(I18n::tr(MSG_DISC_SAVED) + path); break;
    }
    return true;
}

// The whole in-memory disc becomes an extended DSK image in the drive, saved to the disc folder:
// for the changes an HFE or DSK image cannot hold, and for every change on an IPF disc.
bool save_converted(u8 drive, FolderReason why) {
    const std::string own = g_current_disk_path[drive];
    if (!Core_Disk_Convert_To_DSK(drive)) {
        if (!s_failure[drive].empty()) s_failure[drive] += ", ";
        s_failure[drive] += disc_save_folder() + " (the disc cannot be described as an extended DSK image)";
        Logger::log(LOG_ERROR, "Disc %c: its disc cannot be described as an extended DSK image", letter(drive));
        return false;
    }
    s_folder_only[drive] = true;
    return save_to_disc_folder(drive, ".dsk", why, own);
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
    FolderReason why;
    if (stored) {
        const FolderLock lock(file);
        if (own_file_takes_image(drive, file, lock, why) && write_image(drive, file.c_str())) {
            saved(drive, file);
            Logger::log(LOG_INFO, "Disc %c: the changed tracks its HFE image holds are saved to %s", letter(drive),
                        file.c_str());
        }
    }
    if (encoding != 0)
        Logger::log(LOG_WARNING, "Disc %c: its HFE image (encoding %u) cannot be written: the whole disc is saved as "
                    "an extended DSK image", letter(drive), encoding);
    else
        Logger::log(LOG_WARNING, "Disc %c: a changed track lies beyond the %u tracks of its HFE image: the whole "
                    "disc is saved as an extended DSK image", letter(drive), tracks);
    return save_converted(drive, FOLDER_NO_FILE);
}

}  // namespace

std::string disc_save_folder() { return data_folder() + "/quorvale-lite/discs"; }

bool save_disk_to(u8 drive, const char* path) {
    if (drive > 1 || path == nullptr || *path == '\0') return false;
    if (!store_changes(drive) || !write_image(drive, path)) return false;
    Core_Disk_Set_Write_State(drive, 0);
    return true;
}

bool write_back_drive(u8 drive) {
    if (drive > 1) return true;
    const Core_Disk_Info_Record info = disk_info(drive);
    if (info.pBuffer == nullptr || !Core_Disk_Get_Write_State(drive)) {
        s_failure[drive].clear();
        return true;
    }
    s_failure[drive].clear();
    s_not_stored = false;
    const ImageKind kind = image_kind(info.pBuffer, info.Length);
    bool ok = false;
    if (kind == IMAGE_IPF) {
        // IPF images stay read-only: the changes go to the disc folder as an extended DSK image.
        Logger::log(LOG_WARNING, "Disc %c was written; its IPF image is read-only: the whole disc is saved as an "
                    "extended DSK image", letter(drive));
        ok = save_converted(drive, FOLDER_IPF);
    } else if (kind == IMAGE_OTHER) {
        Logger::log(LOG_ERROR, "Disc %c was written but its image format cannot be written", letter(drive));
        tried(drive, g_current_disk_path[drive], EINVAL);
    } else {
        bool handled = false;
        if (kind == IMAGE_HFE) ok = save_hfe_overflow(drive, handled);
        if (!handled) {
            const std::string file = g_current_disk_path[drive];
            FolderReason why = FOLDER_NO_FILE;
            {
                const FolderLock lock(file);
                if (own_file_takes_image(drive, file, lock, why)) {
                    if (save_disk_to(drive, file.c_str())) {
                        saved(drive, file);
                        return true;
                    }
                    why = s_not_stored ? FOLDER_NOT_STORED : errno == EACCES ? FOLDER_READ_ONLY : FOLDER_NOT_WRITTEN;
                    tried(drive, file, errno);
                }
            }
            // No file of its own, or its file cannot take it: a new file in the disc folder; a
            // disc whose image cannot hold the changes goes there whole, as an extended DSK image.
            if (!s_not_stored)
                ok = save_to_disc_folder(drive, kind == IMAGE_HFE && !s_folder_only[drive] ? ".hfe" : ".dsk", why, file);
            if (!ok && s_not_stored) {
                s_not_stored = false;
                ok = save_converted(drive, FOLDER_NOT_STORED);
            }
        }
    }
    if (ok) {
        s_failure[drive].clear();
        return true;
    }
    Logger::log(LOG_ERROR, "Disc %c could not be saved: tried %s", letter(drive), s_failure[drive].c_str());
    return false;
}

void write_back_all() {
    for (u8 d = 0; d < 2; d++) write_back_drive(d);
}

void write_back_before_reading(const std::string& path) {
    if (path.empty()) return;
    const std::string named = absolute_path(path);
    for (u8 d = 0; d < 2; d++) {
        const std::string file = g_current_disk_path[d];
        if (file.empty() || !Core_Disk_Get_Write_State(d)) continue;
        if (file == named || same_file(file, path)) write_back_drive(d);
    }
}

void log_discs_at_end() {
    for (u8 d = 0; d < 2; d++) {
        if (disc_changes_unsaved(d))
            Logger::log(LOG_ERROR, "Disc %c: its changes could not be saved and are lost: %s", letter(d),
                        disc_save_failure(d).c_str());
        // A SAVE or OPENOUT the end cut: AMSDOS never closed that file on the disc.
        const std::string cut = amsdos_file_being_written(d);
        if (!cut.empty())
            Logger::log(LOG_WARNING, "%s",
                        I18n::fill(I18n::tr_in(UI_EN, MSG_DISC_CUT_AT_END), {std::string(1, letter(d)), cut}).c_str());
    }
}

bool disc_changes_unsaved(u8 drive) {
    return drive <= 1 && !s_failure[drive].empty() && Core_Disk_Get_Write_State(drive);
}

bool disc_file_unchanged(u8 drive, const std::string& path) {
    if (drive > 1 || path.empty()) return false;
    const std::string& file = g_current_disk_path[drive];
    if (file != absolute_path(path) && !same_file(file, path)) return false;
    return holds_drive_bytes(drive, file);
}

std::string disc_save_failure(u8 drive) { return drive <= 1 ? s_failure[drive] : std::string(); }

std::string disc_unsaved_reason(u8 drive, UiLang lang) {
    const std::string d(1, letter(drive));
    return I18n::fill(I18n::tr_in(lang, MSG_DISC_UNSAVED), {d, disc_save_failure(drive)});
}

void disc_file_loaded(u8 drive, const char* path, const u8* data, u64 size) {
    if (drive > 1) return;
    s_stamp[drive] = (path && *path) ? stamp_of(path) : FileStamp();
    if (path && *path && data != nullptr)
        s_bytes[drive].assign(data, data + size);
    else
        s_bytes[drive].clear();
    s_saved_by_other[drive] = FileStamp();
    s_folder_only[drive] = false;
    s_failure[drive].clear();
}

DiscSnapshotGuard::DiscSnapshotGuard() {
    write_back_all();
    for (u8 d = 0; d < 2; d++) {
        const Core_Disk_Info_Record info = disk_info(d);
        had_[d] = info.pBuffer != nullptr;
        if (had_[d]) before_[d].assign(info.pBuffer, info.pBuffer + info.Length);
    }
}

int DiscSnapshotGuard::unsaved_drive() const {
    for (u8 d = 0; d < 2; d++)
        if (disc_changes_unsaved(d)) return d;
    return -1;
}

void DiscSnapshotGuard::loaded(bool brought_discs) {
    for (u8 d = 0; d < 2; d++) {
        const Core_Disk_Info_Record info = disk_info(d);
        const bool has = info.pBuffer != nullptr;
        const bool same = has == had_[d] && (!has || (info.Length == before_[d].size() &&
                                                      std::memcmp(info.pBuffer, before_[d].data(), info.Length) == 0));
        if (!same) {
            g_current_disk_path[d].clear();
            disc_file_loaded(d, "");
        }
        // A disc the snapshot brought is in the snapshot's file as it is: only what the machine
        // writes on it from now on is saved (its tracks written before stay flagged, so that a
        // save then holds them too).
        if (brought_discs && g_current_disk_path[d].empty()) Core_Disk_Set_Write_State(d, 0);
    }
}
