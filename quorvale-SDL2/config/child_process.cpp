// Programs the front-end starts, each in a process group of its own.
#include "config/child_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Groups started and not known to be empty yet.
constexpr int kGroupSlots = 64;
std::atomic<pid_t> s_groups[kGroupSlots];
// Between SIGTERM and SIGKILL.
constexpr int kGraceMs = 200;
// After SIGKILL, the longest wait for the child to be reaped.
constexpr int kKilledMs = 500;

// A group with a living process in it. A process whose parent ended waits, dead, until init
// reaps it: kill() counts it, the process table tells it apart.
bool group_alive(pid_t group) {
    if (kill(-group, 0) != 0 && errno != EPERM) return false;
    DIR* proc = opendir("/proc");
    if (!proc) return true;
    bool alive = false;
    while (!alive) {
        const dirent* d = readdir(proc);
        if (!d) break;
        if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
        char stat[512];
        const std::string path = std::string(d->d_name) + "/stat";
        const int fd = openat(dirfd(proc), path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // "pid (name) state ppid pgrp ...", the name possibly holding spaces and parentheses.
        const char* end = std::strrchr(stat, ')');
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (end && std::sscanf(end + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group)
            alive = state != 'Z' && state != 'X';
    }
    closedir(proc);
    return alive;
}

void forget(pid_t group) {
    for (std::atomic<pid_t>& g : s_groups) {
        pid_t want = group;
        g.compare_exchange_strong(want, 0);
    }
}

void remember(pid_t group) {
    for (int pass = 0; pass < 2; pass++) {
        for (std::atomic<pid_t>& g : s_groups) {
            pid_t none = 0;
            if (g.compare_exchange_strong(none, group)) return;
        }
        // Full: the groups emptied meanwhile make room.
        for (std::atomic<pid_t>& g : s_groups) {
            pid_t p = g.load();
            if (p && !group_alive(p)) g.compare_exchange_strong(p, 0);
        }
    }
}

void sleep_ms(int ms) { poll(nullptr, 0, ms); }

// Reaps the children of ours in the group (its leader, when ours).
void reap_group(pid_t group) {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
}

// SIGTERM (and SIGCONT) to each group, SIGKILL to what is left after the grace; the leaders that
// are children of ours reaped.
void end_groups(const pid_t* groups, int n) {
    for (int i = 0; i < n; i++) {
        kill(-groups[i], SIGTERM);
        kill(-groups[i], SIGCONT);
    }
    bool killed = false;
    for (int waited = 0;; waited += 5) {
        bool left = false;
        for (int i = 0; i < n; i++) {
            reap_group(groups[i]);
            if (group_alive(groups[i])) left = true;
        }
        if (!left || waited >= kGraceMs + (killed ? kKilledMs : 0)) break;
        if (!killed && waited >= kGraceMs) {
            for (int i = 0; i < n; i++) kill(-groups[i], SIGKILL);
            killed = true;
        }
        sleep_ms(5);
    }
    for (int i = 0; i < n; i++) {
        // A leader that died after the last look.
        reap_group(groups[i]);
        if (!group_alive(groups[i])) forget(groups[i]);
    }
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

void child_end_group(pid_t pid) { end_groups(&pid, 1); }

void child_end_all() {
    pid_t groups[kGroupSlots];
    int n = 0;
    for (std::atomic<pid_t>& g : s_groups) {
        const pid_t p = g.load();
        if (p) groups[n++] = p;
    }
    if (n) end_groups(groups, n);
}
