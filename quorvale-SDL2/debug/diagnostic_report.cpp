// Plain-text diagnostic report.
#include "debug/diagnostic_report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/quorvale_config.h"

namespace {

std::string first_value(const char* file, const char* key, char sep) {
    FILE* f = fopen(file, "r");
    if (!f) return std::string();
    char line[1024];
    std::string out;
    const size_t klen = std::strlen(key);
    while (fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, klen) != 0) continue;
        const char* p = line + klen;
        while (*p == ' ' || *p == '\t') p++;
        // The key must be the whole name: a longer key that merely begins with it has other
        // characters before the separator and is passed over.
        if (*p != sep) continue;
        p++;
        while (*p == ' ' || *p == '\t') p++;
        out = p;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
        // The first match is enough: /proc/cpuinfo repeats "model name" for each processor.
        break;
    }
    fclose(f);
    return out;
}

// The pointer may belong to s, so it is valid only while s lives unchanged.
const char* or_na(const std::string& s) { return s.empty() ? "N/A" : s.c_str(); }

}  // namespace

HostInfo diagnostic_host_info() {
    HostInfo h;
    struct utsname u;
    if (uname(&u) == 0)
        h.os = std::string("Linux ") + u.release + " (" + u.version + ")";
    else
        h.os = "Linux (unknown)";
    std::string pretty = first_value("/etc/os-release", "PRETTY_NAME", '=');
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') pretty = pretty.substr(1, pretty.size() - 2);
    if (!pretty.empty()) h.os = pretty + ", " + h.os;
    std::string cpu = first_value("/proc/cpuinfo", "model name", ':');
    if (cpu.empty()) cpu = "Unknown CPU";
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, shown as 0.
    h.cpu = cpu + " (" + std::to_string(n > 0 ? n : 0) + " logical processors)";
    const std::string total = first_value("/proc/meminfo", "MemTotal", ':');
    const std::string avail = first_value("/proc/meminfo", "MemAvailable", ':');
    // The value reads like "16384000 kB": strtoull stops at the blank and the division gives
    // 16000. An absent line leaves an empty string, hence 0.
    h.ram_total_mb = std::strtoull(total.c_str(), nullptr, 10) / 1024;
    h.ram_available_mb = std::strtoull(avail.c_str(), nullptr, 10) / 1024;
    return h;
}

std::string write_diagnostic_report(const DiagnosticInfo& i, const std::string& path_in) {
    const std::string path = path_in.empty() ? config_file("quorvale-lite-report.txt") : path_in;
    if (path.empty()) {
        // No call has failed at this point, so errno is set by hand to give the caller a reason.
        errno = ENOENT;
        return std::string();
    }
    // The configuration folder does not exist before the first run has ended: made as the
    // configuration writer makes it. A folder named by the user is taken as it is.
    if (path_in.empty()) make_parent_dirs(path);
    // Composed in memory, then written as every user file is (through links, never half).
    char* text = nullptr;
    size_t text_size = 0;
    FILE* f = open_memstream(&text, &text_size);
    if (!f) return std::string();
    const HostInfo h = diagnostic_host_info();
    char when[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm t;
    // If the local time cannot be had, when stays empty and the line is written without a date.
    if (localtime_r(&now, &t)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
    fprintf(f, "== Quorvale Lite %s (%s) \xE2\x80\x94 Diagnostic Report ==\n", i.app_version.c_str(), i.frontend.c_str());
    fprintf(f, "Generated  : %s\n\n", when);
    fprintf(f, "[System]\n  OS       : %s\n  CPU      : %s\n  RAM      : %llu MB total, %llu MB available\n\n",
            h.os.c_str(), h.cpu.c_str(), static_cast<unsigned long long>(h.ram_total_mb),
            static_cast<unsigned long long>(h.ram_available_mb));
    fprintf(f, "[Emulator]\n  App      : Quorvale Lite %s\n  Core     : v%X\n  Frontend : %s\n  Model    : CPC %s\n",
            i.app_version.c_str(), i.core_version, i.frontend.c_str(), i.model_name.c_str());
    fprintf(f, "  CRTC     : type %u\n  Sound    : %s\n\n", i.crtc_type, i.stereo ? "Stereo" : "Mono");
    fprintf(f, "[Configuration]\n  Config   : %s\n  ROM dir  : %s\n  ROM OS   : %s\n  ROM BASIC: %s\n", or_na(i.config_path),
            or_na(i.rom_dir), or_na(i.rom_os), or_na(i.rom_basic));
    fprintf(f, "  ROM lang : %s\n  Keyboard : %s\n  UI lang  : %s\n  Fullscreen: %s\n\n", or_na(i.rom_language),
            or_na(i.keyboard), or_na(i.ui_language), i.fullscreen ? "yes" : "no");
    fprintf(f, "[Audio]\n  Driver   : %s\n  Device   : %s\n  Latency  : %d ms\n\n", or_na(i.audio_driver),
            or_na(i.audio_device), i.audio_latency_ms);
    fprintf(f, "[Video]\n  Renderer : %s\n", or_na(i.renderer));
    // A width of 0, the default, means no window size was given, and the line is left out.
    if (i.window_w > 0) fprintf(f, "  Window   : %dx%d\n", i.window_w, i.window_h);
    fprintf(f, "\n[Debug server]\n");
    if (i.web_active)
        fprintf(f, "  Status   : active \xE2\x80\x94 %s\n\n", i.web_url.c_str());
    else
        fprintf(f, "  Status   : disabled\n\n");
    // Asked before fclose, since the stream may not be touched afterwards.
    const bool failed = ferror(f) != 0;
    // Closing flushes the stream and settles text and text_size, so both are read only after it.
    // The buffer outlives the stream and is freed below.
    const bool closed = fclose(f) == 0;
    const bool written = closed && !failed && write_file_replacing(path, text, text_size, 0644);
    // free may change errno, so the reason for a failed write is kept across it.
    const int why = errno;
    free(text);
    errno = why;
    if (!written) return std::string();
    return path;
}
