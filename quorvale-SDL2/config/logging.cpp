// The log: levels, the receiver of every kept message, the optional log file.
#include "config/logging.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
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
    const bool keep_early = !s_file_asked && level >= LOG_WARNING && s_early_lines.size() < kEarlyLinesMax;
    if (log_file || keep_early) {
        char msg[2048];
        vsnprintf(msg, sizeof msg, fmt, args);
        const std::string line = log_line(level, msg);
        if (log_file) {
            // One write per line, so lines of two threads do not mix inside a line.
            fwrite(line.data(), 1, line.size(), log_file);
            fflush(log_file);
        } else {
            s_early_lines.push_back(line);
        }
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
    // Opened without blocking: a FIFO that nobody reads is refused (ENXIO), never waited on.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    log_file = fdopen(fd, "a");
    if (!log_file) {
        const int why = errno;
        close(fd);
        errno = why;
        return false;
    }
    if (first) {
        for (const std::string& line : early) fwrite(line.data(), 1, line.size(), log_file);
        fflush(log_file);
    }
    return true;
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
