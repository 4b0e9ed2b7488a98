// File watch.
#include "debug/file_watch.h"

#include <sys/stat.h>

#include <map>
#include <utility>
#include <vector>

#include "config/logging.h"

namespace {

struct Stamp {
    bool known = false;
    long long sec = 0;
    long nsec = 0;
    long long size = 0;
    bool operator==(const Stamp& o) const {
        return known == o.known && sec == o.sec && nsec == o.nsec && size == o.size;
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
};

struct WatchEntry {
    Stamp seen;        // the state last loaded (or tracked)
    Stamp candidate;   // a new state waiting for the next poll to confirm it
    bool waiting = false;
    int drive = -1;
};

std::map<std::string, WatchEntry> s_watched;

bool stat_of(const std::string& path, Stamp* s) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    s->known = true;
    s->sec = static_cast<long long>(st.st_mtim.tv_sec);
    s->nsec = st.st_mtim.tv_nsec;
    s->size = static_cast<long long>(st.st_size);
    return true;
}

}  // namespace

void file_watch_track(const std::string& path, int drive) {
    if (path.empty()) return;
    if (drive >= 0) file_watch_untrack_drive(drive);
    WatchEntry& e = s_watched[path];
    e.seen = Stamp();
    stat_of(path, &e.seen);
    e.waiting = false;
    e.drive = drive;
}

void file_watch_untrack(const std::string& path) { s_watched.erase(path); }

void file_watch_untrack_drive(int drive) {
    if (drive < 0) return;
    for (auto it = s_watched.begin(); it != s_watched.end();) {
        if (it->second.drive == drive)
            it = s_watched.erase(it);
        else
            ++it;
    }
}

void file_watch_clear() { s_watched.clear(); }

size_t file_watch_count() { return s_watched.size(); }

size_t file_watch_poll(void (*reload)(const char* path, int drive)) {
    std::vector<std::pair<std::string, int>> changes;
    for (auto& kv : s_watched) {
        WatchEntry& e = kv.second;
        Stamp now;
        if (!stat_of(kv.first, &now)) continue;  // missing for now: looked at again later
        if (now == e.seen) {
            e.waiting = false;
        } else if (e.waiting && now == e.candidate) {
            e.seen = now;
            e.waiting = false;
            changes.emplace_back(kv.first, e.drive);
        } else {
            e.candidate = now;
            e.waiting = true;
        }
    }
    for (const auto& c : changes) {
        Logger::log(LOG_INFO, "file_watch: reloading %s (drive %c)", c.first.c_str(),
                    c.second < 0 ? '?' : static_cast<char>('A' + c.second));
        if (reload) reload(c.first.c_str(), c.second);
    }
    return changes.size();
}
