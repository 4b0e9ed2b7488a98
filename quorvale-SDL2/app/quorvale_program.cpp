// quorvale-lite: command line, range checks, pacing, window title and BASIC injection.
#include "app/quorvale_program.h"

// The hand-written option scanner of cxxopts: no std::regex.
#define CXXOPTS_NO_REGEX true
#include <cxxopts.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "app/file_open.h"
#include "app/quorvale_program_hooks.h"
#include "basic/basic_tokenizer.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "config/text_locale.h"
#include "input/host_input.h"
#include "media/quorvale_files.h"
#include "input/typein.h"
#include "render/crtc_visualiser.h"

// Turns the command line into run settings, brings them into range, and supplies the helpers for
// frame pacing, the window title and BASIC injection. parse_args writes to EmuAppParams and
// ProgramOptions and leaves some ranges unchecked, so sanitize_settings has to follow it.
// ProgramOptions also records which settings were given for one run, and config_to_keep uses that
// to keep them out of the saved configuration. TitleState hands back a title when the window needs
// a new one. The hooks object defined here is shared with the event code, which tests a hook
// before calling it.
ProgramHooks g_program_hooks;

// ======================================================================
// Command line
// ======================================================================

namespace {

// Used to decide on the warning about an unknown name; the model itself comes from
// cpc_model_from_string, so a new name has to be added in both places.
const char* const kModelNamesKnown[] = {"464", "664", "6128", "6128+", "6128PLUS", "464+", "464PLUS", "GX4000"};

// The length test asks for at least one character before the extension: "a.BAS" matches, ".bas"
// alone does not.
bool ends_with_bas(const std::string& s) {
    return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".bas") == 0;
}

// Value matched against a list ignoring case; the list's form is stored.
bool match_one_of(const std::string& v, const char* const* list, size_t n, std::string* out) {
    // On a match "FR" is stored as "fr", so later code can compare exactly. Without a match out is
    // left untouched.
    for (size_t i = 0; i < n; i++)
        if (strcasecmp(v.c_str(), list[i]) == 0) {
            *out = list[i];
            return true;
        }
    return false;
}

// The --lang-ui check passes the length 4 by hand; it has to change together with this list.
const char* const kUiLangs[] = {"en", "fr", "es", "de"};

// The user-interface language a run without --lang-ui has: the configuration's, else the
// environment's.
std::string ui_lang_in_force(const ConfigSettings& cfg) {
    // Names the language in the warning about a bad --lang-ui, so it reads cfg without changing
    // it.
    return I18n::to_string(cfg.ui_lang_explicit ? I18n::from_string(cfg.ui_lang.c_str()) : I18n::detect_from_env());
}

// Replaces text that is still waiting. Position 0 marks typing as pending, while a negative
// position means idle.
void start_typein(EmuAppParams& params, const std::string& text) {
    params.autotype_text = text;
    params.autotype_pos = 0;
    params.autotype_delay = 150;
}

}  // namespace

// Compares without regard to case; a null name is simply unknown.
bool cpc_model_name_known(const char* name) {
    if (!name) return false;
    for (const char* n : kModelNamesKnown)
        if (strcasecmp(name, n) == 0) return true;
    return false;
}

// The blocks below run in their own order, not that of the command line, so where two options
// conflict the later block wins. A bad value mostly gives a warning and the run goes on; an
// exception from the option parser ends in PARSE_EXIT_ERROR, with the settings made up to that
// point left in place.
int parse_args(int argc, const char* const* argv, EmuAppParams& params, ProgramOptions& opt, std::string* out) {
    // argc may be 0, in which case argv[0] holds no name.
    const char* prog = (argc > 0 && argv[0]) ? argv[0] : "quorvale-lite";
    try {
        cxxopts::Options options(prog,
                                 "Quorvale-lite -- a lite and portable version of Quorvale Amstrad CPC emulator "
                                 "based on SDL2");
        options.custom_help("[OPTION...]");
        options.positional_help("[FILE]");
        // clang-format off
        options.add_options()
            ("h,help", "Show this help")
            ("v,verbose", "Produce verbose output")
            ("q,quiet", "Suppress verbose output")
            ("F,fullscreen", "Fullscreen window")
            ("w,windowed", "Windowed mode (overrides --fullscreen)")
            ("zoom", "Initial window zoom factor (1=768x542, 2=1536x1084, \xE2\x80\xA6); default 2 with auto fallback to 1",
             cxxopts::value<int>())
            ("size", "Initial window size as WxH, e.g. 1280x960", cxxopts::value<std::string>())
            ("X,autoExit", "Exit automatically after N frames", cxxopts::value<int>())
            ("t,autotype", "Type string into the CPC after boot (\\n = Enter)", cxxopts::value<std::string>())
            ("autotype-file", "Type file content into the CPC after boot", cxxopts::value<std::string>())
            ("C,config", "Path to config files", cxxopts::value<std::string>())
            ("c,crtc", "CRTC type (0..4)", cxxopts::value<int>())
            ("m,model", "CPC model: 464 664 6128 6128+ 464+ GX4000", cxxopts::value<std::string>())
            ("R,rom-path", "Path where ROMs are stored", cxxopts::value<std::string>())
            ("l,lang", "ROM language: FR (default) EN SP DA", cxxopts::value<std::string>())
            ("lang-ui", "UI language: en (default) fr es de (auto from $LANG)", cxxopts::value<std::string>())
            ("k,keyboard", "Host keyboard layout: fr (default) uk us", cxxopts::value<std::string>())
            ("K,debug-keys", "Enable verbose keyboard debug output")
            ("keymap", "Load custom keyboard mapping file", cxxopts::value<std::string>())
            ("J,debug-joystick", "Enable verbose joystick debug output")
            ("A,autorun", "Auto-type RUN\" after loading to start the first program")
            ("T,run", "Auto-type RUN\"<name> to start a named program", cxxopts::value<std::string>())
            ("L,audio-latency", "Audio buffer latency in ms (default 80)", cxxopts::value<int>())
            ("Z,turbo", "Start in full-speed turbo mode (no 50 Hz pacing)")
            ("show-overlay", "Show FPS indicator in top-left corner")
            ("no-splash", "Skip the startup splash screen")
            ("splash", "Show startup splash screen (overrides --no-splash from config)")
            ("script", "Execute a CSL or Lua script", cxxopts::value<std::string>())
            ("ssm", "Enable SSM mode: act on ED FE/FF/00 Z80 opcodes")
            ("reset", "Ignore saved config, start with built-in defaults")
            ("save-log", "Save all log output to <file>", cxxopts::value<std::string>())
            ("report", "Generate a diagnostic report (optional path)",
             cxxopts::value<std::string>()->implicit_value(""))
            ("dump-keymap", "Export current keymap to file (default: ./keymap-sdl.cfg)",
             cxxopts::value<std::string>()->implicit_value(""))
            ("file", "File to load (.dsk/.cdt/.sna/.cpr/.bas/\xE2\x80\xA6)", cxxopts::value<std::string>());
        options.add_options("Web server")
            ("web-server", "Enable embedded HTTP debug server (on by default, 127.0.0.1:8765)")
            ("no-web-server", "Disable embedded HTTP debug server")
            ("web-addr", "Bind address for the debug server", cxxopts::value<std::string>())
            ("web-port", "Port for the debug server (default: 8765)", cxxopts::value<int>())
            ("web-html", "Path to the HTML UI file", cxxopts::value<std::string>());
        // clang-format on
        options.parse_positional({"file"});
        // An unknown option or a value of the wrong type, such as letters for --zoom, throws and
        // goes to the catch at the end.
        const cxxopts::ParseResult r = options.parse(argc, argv);
        auto has = [&r](const char* name) { return r.count(name) > 0; };

        // Comes before the other options, so asking for help changes no setting.
        if (has("help")) {
            if (out) {
                *out = options.help({"", "Web server"});
                // An optional value goes after "=" only: "--report FILE" loads FILE.
                const std::string implicit = " [=arg(=)]";
                // Both texts are ten characters long, which keeps the help columns aligned. The
                // replacement does not contain the searched text, so the loop ends.
                for (size_t at = out->find(implicit); at != std::string::npos; at = out->find(implicit, at))
                    out->replace(at, implicit.size(), "[=FILE]   ");
                *out += "\nMore information: the README.md of the Quorvale project.\n";
            }
            return PARSE_EXIT_OK;
        }
        if (has("verbose")) Logger::min_level = LOG_DEBUG;
        // Comes after --verbose, so --quiet wins when both are given.
        if (has("quiet")) Logger::min_level = LOG_INFO;
        if (has("save-log")) {
            opt.log_file_path = r["save-log"].as<std::string>();
            if (!Logger::set_log_file(opt.log_file_path.c_str()))
                Logger::log(LOG_WARNING, "--save-log '%s' cannot be opened (%s): no log file written",
                            opt.log_file_path.c_str(), std::strerror(errno));
        } else {
            Logger::end_early_lines();
        }
        if (has("report")) {
            opt.report = true;
            opt.report_path = r["report"].as<std::string>();
        }
        if (has("dump-keymap")) {
            opt.dump_keymap = true;
            opt.dump_keymap_path = r["dump-keymap"].as<std::string>();
        }
        if (has("fullscreen")) params.fullscreen = true;
        // Overrides --fullscreen whatever their order on the command line.
        if (has("windowed")) params.fullscreen = false;
        // Marks the setting as meant for this run, so config_to_keep can put the file's value back
        // at exit.
        if (has("fullscreen") || has("windowed")) opt.one_off_keys.insert("fullscreen");
        if (has("zoom")) {
            const int z = r["zoom"].as<int>();
            if (z >= 1 && z <= 8)
                opt.zoom = z;
            else
                Logger::log(LOG_WARNING, "--zoom %d out of range (1..8): automatic window size", z);
        }
        if (has("size")) {
            const std::string s = r["size"].as<std::string>();
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c detects trailing characters: "1280x960" converts two fields and passes,
            // "1280x960p" converts three and "1280" one, and both are refused.
            if (sscanf(s.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
                opt.init_win_w = w;
                opt.init_win_h = h;
            } else {
                Logger::log(LOG_WARNING, "--size '%s' is not WxH with both above 0: ignored", s.c_str());
            }
        }
        if (has("autoExit")) params.auto_exit_frames = r["autoExit"].as<int>();
        if (has("crtc")) {
            // Saves the configured type before it is overwritten; sanitize_settings needs it as
            // the classic type. The range of the new one is checked there too.
            opt.crtc_configured = params.crtc_type;
            params.crtc_type = r["crtc"].as<int>();
        }
        if (has("model")) {
            opt.model_explicit = true;
            const std::string m = r["model"].as<std::string>();
            // The warning does not stop the run: the name still goes to cpc_model_from_string.
            if (!cpc_model_name_known(m.c_str()))
                Logger::log(LOG_WARNING, "Unknown CPC model '%s' (464 664 6128 6128+ 464+ GX4000): 6128 used",
                            m.c_str());
            params.model = cpc_model_from_string(m.c_str());
        }
        if (has("rom-path")) {
            opt.rom_path = r["rom-path"].as<std::string>();
            opt.rom_path_set = true;
        }
        // A bad value is named with what is used instead, and the program runs on.
        if (has("lang")) {
            // Named, even badly: the keyboard layout does not choose the language then.
            opt.lang_explicit = true;
            const std::string v = r["lang"].as<std::string>();
            // A null result means an unknown language, and the configured one stays.
            if (const char* l = rom_lang_canonical(v.c_str()))
                opt.cfg.lang = l;
            else
                Logger::log(LOG_WARNING, "--lang '%s' unknown (FR EN SP DA): %s kept", v.c_str(), opt.cfg.lang.c_str());
        }
        if (has("lang-ui")) {
            const std::string v = r["lang-ui"].as<std::string>();
            std::string ui;
            // On success the language is marked explicit, which makes ui_lang_in_force take it
            // instead of the environment's.
            if (match_one_of(v, kUiLangs, 4, &ui)) {
                opt.cfg.ui_lang = ui;
                opt.cfg.ui_lang_explicit = true;
                opt.one_off_keys.insert("lang_ui");
            } else {
                Logger::log(LOG_WARNING, "--lang-ui '%s' unknown (en fr es de): %s used", v.c_str(),
                            ui_lang_in_force(opt.cfg).c_str());
            }
        }
        if (has("keyboard")) {
            static const char* const kbs[] = {"fr", "uk", "us"};
            const std::string v = r["keyboard"].as<std::string>();
            std::string kb;
            // The count 3 has to match the list above. The explicit mark is set for a valid layout
            // alone, unlike --lang, where a bad value counts as well.
            if (match_one_of(v, kbs, 3, &kb)) {
                opt.cfg.kbd_layout = kb;
                opt.kbd_layout_explicit = true;
                opt.one_off_keys.insert("keyboard_layout");
            } else {
                Logger::log(LOG_WARNING, "--keyboard '%s' unknown (fr uk us): %s kept", v.c_str(),
                            opt.cfg.kbd_layout.c_str());
            }
        }
        if (has("debug-keys")) opt.debug_keys = true;
        if (has("keymap")) {
            const std::string k = r["keymap"].as<std::string>();
            // The file is read here to find out early whether it can be; just its path is kept for
            // later use.
            const UserFile file = read_user_file(k, kSettingsFileCap, true);
            if (file.ok()) {
                opt.keymap_path = k;
            } else {
                Logger::log(LOG_WARNING,
                            "--keymap '%s' cannot be read (%s): keymap.cfg of the configuration folder used", k.c_str(),
                            file.reason(UI_EN).c_str());
                file_unreadable_notice(k.c_str(), file);
            }
        }
        if (has("debug-joystick")) opt.joy_debug = true;
        // This block and the next three each replace the waiting text, so with several given the
        // last block to queue a text wins: --autotype-file over --autotype over --run over
        // --autorun.
        if (has("autorun")) start_typein(params, "RUN\"\n");
        if (has("run")) start_typein(params, "RUN\"" + r["run"].as<std::string>() + "\n");
        if (has("autotype")) {
            const std::string raw = r["autotype"].as<std::string>();
            std::string text;
            for (size_t i = 0; i < raw.size(); i++) {
                // The two typed characters backslash and n become one newline, the Enter key.
                // Other backslashes, including one at the very end, are typed as they stand.
                if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
                    text.push_back('\n');
                    i++;
                } else {
                    text.push_back(raw[i]);
                }
            }
            start_typein(params, text);
        }
        if (has("autotype-file")) {
            std::string text;
            // When the file cannot be read, text queued by an earlier block stays.
            if (read_user_text(r["autotype-file"].as<std::string>().c_str(), &text)) start_typein(params, text);
        }
        if (has("audio-latency")) {
            // Stored unchecked; sanitize_settings replaces a value out of range.
            params.latency_ms = r["audio-latency"].as<int>();
            opt.one_off_keys.insert("audio_latency_ms");
        }
        if (has("turbo")) opt.turbo = true;
        if (has("show-overlay")) {
            opt.cfg.show_overlay = true;
            opt.one_off_keys.insert("show_overlay");
        }
        if (has("no-splash")) opt.cfg.no_splash = true;
        // Comes after --no-splash and therefore wins when both are given.
        if (has("splash")) opt.cfg.no_splash = false;
        if (has("no-splash") || has("splash")) opt.one_off_keys.insert("no_splash");
        if (has("ssm")) opt.ssm = true;
        if (has("script")) opt.script_path = r["script"].as<std::string>();
        if (has("config")) config_set_dir(r["config"].as<std::string>());
        if (has("file")) {
            const std::string f = r["file"].as<std::string>();
            // A BASIC listing is handed over as program text and does not become file_to_load.
            if (ends_with_bas(f)) {
                std::string text;
                if (read_user_text(f.c_str(), &text)) {
                    // After the firmware's start, in turn with the text --autotype gives.
                    const bool idle = params.autotype_pos < 0;
                    typein_post_program(params, text, false, true);
                    if (idle) params.autotype_delay = 150;
                }
            } else {
                params.file_to_load = f;
            }
        }
        if (has("web-server")) opt.cfg.web_server = true;
        // Wins over --web-server when both are given.
        if (has("no-web-server")) opt.cfg.web_server = false;
        if (has("web-server") || has("no-web-server")) opt.one_off_keys.insert("web_server");
        if (has("web-addr")) opt.web_addr = r["web-addr"].as<std::string>();
        if (has("web-port")) {
            const int port = r["web-port"].as<int>();
            // Checked as an int before the cast to 16 bits, which would turn 65537 into port 1.
            if (port >= 1 && port <= 65535) {
                opt.cfg.web_server_port = static_cast<u16>(port);
                opt.one_off_keys.insert("web_server_port");
            } else
                Logger::log(LOG_WARNING, "--web-port %d out of range (1..65535): %u kept", port,
                            opt.cfg.web_server_port);
        }
        if (has("web-html")) opt.web_html_path = r["web-html"].as<std::string>();
    } catch (const std::exception& e) {
        Logger::log(LOG_ERROR, "Error: %s", e.what());
        return PARSE_EXIT_ERROR;
    }
    return PARSE_RUN;
}

// Builds the configuration to save from the one at exit, undoing values that were given for this
// run and not changed since.
ConfigMap config_to_keep(const ConfigMap& at_exit, const ProgramOptions& opt) {
    ConfigMap keep = at_exit;
    for (const std::string& key : opt.one_off_keys) {
        const auto now = at_exit.find(key);
        const auto start = opt.start_config.find(key);
        // A value that differs from the one at the start was changed during the run and is kept.
        // With 80 in the file and 40 from --audio-latency, an unchanged 40 goes back to 80, but 60
        // at exit is saved as 60.
        if (now == at_exit.end() || start == opt.start_config.end() || now->second != start->second) continue;
        const auto file = opt.file_config.find(key);
        // Without a value in the file the key is removed, so the one-run value does not become a
        // saved setting.
        if (file == opt.file_config.end() || file->second.empty())
            keep.erase(key);
        else
            keep[key] = file->second;
    }
    return keep;
}

// Returns how many values were replaced with a warning. The model has to be settled before the
// CRTC type is checked against it, and the CRTC range before both.
int sanitize_settings(EmuAppParams& params, ProgramOptions& opt) {
    int fixes = 0;
    // Remembered before the type is replaced, so that the Plus branch does not warn again about a
    // -c value already reported.
    const bool crtc_in_range = params.crtc_type >= 0 && params.crtc_type <= kCrtcTypeMax;
    if (!crtc_in_range) {
        Logger::log(LOG_WARNING, "CRTC type %d out of range (0..4): 1 used", params.crtc_type);
        params.crtc_type = 1;
        fixes++;
    }
    // 3 lies within the range but is not an accepted model, hence the separate test.
    if (params.model > 6 || params.model == 3) {
        Logger::log(LOG_WARNING, "CPC model %u unknown: 6128 used", params.model);
        params.model = 2;
        fixes++;
    }
    // The configuration's type is the classic models' one; -c names the type to run.
    const bool named = opt.crtc_configured != -1;
    // Without -c, crtc_configured is -1 and the type in params is the configured one itself.
    const int configured = named ? opt.crtc_configured : params.crtc_type;
    // Set before the branches because two of them use it as it stands. A configured type that is
    // not classic falls back to 1.
    params.crtc_classic = crtc_is_classic(configured) ? configured : 1;
    if (cpc_model_is_plus(params.model)) {
        // A Plus runs its ASIC's CRTC: a classic type named for it is said once, the configured
        // one is kept.
        if (named && crtc_in_range && params.crtc_type != 3) {
            Logger::log(LOG_WARNING, "-c %d does not apply: %s; CRTC type 3 used, the classic type %d kept",
                        params.crtc_type, crtc_model_refusal(params.crtc_type, params.model).c_str(),
                        params.crtc_classic);
            fixes++;
        }
        // Also reached without a warning: a classic type from the configuration gives way to 3
        // with no fix counted, and crtc_classic still holds it.
        params.crtc_type = 3;
    } else if (!crtc_fits_model(params.crtc_type, params.model)) {
        // The configured type when it fits, else the default.
        Logger::log(LOG_WARNING, "%s: CRTC type %d used", crtc_model_refusal(params.crtc_type, params.model).c_str(),
                    params.crtc_classic);
        // With a classic type 2 configured and -c naming a type that the model refuses, the run
        // uses 2.
        params.crtc_type = params.crtc_classic;
        fixes++;
    } else {
        // A type that fits becomes the classic one as well, even when -c named it.
        params.crtc_classic = params.crtc_type;
    }
    if (params.latency_ms < kLatencyMsMin || params.latency_ms > kLatencyMsMax) {
        Logger::log(LOG_WARNING, "Audio latency %d ms out of range (1..1000): 80 used", params.latency_ms);
        params.latency_ms = 80;
        fixes++;
    }
    if (opt.cfg.volume_percent < 0 || opt.cfg.volume_percent > 100) {
        Logger::log(LOG_WARNING, "Volume %d%% out of range (0..100): 100 used", opt.cfg.volume_percent);
        opt.cfg.volume_percent = 100;
        fixes++;
    }
    // The port is held in 16 bits, so 0 is the one value outside 1 to 65535.
    if (opt.cfg.web_server_port == 0) {
        Logger::log(LOG_WARNING, "Web server port 0 out of range (1..65535): 8765 used");
        opt.cfg.web_server_port = 8765;
        fixes++;
    }
    return fixes;
}

// ======================================================================
// Pacing and frame rate
// ======================================================================

int64_t monotonic_ns() {
    // The monotonic clock does not jump when the system time is set, so differences between two
    // readings can be used for pacing.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes before the multiplication, so the product is 64 bits wide even where time_t
    // is 32.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Gives the whole milliseconds to sleep until kSleepTargetNs, counted from the start of the frame.
// Rounding down keeps the requested sleep from passing the target.
uint32_t pacing_sleep_ms(int64_t elapsed_ns) {
    // A frame that has used up its time gets no sleep.
    if (elapsed_ns > kFrameNs - 1) return 0;
    const int64_t left = kSleepTargetNs - elapsed_ns;
    // Covers less than a millisecond and also a target already passed, where the negative rest
    // would become a huge unsigned number. 2,700,000 ns left gives 2, 999,999 gives 0.
    if (left <= 999999) return 0;
    return static_cast<uint32_t>(left / 1000000);
}

// Call it once per frame; true means that fps has just been renewed.
bool FpsMeter::tick(int64_t now_ns) {
    frame_count++;
    const double s = static_cast<double>(now_ns - last_ns) / 1e9;
    if (s < 1.0) return false;
    // Divides by the time that really passed, which may be more than a second: 75 frames in 1.5 s
    // give 50.
    fps = frame_count / s;
    frame_count = 0;
    last_ns = now_ns;
    return true;
}

// ======================================================================
// Window title
// ======================================================================

const std::string* TitleState::apply(const std::string& text) {
    std::string full = QV_PRODUCT_NAME;
    if (!text.empty()) full += " - " + utf8_repaired(text);
    // Null tells the caller that the title is unchanged and the window need not be touched.
    // Otherwise the pointer refers to last_, whose text changes with the next new title.
    if (full == last_) return nullptr;
    last_ = full;
    return &last_;
}

// A text is a message shown for kMessageMs. An empty text serves as the regular tick that brings
// the standing title back once the message has run out, so it has to be called repeatedly.
const std::string* TitleState::update(const std::string& text, uint32_t now_ms) {
    if (!text.empty()) {
        expire_ms_ = now_ms + kMessageMs;
        return apply(text);
    }
    if (now_ms >= expire_ms_) return apply(standing());
    return nullptr;
}

const std::string* TitleState::set_base(const std::string& text, uint32_t now_ms) {
    // Stored even while a message is showing; the new base then appears when the message ends.
    base_ = text;
    if (now_ms >= expire_ms_) return apply(standing());
    return nullptr;
}

const std::string* TitleState::set_status(const std::string& text, uint32_t now_ms) {
    // An unchanged status returns early, so calling this often costs little.
    if (text == status_) return nullptr;
    status_ = text;
    if (now_ms >= expire_ms_) return apply(standing());
    return nullptr;
}

const std::string* TitleState::end_message(uint32_t now_ms) {
    // Ends the message at this moment, since a time equal to expire_ms_ counts as expired. Later
    // base or status changes then show at once.
    expire_ms_ = now_ms;
    return apply(standing());
}

void set_paused(bool& paused, bool on) {
    const bool was = paused;
    paused = on;
    // Releases on the change into pause alone. sdl_handle_event drops key-ups during a pause, so a
    // key held at that moment would otherwise stay down when the machine runs on.
    if (on && !was) host_input_release_all();
}

const std::string* title_pause_toggled(TitleState& t, bool paused, int crtc_view, uint32_t now_ms) {
    if (paused) return t.update(I18n::tr(MSG_PAUSED), now_ms);
    t.set_status(title_status_text(false, crtc_view), now_ms);
    return t.end_message(now_ms);
}

std::string title_status_text(bool paused, int crtc_view) {
    // A CRTC view takes precedence over the pause text. With neither, the empty result means no
    // status.
    if (crtc_view != CRTC_VIZ_NORMAL) return std::string(I18n::tr(MSG_CRTC)) + crtc_viz_mode_name(crtc_view);
    return paused ? std::string(I18n::tr(MSG_PAUSED)) : std::string();
}

// ======================================================================
// BASIC injection
// ======================================================================

BasicInjectResult program_basic_inject(const std::string& text, size_t* size) {
    // Past the room of the program area the rest of the text is not tokenized.
    std::string refused;
    // The limit is the distance between the start and the end of the program area. An empty image
    // stands for a refusal, with the reason in refused.
    const std::vector<uint8_t> image = basic_tokenize(text, BASIC_PROGRAM_LIMIT - BASIC_PROGRAM_START, &refused);
    // Written before the refusal test, so the caller gets 0 when nothing was tokenized.
    if (size) *size = image.size();
    if (image.empty()) {
        Logger::log(LOG_ERROR, "BASIC inject: %s: nothing injected, the program in memory unchanged", refused.c_str());
        return BASIC_INJECT_REFUSED;
    }
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    // Supplies the pointer to the emulated memory that the injection writes to.
    Core_Get_Param_OUT(&out);
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    // Supplies the model, which basic_inject_into_ram needs together with the memory.
    Core_Read_General_Data(&in);
    BasicInjectOutcome outcome;
    // outcome serves the messages below; the caller gets just the result code.
    const BasicInjectResult r = basic_inject_into_ram(image, out.pCPC_MEM, in.MODELE_CPC, &outcome);
    if (r != BASIC_INJECT_OK)
        Logger::log(LOG_ERROR, "BASIC inject: %s; memory left unchanged",
                    basic_inject_refusal(r, outcome, image.size()).c_str());
    else if (outcome.variables_cleared)
        Logger::log(LOG_WARNING, "BASIC inject: no room for the variables beside the program: they were cleared");
    // Clearing the variables gives a warning but still counts as success.
    return r;
}
