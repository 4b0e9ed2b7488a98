// quorvale-lite: the program's headless logic (command line, range checks, pacing arithmetic,
// window title, BASIC injection). No SDL here.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "basic/basic_lister.h"
#include "config/cpc_machine.h"
#include "config/quorvale_config.h"
#include "config/run_params.h"

#define QV_APP_VERSION "1.10.2"
#define QV_PRODUCT_NAME "Quorvale Lite " QV_APP_VERSION

// The machine the configuration file keeps: the last one the user chose that started on its
// own ROM set (never a model a cartridge forced, nor one whose ROMs were missing).
struct RememberedMachine {
    u8 model = 2;
    i32 crtc = 1;
    std::string lang = "FR";
};

// Everything the command line and the configuration file set besides EmuAppParams.
struct ProgramOptions {
    ConfigSettings cfg;                   // keys of the configuration file (ROM language, layout...)
    RememberedMachine remembered;         // written back as cpc_model, crtc and lang
    bool model_explicit = false;          // the command line named the model
    bool lang_explicit = false;
    bool kbd_layout_explicit = false;
    bool rom_path_set = false;            // rom_path given: otherwise the default folder rule
    std::string rom_path;
    std::string keymap_path;
    bool dump_keymap = false;
    std::string dump_keymap_path;
    bool report = false;
    std::string report_path;
    std::string log_file_path;
    std::string script_path;
    bool turbo = false;
    bool ssm = false;
    bool debug_keys = false;
    bool joy_debug = false;
    int zoom = 0;                         // --zoom 1-8; 0: the automatic size
    int init_win_w = 0;                   // --size; 0: the size of the zoom
    int init_win_h = 0;
    std::string web_addr = "127.0.0.1";
    std::string web_html_path;
    // The configuration's CRTC type when the command line named another (-1: none named).
    int crtc_configured = -1;
    // Keys of the configuration file a command-line option set for this run only (all but the
    // machine: cpc_model, crtc and lang are remembered when the machine starts).
    std::set<std::string> one_off_keys;
    ConfigMap file_config;   // the file's settings as read (defaults for the keys it lacks)
    ConfigMap start_config;  // the settings the run started with
};

// The map the configuration file keeps at exit, from the one of the state at exit: a key that
// a command-line option set for this run only keeps the file's value, unless it changed while
// the program ran (the window made full screen, the overlay switched on); a key the file did
// not have is then left out.
ConfigMap config_to_keep(const ConfigMap& at_exit, const ProgramOptions& opt);

// BASIC text tokenized into the running machine's RAM (Core memory image, program at 0x0170);
// *size takes the image size. A line BASIC cannot hold (BASIC_INJECT_REFUSED, the line and why)
// and the refusal of the CPC 464 (BASIC 1.0) are logged here.
BasicInjectResult program_basic_inject(const std::string& text, size_t* size);

enum ParseOutcome : int { PARSE_RUN = -1, PARSE_EXIT_OK = 0, PARSE_EXIT_ERROR = 1 };

// Parses the command line into params and opt; the help text goes to *out (PARSE_EXIT_OK).
// A parse error is logged as "Error: %s" and gives PARSE_EXIT_ERROR. The caller exits.
int parse_args(int argc, const char* const* argv, EmuAppParams& params, ProgramOptions& opt, std::string* out);

// Range checks of everything the configuration and the command line set: a bad value is
// logged with the value and the default it is replaced by. Returns the number of corrections.
int sanitize_settings(EmuAppParams& params, ProgramOptions& opt);

// True when the name is one of the model names the program knows (any case).
bool cpc_model_name_known(const char* name);

// ---- Pacing (monotonic nanoseconds) ----
constexpr int64_t kFrameNs = 20000000;           // one pass, 50 Hz
constexpr int64_t kSleepTargetNs = 18000000;     // sleep up to here, then busy-wait
int64_t monotonic_ns();
// Whole milliseconds to sleep at elapsed ns into the pass (0: do not sleep).
uint32_t pacing_sleep_ms(int64_t elapsed_ns);
// True while the pass must still wait (busy part).
inline bool pacing_must_wait(int64_t elapsed_ns) { return elapsed_ns <= kFrameNs - 1; }

// Frame-rate measure, one sample per pass.
struct FpsMeter {
    double fps = 0.0;
    int frame_count = 0;
    int64_t last_ns = 0;
    // Returns true when a new value was computed.
    bool tick(int64_t now_ns);
};

// ---- Window title ----
// The title logic with the time given by the caller; apply() answers the text to hand to the
// window, or an empty pointer when it is unchanged.
// A message shows for kMessageMs; then the standing text comes back: the status when there is
// one (a CRTC view's name, "Paused"), else the base.
class TitleState {
public:
    static constexpr uint32_t kMessageMs = 5000;
    // Message (non-empty) or the standing text (empty text) once the message has expired.
    const std::string* update(const std::string& text, uint32_t now_ms);
    const std::string* set_base(const std::string& text, uint32_t now_ms);
    // The status in the base's place (empty: none); shown at once unless a message shows.
    const std::string* set_status(const std::string& text, uint32_t now_ms);
    // The message ends now: the standing text shows.
    const std::string* end_message(uint32_t now_ms);
    const std::string& last() const { return last_; }

private:
    const std::string* apply(const std::string& text);
    const std::string& standing() const { return status_.empty() ? base_ : status_; }
    std::string base_;
    std::string status_;
    std::string last_;
    uint32_t expire_ms_ = 0;
};
// The machine's one pause, which every road sets here: the Pause key and the joystick's button,
// the debug server, a script, the open-file dialog, the end of a frame step. No key event reaches
// the CPC while it is paused, so pausing lets go of every key the host holds, as a focus loss
// does: a key let go meanwhile is up when the machine runs again. Typed text goes on after the
// pause.
void set_paused(bool& paused, bool on);
// The title's status: "CRTC: " and the view's name while a CRTC view is on, else "Paused" while
// paused, else empty (the user's language).
std::string title_status_text(bool paused, int crtc_view);
// The title as the pause is toggled: paused, "Paused" as a message; running again, the standing
// text (the machine's model and CRTC type, or a CRTC view's name) at once, over any message.
const std::string* title_pause_toggled(TitleState& title, bool paused, int crtc_view, uint32_t now_ms);
