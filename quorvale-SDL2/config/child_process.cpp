// Programs the front-end starts, each in a process group of its own.
#include "config/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Groups started and not known to be empty yet: as many as a script starts.
std::mutex s_lock;
std::vector<pid_t> s_groups;
// Between SIGTERM and SIGKILL.
constexpr auto kGrace = std::chrono::milliseconds(200);
// After SIGKILL, the longest wait for the child to be reaped.
constexpr auto kKilled = std::chrono::milliseconds(500);
// Past this many groups remembered, the empty ones are looked for and forgotten.
constexpr size_t kGroupsToSweep = 64;

// One look at the process table: which of the groups hold a process that runs. A zombie of ours
// counts as running: it is not gone until our own wait takes it.
void scan_living(const pid_t* groups, size_t n, const bool* look, bool* seen) {
    for (size_t i = 0; i < n; i++) seen[i] = false;
    DIR* proc = opendir("/proc");
    if (!proc) {
        for (size_t i = 0; i < n; i++) seen[i] = look[i];
        return;
    }
    const pid_t self = getpid();
    while (const dirent* d = readdir(proc)) {
        if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
        char stat[512];
        const std::string path = std::string(d->d_name) + "/stat";
        const int fd = openat(dirfd(proc), path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t got = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (got <= 0) continue;
        stat[got] = '\0';
        // "pid (name) state ppid pgrp ...", the name possibly holding spaces and parentheses.
        const char* end = std::strrchr(stat, ')');
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (!end || std::sscanf(end + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
        if ((state == 'Z' || state == 'X') && ppid != self) continue;
        for (size_t i = 0; i < n; i++)
            if (look[i] && groups[i] == pgrp) seen[i] = true;
    }
    closedir(proc);
}

// Which groups have a living process (alive[i] for groups[i]). A process whose parent ended
// waits, dead, until init reaps it: kill() counts it, the process table tells it apart. The
// table is read as it changes: a process that forks and ends while it is read can take its group
// from a part already read to one not yet read, so a group found with none running is looked
// for again before it is called empty.
void find_living(const pid_t* groups, size_t n, bool* alive) {
    bool any = false;
    for (size_t i = 0; i < n; i++) {
        alive[i] = kill(-groups[i], 0) == 0 || errno == EPERM;
        any = any || alive[i];
    }
    if (!any) return;
    std::unique_ptr<bool[]> look(new bool[n]), seen(new bool[n]), found(new bool[n]);
    for (size_t i = 0; i < n; i++) {
        look[i] = alive[i];
        found[i] = false;
    }
    constexpr int kLooks = 3;
    for (int pass = 0; pass < kLooks; pass++) {
        scan_living(groups, n, look.get(), seen.get());
        bool again = false;
        for (size_t i = 0; i < n; i++) {
            if (!look[i]) continue;
            found[i] = seen[i];
            // Only a group kill() still counts is looked for again.
            look[i] = !seen[i] && (kill(-groups[i], 0) == 0 || errno == EPERM);
            again = again || look[i];
        }
        if (!again) break;
    }
    for (size_t i = 0; i < n; i++) alive[i] = alive[i] && found[i];
}

bool group_alive(pid_t group) {
    bool alive = false;
    find_living(&group, 1, &alive);
    return alive;
}

void forget(pid_t group) {
    std::lock_guard<std::mutex> lock(s_lock);
    for (size_t i = 0; i < s_groups.size(); i++)
        if (s_groups[i] == group) {
            s_groups[i] = s_groups.back();
            s_groups.pop_back();
            return;
        }
}

std::vector<pid_t> remembered() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_groups;
}

void remember(pid_t group) {
    std::vector<pid_t> groups;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_groups.push_back(group);
        if (s_groups.size() < kGroupsToSweep || s_groups.size() % kGroupsToSweep != 0) return;
        groups = s_groups;
    }
    // Many: those emptied meanwhile are forgotten.
    std::unique_ptr<bool[]> alive(new bool[groups.size()]);
    find_living(groups.data(), groups.size(), alive.get());
    for (size_t i = 0; i < groups.size(); i++)
        if (!alive[i]) forget(groups[i]);
}

void sleep_ms(int ms) { poll(nullptr, 0, ms); }

// Reaps the children of ours in the group (its leader, when ours).
void reap_group(pid_t group) {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
}

// SIGTERM (and SIGCONT) to each group, SIGKILL to what is left after the grace; the leaders that
// are children of ours reaped; the groups found empty forgotten.
void end_groups(const std::vector<pid_t>& groups) {
    const size_t n = groups.size();
    for (const pid_t g : groups) {
        kill(-g, SIGTERM);
        kill(-g, SIGCONT);
    }
    std::unique_ptr<bool[]> alive(new bool[n]);
    const auto start = std::chrono::steady_clock::now();
    bool killed = false;
    for (;;) {
        for (const pid_t g : groups) reap_group(g);
        find_living(groups.data(), n, alive.get());
        bool left = false;
        for (size_t i = 0; i < n; i++) left = left || alive[i];
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!left || waited >= kGrace + kKilled) break;
        if (!killed && waited >= kGrace) {
            for (size_t i = 0; i < n; i++)
                if (alive[i]) kill(-groups[i], SIGKILL);
            killed = true;
        }
        sleep_ms(5);
    }
    // Leaders that died after the last look.
    for (const pid_t g : groups) reap_group(g);
    find_living(groups.data(), n, alive.get());
    for (size_t i = 0; i < n; i++)
        if (!alive[i]) forget(groups[i]);
}

}  // namespace

pid_t child_start(const char* path, const char* const* argv, const posix_spawn_file_actions_t* fa) {
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    // Dispositions the program set (SIGPIPE ignored, the stop handlers) and its mask stay here.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&at, &defaults);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setpgroup(&at, 0);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    char* const* args = const_cast<char* const*>(argv);
    const int rc = std::strchr(path, '/') ? posix_spawn(&pid, path, fa, &at, args, environ)
                                          : posix_spawnp(&pid, path, fa, &at, args, environ);
    posix_spawnattr_destroy(&at);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    remember(pid);
    return pid;
}

bool child_wait(pid_t pid, int* status, const std::function<bool()>& go_on) {
    int handle = -1;
#ifdef SYS_pidfd_open
    handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    int st = -1;
    for (;;) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            st = -1;  // reaped elsewhere (the program's end)
            break;
        }
        if (go_on && !go_on()) {
            if (handle >= 0) close(handle);
            child_end_group(pid);
            return false;
        }
        if (handle >= 0) {
            pollfd p{handle, POLLIN, 0};
            poll(&p, 1, go_on ? kChildLookMs : -1);
        } else {
            sleep_ms(10);
        }
    }
    if (handle >= 0) close(handle);
    if (status) *status = st;
    // Processes it left behind (started in the background) stay remembered for the end.
    if (!group_alive(pid)) forget(pid);
    return true;
}

void child_end_group(pid_t pid) { end_groups(std::vector<pid_t>{pid}); }

void child_end_all() {
    const std::vector<pid_t> groups = remembered();
    if (!groups.empty()) end_groups(groups);
}
