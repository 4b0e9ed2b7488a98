// Snapshot files and slots.
#include "media/snapshot_files.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "config/logging.h"
#include "config/quorvale_config.h"
#include "media/quorvale_files.h"

std::string local_time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm t;
    if (!localtime_r(&now, &t)) return std::string();
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return stamp;
}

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
    if (g_core_media.sna_write(bytes.data(), length) != length) return {};
    return bytes;
}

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
    Logger::log(LOG_ERROR, "Snapshot save failed: %s (%s)", path.c_str(),
                bytes.empty() ? "no snapshot from the core" : std::strerror(errno));
    return std::string();
}

std::string snapshot_slot_load(const std::string& media_name, int slot) {
    const std::string path = snapshot_slot_path(media_name, slot);
    u64 size = 0;
    std::unique_ptr<u8[]> bytes = load_bin(path.c_str(), &size);
    if (!bytes) {
        Logger::log(LOG_WARNING, "Snapshot slot %d: not found (%s)", slot, path.c_str());
        return std::string();
    }
    const bool ok = size <= 0xFFFFFFFFu && load_snapshot(path.c_str(), bytes.get(), size);
    if (!ok) {
        Logger::log(LOG_ERROR, "Snapshot load failed: slot %d", slot);
        return std::string();
    }
    Logger::log(LOG_INFO, "Snapshot loaded: slot %d \u2190 %s", slot, path.c_str());
    return path;
}
