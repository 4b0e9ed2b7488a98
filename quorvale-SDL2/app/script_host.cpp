// The program's script engine and what it is handed.
#include "app/script_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/file_open.h"
#include "app/quorvale_program.h"
#include "app/quorvale_program_hooks.h"
#include "app/web_apply.h"
#include "config/core_params.h"
#include "config/logging.h"
#include "config/quorvale_config.h"
#include "render/screenshot.h"

ScriptHost g_script_host;
CslScript g_csl_script;

namespace {

// The command line's script, while it is the one loaded: how it ended decides the exit status.
bool s_start_script_watched = false;
bool s_start_script_failed = false;

// Without a name: the automatic name in the current folder. With one: folder/name.png, written
// there through a temporary file beside it, so that nothing is left half-written or elsewhere.
void script_screenshot(const std::string& folder, const std::string& name) {
    const ScriptHost& h = g_script_host;
    if (!h.emu_state) return;
    const u32* frame = h.emu_state->pBuffer_VIDEO;
    const int crtc = h.emu_params ? h.emu_params->CRTC_TYPE : 0;
    if (name.empty()) {
        screenshot_take(frame, true, crtc);
        return;
    }
    const std::string target = (folder.empty() ? std::string(".") : folder) + "/" + name + ".png";
    const std::vector<u8> png = screenshot_png(frame, true, crtc);
    if (png.empty()) return;
    if (write_file_replacing(target, png.data(), png.size(), 0644))
        Logger::log(LOG_INFO, "Screenshot: %s", target.c_str());
    else
        Logger::log(LOG_ERROR, "CSL screenshot: cannot write %s (%s)", target.c_str(), std::strerror(errno));
}

void script_screenshot_new(const std::string& name) {
    const ScriptHost& h = g_script_host;
    if (!h.emu_state) return;
    const std::vector<u8> png = screenshot_png(h.emu_state->pBuffer_VIDEO, true, h.emu_params ? h.emu_params->CRTC_TYPE : 0);
    if (png.empty()) return;
    const std::string path = write_file_new(name, ".png", png.data(), png.size(), 0644);
    if (!path.empty())
        Logger::log(LOG_INFO, "Screenshot: %s", path.c_str());
    else
        Logger::log(LOG_ERROR, "CSL screenshot: cannot write %s.png (%s)", name.c_str(), std::strerror(errno));
}

// The script asked the core to pause as well: the program's pause stands for both, and the
// next frame the program runs (resumed by the script, the Pause key or the debug server, or one
// frame stepped) lifts the core's.
void script_pause(bool on) {
    if (on) core_pause_asked();
    if (g_script_host.freeze) set_paused(*g_script_host.freeze, on);
}

void script_tick() {
    // os.exit: the program ends through its usual end, with the status asked.
    if (g_csl_script.exit_asked(nullptr) && g_script_host.done) *g_script_host.done = 1;
    if (!g_csl_script.is_running()) return;
    bool* ssm = g_script_host.ssm_mode;
    if (ssm && !*ssm && g_csl_script.wants_ssm_mode()) {
        *ssm = true;
        Logger::log(LOG_INFO, "SSM mode enabled (requested by script)");
    }
    g_csl_script.tick();
    if (g_csl_script.exit_asked(nullptr) && g_script_host.done) *g_script_host.done = 1;
    if (s_start_script_watched && !g_csl_script.is_running()) {
        s_start_script_watched = false;
        if (g_csl_script.status().state == CslRunState::FAILED) s_start_script_failed = true;
    }
}

void script_signal_ssm0000() { g_csl_script.signal_ssm0000(); }

bool script_load(const char* path, std::string* error) {
    s_start_script_watched = false;  // another script takes the engine
    const ScriptHost& h = g_script_host;
    const bool ok = g_csl_script.load(path, h.emu_params, h.emu_state, h.params, make_csl_callbacks());
    // The error as shown to the user: a syntax error by its place only.
    if (!ok && error) *error = g_csl_script.status().error;
    return ok;
}

}  // namespace

CslCallbacks make_csl_callbacks() {
    CslCallbacks cb;
    cb.screenshot = script_screenshot;
    cb.screenshot_new = script_screenshot_new;
    cb.pause = script_pause;
    // Another model goes through the program's own change, with its ROMs; never kept by the
    // configuration.
    const WebApplyHost& h = g_web_apply_host;
    if (h.params && h.opt && h.emu_params)
        cb.machine = [](int model, int crtc, std::string* why) {
            return machine_reinit(model, crtc, std::string(), false, g_web_apply_host, why);
        };
    return cb;
}

void bind_script_hooks() {
    g_program_hooks.script_tick = script_tick;
    g_program_hooks.script_signal_ssm0000 = script_signal_ssm0000;
    g_program_hooks.script_load = script_load;
}

bool start_script(const std::string& path) {
    const bool ok = load_script_file(path.c_str());
    s_start_script_watched = ok;
    s_start_script_failed = !ok;
    return ok;
}

bool start_script_failed() { return s_start_script_failed; }

bool load_script_text(const std::string& text, bool is_csl, bool sandboxed, std::string* error) {
    s_start_script_watched = false;  // another script takes the engine
    const ScriptHost& h = g_script_host;
    const bool ok =
        g_csl_script.load_from_string(text, is_csl, h.emu_params, h.emu_state, h.params, make_csl_callbacks(), sandboxed);
    if (!ok && error) *error = g_csl_script.last_error();
    return ok;
}
