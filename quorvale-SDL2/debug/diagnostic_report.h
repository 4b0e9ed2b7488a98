// Plain-text diagnostic report: host system, emulator, configuration, audio, video and debug
// server, written on request after start-up.
#pragma once

#include <cstdint>
#include <string>

struct DiagnosticInfo {
    std::string frontend;
    std::string app_version;
    uint32_t core_version = 0;
    std::string model_name;
    uint8_t crtc_type = 0;
    bool stereo = false;
    std::string config_path;
    std::string rom_dir;
    std::string rom_os;
    std::string rom_basic;
    std::string rom_language;
    std::string keyboard;
    std::string ui_language;
    bool fullscreen = false;
    int audio_latency_ms = 0;
    std::string audio_driver;
    std::string audio_device;
    std::string renderer;
    int window_w = 0;
    int window_h = 0;
    bool web_active = false;
    std::string web_url;
};

// The host's values as the report writes them.
struct HostInfo {
    std::string os;        // "Linux <release> (<version>)", after the distribution's name when known
    std::string cpu;       // "<model name> (<n> logical processors)"
    uint64_t ram_total_mb = 0;
    uint64_t ram_available_mb = 0;
};
HostInfo diagnostic_host_info();

// Writes the report to path (empty: the configuration folder's quorvale-lite-report.txt, the
// folder made when missing); returns the path written, empty when the file cannot be opened.
std::string write_diagnostic_report(const DiagnosticInfo& info, const std::string& path);
