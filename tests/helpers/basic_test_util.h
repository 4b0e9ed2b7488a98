// Shared by the BASIC tests: byte strings written in hex, and the log lines a call leaves.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "config/logging.h"

namespace basic_test {

// "0B 00 BF" (blanks optional) to bytes.
inline std::vector<uint8_t> hex_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// BASIC 1.1's workspace as it stands after the 6128 boots with its disc ROM: an empty program
// at 0x0170, no variable, HIMEM and the empty string space at &A67B.
inline void boot_workspace(std::vector<uint8_t>& ram) {
    auto set = [&ram](uint16_t a, uint16_t v) {
        ram[a] = static_cast<uint8_t>(v);
        ram[a + 1u] = static_cast<uint8_t>(v >> 8);
    };
    set(0x0170, 0);
    for (uint16_t a : {0xAE5E, 0xB071, 0xB073}) set(a, 0xA67B);
    set(0xAE64, 0x016F);
    for (uint16_t a : {0xAE66, 0xAE68, 0xAE6A, 0xAE6C}) set(a, 0x0172);
    for (uint16_t a = 0xADB7; a < 0xADF3; a++) ram[a] = 0;
    ram[0xAE6E] = 0;
}

inline std::string hex_text(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

// Collects the log lines at warning level and above while it lives.
class LogCapture {
public:
    LogCapture() : saved_handler_(Logger::handler), saved_level_(Logger::min_level) {
        lines().clear();
        Logger::handler = [](LogLevel, const char* fmt, va_list args) {
            char buf[512];
            std::vsnprintf(buf, sizeof buf, fmt, args);
            lines().push_back(buf);
        };
        Logger::min_level = LOG_WARNING;
    }
    ~LogCapture() {
        Logger::handler = saved_handler_;
        Logger::min_level = saved_level_;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    bool contains(const std::string& part) const {
        for (const std::string& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    LogHandler saved_handler_;
    int saved_level_;
};

}  // namespace basic_test
