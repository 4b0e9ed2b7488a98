// The program's script engine and what it is handed.
#include "app/script_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/quorvale_program_hooks.h"
#include "config/quorvale_helpers.h"

ScriptHost g_script_host;
CslScript g_csl_script;

namespace {

void script_screenshot(const std::string& folder, const std::string& name) {
    const ScriptHost& h = g_script_host;
    if (!h.emu_state || !g_program_hooks.screenshot) {
        Logger::log(LOG_ERROR, "CSL screenshot: screenshots are not supported by this build");
        return;
    }
    const int crtc = h.emu_params ? h.emu_params->CRTC_TYPE : 0;
    const std::string written = g_program_hooks.screenshot(h.emu_state->pBuffer_VIDEO, true, crtc);
    if (written.empty() || name.empty()) return;
    const std::string target = (folder.empty() ? std::string(".") : folder) + "/" + name + ".png";
    if (std::rename(written.c_str(), target.c_str()) != 0)
        Logger::log(LOG_ERROR, "CSL screenshot: cannot move %s to %s (%s)", written.c_str(), target.c_str(),
                    std::strerror(errno));
}

void script_pause(bool on) {
    if (g_script_host.freeze) *g_script_host.freeze = on;
}

void script_tick() {
    if (!g_csl_script.is_running()) return;
    bool* ssm = g_script_host.ssm_mode;
    if (ssm && !*ssm && g_csl_script.wants_ssm_mode()) {
        *ssm = true;
        Logger::log(LOG_INFO, "SSM mode enabled (requested by script)");
    }
    g_csl_script.tick();
}

void script_signal_ssm0000() { g_csl_script.signal_ssm0000(); }

bool script_load(const char* path, std::string* error) {
    const ScriptHost& h = g_script_host;
    const bool ok = g_csl_script.load(path, h.emu_params, h.emu_state, h.params, make_csl_callbacks());
    if (!ok && error) *error = g_csl_script.last_error();
    return ok;
}

}  // namespace

CslCallbacks make_csl_callbacks() {
    CslCallbacks cb;
    cb.screenshot = script_screenshot;
    cb.pause = script_pause;
    return cb;
}

void bind_script_hooks() {
    g_program_hooks.script_tick = script_tick;
    g_program_hooks.script_signal_ssm0000 = script_signal_ssm0000;
    g_program_hooks.script_load = script_load;
}

bool start_script(const std::string& path) {
    std::string error;
    if (script_load(path.c_str(), &error)) return true;
    Logger::log(LOG_ERROR, "CSL: %s", error.c_str());
    return false;
}

bool load_script_text(const std::string& text, bool is_csl, bool sandboxed, std::string* error) {
    const ScriptHost& h = g_script_host;
    const bool ok =
        g_csl_script.load_from_string(text, is_csl, h.emu_params, h.emu_state, h.params, make_csl_callbacks(), sandboxed);
    if (!ok && error) *error = g_csl_script.last_error();
    return ok;
}
