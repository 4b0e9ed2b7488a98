// File watch.
#include "debug/file_watch.h"

#include <sys/stat.h>

#include <map>
#include <utility>
#include <vector>

#include "config/logging.h"

namespace {

// Watches files on disk and asks for a reload once a change has settled. All state is in
// s_watched, one entry per path, compared by modification time and size. A poll that sees a new
// stamp only notes it as candidate; the next poll reports it if the stamp is still the same, so a
// file still being written is not reloaded halfway. A reload that answers false is offered again
// at a later poll.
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
    // A drive has one watched file at a time: the new path replaces the old one. A negative drive
    // replaces nothing.
    if (drive >= 0) file_watch_untrack_drive(drive);
    WatchEntry& e = s_watched[path];
    e.seen = Stamp();
    // If the file is missing, seen stays unknown, so its later appearance counts as a change.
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

size_t file_watch_poll(bool (*reload)(const char* path, int drive)) {
    struct Change {
        std::string path;
        int drive;
        Stamp before;
    };
    // Changes are collected first and reloaded after the walk, so a reload can track or untrack
    // paths without upsetting the iteration.
    std::vector<Change> changes;
    for (auto& kv : s_watched) {
        WatchEntry& e = kv.second;
        Stamp now;
        if (!stat_of(kv.first, &now)) continue;  // missing for now: looked at again later
        // Also drops a candidate when the file is back to its loaded state.
        if (now == e.seen) {
            e.waiting = false;
        } else if (e.waiting && now == e.candidate) {
            changes.push_back(Change{kv.first, e.drive, e.seen});
            e.seen = now;
            e.waiting = false;
        } else {
            // With sizes 100, 200, 300, 300 over four polls, 200 and 300 each become the candidate
            // and the fourth poll reports the change.
            e.candidate = now;
            e.waiting = true;
        }
    }
    size_t done = 0;
    for (const Change& c : changes) {
        // The reload says what became of the change (opened again, refused, only touched).
        if (!reload || reload(c.path.c_str(), c.drive)) {
            done++;
            continue;
        }
        // Not now: the settled change waits for the next poll.
        Logger::log(LOG_DEBUG, "file_watch: %s changed: waits for drive %c", c.path.c_str(),
                    static_cast<char>('A' + (c.drive < 0 ? 0 : c.drive)));
        // Looked up again, because the entry may have gone during the reload.
        const auto it = s_watched.find(c.path);
        if (it == s_watched.end()) continue;
        // The settled stamp becomes the candidate again, so an unchanged file is offered at the
        // very next poll, without a second wait.
        it->second.candidate = it->second.seen;
        it->second.seen = c.before;
        it->second.waiting = true;
    }
    return done;
}
