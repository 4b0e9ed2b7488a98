// The log: levels, the receiver of every kept message, the optional log file, and the terminal's
// side of the log, which never waits.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>

#include "Core_Quorvale_DLL.h"

enum LogLevel : int { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3 };

using LogHandler = void (*)(LogLevel level, const char* fmt, va_list args);

class Logger {
public:
    static int min_level;        // messages below are dropped (default info)
    static LogHandler handler;   // first receiver of every kept message
    static FILE* log_file;       // also receives every kept message when open

    static void log(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Closes the open file, then opens path for appending (none for null or empty); false when
    // the file cannot be opened (errno says why). The first file opened also gets the warnings
    // and errors logged before it (at most 32 lines). Lines go to the file one write each and
    // never wait (a FIFO that does not take a line loses it); the first line the file does not
    // take is said to the handler, once per file opened.
    static bool set_log_file(const char* path);
    // No log file for this run: those early lines are dropped and no more are kept (called on
    // the main thread once the command line is read, before any other thread logs).
    static void end_early_lines();
};

// Lines written to a descriptor without ever waiting, from any thread: a pipe, FIFO, terminal or
// socket that cannot take a line at once loses it, and the lines lost are counted. A pipe, FIFO
// or terminal is written through a description of its own, opened non-blocking, so that the
// programs sharing it keep theirs as they were; a regular file is written as it is.
class LineOutput {
public:
    // fd is looked at on every line (it may have been pointed elsewhere since); with note_drops,
    // the first line that goes through after lost ones is preceded by a line saying how many
    // were lost.
    LineOutput(int fd, bool note_drops);
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // One line (with its newline): true when written whole.
    bool write_line(const char* text, size_t len);
    // Lines lost since the start.
    unsigned long dropped() const { return dropped_.load(); }

private:
    enum class Kind { UNSET, PLAIN, SOCKET, POLLED };
    void open_fd();
    ssize_t put(const char* text, size_t len);

    int asked_fd_;     // the descriptor named
    int fd_;           // the one written: asked_fd_, or own_fd_
    int own_fd_ = -1;  // the description of its own, when one was opened
    dev_t dev_ = 0;    // what asked_fd_ was when looked at
    ino_t ino_ = 0;
    Kind kind_ = Kind::UNSET;
    bool note_drops_;
    std::mutex lock_;  // held only around writes that do not wait
    std::atomic<unsigned long> dropped_{0};
    unsigned long unsaid_ = 0;  // lost since the last line written
};

// The terminal's side of the log (standard error), where the front-end's log handler writes.
LineOutput& log_terminal();
// Standard output, written the same way.
LineOutput& output_terminal();
// A printf-style line of the program's own (its text ends with its newline) on standard error,
// or on standard output, never waited for.
void stderr_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void stdout_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "=== Quorvale Lite 1.10.2 (<name>) ===" then the configuration folder.
void log_startup_banner(const char* frontend_name);
// Hex dump of a buffer at info level, bytes_per_line bytes a line.
void dump_hexa(const u8* data, int length, int bytes_per_line);
