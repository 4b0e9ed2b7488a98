// Snapshot files and slots.
#include "media/snapshot_files.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

#include "config/logging.h"
#include "config/quorvale_config.h"
#include "media/quorvale_files.h"

std::time_t (*g_stamp_clock)(std::time_t*) = std::time;

// Gives the local time as YYYYMMDD_HHMMSS, read through g_stamp_clock, so replacing that pointer
// changes the stamp. Empty when the time cannot be converted.
std::string local_time_stamp() {
    const std::time_t now = g_stamp_clock(nullptr);
    std::tm t;
    if (!localtime_r(&now, &t)) return std::string();
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, so a tm_year of 100 and tm_mon of 0 print as
    // 200001.
    snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return stamp;
}

// Asks the core twice: a null destination with no capacity yields the length, then the second call
// fills a buffer of that size. An empty vector means failure at any step.
std::vector<u8> snapshot_bytes() {
    if (!g_core_media.sna_write) {
        Logger::log(LOG_ERROR, "Snapshot: snapshots are not supported by this core");
        return {};
    }
    const u32 length = g_core_media.sna_write(nullptr, 0);
    if (length == 0) return {};
    std::vector<u8> bytes;
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc&) {
        Logger::log(LOG_ERROR, "Snapshot: out of memory for %u bytes", length);
        return {};
    }
    // A second count that differs from the first means the buffer does not hold the whole
    // snapshot, so it is dropped.
    if (g_core_media.sna_write(bytes.data(), length) != length) return {};
    return bytes;
}

// Each medium has its own folder: "game" with slot 2 ends in saves/game/game_slot2.sna, and an
// empty name gives saves/default/default_slot2.sna.
std::string snapshot_slot_path(const std::string& media_name, int slot) {
    const std::string medium = media_name.empty() ? std::string("default") : media_name;
    return data_folder() + "/quorvale-lite/saves/" + medium + "/" + medium + "_slot" + std::to_string(slot) + ".sna";
}

std::string snapshot_slot_save(const std::string& media_name, int slot) {
    const std::string path = snapshot_slot_path(media_name, slot);
    make_parent_dirs(path);
    const std::vector<u8> bytes = snapshot_bytes();
    if (!bytes.empty() && write_file_replacing(path, bytes.data(), bytes.size(), 0644)) {
        Logger::log(LOG_INFO, "Snapshot saved: slot %d \u2192 %s", slot, path.c_str());
        return path;
    }
    // errno is consulted only when there were bytes to write; with none, the failure came before
    // the file was touched.
    Logger::log(LOG_ERROR, "Snapshot save failed: %s (%s)", path.c_str(),
                bytes.empty() ? "no snapshot from the core" : std::strerror(errno));
    return std::string();
}

// Returns the path once loaded. On an empty result, refused tells the cases apart: false for a
// slot with no file, true for a file that could not be read or that load_snapshot rejected.
// refused may be null.
std::string snapshot_slot_load(const std::string& media_name, int slot, bool* refused) {
    if (refused) *refused = false;
    const std::string path = snapshot_slot_path(media_name, slot);
    const UserFile file = read_media(path);
    if (!file.ok()) {
        // A slot never saved is empty; one that is there but cannot be read is said with why.
        if (file.error == USER_FILE_SYSTEM && file.sys_error == ENOENT)
            Logger::log(LOG_WARNING, "Snapshot slot %d: not found (%s)", slot, path.c_str());
        else {
            file_unreadable(path.c_str(), file);
            if (refused) *refused = true;
        }
        return std::string();
    }
    const bool ok = load_snapshot(path.c_str(), file.bytes.data(), file.bytes.size());
    if (!ok) {
        Logger::log(LOG_ERROR, "Snapshot load failed: slot %d", slot);
        if (refused) *refused = true;
        return std::string();
    }
    Logger::log(LOG_INFO, "Snapshot loaded: slot %d \u2190 %s", slot, path.c_str());
    return path;
}

std::string newest_snapshot(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return std::string();
    std::string best;
    timespec best_time{0, 0};
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // 13 is the length of "snapshot_" plus ".sna"; testing it first also keeps size() - 4 from
        // wrapping on short names.
        if (name.size() < 13 || name.compare(0, 9, "snapshot_") != 0 || name.compare(name.size() - 4, 4, ".sna") != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const timespec t = st.st_mtim;
        // The first candidate wins whatever its time. On equal times down to the nanosecond the
        // greater path wins, so "_2.sna" beats ".sna" after the same stamp, as '_' sorts after
        // '.'.
        const bool newer = best.empty() || t.tv_sec > best_time.tv_sec ||
                           (t.tv_sec == best_time.tv_sec && (t.tv_nsec > best_time.tv_nsec ||
                                                             (t.tv_nsec == best_time.tv_nsec && path > best)));
        if (newer) {
            best = path;
            best_time = t;
        }
    }
    closedir(d);
    return best;
}
