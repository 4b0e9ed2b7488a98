// quorvale-lite: start-up, the 50 Hz main loop and shutdown.
#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdio_ext.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "app/file_dialog.h"
#include "app/file_open.h"
#include "app/frame_step.h"
#include "app/quorvale_events_sdl2.h"
#include "app/quorvale_program.h"
#include "app/quorvale_program_hooks.h"
#include "app/script_host.h"
#include "app/start_machine.h"
#include "app/web_apply.h"
#include "audio/quorvale_audio_sdl2_helpers.h"
#include "basic/basic_lister.h"
#include "config/child_process.h"
#include "config/core_params.h"
#include "config/core_thread.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_config.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "config/text_locale.h"
#include "debug/diagnostic_report.h"
#include "debug/file_watch.h"
#include "debug/web_server.h"
#include "input/cpc_keymap.h"
#include "input/emu_hotkeys.h"
#include "input/keymap_file.h"
#include "input/quorvale_input_sdl2.h"
#include "input/typein.h"
#include "media/disc_save.h"
#include "media/quorvale_files.h"
#include "media/snapshot_files.h"
#include "media/tape_write_watch.h"
#include "render/crtc_visualiser.h"
#include "render/message_screen_sdl2.h"
#include "render/picture_layout.h"
#include "render/quorvale_render_sdl2.h"
#include "render/quorvale_sdl2_helpers.h"
#include "render/screenshot.h"

// ---- Standard descriptors ----

// Started with standard input, output or error closed (2>&-), the first file opened would take
// its number: the X connection, then written into as the log. Before anything opens a file (this
// runs ahead of every library's initialisation), each closed one is opened on /dev/null.
static void open_closed_std_descriptors(int, char**, char**) {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}
__attribute__((section(".preinit_array"), used)) static void (*const s_std_descriptors)(int, char**, char**) =
    open_closed_std_descriptors;

// ---- Main-module state ----
static EmuAppParams params;
static ProgramOptions opt;
static CORE_PARAM_IN emu_params;
static CORE_PARAM_OUT emu_state;

static int done = 0;
static volatile sig_atomic_t g_got_signal = 0;
static bool freeze = false;
static bool frame_step_one = false;
static int frameCount = 0;
static bool g_turbo_mode = false;
static bool g_turbo_stop_on_autotype_end = false;
static int g_turbo_render_skip = 0;
static bool g_rom_failed = false;
static bool g_config_unread = false;  // the configuration file is there but could not be read
static std::string g_rom_error;       // why the start cannot run
static StartFallback g_start_fallback;  // the remembered machine gave way to one that starts

static SDL_Window* window = nullptr;
static SDL_Renderer* renderer = nullptr;
static SDL_Texture* video_texture = nullptr;

static FpsMeter g_fps_meter;
static double g_frame_compute_ms = 0.0;
static std::string g_notification;
static Uint32 g_notification_expire_ms = 0;
static std::string g_last_snapshot_path;
static MarkerPairing g_ssm;
static TitleState g_title;
static JoystickState g_joy;
static int g_snap_slot = 0;
static CrtcVizState g_crtc_viz;
static CrtcFrameCapture g_crtc_cap;
static u8 g_prev_crtc_regs[kCrtcVizRegs];
static WebServerOpts g_web_opts;
static std::vector<std::string> g_help;
static bool g_web_started = false;

static void stop_signal_handler(int) {
    g_got_signal = 1;
    // A script caught in a loop stops, so the main loop can see the signal.
    g_csl_script.request_abort();
}

// ---- Window title and notifications ----

// Once the program ends no title is shown: the display may be gone.
static std::atomic<bool> g_ending{false};

static void apply_title(const std::string* t) {
    if (t && window && !g_ending) sdl_set_window_title(window, *t);
}
static void update_title(const std::string& text) { apply_title(g_title.update(text, SDL_GetTicks())); }
static void set_title_base(const std::string& text) { apply_title(g_title.set_base(text, SDL_GetTicks())); }
static void set_title_status(const std::string& text) { apply_title(g_title.set_status(text, SDL_GetTicks())); }

static void show_notification(const std::string& text) {
    g_notification = text;
    g_notification_expire_ms = SDL_GetTicks() + 2000;
}

static void toggle_freeze() {
    set_paused(freeze, !freeze);
    char buf[48];
    snprintf(buf, sizeof buf, "%s", freeze ? I18n::tr(MSG_PAUSED) : " ");
    // Running again, the title names the machine at once.
    apply_title(title_pause_toggled(g_title, freeze, g_crtc_viz.mode, SDL_GetTicks()));
    show_notification(buf);
}

static void open_file(const char* path, int drive) { handle_file_open(path, static_cast<u8>(drive)); }

static void leave_turbo() {
    g_turbo_mode = false;
    g_turbo_stop_on_autotype_end = false;
    audio_sync(&emu_state);
    audio_set_paused(false);
    g_turbo_render_skip = 0;
}

static void do_render() {
    RenderState rs;
    rs.renderer = renderer;
    rs.window = window;
    rs.texture = video_texture;
    rs.frame = emu_state.pBuffer_VIDEO;
    rs.crop = opt.cfg.screen_crop;
    rs.crtc_type = emu_params.CRTC_TYPE;
    rs.show_overlay = opt.cfg.show_overlay;
    rs.fps = g_fps_meter.fps;
    rs.frame_ms = g_frame_compute_ms;
    rs.notification = &g_notification;
    rs.notification_expire_ms = g_notification_expire_ms;
    rs.viz = &g_crtc_viz;
    rs.help = &g_help;
    render(rs);
}

// ---- One emulated frame ----

static void handle_marker(u16 opcode) {
    switch (marker_step(g_ssm, opcode)) {
        case MARKER_PAIR_0000:
            Logger::log(LOG_INFO, "SSM: ED 00 ED 00 detected");
            if (g_program_hooks.script_signal_ssm0000) g_program_hooks.script_signal_ssm0000();
            break;
        case MARKER_SNAPSHOT: save_snapshot("."); break;
        case MARKER_SCREENSHOT:
            if (g_program_hooks.screenshot)
                g_program_hooks.screenshot(emu_state.pBuffer_VIDEO, true, emu_params.CRTC_TYPE);
            break;
        case MARKER_NONE: break;
    }
}

static void nextFrame() {
    const bool typing = params.autotype_pos >= 0;
    autotype_tick(params);
    vk_key_tick(params);
    if (typing && params.autotype_pos < 0 && g_turbo_stop_on_autotype_end) leave_turbo();

    if (g_program_hooks.script_tick) g_program_hooks.script_tick();

    if (!freeze || frame_step_one) {
        FrameStep step;
        if (opt.ssm) step.marker = handle_marker;
        if (g_crtc_viz.mode != CRTC_VIZ_NORMAL) {
            step.capture = &g_crtc_cap;
            step.prev_regs = g_prev_crtc_regs;
        }
        run_emulated_frame(step);
        if (frame_step_one) {
            frame_step_one = false;
            set_paused(freeze, true);
        }
    }
    if (g_crtc_viz.mode != CRTC_VIZ_NORMAL) crtc_viz_update(g_crtc_viz, g_crtc_cap);

    if (!g_turbo_mode) fillin_audio(&emu_state);

    // The deck has no REC key: a machine writing to the tape loses what it writes.
    static TapeWriteWatch s_tape_write;
    if (s_tape_write.frame(Core_Tape_State(), Core_Tape_Write_Changes())) {
        Logger::log(LOG_WARNING, "Tape: the machine writes to the tape, but tape recording is not available: nothing is saved");
        update_title(I18n::tr(MSG_TAPE_NOT_RECORDED));
    }

    if (emu_state.pConsole_New_Msg && *emu_state.pConsole_New_Msg && emu_state.pConsole_Msg)
        Logger::log(LOG_INFO, "CONSOLE:%ls", emu_state.pConsole_Msg);

    if (params.auto_exit_frames > 0) {
        frameCount++;
        if (frameCount > params.auto_exit_frames) done = 1;
    }
}

// ---- Events and hotkey actions ----

// One handler per hotkey action; ctx is the key-down event.
// The hotkeys over the picture until the next key.
static void act_help(EmuAction, void*) {
    g_help = emu_hotkey_help_lines(sdl_keycode_name, I18n::tr(MSG_WHILE_PAUSED));
}

static void act_screenshot(EmuAction, void*) {
    std::string path;
    if (g_program_hooks.screenshot)
        path = g_program_hooks.screenshot(emu_state.pBuffer_VIDEO, opt.cfg.screen_crop, emu_params.CRTC_TYPE);
    update_title(path.empty() ? I18n::tr(MSG_SCREENSHOT_FAILED) : std::string(I18n::tr(MSG_SCREENSHOT)) + path);
}

static void act_snapshot_save(EmuAction, void*) {
    const std::string path = save_snapshot(".");
    if (!path.empty()) {
        g_last_snapshot_path = path;
        update_title(std::string(I18n::tr(MSG_SNAPSHOT)) + path);
    } else {
        update_title(I18n::tr(MSG_SNAPSHOT_SAVE_FAILED));
    }
}

static void act_snapshot_load(EmuAction, void*) {
    const unsigned said = media_notice_count();
    // After a restart: the newest snapshot F4 wrote in this folder.
    if (g_last_snapshot_path.empty()) g_last_snapshot_path = newest_snapshot(".");
    if (g_last_snapshot_path.empty())
        update_title(I18n::tr(MSG_NO_SNAPSHOT));
    else if (load_file(g_last_snapshot_path.c_str(), 0))
        update_title(std::string(I18n::tr(MSG_SNAPSHOT)) + g_last_snapshot_path);
    else if (media_notice_count() == said)   // a refusal says why itself
        update_title(I18n::tr(MSG_SNAPSHOT_LOAD_FAILED));
}

static void act_volume(EmuAction action, void*) {
    float v = get_audio_volume() + (action == EMU_VOLUME_UP ? 0.1f : -0.1f);
    v = SDL_roundf(v * 10.0f) / 10.0f;
    set_audio_volume(v);
    const int pct = static_cast<int>(get_audio_volume() * 100.0f);
    update_title(std::string(I18n::tr(MSG_VOLUME)) + std::to_string(pct) + "%");
}

static void act_turbo(EmuAction, void*) {
    if (!g_turbo_mode) {
        g_turbo_mode = true;
        g_turbo_stop_on_autotype_end = params.autotype_pos >= 0;
        audio_set_paused(true);
        update_title(I18n::tr(MSG_TURBO_ON));
    } else {
        leave_turbo();
        update_title(I18n::tr(MSG_NORMAL_SPEED));
    }
}

static void act_reset(EmuAction action, void*) {
    const bool hard = action == EMU_HARD_RESET;
    cpc_reset(hard);
    update_title(I18n::tr(hard ? MSG_HARD_RESET : MSG_SOFT_RESET));
}

static void act_cycle_screen(EmuAction, void*) {
    update_title(std::string(I18n::tr(MSG_SCREEN)) + cycle_screen_type(&emu_params));
}

static void act_toggle_overlay(EmuAction, void*) {
    opt.cfg.show_overlay = !opt.cfg.show_overlay;
    update_title(I18n::tr(opt.cfg.show_overlay ? MSG_OVERLAY_ON : MSG_OVERLAY_OFF));
}

static void act_cycle_crtc(EmuAction, void*) {
    g_crtc_viz.mode = crtc_viz_next_mode(g_crtc_viz.mode);
    update_title(std::string(I18n::tr(MSG_CRTC)) + crtc_viz_mode_name(g_crtc_viz.mode));
}

static void act_fullscreen(EmuAction, void*) {
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(window, 0);
        update_title(I18n::tr(MSG_WINDOWED));
    } else {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        update_title(I18n::tr(MSG_FULLSCREEN));
    }
}

static void act_full_frame(EmuAction, void*) {
    opt.cfg.screen_crop = !opt.cfg.screen_crop;
    update_title(I18n::tr(opt.cfg.screen_crop ? MSG_VIEW_SCREEN_ONLY : MSG_VIEW_FULL_FRAME));
}

static void act_pause(EmuAction, void*) { toggle_freeze(); }

// Frame step and quit act while paused; running, the key goes on to the keyboard.
static void act_paused_or_key(EmuAction action, void* ctx) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(ctx);
    if (freeze) {
        if (action == EMU_FRAME_STEP)
            frame_step_one = true;
        else
            done = 1;
    } else if (g_program_hooks.input_key) {
        g_program_hooks.input_key(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod, true, e.key.repeat != 0);
    }
}

// While a dialog is open: the program's stop (a stop signal, the window closed or destroyed) ends it.
static bool dialog_may_stay() {
    SDL_PumpEvents();
    return !g_got_signal && sdl_window_end() == WINDOW_OPEN;
}

static void act_open_file(EmuAction, void*) { open_file_dialog(&freeze, open_file, dialog_may_stay); }

static const EmuActionFn kActionHandlers[EMU_ACTION_COUNT] = {
    nullptr,           act_help,           act_screenshot, act_snapshot_save, act_snapshot_load,
    act_volume,        act_volume,         act_turbo,      act_reset,         act_reset,
    act_cycle_screen,  act_toggle_overlay, act_cycle_crtc, act_fullscreen,    act_full_frame,
    act_pause,         act_paused_or_key,  act_paused_or_key, act_open_file,
};

static EventContext g_events;

// Key events that wait in the adapter (a flood of them) go to SDL in rounds, a bounded number
// of rounds a pass, so that the pass goes on to the machine, the picture and the debug server.
static constexpr int kEventRoundsPerPass = 16;

static void handle_events() {
    SDL_Event e;
    for (int round = 0; round < kEventRoundsPerPass && !done; round++) {
        sdl_input_hand_back();
        while (SDL_PollEvent(&e)) sdl_handle_event(e, g_events);
        if (sdl_input_held_back() == 0) break;
    }
}

static void bind_program_state() {
    g_events.done = &done;
    g_events.freeze = &freeze;
    g_events.frame_step_one = &frame_step_one;
    g_events.params = &params;
    g_events.emu_params = &emu_params;
    g_events.joy = &g_joy;
    g_events.snap_slot = &g_snap_slot;
    g_events.media_name = &g_current_media_name;
    g_events.actions = kActionHandlers;
    g_events.toggle_freeze = toggle_freeze;
    g_events.notify = show_notification;
    g_events.open_file = open_file;
    g_events.help = &g_help;
    g_file_open_host.params = &params;
    g_file_open_host.emu_params = &emu_params;
    g_file_open_host.emu_state = &emu_state;
    g_file_open_host.opt = &opt;
    g_file_open_host.update_title = update_title;
    g_file_open_host.set_title_base = set_title_base;
    g_script_host.params = &params;
    g_script_host.emu_params = &emu_params;
    g_script_host.emu_state = &emu_state;
    g_script_host.ssm_mode = &opt.ssm;
    g_script_host.freeze = &freeze;
    g_script_host.done = &done;
    bind_script_hooks();
}

// The host input layers behind the main loop's entry points.
static void install_input_hooks() {
    g_program_hooks.input_init = [](const char* lang) { sdl_input_init(rom_lang_from_string(lang)); };
    g_program_hooks.hotkey_lookup = [](u32 keycode, bool shift, bool ctrl) -> u8 {
        return emu_hotkey_lookup(keycode, shift, ctrl);
    };
    g_program_hooks.input_key = [](int32_t keycode, int32_t scancode, u16 mod, bool pressed, bool repeat) {
        sdl_input_key(keycode, scancode, mod, pressed, repeat);
    };
    g_program_hooks.input_system_event = sdl_input_system_event;
    g_program_hooks.input_text = sdl_input_text;
    g_program_hooks.input_reconcile = sdl_input_reconcile;
    g_program_hooks.input_release_all = sdl_input_release_all;
    g_program_hooks.input_take_refused = host_input_take_refused;
    host_input_bind_typein(&params, &emu_state.pCPC_MEM, [](const uint8_t* ram) {
        return basic_current_line(ram, params.model);
    });
}

static void mainloop_func() {
    static int s_watch_tick = 0;
    const int64_t t0 = monotonic_ns();
    if (g_program_hooks.web_poll) g_program_hooks.web_poll();

    const int64_t t1 = monotonic_ns();
    nextFrame();
    const int64_t t2 = monotonic_ns();
    g_frame_compute_ms = static_cast<double>(t2 - t1) / 1e6;

    if (g_turbo_mode) {
        if (++g_turbo_render_skip > 9) {
            g_turbo_render_skip = 0;
            do_render();
        }
    } else {
        do_render();
    }

    handle_events();

    if (!freeze && g_program_hooks.input_reconcile) g_program_hooks.input_reconcile();
    if (g_program_hooks.input_take_refused && g_program_hooks.input_take_refused() > 0)
        update_title(I18n::tr(MSG_TYPING_AHEAD));
    // A view or the pause stands in the title; messages show over it for their time.
    set_title_status(title_status_text(freeze, g_crtc_viz.mode));
    update_title(std::string());

    if (!g_turbo_mode) {
        const uint32_t ms = pacing_sleep_ms(monotonic_ns() - t0);
        if (ms) SDL_Delay(ms);
        while (pacing_must_wait(monotonic_ns() - t0)) {
        }
    }

    if (++s_watch_tick > 49) {
        s_watch_tick = 0;
        if (g_program_hooks.file_watch_poll) g_program_hooks.file_watch_poll(file_watch_reopen);
    }

    g_fps_meter.tick(monotonic_ns());
}

// ---- Start-up and shutdown ----

static void bind_debug_services(const std::string& keymap_path) {
    WebApplyHost& h = g_web_apply_host;
    h.params = &params;
    h.opt = &opt;
    h.emu_params = &emu_params;
    h.emu_state = &emu_state;
    h.freeze = &freeze;
    h.done = &done;
    h.keymap_path = keymap_path;
    h.update_title = update_title;
    h.set_title_base = set_title_base;
    h.key_name = sdl_keycode_name;
    web_bind_script_engine();
    g_core_media.watch_track = [](const char* path, int drive) { file_watch_track(path ? path : "", drive); };
    g_core_media.watch_untrack_drive = file_watch_untrack_drive;
    g_program_hooks.file_watch_poll = [](bool (*reload)(const char*, int)) { file_watch_poll(reload); };
}

static void start_web_server() {
    if (!opt.cfg.web_server) return;
    std::string html = opt.web_html_path;
    if (html.empty()) {
        const std::string dir = exe_dir();
        if (!dir.empty()) html = dir + "/quorvale-lite.html";
    }
    g_web_opts.port = opt.cfg.web_server_port;
    g_web_opts.bind_addr = opt.web_addr;
    g_web_opts.paused = &freeze;
    g_web_opts.fps = &g_fps_meter.fps;
    g_web_opts.frame_ms = &g_frame_compute_ms;
    g_web_opts.core_in = &emu_params;
    g_web_opts.core_out = &emu_state;
    g_web_opts.cur_rom_lang = &opt.cfg.lang;
    g_web_opts.cur_ui_lang = &opt.cfg.ui_lang;
    g_web_opts.html_path = html;
    web_bind_services(&g_web_opts);
    g_web_started = web_server_start(&g_web_opts);
    if (g_web_started) {
        Logger::log(LOG_INFO, "Web debug server: http://%s:%d", g_web_opts.bind_addr.c_str(), g_web_opts.port);
        // The page is read anew for every request: this says what the first one gets.
        if (html.empty())
            Logger::log(LOG_INFO, "Web UI HTML: the built-in page");
        else if (access(html.c_str(), R_OK) != 0)
            Logger::log(LOG_INFO, "Web UI HTML: the built-in page (no page file at %s)", html.c_str());
        else
            Logger::log(LOG_INFO, "Web UI HTML: %s", html.c_str());
        g_program_hooks.web_poll = [] { web_main_pass(&g_web_opts, g_web_apply_host); };
    } else {
        Logger::log(LOG_WARNING, "Web debug server: %s:%d busy or unavailable, disabled", g_web_opts.bind_addr.c_str(),
                    opt.cfg.web_server_port);
    }
}

static void stop_web_server() {
    if (!g_web_started) return;
    web_server_stop();
    g_web_started = false;
    g_program_hooks.web_poll = nullptr;
}

static void write_report() {
    DiagnosticInfo d;
    d.frontend = "SDL2";
    d.app_version = QV_APP_VERSION;
    d.core_version = emu_state.Version;
    d.model_name = cpc_model_to_type_string(emu_params.MODELE_CPC);
    d.crtc_type = emu_params.CRTC_TYPE;
    d.stereo = emu_params.SORTIE_SON == 1;
    d.config_path = config_get_path();
    d.rom_dir = params.rom_dir;
    d.rom_os = params.rom_os_path;
    d.rom_basic = params.rom_basic_path;
    d.rom_language = params.rom_lang;
    d.keyboard = opt.cfg.kbd_layout;
    d.ui_language = opt.cfg.ui_lang;
    d.fullscreen = params.fullscreen;
    d.audio_latency_ms = params.latency_ms;
    const char* adrv = SDL_GetCurrentAudioDriver();
    d.audio_driver = adrv ? adrv : "";
    if (SDL_GetNumAudioDevices(0) > 0) {
        const char* n = SDL_GetAudioDeviceName(0, 0);
        d.audio_device = n ? n : "";
    }
    SDL_RendererInfo ri;
    if (renderer && SDL_GetRendererInfo(renderer, &ri) == 0) d.renderer = ri.name;
    if (window) SDL_GetWindowSize(window, &d.window_w, &d.window_h);
    d.web_active = g_web_started;
    if (g_web_started) d.web_url = "http://" + g_web_opts.bind_addr + ":" + std::to_string(g_web_opts.port);
    const std::string path = write_diagnostic_report(d, opt.report_path);
    if (path.empty())
        Logger::log(LOG_WARNING, "Failed to write diagnostic report %s: %s",
                    opt.report_path.empty() ? "(configuration folder)" : opt.report_path.c_str(), std::strerror(errno));
    else
        Logger::log(LOG_INFO, "Diagnostic report: %s", path.c_str());
}

// ---- Start-up ----

// start_up's answer when the main loop is to run; any other value is the exit status.
static constexpr int kStartRun = -1;
// Start-up has loaded what the user had: the exit may save the configuration.
static bool g_started = false;

static void display_lost();
static void start_stop_watchdog();
static void look_at_window_in_script();
static bool stop_asked();

// Stop requests from the terminal and the system end the main loop; the exit saves what the
// user has. The handler only sets the flag.
static void install_stop_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = stop_signal_handler;
    sigemptyset(&sa.sa_mask);
    for (const int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) sigaction(s, &sa, nullptr);
    // A terminal or pipe that has gone makes writes fail; it does not end the program.
    signal(SIGPIPE, SIG_IGN);
}

// The configuration, the command line and the languages; kStartRun, or the exit status.
static int read_settings(int argc, char** argv) {
    params.set_standard_ROMS("./ROMs", "FR", "6128");

    const bool reset = config_prescan(argc, argv);
    const UserFile config_read = config_startup(reset, params, opt.cfg);
    if (!config_read.ok()) {
        g_config_unread = true;
        file_unreadable_notice(config_get_path().c_str(), config_read);
    }
    opt.remembered = remembered_from(params, opt.cfg);
    opt.file_config = config_build(params, opt.cfg, params.fullscreen);

    std::string help;
    const int parsed = parse_args(argc, argv, params, opt, &help);
    if (parsed == PARSE_EXIT_OK) {
        fputs(help.c_str(), stdout);
        return 0;
    }
    if (parsed == PARSE_EXIT_ERROR) return 1;
    // --verbose: SDL drops debug messages unless its priority lets them through.
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION,
                       Logger::min_level <= LOG_DEBUG ? SDL_LOG_PRIORITY_DEBUG : SDL_LOG_PRIORITY_INFO);
    sanitize_settings(params, opt);
    opt.start_config = config_build(params, opt.cfg, params.fullscreen);

    params.set_standard_ROMS(opt.rom_path_set ? opt.rom_path.c_str() : nullptr, opt.cfg.lang.c_str(),
                             cpc_model_to_type_string(params.model));
    if (!opt.lang_explicit && opt.kbd_layout_explicit && (opt.cfg.kbd_layout == "uk" || opt.cfg.kbd_layout == "us"))
        prefer_english_for_keyboard(params, opt);
    // A remembered machine that cannot start gives way to one that does, before the core starts.
    g_start_fallback = start_fallback(params, opt);
    if (g_start_fallback.happened())
        Logger::log(LOG_WARNING, "%s", start_fallback_text(g_start_fallback, UI_EN).c_str());

    const UiLang ui = opt.cfg.ui_lang_explicit ? I18n::from_string(opt.cfg.ui_lang.c_str()) : I18n::detect_from_env();
    I18n::set_language(ui);
    opt.cfg.ui_lang = I18n::to_string(ui);

    Logger::log(LOG_INFO, "Model: CPC %s | CRTC: %u | ROM lang: %s | keyboard: %s | UI: %s",
                cpc_model_to_type_string(params.model), static_cast<unsigned>(params.crtc_type), opt.cfg.lang.c_str(),
                opt.cfg.kbd_layout.c_str(), opt.cfg.ui_lang.c_str());
    Logger::log(LOG_DEBUG, "ROM OS   : %s", params.rom_os_path.c_str());
    Logger::log(LOG_DEBUG, "ROM BASIC: %s", params.rom_basic_path.c_str());
    return kStartRun;
}

// Video, timer, audio and joystick subsystems; false when video cannot start.
static bool start_sdl_subsystems() {
    // The stop watchdog looks at the display's queue when the main thread is held.
    sdl_threads_on_display();
    // Mesa's GL drivers write compiled shaders to a disk cache from a thread of the lowest
    // priority. A process is gone only once each of its threads has run to its end, and a busy
    // machine gives that one a slice a second or more later: the end would wait for it. The
    // renderer's few shaders compile in no time; a cache the user asks for stays.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const int vres = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
    if (vres != 0) {
        Logger::log(LOG_ERROR, "Fatal error while initializing SDL %d: %s", vres, SDL_GetError());
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    const char* vdrv = SDL_GetCurrentVideoDriver();
    Logger::log(LOG_INFO, "SDL2 v%d.%d.%d | video driver: %s", v.major, v.minor, v.patch, vdrv ? vdrv : "unknown");
    // A keymap dump opens no window; a run does.
    if (!opt.dump_keymap && video_driver_shows_nothing_unasked(vdrv, SDL_getenv("SDL_VIDEODRIVER"))) {
        const char* display = SDL_getenv("DISPLAY");
        Logger::log(LOG_ERROR,
                    "Fatal error while initializing SDL: no display could be opened (DISPLAY=%s); SDL fell back to "
                    "its \"%s\" driver, which shows no window",
                    display ? display : "", vdrv);
        return false;
    }
    // The display going away ends the program through the exit, as a stop signal does.
    sdl_on_display_lost(display_lost);
    int ares = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (ares != 0) Logger::log(LOG_ERROR, "Error while initializing SDL Audio %d: %s", ares, SDL_GetError());
    ares = SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    if (ares != 0) Logger::log(LOG_ERROR, "Error while initializing SDL Joystick %d: %s", ares, SDL_GetError());
    return true;
}

// The core, its media and the front-end's hooks into it.
static void start_core() {
    init_Data_Core_Params(&emu_params, false, static_cast<u8>(params.crtc_type), params.model,
                          kbd_layout_to_core_keyboard(opt.cfg.kbd_layout.c_str()));
    emu_params.SORTIE_SON = opt.cfg.sound_output;
    // The CPC keyboard that the character mapping presses is the one of the ROM's language.
    emu_params.MODELE_CPC_PAYS = cpc_country_from_rom_lang(opt.cfg.lang.c_str());
    core_initialize_machine(emu_params, &emu_state, params.crtc_classic);
    Logger::log(LOG_INFO, "Quorvale Core V%x Initialized", emu_state.Version);
    Log_Core_Params(&emu_params);
    bind_core_media();
    install_input_hooks();
    bind_program_state();
    g_program_hooks.basic_inject = program_basic_inject;
    basic_bind_typein();
    g_program_hooks.screenshot = screenshot_take;
    g_program_hooks.snapshot_slot_load = snapshot_slot_load;
    g_program_hooks.snapshot_slot_save = snapshot_slot_save;
    g_machine_host = MachineHost{&params, &emu_params, set_title_base};
    bind_debug_services(config_file("keymap.cfg"));
}

// Keyboard layers and the keymap file; kStartRun, or the exit status of a keymap export (the
// only thing asked for).
static int start_input() {
    if (opt.debug_keys) cpc_keymap_set_debug(true);
    if (g_program_hooks.input_init) g_program_hooks.input_init(opt.cfg.lang.c_str());
    cpc_keymap_set_platform("SDL2");
    const std::string auto_keymap_path = config_file("keymap.cfg");
    init_sdl_hotkeys();
    // Its character lines and hotkey section (actions without a default key, OPEN_FILE, can be
    // bound there).
    keymap_file_load(opt.keymap_path.empty() ? auto_keymap_path : opt.keymap_path);
    if (!opt.dump_keymap) return kStartRun;
    init_keymap(cpc_layout_from_name(opt.cfg.kbd_layout.c_str()));
    const std::string path = opt.dump_keymap_path.empty() ? "keymap-sdl.cfg" : opt.dump_keymap_path;
    const bool dumped = sdl_keymap_dump(path.c_str(), opt.cfg.kbd_layout.c_str());
    if (!dumped) Logger::log(LOG_ERROR, "--dump-keymap: cannot write %s", path.c_str());
    return dumped ? 0 : 1;
}

// Window, renderer and texture; false (everything made so far released) when one fails.
static bool open_window() {
    if (opt.init_win_w == 0) {
        SDL_Rect b{0, 0, 1920, 1080};
        SDL_GetDisplayUsableBounds(0, &b);
        std::string cut;
        const WindowSize size = initial_window_size(opt.zoom, b.w, b.h, &cut);
        if (!cut.empty()) Logger::log(LOG_WARNING, "%s", cut.c_str());
        opt.init_win_w = size.w;
        opt.init_win_h = size.h;
    }
    window = SDL_CreateWindow("Quorvale Lite", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opt.init_win_w,
                              opt.init_win_h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_INPUT_FOCUS);
    if (!window) {
        Logger::log(LOG_ERROR, "SDL_CreateWindow failed: %s", SDL_GetError());
        return false;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) {
        Logger::log(LOG_ERROR, "SDL_CreateRenderer failed: %s", SDL_GetError());
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    // The renderer may have made the window anew: both X11 names in their standard types.
    sdl_set_window_title(window, "Quorvale Lite");
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    if (params.fullscreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    video_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 1024, 540);
    if (!video_texture) {
        Logger::log(LOG_ERROR, "SDL_CreateTexture failed: %s", SDL_GetError());
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        return false;
    }
    SDL_RendererInfo ri;
    if (SDL_GetRendererInfo(renderer, &ri) == 0) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        Logger::log(LOG_INFO, "Renderer: %s | window: %dx%d", ri.name, w, h);
    }
    return true;
}

// The model's ROMs; a set that cannot load leaves the program to end after start-up.
static void load_model_roms() {
    Logger::log(LOG_INFO, "Loading ROMs");
    try {
        load_roms_for_model(params);
        opt.remembered = machine_kept(opt.remembered, params, opt, g_start_fallback.happened());
    } catch (const std::exception& ex) {
        Logger::log(LOG_ERROR, "Error: %s", ex.what());
        Logger::log(LOG_ERROR, "ROM folder searched: %s (set it with --rom-path or QUORVALE_ROM_PATH)",
                    params.rom_dir.c_str());
        g_rom_error = rom_error_text(ex, I18n::language());
        g_rom_failed = true;
        done = 1;
    }
}

// The file named on the command line, or else the discs of the last run.
static void load_start_media() {
    if (!params.file_to_load.empty()) {
        open_file(params.file_to_load.c_str(), 0);
        return;
    }
    open_remembered_discs(opt.cfg.last_disk);
}

static void start_audio() {
    init_audio_stream(&emu_state, 0);
    set_audio_latency_ms(params.latency_ms);
    set_audio_volume(static_cast<float>(opt.cfg.volume_percent) / 100.0f);
    const char* adrv = SDL_GetCurrentAudioDriver();
    std::string dev = "default";
    if (SDL_GetNumAudioDevices(0) > 0) {
        const char* n = SDL_GetAudioDeviceName(0, 0);
        dev = n ? n : "N/A";
    }
    Logger::log(LOG_INFO, "Audio: driver=%s device=%s latency=%dms", adrv ? adrv : "none", dev.c_str(),
                params.latency_ms);
    g_turbo_mode = opt.turbo;
    if (g_turbo_mode) {
        audio_set_paused(true);
        if (params.autotype_pos >= 0) g_turbo_stop_on_autotype_end = true;
    }
}

// Everything up to the first pass of the main loop: kStartRun, or the exit status of a start
// that ends here (help, a command-line error, a keymap export, no display).
static int start_up(int argc, char** argv) {
    // Window titles and wide texts are turned into bytes through LC_CTYPE: UTF-8, whatever the
    // environment names.
    const char* text_locale = use_utf8_text_locale();
    install_stop_signals();

    if (SDL_Init(0) != 0) {
        fprintf(stderr, "Fatal error while initializing SDL: %s\n", SDL_GetError());
        return 1;
    }
    Logger::handler = sdl_log_bridge;
    // The log's lines reach the terminal without ever waiting for it.
    sdl_log_to_terminal();
    log_startup_banner("SDL2");
    if (!text_locale) Logger::log(LOG_WARNING, "No UTF-8 locale on this system: window titles show only ASCII text");

    int status = read_settings(argc, argv);
    if (status == kStartRun && !start_sdl_subsystems()) status = 1;
    if (status != kStartRun) {
        SDL_Quit();
        return status;
    }
    start_core();
    status = start_input();
    if (status != kStartRun) {
        SDL_Quit();
        return status;
    }

    cpc_reset_at_start();
    start_web_server();

    crtc_capture_init(g_crtc_cap);
    crtc_viz_init(g_crtc_viz);
    g_joy.debug = opt.joy_debug;
    init_joysticks(g_joy, &emu_params);

    if (!open_window()) {
        stop_web_server();
        SDL_Quit();
        return 1;
    }
    // However the window ends, whoever takes the event from the queue.
    sdl_watch_window_end(window);
    // What became of a file is said in the title from now on; files that could not be read
    // before (the command line's) are said now.
    media_notice_bind(update_title);

    load_model_roms();
    if (!g_rom_failed) load_start_media();
    start_audio();
    g_started = true;
    start_stop_watchdog();
    CslScript::set_host_poll(look_at_window_in_script);

    g_fps_meter.last_ns = monotonic_ns();
    machine_announce(params, set_title_base);
    if (g_start_fallback.happened()) update_title(start_fallback_text(g_start_fallback, I18n::language()));
    if (opt.report) write_report();

    SDL_PumpEvents();
    if (g_rom_failed) {
        // Said in the window too, for a few seconds, then the program ends by itself.
        show_message_screen(renderer,
                            start_failure_lines(g_rom_error, params.rom_dir,
                                                start_fallback_text(g_start_fallback, I18n::language()),
                                                message_screen_columns(renderer), I18n::language()),
                            TitleState::kMessageMs, stop_asked);
    } else if (!opt.cfg.no_splash) {
        show_splash(renderer, stop_asked);
    }
    if (!opt.script_path.empty() && !g_rom_failed) start_script(opt.script_path);
    return kStartRun;
}

// ---- Main loop ----

// A stop signal, or the window closed or destroyed (whoever took the event).
static bool stop_asked() { return g_got_signal || sdl_window_end() != WINDOW_OPEN; }

// Until a quit request (window, hotkey, debug server, auto-exit) or a stop.
static void run_main_loop() {
    while (!done && !stop_asked()) mainloop_func();
}

// ---- Exit ----

// Every road to the end (the main loop's end, the display lost, a stop signal the main loop
// cannot answer) runs end_* below in one order: the end is marked first (g_ending), so that
// nothing begins it again or acts beside it; the discs are written back and the configuration
// saved; then what happened is logged (the log never waits); then the rest is released.
enum class EndRoad { MAIN_LOOP, DISPLAY_LOST, HELD_SCRIPT };

// The thread that marked the end.
static thread_local bool t_ending_here = false;

// Marks the end: false when another road marked it first.
static bool mark_end() {
    if (g_ending.exchange(true)) return false;
    t_ending_here = true;
    return true;
}

// What the user has is kept: discs written back, then the configuration. Makes no call to the
// display (it may be gone).
static void keep_user_state() {
    if (!g_started) return;
    // What the machine saved on its discs reaches their files, or the disc folder.
    write_back_all();
    ConfigSettings keep = opt.cfg;
    keep.volume_percent = volume_to_percent(get_audio_volume());
    keep.sound_output = emu_params.SORTIE_SON;
    keep.last_disk[0] = disc_to_remember(0);
    keep.last_disk[1] = disc_to_remember(1);
    // The machine kept is the last one chosen that started, not one a cartridge forced.
    EmuAppParams keep_machine = params;
    keep_machine.model = opt.remembered.model;
    keep_machine.crtc_type = opt.remembered.crtc;
    keep.lang = opt.remembered.lang;
    const bool fs_now = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    // A start that could not run changes nothing of the file, nor does a run that could not read it.
    if (!g_rom_failed && !g_config_unread) config_save(config_get_path(), config_to_keep(config_build(keep_machine, keep, fs_now), opt));
}

// What the end did, once it is done.
static void log_end(EndRoad road) {
    if (road == EndRoad::DISPLAY_LOST) Logger::log(LOG_WARNING, "The display connection was lost: the program ends");
    if (road != EndRoad::DISPLAY_LOST && sdl_window_end() == WINDOW_DESTROYED)
        Logger::log(LOG_WARNING, "The window was destroyed by another program: the program ends");
    if (road == EndRoad::HELD_SCRIPT)
        Logger::log(LOG_WARNING, "%s not answered within half a second (a script held where it cannot be stopped): "
                                 "discs written back, the program ends",
                    g_got_signal ? "Stop signal" : "Window close");
    if (g_started) log_discs_at_end();
    if (const unsigned long lost = log_terminal().dropped())
        Logger::log(LOG_WARNING, "%lu log lines were not shown: the terminal or pipe did not take them", lost);
}

// A missing ROM set leaves nothing to run, os.exit in a script asks for its status, a failed
// start-up script gives 3: said through the exit status.
static int exit_status() {
    int asked = 0;
    if (g_rom_failed) return 2;
    if (g_csl_script.exit_asked(&asked)) return asked;
    return start_script_failed() ? 3 : 0;
}

// The display went away: what the user has is kept, and the program ends at once with its usual
// status (no call may reach the display any more, and no destructor runs).
static void display_lost() {
    if (!g_started) _exit(1);
    // Met by the end's own calls to the display: what the user has is kept already. Met beside
    // another thread's end, this thread waits for it.
    if (!mark_end()) {
        if (!t_ending_here)
            for (;;) pause();
        _exit(exit_status());
    }
    keep_user_state();
    child_end_all();
    log_end(EndRoad::DISPLAY_LOST);
    Logger::set_log_file(nullptr);
    _exit(exit_status());
}

// The main thread is held in a script where no hook reaches: this thread takes the machine over
// (the main thread stops for good at its next step in the script) and ends the program. Returns
// when the main thread has left the script meanwhile.
static void end_held_script() {
    if (!g_csl_script.seize() || !mark_end()) return;
    core_thread_take_over();
    keep_user_state();
    child_end_all();
    log_end(EndRoad::HELD_SCRIPT);
    _exit(exit_status());
}

// The display found gone by the watchdog's look at its queue, the main thread held in a script:
// this thread takes the machine over and ends the program, as for a lost display.
static void display_lost_held() {
    if (!g_csl_script.seize() || !mark_end())
        for (;;) pause();
    core_thread_take_over();
    keep_user_state();
    child_end_all();
    log_end(EndRoad::DISPLAY_LOST);
    Logger::set_log_file(nullptr);
    _exit(exit_status());
}

// A main thread held this long in a script's code, no step made, reads no event: the display's
// queue is looked at in its stead.
constexpr auto kHeldLook = std::chrono::milliseconds(200);
// A stop is answered from the watchdog once it has waited this long and the main thread has been
// held this long.
constexpr auto kHeldEnd = std::chrono::milliseconds(500);

// How long the main thread has been held in a script's code without a step, seen every 50 ms.
struct HeldClock {
    using Clock = std::chrono::steady_clock;
    CslScript::Activity seen = g_csl_script.activity();
    Clock::time_point since = Clock::now();
    CslScript::Activity now = seen;
    Clock::duration update(Clock::time_point t) {
        now = g_csl_script.activity();
        if (!now.in_code || now.steps != seen.steps || !seen.in_code) {
            seen = now;
            since = t;
        }
        return t - since;
    }
};

// After a stop (a signal, the window closed or destroyed) the main loop ends at the end of its
// pass, however long the pass. Only a main thread held half a second inside a script (a blocking
// call, a finalizer run without hooks, where no chip is ticked) is answered from here. Beside it,
// while the main thread is held where it makes no call to the display, another thread looks at
// the display's queue for the window's end, so that a close is answered as a signal is (a look
// that waits on a display that does not answer holds up no end).
static void start_stop_watchdog() {
    std::thread([] {
        HeldClock held;
        auto since_stop = HeldClock::Clock::now();
        bool stopping = false;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (g_ending) return;
            const auto t = HeldClock::Clock::now();
            const auto held_for = held.update(t);
            if (!stop_asked()) continue;
            if (!stopping) {
                stopping = true;
                since_stop = t;
                g_csl_script.request_abort();
            }
            if (held_for >= kHeldEnd && t - since_stop >= kHeldEnd) {
                end_held_script();
                held.since = t;
            }
        }
    }).detach();
    std::thread([] {
        HeldClock held;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (g_ending || stop_asked()) return;
            const auto held_for = held.update(HeldClock::Clock::now());
            // Held at its next step meanwhile, and not in a call that reaches the display: it
            // makes no call to the display.
            if (held_for >= kHeldLook && !held.now.at_host && g_csl_script.hold()) {
                if (!g_csl_script.activity().at_host) sdl_look_for_window_end(display_lost_held);
                g_csl_script.let_go();
            }
        }
    }).detach();
}

// While a script holds the main loop (called from the script engine at most every 50 ms): the
// window closed, Alt+F4 or the window destroyed stops the script as DELETE does. The event stays
// queued: the main loop acts on it once the script has let go.
static void look_at_window_in_script() {
    if (g_ending) return;
    SDL_PumpEvents();
    if (sdl_window_end() != WINDOW_OPEN) g_csl_script.request_abort();
}

// What is left once the user's state is kept: nothing the program ends with may wait. The
// display is not taken down (each call of SDL's shutdown waits for the X server, busy as the
// machine is): the window goes with the process's connection.
static void release_rest() {
    stop_web_server();
    // The script's state is freed; none of its code runs any more (a finalizer meets the abort
    // at once).
    g_csl_script.close_at_end();
    stop_audio();
    // Script output the standard output has not taken yet is dropped rather than waited for.
    if (__fpending(stdout) > 0) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
            fflush(stdout);
        else
            __fpurge(stdout);
    }
    Logger::set_log_file(nullptr);
}

// The end of a run that started, once the main loop has ended.
static int end_program() {
    // The watchdog took the machine over (the main thread was held in a script): it ends the
    // program.
    if (!mark_end())
        for (;;) pause();
    keep_user_state();
    // What the program started (a script's commands, a dialog) ends with it.
    child_end_all();
    log_end(EndRoad::MAIN_LOOP);
    release_rest();
    return exit_status();
}

int main(int argc, char** argv) {
    const int started = start_up(argc, argv);
    if (started != kStartRun) return started;
    run_main_loop();
    return end_program();
}
