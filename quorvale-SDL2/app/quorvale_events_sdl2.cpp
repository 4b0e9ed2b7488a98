// SDL events of the main loop and the host joysticks.
#include "app/quorvale_events_sdl2.h"

#include <cstdio>
#include <cstring>

#include "app/quorvale_program_hooks.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "input/typein.h"

namespace {

// Routes one SDL event at a time to the quit flag, the keyboard hooks, the hotkeys, the file
// opener or the joystick handlers. sdl_handle_event is the entry point and reaches the rest of the
// program through EventContext and g_program_hooks. The open pads share one JoystickState: a
// handler changes joystate, then passes the whole array to the core. The pause flag changes what
// input does: keys stop reaching the machine, hat right steps a frame and the slot buttons pick a
// slot. init_joysticks turns joystick events on, so it has to run before pad input is expected.
constexpr int kDeadZone = 8000;

void send_joystate(const JoystickState& joy) { Core_Key_Write_Joystick_State(joy.joystate); }

// Plus analogue pad: 0 to 63 as a 32-bit little-endian value at bytes 8 or 12.
void put_analogue(u8* at, int v) {
    // Shifts the signed axis to 0..65535 before scaling: -32768 gives 0, 0 gives 31 and 32767
    // gives 63. The largest product, 65535 * 63, still fits an int.
    const u32 pos = static_cast<u32>((v + 32768) * 63 / 65535);
    for (int i = 0; i < 4; i++) at[i] = static_cast<u8>(pos >> (8 * i));
}

// The text comes from the translation table and acts as the format; a text that uses fewer than
// two numbers ignores the rest. The result is cut at the smaller of size and the buffer.
void notify(EventContext& ctx, int id, int a, int b, size_t size) {
    char buf[48];
    snprintf(buf, size < sizeof buf ? size : sizeof buf, I18n::tr(id), a, b);
    if (ctx.notify) ctx.notify(buf);
}

void joy_axis(const SDL_JoyAxisEvent& e, EventContext& ctx) {
    JoystickState& joy = *ctx.joy;
    if (joy.debug) Logger::log(LOG_INFO, "[JOY] id=%d axis=%d value=%d", e.which, e.axis, e.value);
    const bool plus = ctx.params && cpc_model_is_plus(ctx.params->model);
    if (e.axis == 0) {
        // Both slots are rewritten on each event, so a swing from left to right also lets go of
        // left. The comparison is strict: -12000 sets slot 3 and clears slot 4, while exactly 8000
        // or -8000 counts as centred.
        joy.joystate[3] = e.value < -kDeadZone;
        joy.joystate[4] = e.value > kDeadZone;
        if (plus) put_analogue(joy.joystate + 8, e.value);
    } else if (e.axis == 1) {
        // SDL reports up as negative, hence slot 5 for up and slot 6 for down, as in the hat
        // table.
        joy.joystate[5] = e.value < -kDeadZone;
        joy.joystate[6] = e.value > kDeadZone;
        if (plus) put_analogue(joy.joystate + 12, e.value);
    }
    send_joystate(joy);
}

// Hat 0 is the one read, because prev_hat has room for the last state of a single hat. The hat
// writes the same slots 3 to 6 as the axes, so the latest event decides a direction.
void joy_hat(const SDL_JoyHatEvent& e, EventContext& ctx) {
    if (e.hat != 0) return;
    JoystickState& joy = *ctx.joy;
    if (joy.debug) Logger::log(LOG_INFO, "[JOY] id=%d hat=%d value=0x%02x", e.which, 0, e.value);
    constexpr struct {
        int slot;
        u8 bit;
    } kHat[4] = {{4, SDL_HAT_RIGHT}, {5, SDL_HAT_UP}, {3, SDL_HAT_LEFT}, {6, SDL_HAT_DOWN}};
    if (!*ctx.freeze) {
        // A diagonal has two bits set, so each direction is tested by itself: right and up
        // together set slots 4 and 5.
        for (const auto& h : kHat) joy.joystate[h.slot] = (e.value & h.bit) != 0;
        send_joystate(joy);
    } else {
        // Paused: right steps a frame; a direction let go is up when the machine runs again.
        if (!(joy.prev_hat & SDL_HAT_RIGHT) && (e.value & SDL_HAT_RIGHT)) *ctx.frame_step_one = true;
        // A new press is not stored during a pause, a release is. With right held as the pause
        // began, letting go turns slot 4 from 1 to 0 and the core is told once.
        bool released = false;
        for (const auto& h : kHat)
            if (joy.joystate[h.slot] && !(e.value & h.bit)) {
                joy.joystate[h.slot] = 0;
                released = true;
            }
        if (released) send_joystate(joy);
    }
    // Kept up to date in both branches. Otherwise a right already held when the pause began would
    // look like a new press at the next hat event and step a frame.
    joy.prev_hat = e.value;
}

// While paused the slot buttons pick the slot (step +1 or +3, modulo 4) instead.
bool paused_slot_step(EventContext& ctx, int step) {
    // False tells the caller that the machine is running and that the button keeps its load or
    // save meaning.
    if (!*ctx.freeze) return false;
    int& slot = *ctx.snap_slot;
    // Adding 3 modulo 4 goes back by one without a negative value: 0 becomes 3 and 2 becomes 1.
    // The stored slot starts at 0, the one shown to the user at 1.
    slot = (slot + step) % 4;
    notify(ctx, MSG_SLOT_OF, slot + 1, 4, 32);
    return true;
}

void slot_load_or_previous(EventContext& ctx) {
    if (paused_slot_step(ctx, 3)) return;
    const int slot = *ctx.snap_slot;
    const std::string media = ctx.media_name ? *ctx.media_name : std::string();
    bool refused = false;
    // An empty path without refused means that nothing was loaded and is reported as an empty
    // slot; an unset hook ends the same way.
    const std::string path =
        g_program_hooks.snapshot_slot_load ? g_program_hooks.snapshot_slot_load(media, slot, &refused) : std::string();
    if (refused) return;  // the title says the file and why; the slot is not empty
    notify(ctx, path.empty() ? MSG_SLOT_EMPTY : MSG_SLOT_LOADED, slot + 1, 0, 48);
}

void slot_save_or_next(EventContext& ctx) {
    if (paused_slot_step(ctx, 1)) return;
    const int slot = *ctx.snap_slot;
    const std::string media = ctx.media_name ? *ctx.media_name : std::string();
    // Here an empty path means failure, including the case where no save hook is set.
    const std::string path =
        g_program_hooks.snapshot_slot_save ? g_program_hooks.snapshot_slot_save(media, slot) : std::string();
    if (path.empty())
        notify(ctx, MSG_SNAPSHOT_SAVE_FAILED, 0, 0, 48);
    else
        notify(ctx, MSG_SLOT_SAVED, slot + 1, 0, 48);
}

void joy_button(const SDL_JoyButtonEvent& e, EventContext& ctx) {
    JoystickState& joy = *ctx.joy;
    const bool pressed = e.state == SDL_PRESSED;
    if (joy.debug) Logger::log(LOG_INFO, "[JOY] id=%d button=%d %s", e.which, e.button, pressed ? "PRESSED" : "RELEASED");
    switch (e.button) {
        case 0: joy.joystate[2] = pressed; break;
        case 1: joy.joystate[1] = pressed; break;
        case 2: joy.joystate[0] = pressed; break;
        // Acts on the press alone, since the release arrives as a second event and would undo the
        // toggle.
        case 3:
            if (pressed && ctx.toggle_freeze) ctx.toggle_freeze();
            break;
        case 6:
        case 8:
            if (pressed) slot_load_or_previous(ctx);
            break;
        case 7:
        case 9:
            if (pressed) slot_save_or_next(ctx);
            break;
        default: break;
    }
    send_joystate(joy);
}

// id is SDL's instance id, the key of the map, not a device index. An id that was not opened is
// ignored.
void joy_removed(SDL_JoystickID id, EventContext& ctx) {
    JoystickState& joy = *ctx.joy;
    const auto it = joy.joysticks.find(id);
    if (it == joy.joysticks.end()) return;
    Logger::log(LOG_INFO, "Joystick disconnected: id=%d", id);
    if (joy.debug) Logger::log(LOG_INFO, "[JOY] id=%d disconnected", id);
    SDL_JoystickClose(it->second);
    joy.joysticks.erase(it);
    // The core's joystick input stays on while another pad is open.
    if (!joy.joysticks.empty()) return;
    if (ctx.emu_params) ctx.emu_params->JOYSTICK_ON = 0;
    // Directions or buttons held on the last pad get no release event once it is gone, so the
    // cleared state is sent before the input is switched off.
    std::memset(joy.joystate, 0, sizeof joy.joystate);
    send_joystate(joy);
    Core_Set_State_Joystick(0);
}

// Tries the key in a fixed order: Alt+F4, closing the help, the hotkeys, then the emulated
// keyboard.
void key_down(const SDL_Event& e, EventContext& ctx) {
    const u16 mod = e.key.keysym.mod;
    if (e.key.keysym.sym == SDLK_F4 && (mod & KMOD_ALT)) {
        *ctx.done = 1;
        return;
    }
    // The help stays until the next key, which then does what it does; the help key only closes it.
    if (ctx.help && !ctx.help->empty() && !e.key.repeat) {
        ctx.help->clear();
        // 0x0003 covers both Shift keys and 0x00C0 both Ctrl keys in SDL's modifier bits. The help
        // is already cleared here, so dispatching the help key as well would run its action again.
        if (emu_hotkey_lookup(static_cast<u32>(e.key.keysym.sym), (mod & 0x0003) != 0, (mod & 0x00C0) != 0) ==
            EMU_HELP)
            return;
    }
    const EmuAction action =
        emu_hotkey_dispatch(static_cast<u32>(e.key.keysym.sym), mod, ctx.actions, const_cast<SDL_Event*>(&e));
    // A key used by a hotkey does not also reach the machine.
    if (action == EMU_NONE && !*ctx.freeze && g_program_hooks.input_key)
        g_program_hooks.input_key(e.key.keysym.sym, e.key.keysym.scancode, mod, true, e.key.repeat != 0);
}

}  // namespace

void init_joysticks(JoystickState& joy, CORE_PARAM_IN* emu_params) {
    std::memset(joy.joystate, 0, sizeof joy.joystate);
    SDL_JoystickEventState(SDL_ENABLE);
    const int n = SDL_NumJoysticks();
    if (n <= 0) Logger::log(LOG_INFO, "No joystick connected at startup.");
    for (int i = 0; i < n; i++) open_joystick(joy, emu_params, i);
}

// device_index is valid just for opening; the device is stored under its instance id, which later
// events carry.
void open_joystick(JoystickState& joy, CORE_PARAM_IN* emu_params, int device_index) {
    SDL_Joystick* j = SDL_JoystickOpen(device_index);
    if (!j) {
        Logger::log(LOG_ERROR, "Cannot open joystick %d: %s", device_index, SDL_GetError());
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    const auto it = joy.joysticks.find(id);
    if (it != joy.joysticks.end()) {
        // Already open (the added event of a pad opened at start-up): drop the extra reference.
        SDL_JoystickClose(j);
        return;
    }
    joy.joysticks[id] = j;
    const char* name = SDL_JoystickName(j);
    Logger::log(LOG_INFO, "Joystick connected: %s (id=%d)", name ? name : "?", id);
    if (joy.debug)
        Logger::log(LOG_INFO, "[JOY] id=%d axes=%d buttons=%d hats=%d", id, SDL_JoystickNumAxes(j),
                    SDL_JoystickNumButtons(j), SDL_JoystickNumHats(j));
    // The size is 1 after the insertion for the first pad alone; further pads feed the same
    // joystate without setting up the core again.
    if (joy.joysticks.size() == 1) {
        if (emu_params) {
            emu_params->JOYSTICK_ON = 1;
            emu_params->MAPPING_JOYSTICK = 0;
        }
        Core_Mapping_Joystick(0);
        Core_Set_State_Joystick(1);
    }
}

// The map is emptied after the closing, so a late removal event finds no entry and cannot close a
// device twice.
void close_joysticks(JoystickState& joy) {
    Core_Set_State_Joystick(0);
    for (auto& kv : joy.joysticks) SDL_JoystickClose(kv.second);
    joy.joysticks.clear();
}

// done and freeze are used without a null test, so the caller must set them. joy may be null;
// joystick events are then skipped.
void sdl_handle_event(const SDL_Event& e, EventContext& ctx) {
    switch (e.type) {
        case SDL_QUIT: *ctx.done = 1; break;
        case SDL_WINDOWEVENT:
            // The key-ups of keys held when the focus leaves never arrive.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && g_program_hooks.input_release_all)
                g_program_hooks.input_release_all();
            break;
        case SDL_KEYDOWN: key_down(e, ctx); break;
        case SDL_KEYUP:
            // Key-ups are dropped during a pause. Keys held as it begins are let go by set_paused
            // instead.
            if (!*ctx.freeze && g_program_hooks.input_key)
                g_program_hooks.input_key(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod, false, false);
            break;
        case SDL_SYSWMEVENT:
            if (g_program_hooks.input_system_event) g_program_hooks.input_system_event(e.syswm.msg);
            break;
        case SDL_TEXTINPUT:
            if (!*ctx.freeze && g_program_hooks.input_text) g_program_hooks.input_text(e.text.text);
            break;
        case SDL_DROPFILE: {
            char* name = e.drop.file;
            // Needs at least five characters, a name before a three-letter extension: "a.dsk"
            // passes, ".dsk" does not.
            if (name && strlen(name) > 4) {
                const SDL_Keymod m = SDL_GetModState();
                // The reset comes before the opening, so that it does not undo what the file sets
                // up.
                if (m & KMOD_CTRL) cpc_reset(true);
                if (ctx.open_file) ctx.open_file(name, (m & KMOD_SHIFT) ? 1 : 0);
            }
            // SDL hands over ownership of the name, so it is freed even when ignored. The path
            // given to open_file is valid during that call alone.
            SDL_free(name);
            break;
        }
        case SDL_JOYAXISMOTION:
            if (ctx.joy) joy_axis(e.jaxis, ctx);
            break;
        case SDL_JOYHATMOTION:
            if (ctx.joy) joy_hat(e.jhat, ctx);
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (ctx.joy) joy_button(e.jbutton, ctx);
            break;
        case SDL_JOYDEVICEADDED:
            // For an added device, which is a device index; for a removed one it is the instance
            // id.
            if (ctx.joy) open_joystick(*ctx.joy, ctx.emu_params, e.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            if (ctx.joy) joy_removed(e.jdevice.which, ctx);
            break;
        default: break;
    }
}
