// Host joysticks through SDL's virtual joysticks (no window): connection, axes, hat, buttons,
// removal; and BASIC's JOY(0) on the real 6128 firmware.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/quorvale_events_sdl2.h"
#include "app/quorvale_program_hooks.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "helpers/frontend_machine.h"
#include "io/Core_Keyboard.h"

namespace {

// Messages caught from the Logger since the last clear. It sits at file level because the handler,
// capture_log, gets no context argument through which it could reach a fixture.
std::vector<std::string> g_log;
// Each message is formatted here and cut to 511 characters, so logged() can match only text within
// that length.
void capture_log(LogLevel, const char* fmt, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, args);
    g_log.push_back(buf);
}
// A substring search over the messages since the last clear; it does not tell an old message from
// a new one.
bool logged(const std::string& text) {
    for (const std::string& l : g_log)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> g_notes;
int g_toggles = 0;
void note(const std::string& t) { g_notes.push_back(t); }
void toggle() { g_toggles++; }

// Reads the flag back from the core, so a test can compare it with the emu_params copy that the
// event code keeps.
u8 core_joystick_on() {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    Core_Read_General_Data(&p);
    return p.JOYSTICK_ON;
}

// The main module's state the events act on, and the context pointing at it.
struct PadState {
    int done = 0;
    bool freeze = false, step = false;
    int slot = 0;
    EmuAppParams params;
    CORE_PARAM_IN emu_params;
    JoystickState joy;
    std::string media = "game";
    EventContext ctx;
    // ctx is filled with pointers to this object's own members, so the handler changes exactly
    // what a test reads afterwards. The actions and help fields are left to the one test that
    // needs them.
    PadState() {
        std::memset(&emu_params, 0, sizeof emu_params);
        ctx.done = &done;
        ctx.freeze = &freeze;
        ctx.frame_step_one = &step;
        ctx.params = &params;
        ctx.emu_params = &emu_params;
        ctx.joy = &joy;
        ctx.snap_slot = &slot;
        ctx.media_name = &media;
        ctx.toggle_freeze = toggle;
        ctx.notify = note;
    }
    // A copied ctx would still point at the members of the object it was copied from.
    PadState(const PadState&) = delete;
    // Handles the pending SDL events, the joystick ones first updated.
    void pump() {
        // Values set on a virtual pad take effect at a joystick update; only then are there motion
        // and button events to poll.
        SDL_JoystickUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e)) sdl_handle_event(e, ctx);
    }
};

// The ASSERT leaves this function only, not its caller, so each caller must check
// HasFatalFailure() before going on.
void sdl_joysticks_on() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0) << SDL_GetError();
}
// The opened handles are closed first, then the virtual devices are detached, and the subsystems
// stop last.
void sdl_joysticks_off(JoystickState& joy) {
    close_joysticks(joy);
    // Counts down because detaching a device moves the later ones to lower indexes. Real pads of
    // the host are left alone.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
        if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
}

// The events of a context with SDL's joystick subsystem on the dummy video driver.
class Pads : public ::testing::Test {
protected:
    // The log handler is installed and the lists are emptied before init_joysticks, since the
    // first test looks for the message logged by that call. English is forced because messages and
    // notes are compared as literal text.
    void SetUp() override {
        sdl_joysticks_on();
        if (HasFatalFailure()) return;
        saved_handler_ = Logger::handler;
        Logger::handler = capture_log;
        g_log.clear();
        g_notes.clear();
        g_toggles = 0;
        I18n::set_language(UI_EN);
        saved_hooks_ = g_program_hooks;
        // The core keeps this flag between tests, so it is set to 0 here; a later 1 then comes
        // from a connection.
        Core_Set_State_Joystick(0);
        init_joysticks(joy_, &emu_params_);
    }
    void TearDown() override {
        sdl_joysticks_off(joy_);
        Logger::handler = saved_handler_;
        g_program_hooks = saved_hooks_;
        // The core's Joystick array outlives the fixture; a button left pressed would otherwise
        // still be down in the next test.
        const u8 none[16] = {};
        Core_Key_Write_Joystick_State(none);
    }
    // A virtual pad with 2 axes, 10 buttons and a hat, its added event handled.
    SDL_JoystickID Attach() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 10, 1);
        EXPECT_GE(index, 0) << SDL_GetError();
        Pump();
        // Returns the instance id, not the index: indexes shift when another pad goes, while the
        // id stays with its device.
        return SDL_JoystickGetDeviceInstanceID(index);
    }
    // Finds the current index of the id, then pumps so that the handler sees the removal.
    void Detach(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        Pump();
    }
    void Pump() { s_.pump(); }
    // Hands an event straight to the handler without SDL's queue. The tests built on it need no
    // attached pad; the device id in the event stays 0.
    void Send(SDL_Event e) { sdl_handle_event(e, s_.ctx); }
    static SDL_Event Axis(int axis, int value) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.axis = static_cast<Uint8>(axis);
        e.jaxis.value = static_cast<Sint16>(value);
        return e;
    }
    static SDL_Event Hat(int value) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_JOYHATMOTION;
        e.jhat.value = static_cast<Uint8>(value);
        return e;
    }
    static SDL_Event Button(int button, bool pressed) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = pressed ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.button = static_cast<Uint8>(button);
        e.jbutton.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        return e;
    }

    LogHandler saved_handler_;
    ProgramHooks saved_hooks_;
    PadState s_;
    // Short names for members of s_, the same objects ctx points at, so setting freeze_ or
    // params_.model is seen by the handler at the next event.
    JoystickState& joy_ = s_.joy;
    EmuAppParams& params_ = s_.params;
    CORE_PARAM_IN& emu_params_ = s_.emu_params;
    bool& freeze_ = s_.freeze;
    bool& step_ = s_.step;
};

// Two pads share one joystate. Removing the first leaves the joystick on and the pressed button
// down; removing the last switches it off and clears the button, in joystate and in the core.
TEST_F(Pads, ConnectingAndRemovingPads) {
    EXPECT_TRUE(logged("No joystick connected at startup."));
    const SDL_JoystickID a = Attach();
    EXPECT_TRUE(logged("Joystick connected: "));
    EXPECT_EQ(emu_params_.JOYSTICK_ON, 1);
    EXPECT_EQ(core_joystick_on(), 1);
    const SDL_JoystickID b = Attach();
    EXPECT_EQ(joy_.joysticks.size(), 2u);
    // Button 0 sets joystate[2], which is followed through both removals below.
    Send(Button(0, true));
    Detach(a);
    EXPECT_TRUE(logged("Joystick disconnected: id=" + std::to_string(a)));
    EXPECT_EQ(emu_params_.JOYSTICK_ON, 1);
    EXPECT_EQ(core_joystick_on(), 1);
    EXPECT_EQ(joy_.joystate[2], 1);
    Detach(b);
    EXPECT_TRUE(joy_.joysticks.empty());
    EXPECT_EQ(emu_params_.JOYSTICK_ON, 0);
    EXPECT_EQ(core_joystick_on(), 0);
    EXPECT_EQ(joy_.joystate[2], 0);
    EXPECT_EQ(Joystick[2], 0);
}

TEST_F(Pads, AxesGiveDirectionsAndThePlusAnaloguePad) {
    // One axis event per case. Directions need more than 8000 either way: 8000 gives nothing, 8001
    // gives right. Axis 2 is ignored. On models 4 and 6 the position is also scaled to 0-63:
    // -32768 gives 0, the centre 31 and 32767 gives 63, while model 2 leaves those bytes at 0.
    struct Case {
        u8 model;
        int axis, value;
        u8 left, right, up, down;
        u32 h, v;   // bytes 8-11 and 12-15
    } cases[] = {
        {2, 0, -8000, 0, 0, 0, 0, 0, 0}, {2, 0, 8000, 0, 0, 0, 0, 0, 0},   {2, 0, -8001, 1, 0, 0, 0, 0, 0},
        {2, 0, 8001, 0, 1, 0, 0, 0, 0},  {2, 1, -8001, 0, 0, 1, 0, 0, 0},  {2, 1, 8001, 0, 0, 0, 1, 0, 0},
        {2, 0, -32768, 1, 0, 0, 0, 0, 0}, {2, 0, 32767, 0, 1, 0, 0, 0, 0}, {2, 2, 32767, 0, 0, 0, 0, 0, 0},
        {6, 0, -32768, 1, 0, 0, 0, 0, 0}, {6, 0, 32767, 0, 1, 0, 0, 63, 0}, {6, 1, 32767, 0, 0, 0, 1, 0, 63},
        {4, 0, 0, 0, 0, 0, 0, 31, 0},
    };
    for (const Case& c : cases) {
        // Starts each case from rest; otherwise a direction or an analogue value from the case
        // before would still be there, such as the 63 in h when axis 1 is tested.
        std::memset(joy_.joystate, 0, sizeof joy_.joystate);
        params_.model = c.model;
        Send(Axis(c.axis, c.value));
        const u8* s = joy_.joystate;
        const std::string where = "model " + std::to_string(c.model) + " axis " + std::to_string(c.axis) + " value " +
                                  std::to_string(c.value);
        EXPECT_EQ(s[3], c.left) << where;
        EXPECT_EQ(s[4], c.right) << where;
        EXPECT_EQ(s[5], c.up) << where;
        EXPECT_EQ(s[6], c.down) << where;
        // The analogue values are 32-bit numbers stored inside a byte array, so they are copied
        // out rather than read through a cast pointer.
        u32 h, v;
        std::memcpy(&h, s + 8, 4);
        std::memcpy(&v, s + 12, 4);
        EXPECT_EQ(h, c.h) << where;
        EXPECT_EQ(v, c.v) << where;
        EXPECT_EQ(std::memcmp(Joystick, s, 16), 0) << where;   // sent to the core
    }
}

// In joystate, 3 is left, 4 right, 5 up and 6 down; 0 to 2 are buttons.
TEST_F(Pads, HatStepsFramesWhilePausedAndButtonsActOnPress) {
    Send(Hat(SDL_HAT_UP | SDL_HAT_LEFT));
    EXPECT_EQ(joy_.joystate[5], 1);
    EXPECT_EQ(joy_.joystate[3], 1);
    Send(Hat(SDL_HAT_CENTERED));
    EXPECT_EQ(joy_.joystate[5] + joy_.joystate[3], 0);

    // While paused, a push to the right asks for one frame, and only when right was not already
    // held. Right steps, right again and right-up do not; after the centre, right-down steps again
    // because right is newly pushed.
    freeze_ = true;
    const struct {
        int hat;
        bool steps;
    } pushes[] = {{SDL_HAT_RIGHT, true}, {SDL_HAT_RIGHT, false}, {SDL_HAT_RIGHTUP, false},
                  {SDL_HAT_CENTERED, false}, {SDL_HAT_RIGHTDOWN, true}, {SDL_HAT_UP, false}};
    for (const auto& p : pushes) {
        // Cleared before each event, so that a true value can only come from this push.
        step_ = false;
        Send(Hat(p.hat));
        EXPECT_EQ(step_, p.steps) << p.hat;
        // The push is used up by the frame step and must not reach the machine as a direction.
        EXPECT_EQ(joy_.joystate[4], 0);
    }

    // The press toggles and the release does not: press, release, press makes two calls, not
    // three.
    Send(Button(3, true));
    Send(Button(3, false));
    EXPECT_EQ(g_toggles, 1);
    Send(Button(3, true));
    EXPECT_EQ(g_toggles, 2);
    // freeze_ is still true here, so fire buttons are recorded during a pause too.
    Send(Button(2, true));
    EXPECT_EQ(joy_.joystate[0], 1);
    Send(Button(1, true));
    EXPECT_EQ(joy_.joystate[1], 1);
}

// A direction held into a pause and let go during it is up when the machine runs again; one
// still held stays held, and a direction pushed while paused goes nowhere.
TEST_F(Pads, HatLetGoWhilePausedIsUpAfterTheResume) {
    Send(Hat(SDL_HAT_UP | SDL_HAT_LEFT));
    freeze_ = true;
    Send(Hat(SDL_HAT_UP));  // left let go
    EXPECT_EQ(joy_.joystate[3], 0);
    EXPECT_EQ(joy_.joystate[5], 1);
    // Up stays held while down is newly pushed during the pause, so down is dropped.
    Send(Hat(SDL_HAT_UP | SDL_HAT_DOWN));
    EXPECT_EQ(joy_.joystate[6], 0);
    freeze_ = false;
    u8 expected[16] = {};
    expected[5] = 1;
    // No event follows the resume, so the release of left must already have been sent to the core
    // during the pause. Comparing the 16 bytes also shows that nothing else is set.
    EXPECT_EQ(std::memcmp(Joystick, expected, 16), 0);  // what the core holds
}

// While paused, 7 and 9 go to the next slot and 6 and 8 to the previous one, wrapping at both
// ends. From index 0 the notes run 2, 3, 2, 1, 4, 1: slots are stored from 0 and shown from 1.
TEST_F(Pads, SlotButtonsCycleWhilePausedAndSaveOrLoadWhileRunning) {
    freeze_ = true;
    const struct {
        int button;
        const char* note;
    } presses[] = {{7, "Slot 2/4"}, {9, "Slot 3/4"}, {6, "Slot 2/4"}, {8, "Slot 1/4"}, {6, "Slot 4/4"}, {7, "Slot 1/4"}};
    for (const auto& p : presses) {
        Send(Button(p.button, true));
        Send(Button(p.button, false));
        ASSERT_FALSE(g_notes.empty());
        EXPECT_EQ(g_notes.back(), p.note);
    }
    // Six presses and six releases give six notes, so releases do nothing.
    EXPECT_EQ(g_notes.size(), 6u);

    freeze_ = false;
    // While running, the same buttons change meaning: 7 saves and 6 loads. Without the hooks
    // installed below, the save reports a failure and the load an empty slot.
    Send(Button(7, true));
    EXPECT_EQ(g_notes.back(), "Snapshot save failed");
    Send(Button(6, true));
    EXPECT_EQ(g_notes.back(), "Slot 1 empty");
    // Static so that the hook lambda can store its arguments without a capture.
    static std::string s_media;
    static int s_slot = -1;
    g_program_hooks.snapshot_slot_save = [](const std::string& m, int slot) {
        s_media = m;
        s_slot = slot;
        // A path that is not empty means the save succeeded.
        return std::string("saves/game/game_slot0.sna");
    };
    g_program_hooks.snapshot_slot_load = [](const std::string&, int, bool*) { return std::string("saves/game/game_slot0.sna"); };
    Send(Button(7, true));
    EXPECT_EQ(g_notes.back(), "Snapshot slot 1 saved");
    EXPECT_EQ(s_media, "game");
    // The hook gets the index 0 for the slot shown as 1.
    EXPECT_EQ(s_slot, 0);
    Send(Button(6, true));
    EXPECT_EQ(g_notes.back(), "Snapshot slot 1 loaded");
    // A slot file that is there but refused: the title has said why; the slot is not "empty".
    g_program_hooks.snapshot_slot_load = [](const std::string&, int, bool* refused) {
        *refused = true;
        // An empty path by itself would read as an empty slot; the refused flag tells the two
        // apart, and no further note is expected.
        return std::string();
    };
    const size_t notes = g_notes.size();
    Send(Button(6, true));
    EXPECT_EQ(g_notes.size(), notes);
}

// BASIC reads the pad: JOY(0) of each direction and fire button, through a virtual pad.
class PadsOn6128 : public FrontendMachine {
protected:
    // SDL goes down before the base fixture. gtest calls TearDown even when SetUp skipped the test
    // body, and it is the body that starts SDL, hence the condition.
    void TearDown() override {
        if (!os_.empty()) sdl_joysticks_off(pads_.joy);
        FrontendMachine::TearDown();
    }
    PadState pads_;
};

// Here the whole path is exercised: virtual device, SDL event, joystate, core, firmware, then the
// text BASIC prints.
TEST_F(PadsOn6128, BasicJoyZeroSeesThePad) {
    sdl_joysticks_on();
    ASSERT_FALSE(HasFatalFailure());
    init_joysticks(pads_.joy, &pads_.emu_params);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 10, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    // Handles the added event, which opens the pad; SDL_JoystickFromInstanceID below finds only
    // opened devices.
    pads_.pump();
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(pad, nullptr);

    ASSERT_TRUE(Boot()) << Screen();
    // The program rewrites the same place for ever; the two extra spaces wipe digits left by a
    // longer number.
    Tap("10 locate 1,1:print joy(0);\"  \":goto 10\nrun\n");
    auto top = [this] { return Screen().substr(0, Screen().find('\n')); };
    // Waits up to 400 frames for the program to be typed and running. BASIC prints a space before
    // a positive number, hence " 0".
    for (int f = 0; f < 400 && top() != " 0"; f++) ASSERT_TRUE(Frame());
    ASSERT_EQ(top(), " 0") << Screen();
    // Bits of JOY(0) as BASIC names them: 1 up, 2 down, 4 left, 8 right, 16 fire 2, 32 fire 1;
    // the pad's button 0 drives the line 9 bit BASIC calls fire 2.
    const struct {
        const char* what;
        // -1 marks the input that a row does not use.
        int axis, value, button;
        const char* shown;
    } inputs[] = {
        {"up", 1, -32768, -1, " 1"}, {"down", 1, 32767, -1, " 2"},  {"left", 0, -32768, -1, " 4"},
        {"right", 0, 32767, -1, " 8"}, {"button 0", -1, 0, 0, " 16"}, {"button 1", -1, 0, 1, " 32"},
    };
    for (const auto& in : inputs) {
        if (in.axis >= 0) SDL_JoystickSetVirtualAxis(pad, in.axis, static_cast<Sint16>(in.value));
        if (in.button >= 0) SDL_JoystickSetVirtualButton(pad, in.button, SDL_PRESSED);
        pads_.pump();
        // Gives the BASIC loop time to read the pad and print the new value.
        ASSERT_TRUE(Frames(10));
        EXPECT_EQ(top(), in.shown) << in.what;
        // Each input is let go and the screen refreshed before the next; otherwise the bits would
        // add up, for example button 0 with button 1 would show 48.
        if (in.axis >= 0) SDL_JoystickSetVirtualAxis(pad, in.axis, 0);
        if (in.button >= 0) SDL_JoystickSetVirtualButton(pad, in.button, SDL_RELEASED);
        pads_.pump();
        ASSERT_TRUE(Frames(10));
    }
}

// The hotkey help stays until the next key-down (an auto-repeat excepted); that key does what it
// does, but the help key itself only takes the help away.
TEST(HelpKey, NextKeyClosesTheHelp) {
    // Static because the action handlers below are lambdas without captures.
    static std::vector<EmuAction> acted;
    static std::vector<std::string> help;
    EmuActionFn handlers[EMU_ACTION_COUNT] = {};
    // Any action is recorded by default; only EMU_HELP also fills the help text, which counts as
    // shown while it is not empty.
    for (EmuActionFn& h : handlers) h = [](EmuAction a, void*) { acted.push_back(a); };
    handlers[EMU_HELP] = [](EmuAction a, void*) {
        acted.push_back(a);
        help = {"F1  HELP"};
    };
    PadState st;
    st.ctx.actions = handlers;
    st.ctx.help = &help;
    const ProgramHooks saved = g_program_hooks;
    // Without a key hook the result depends on the hotkeys alone.
    g_program_hooks.input_key = nullptr;
    init_sdl_hotkeys();
    auto key = [&st](SDL_Keycode sym, bool repeat = false) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat ? 1 : 0;
        sdl_handle_event(e, st.ctx);
    };
    // The steps form one sequence: the help left by one step is the starting point of the next.
    // That is why F1 opens the help in one row and only closes it in another.
    struct Step {
        SDL_Keycode sym;
        bool repeat;
        bool help_after;
        std::vector<EmuAction> acted;
    } steps[] = {
        {SDLK_F1, false, true, {EMU_HELP}},        // shown
        {SDLK_F1, true, true, {EMU_HELP}},         // held down: still shown
        {SDLK_F2, false, false, {EMU_SCREENSHOT}}, // gone, and F2 takes its screenshot
        {SDLK_F1, false, true, {EMU_HELP}},
        {SDLK_F1, false, false, {}},               // F1 again: only gone
        {SDLK_a, false, false, {}},
        {SDLK_F1, false, true, {EMU_HELP}},
        {SDLK_a, false, false, {}},                // any key closes it
    };
    for (const Step& s : steps) {
        // Only the actions are cleared between steps, so each row lists what its own key did.
        acted.clear();
        key(s.sym, s.repeat);
        EXPECT_EQ(!help.empty(), s.help_after) << s.sym;
        EXPECT_EQ(acted, s.acted) << s.sym;
    }
    // The steps use EXPECT, which does not return early, so the hooks are put back even when a
    // check fails.
    g_program_hooks = saved;
}

}  // namespace
