// The log: levels, the receiver of every kept message, the optional log file, the terminal's side.
#include "config/logging.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/quorvale_config.h"

int Logger::min_level = LOG_INFO;
LogHandler Logger::handler = nullptr;
FILE* Logger::log_file = nullptr;

static const char* const lvl[] = {"D", "I", "W", "E"};

namespace {
// Warnings and errors of the start logged before the log file is first opened (the configuration
// is read before the command line names the file): written into it when it opens.
constexpr size_t kEarlyLinesMax = 32;
std::vector<std::string> s_early_lines;
bool s_file_asked = false;
// The log file's name, and whether a line it did not take was said.
std::string s_file_path;
std::atomic<bool> s_file_failure_said{false};

std::string log_line(LogLevel level, const char* msg) {
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm tm_local;
    if (localtime_r(&now, &tm_local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm_local);
    const int l = static_cast<int>(level);
    const char* letter = (l >= 0 && l <= 3) ? lvl[l] : "I";
    char line[2048 + 64];
    const int n = snprintf(line, sizeof line, "[%s] [%s] %s\n", stamp, letter, msg);
    if (n <= 0) return std::string();
    return std::string(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// A message for the handler only (the log file is the one that failed).
void tell_handler(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tell_handler(LogLevel level, const char* fmt, ...) {
    if (!Logger::handler) return;
    va_list args;
    va_start(args, fmt);
    Logger::handler(level, fmt, args);
    va_end(args);
}

// One write per line, so lines of two threads do not mix inside a line; never waits.
void write_to_file(FILE* file, const std::string& line) {
    const ssize_t n = write(fileno(file), line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) return;
    const int why = n < 0 ? errno : ENOSPC;
    if (s_file_failure_said.exchange(true)) return;
    tell_handler(LOG_ERROR, "Log file %s: a line could not be written (%s): lines are missing from it",
                 s_file_path.c_str(), why == EAGAIN ? "the FIFO did not take it" : std::strerror(why));
}
}  // namespace

void Logger::log(LogLevel level, const char* fmt, ...) {
    if (static_cast<int>(level) < min_level) return;
    va_list args;
    va_start(args, fmt);
    if (handler) {
        va_list copy;
        va_copy(copy, args);
        handler(level, fmt, copy);
        va_end(copy);
    }
    FILE* const file = log_file;
    const bool keep_early = !s_file_asked && level >= LOG_WARNING && s_early_lines.size() < kEarlyLinesMax;
    if (file || keep_early) {
        char msg[2048];
        vsnprintf(msg, sizeof msg, fmt, args);
        const std::string line = log_line(level, msg);
        if (file)
            write_to_file(file, line);
        else
            s_early_lines.push_back(line);
    }
    va_end(args);
}

void Logger::end_early_lines() {
    s_file_asked = true;
    std::vector<std::string>().swap(s_early_lines);
}

bool Logger::set_log_file(const char* path) {
    if (log_file) {
        fclose(log_file);
        log_file = nullptr;
    }
    const bool first = !s_file_asked;
    s_file_asked = true;
    std::vector<std::string> early;
    early.swap(s_early_lines);
    if (!path || !*path) return true;
    // Opened without blocking, and written so: a FIFO that nobody reads is refused (ENXIO), one
    // whose reader stops reading loses lines; neither is ever waited on.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "a");
    if (!file) {
        const int why = errno;
        close(fd);
        errno = why;
        return false;
    }
    s_file_path = path;
    s_file_failure_said = false;
    if (first)
        for (const std::string& line : early) write_to_file(file, line);
    log_file = file;
    return true;
}

// ---- Lines that never wait ----

LineOutput::LineOutput(int fd, bool note_drops) : asked_fd_(fd), fd_(fd), note_drops_(note_drops) {}

LineOutput::~LineOutput() {
    if (own_fd_ >= 0) close(own_fd_);
}

void LineOutput::open_fd() {
    if (own_fd_ >= 0) close(own_fd_);
    own_fd_ = -1;
    fd_ = asked_fd_;
    kind_ = Kind::PLAIN;
    struct stat st;
    if (fstat(fd_, &st) != 0) return;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return;
    if (S_ISSOCK(st.st_mode)) {
        kind_ = Kind::SOCKET;
        return;
    }
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) return;
    // A description of its own: O_NONBLOCK set on the shared one would reach the shell and the
    // other programs on the same terminal or pipe.
    const std::string name = "/proc/self/fd/" + std::to_string(fd_);
    own_fd_ = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own_fd_ >= 0) {
        fd_ = own_fd_;
        return;
    }
    kind_ = Kind::POLLED;  // no /proc: written only when a look says it takes data
}

ssize_t LineOutput::put(const char* text, size_t len) {
    switch (kind_) {
        case Kind::SOCKET: return send(fd_, text, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        case Kind::POLLED: {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return -1;
            return write(fd_, text, len);
        }
        default: return write(fd_, text, len);
    }
}

bool LineOutput::write_line(const char* text, size_t len) {
    std::lock_guard<std::mutex> guard(lock_);
    struct stat st;
    if (kind_ == Kind::UNSET || (fstat(asked_fd_, &st) == 0 && (st.st_dev != dev_ || st.st_ino != ino_))) open_fd();
    if (unsaid_ > 0 && note_drops_) {
        char note[128];
        const int n = snprintf(note, sizeof note, "WARN: %lu log lines dropped: the terminal or pipe did not take them\n",
                               unsaid_);
        if (n <= 0 || put(note, static_cast<size_t>(n)) != n) {
            unsaid_++;
            dropped_++;
            return false;
        }
    }
    unsaid_ = 0;
    const ssize_t n = put(text, len);
    if (n == static_cast<ssize_t>(len)) return true;
    // A terminal may take part of a line: the next one starts on a line of its own.
    if (n > 0 && len > 0 && text[len - 1] == '\n') put("\n", 1);
    unsaid_++;
    dropped_++;
    return false;
}

LineOutput& log_terminal() {
    // Never destroyed: threads may log while the program ends.
    static LineOutput* out = new LineOutput(STDERR_FILENO, true);
    return *out;
}

LineOutput& output_terminal() {
    static LineOutput* out = new LineOutput(STDOUT_FILENO, false);
    return *out;
}

namespace {
void write_formatted(LineOutput& out, const char* fmt, va_list args) {
    char text[4096];
    const int n = vsnprintf(text, sizeof text, fmt, args);
    if (n > 0) out.write_line(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}
}  // namespace

void stderr_line(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write_formatted(log_terminal(), fmt, args);
    va_end(args);
}

void stdout_line(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write_formatted(output_terminal(), fmt, args);
    va_end(args);
}

void log_startup_banner(const char* frontend_name) {
    Logger::log(LOG_INFO, "=== Quorvale Lite 1.10.2 (%s) ===", frontend_name ? frontend_name : "");
    const std::string dir = config_get_dir();
    Logger::log(LOG_INFO, "Config dir : %s", dir.empty() ? "(none)" : dir.c_str());
}

void dump_hexa(const u8* data, int length, int bytes_per_line) {
    if (bytes_per_line <= 0 || !data || length <= 0) return;
    std::string line;
    for (int i = 0; i < length; i++) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02X ", data[i]);
        line += hex;
        if ((i + 1) % bytes_per_line == 0) {
            Logger::log(LOG_INFO, "%d %s", i, line.c_str());
            line.clear();
        }
    }
    if (!line.empty()) Logger::log(LOG_INFO, "%s", line.c_str());
}
