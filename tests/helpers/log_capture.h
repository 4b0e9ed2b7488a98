// Captures the front-end's log lines for the life of the object.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "config/logging.h"

// Points the global Logger::handler at a formatter that appends each message to one static list,
// which the queries search; construction empties it, destruction only unhooks, so the lines
// outlive the object.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        Logger::handler = capture;
    }
    ~LogCapture() { Logger::handler = nullptr; }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> seen;
        return seen;
    }
    static bool has(const std::string& text) {
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts whole-line matches, where has() accepts a substring.
    static int count(const std::string& line) {
        int n = 0;
        for (const std::string& l : lines()) n += l == line;
        return n;
    }

private:
    static void capture(LogLevel, const char* fmt, va_list args) {
        char buf[4096];
        // Cuts a message to 4095 characters.
        vsnprintf(buf, sizeof buf, fmt, args);
        lines().push_back(buf);
    }
};
