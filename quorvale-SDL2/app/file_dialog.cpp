// File and drive dialogs through the desktop's dialog programs.
#include "app/file_dialog.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/quorvale_program.h"
#include "config/child_process.h"
#include "config/quorvale_i18n.h"

namespace {

// Chosen paths are read whole, up to this (far beyond any path the system takes).
constexpr size_t kPathAnswerMax = 65536;
constexpr size_t kDriveAnswerMax = 31;
constexpr int kNotFound = 127;

// Every kind of file the program opens: discs, tapes, snapshots, cartridges, ROM containers,
// BASIC text and scripts. The dialogs match the patterns case by case: both cases are given.
const char* const kZenityFilter =
    "--file-filter=CPC files (dsk,hfe,ipf,cdt,tzx,wav,sna,cpr,cro,bas,csl,lua)|"
    "*.dsk *.hfe *.ipf *.cdt *.tzx *.wav *.sna *.cpr *.cro *.bas *.csl *.lua "
    "*.DSK *.HFE *.IPF *.CDT *.TZX *.WAV *.SNA *.CPR *.CRO *.BAS *.CSL *.LUA";
const char* const kKdialogFile[] = {
    "kdialog", "--getopenfilename", ".",
    "CPC files (*.dsk *.hfe *.ipf *.cdt *.tzx *.wav *.sna *.cpr *.cro *.bas *.csl *.lua "
    "*.DSK *.HFE *.IPF *.CDT *.TZX *.WAV *.SNA *.CPR *.CRO *.BAS *.CSL *.LUA)",
    nullptr};
const char* const kZenityDrive[] = {"zenity", "--list", "--radiolist", "--title=Drive selection",
                                    "--text=Insert disk into which drive?", "--column=", "--column=Drive", "TRUE",
                                    "A (default)", "FALSE", "B", "--print-column=2", nullptr};
const char* const kKdialogDrive[] = {"kdialog", "--menu", "Insert disk into which drive?", "a", "Drive A (default)",
                                     "b", "Drive B", nullptr};

}  // namespace

DialogRun run_dialog(const char* const* argv, size_t max_bytes, std::string* out, int* status, DialogGoOn go_on) {
    out->clear();
    *status = -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return DIALOG_NOT_STARTED;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = child_start(argv[0], argv, &fa);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return DIALOG_NOT_STARTED;
    }
    char buf[4096];
    auto looked = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, go_on ? kChildLookMs : -1);
        // A signal, or the time to look (also while the dialog writes on and on): the program's
        // stop ends the dialog.
        const auto now = std::chrono::steady_clock::now();
        if (go_on && (ready <= 0 || now - looked >= std::chrono::milliseconds(kChildLookMs))) {
            looked = now;
            if (!go_on()) {
                close(fds[0]);
                child_end_group(pid);
                return DIALOG_STOPPED;
            }
        }
        if (ready <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The rest is read and dropped, so the program never blocks on a full pipe.
        const size_t room = max_bytes > out->size() ? max_bytes - out->size() : 0;
        out->append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
    close(fds[0]);
    int st = 0;
    std::function<bool()> look;
    if (go_on) look = go_on;
    if (!child_wait(pid, &st, look)) return DIALOG_STOPPED;
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1);
    return DIALOG_RAN;
}

std::string dialog_first_line(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

int drive_from_answer(const std::string& answer) {
    const std::string a = dialog_first_line(answer);
    return !a.empty() && (a[0] == 'b' || a[0] == 'B') ? 1 : 0;
}

bool path_wants_drive(const std::string& path) {
    if (path.size() <= 4) return false;
    const char* ext = path.c_str() + path.size() - 4;
    return strcasecmp(ext, ".dsk") == 0 || strcasecmp(ext, ".hfe") == 0 || strcasecmp(ext, ".ipf") == 0;
}

std::string choose_file_dialog(DialogGoOn go_on) {
    // The last filter, every file, is named in the user's language.
    const std::string all_files = std::string("--file-filter=") + I18n::tr(MSG_ALL_FILES) + "|*";
    const char* const zenity[] = {"zenity",        "--file-selection", "--title=Open a CPC file",
                                  kZenityFilter,   all_files.c_str(),  nullptr};
    for (const char* const* cmd : {zenity, kKdialogFile}) {
        std::string out;
        int status = 0;
        const DialogRun run = run_dialog(cmd, kPathAnswerMax, &out, &status, go_on);
        if (run == DIALOG_STOPPED) return std::string();
        if (run == DIALOG_NOT_STARTED || status == kNotFound) continue;
        // Any other status is the user's answer: a cancel tries no other program.
        return status == 0 ? dialog_first_line(out) : std::string();
    }
    return std::string();
}

int choose_drive_dialog(DialogGoOn go_on) {
    for (const char* const* cmd : {kZenityDrive, kKdialogDrive}) {
        std::string out;
        int status = 0;
        const DialogRun run = run_dialog(cmd, kDriveAnswerMax, &out, &status, go_on);
        if (run == DIALOG_STOPPED) return -1;
        if (run == DIALOG_NOT_STARTED || status == kNotFound) continue;
        return drive_from_answer(out);
    }
    return 0;
}

void open_file_dialog(bool* freeze, void (*open)(const char* path, int drive), DialogGoOn go_on) {
    const bool was = *freeze;
    set_paused(*freeze, true);
    const std::string path = choose_file_dialog(go_on);
    const int drive = !path.empty() && path_wants_drive(path) ? choose_drive_dialog(go_on) : 0;
    set_paused(*freeze, was);
    if (!path.empty() && drive >= 0 && open) open(path.c_str(), drive);
}
