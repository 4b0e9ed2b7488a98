// The log: levels, the receiver of every kept message, the optional log file.
#pragma once

#include <cstdarg>
#include <cstdio>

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
    // and errors logged before it (at most 32 lines).
    static bool set_log_file(const char* path);
    // No log file for this run: those early lines are dropped and no more are kept (called on
    // the main thread once the command line is read, before any other thread logs).
    static void end_early_lines();
};

// "=== Quorvale Lite 1.10.2 (<name>) ===" then the configuration folder.
void log_startup_banner(const char* frontend_name);
// Hex dump of a buffer at info level, bytes_per_line bytes a line.
void dump_hexa(const u8* data, int length, int bytes_per_line);
