// What a script reaches: RAM, registers, sound, CRTC and model changes, resets, folders of
// media, the do-nothing commands, and the VSYNC and drive waits on a running 6128 and 6128 Plus.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config/run_params.h"
#include "config/core_params.h"
#include "input/typein.h"
#include "app/frame_step.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/frontend_machine.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"
#include "script/csl_script.h"

namespace {

bool logged(const std::string& text) { return LogCapture::has(text); }

// A freshly initialised 6128 core with no firmware booted. One script object, one parameter set
// and one core serve all the Run() calls of a test, so folders, names, the model and the CRTC type
// carry over from one script to the next; several tests depend on that order.
class ScriptInterface : public ::testing::Test {
protected:
    void SetUp() override {
        // Both structures are plain data, so they are cleared first; otherwise a field that the
        // initialisation leaves alone would hold an indeterminate value.
        std::memset(&in, 0, sizeof in);
        init_Data_Core_Params(&in, false, 0, 2, 0);
        std::memset(&out, 0, sizeof out);
        Core_Initialize_Emulator(&in, &out);
    }
    // Runs a script that does not wait; its error text ("" when it completed).
    std::string Run(const std::string& text, bool csl = false) {
        // The "load: " prefix keeps a script that was not accepted apart from one that failed
        // while running. The callbacks are handed over at each load, so a test sets them before it
        // calls Run().
        if (!script.load_from_string(text, csl, &in, &out, &params, callbacks)) return "load: " + script.last_error();
        // The limit of 100 steps keeps a script that goes on waiting from hanging the test.
        for (int i = 0; i < 100 && script.tick(); i++) {
        }
        return script.last_error();
    }

    // Declared first, so it is built before the core starts and destroyed after the script and the
    // parameters.
    LogCapture log;
    CORE_PARAM_IN in;
    CORE_PARAM_OUT out;
    EmuAppParams params;
    CslCallbacks callbacks;
    CslScript script;
};

// Each entry is a whole script run on the same machine, in order. The Lua assert calls check the
// values inside the script, so a wrong value comes back as error text.
TEST_F(ScriptInterface, ScriptsAndTheirOutcomes) {
    const char* const range = "cpc.getRam: address out of range";
    // Reads of RAM are cut at 64K: from 0xFFF0, 100 bytes asked for give 0x10000 - 0xFFF0 = 16. An
    // audio request of 0 or 5000 frames falls back to 512, and stereo takes 4 bytes a frame, so 7
    // frames are 28 bytes. Model 258 must be refused as it stands: cut to a byte it would be the
    // valid model 2.
    const struct {
        const char* lua;
        const char* error;  // "" completes
    } cases[] = {
        {"assert(#cpc.getRam(0xFFF0, 100) == 16)", ""},
        {"assert(#cpc.getRam(0, 0) == 0 and #cpc.getRam(0xFFFF, 9) == 1)", ""},
        {"cpc.getRam(0x10000, 1)", range},
        {"cpc.getRam(0, -1)", range},
        {"cpc.getRam(-1, 1)", range},
        {"local a = cpc.getAudio(0) assert(a.frames == 512 and #a.data == 2048 and a.stereo == true)", ""},
        {"assert(cpc.getAudio(5000).frames == 512 and cpc.getAudio(2048).frames == 2048)", ""},
        {"assert(#cpc.getAudio(7).data == 28)", ""},
        {"assert(#cpc.getKeyMatrix() == 10)", ""},
        {"local g = cpc.getGateArray() assert(#g.inks == 16 and #g.inks_rgb == 16 and g.mode and g.border_rgb)", ""},
        {"local f = cpc.getFDC() assert(type(f.motor) == 'boolean' and f.msr and f.sr0 and f.drive)", ""},
        {"local p = cpc.getPSG() assert(p.period_a and p.env_shape and p.mixer)", ""},
        {"assert(quorvale.getVersion() == string.format('%X', 0x260522))", ""},
        {"local c = quorvale.getConfig() assert(c.model == 2 and c.crtc == 0)", ""},
        {"assert(cpc.getKeymap():sub(1, 1) == '{')", ""},
        {"crtc_select(5)", "crtc_select: invalid CRTC 5 (valid: 0-4)"},
        {"crtc_select(-1)", "crtc_select: invalid CRTC -1 (valid: 0-4)"},
        {"crtc_select('x')", "bad argument #1 to 'crtc_select'"},
        {"cpc_model(3)", "cpc_model: invalid model 3 (valid: 0, 1, 2, 4, 5, 6)"},
        {"cpc_model(258)", "cpc_model: invalid model 258"},
        {"cpc.setZ80(5)", "bad argument #1 to 'setZ80'"},
        {"csl_version() csl_version(1.5) gate_array(1) gate_array() snapshot_name('x')", ""},
        {"assert(disk_insert('/nonexistent.dsk') == false)", ""},
    };
    for (const auto& c : cases) {
        const std::string err = Run(c.lua);
        // The expected text is searched for inside the message, because several entries give only
        // the beginning of it.
        if (*c.error)
            EXPECT_NE(err.find(c.error), std::string::npos) << c.lua << " -> " << err;
        else
            EXPECT_EQ(err, "") << c.lua;
    }
    // With this field at 0 the sound is mono: 7 frames at 2 bytes each are 14 bytes, half the
    // stereo size.
    in.SORTIE_SON = 0;
    EXPECT_EQ(Run("local a = cpc.getAudio(7) assert(#a.data == 14 and not a.stereo)"), "");
    EXPECT_TRUE(logged("CSL script version: 1.5"));
    // The script above calls gate_array twice, yet the notice is logged once.
    EXPECT_EQ(LogCapture::count("CSL: 'gate_array' is not supported"), 1);
    EXPECT_TRUE(logged("CSL: 'snapshot_name' is not supported"));
}

// In a CSL script a medium that cannot be loaded ends the script with an error naming the file,
// before anything is typed into the machine's prompt about it; Lua callers get false.
TEST_F(ScriptInterface, RefusedMediaEndACslScript) {
    fe_test::TempDir tmp;
    // This file exists but holds no disc image, so it reaches the "refused" error; the other names
    // fail earlier, when the file is opened.
    fe_test::write_file(tmp.file("junk.dsk"), "not a disc");
    const std::string junk = tmp.file("junk.dsk");
    const struct {
        std::string csl;
        std::string error;
    } cases[] = {
        {"disk_insert '/nonexistent.dsk'", "disk_insert: cannot open '/nonexistent.dsk': No such file or directory"},
        {"tape_insert '/nonexistent.cdt'", "tape_insert: cannot open '/nonexistent.cdt': No such file or directory"},
        {"snapshot_load '/nonexistent.sna'", "snapshot_load: cannot open '/nonexistent.sna': No such file or directory"},
        {"disk_insert '" + junk + "'", "disk_insert: '" + junk + "' refused"},
        {"disk_dir '/no/'\ndisk_insert 'where.dsk'", "disk_insert: cannot open '/no/where.dsk': No such file or directory"},
    };
    for (const auto& c : cases) {
        // Starts each case with no typed text, so that the check for empty text below speaks of
        // this script alone.
        params = EmuAppParams();
        // The key_output line comes after the failing command. If the script went on past the
        // error, its text would turn up in autotype_text.
        EXPECT_EQ(Run(c.csl + "\nkey_output 'RUN\"X\\(RET)'", true), c.error) << c.csl;
        EXPECT_EQ(script.status().state, CslRunState::FAILED);
        EXPECT_TRUE(params.autotype_text.empty()) << c.csl;
        EXPECT_TRUE(logged("CSL: runtime error: " + c.error)) << c.csl;
    }
    // The last case left the disc folder at '/no/', which would be put before the full path of the
    // junk file, so the folder is emptied first. The same refusal then gives a Lua script false
    // and no error.
    EXPECT_EQ(Run("disk_dir '' assert(disk_insert('" + junk + "') == false)"), "");
}

// Writes outside the 64K are dropped without an error, unlike reads. Of the four bytes sent to
// 0xFFFE two are stored and the others do not wrap to addresses 0 and 1; poke keeps the low byte,
// so 0x1FF is stored as 0xFF. The RAM is cleared first so that a stray write shows.
TEST_F(ScriptInterface, RamWrites) {
    u8* ram = out.pCPC_MEM;
    std::memset(ram, 0, 0x10000);
    ASSERT_EQ(Run("cpc.setRam(0xFFFE, '\\1\\2\\3\\4') cpc.setRam(0x10000, 'x') cpc.setRam(-1, 'x') "
                  "poke(0x4000, 0x1FF) poke(0x10000, 1) poke(-1, 1)"),
              "");
    EXPECT_EQ(ram[0xFFFE], 1);
    EXPECT_EQ(ram[0xFFFF], 2);
    EXPECT_EQ(ram[0], 0);
    EXPECT_EQ(ram[1], 0);
    EXPECT_EQ(ram[0x4000], 0xFF);
    ram[0x8000] = 0x41;
    ram[0x8001] = 0x42;
    EXPECT_EQ(Run("assert(cpc.getRam(0x8000, 2) == 'AB')"), "");
}

// Writes all 25 registers and reads them back by name; the count guards against an entry lost from
// the table. The second write is partial: registers missing from the table keep their values (B
// stays 3), while PC, given as text that is not a number, becomes 0.
TEST_F(ScriptInterface, Z80RegistersRoundTrip) {
    const std::string lua =
        "local t = {PC=0x1234, SP=0xBFF0, A=1, F=2, B=3, C=4, D=5, E=6, H=7, L=8, A2=9, F2=10, B2=11, C2=12,"
        " D2=13, E2=14, H2=15, L2=16, IX=0x1357, IY=0x2468, I=0x3F, R=0x55, IFF1=1, IFF2=0, IM=2}\n"
        "cpc.setZ80(t)\n"
        "local g = cpc.getZ80()\n"
        "local n = 0\n"
        "for k, v in pairs(t) do n = n + 1 assert(g[k] == v, k .. ' is ' .. tostring(g[k])) end\n"
        "assert(n == 25)\n"
        "cpc.setZ80({A=0x77, PC='x'})\n"
        "local h = cpc.getZ80()\n"
        "assert(h.A == 0x77 and h.B == 3 and h.PC == 0, 'partial write')\n";
    EXPECT_EQ(Run(lua), "");
}

// The cases build on each other. cpc_model(0) keeps CRTC 2 from the case before it, and the return
// to model 2 from the Plus model with CRTC 3 ends with CRTC 1, since type 3 is not accepted on a
// 6128.
TEST_F(ScriptInterface, CrtcAndModelChangesRestartTheCore) {
    const struct {
        const char* lua;
        int crtc, model;
    } cases[] = {
        {"crtc_select(0)", 0, 2}, {"crtc_select('1A')", 1, 2}, {"crtc_select('1B')", 1, 2},
        {"crtc_select(2)", 2, 2}, {"cpc_model(0)", 2, 0},      {"cpc_model(4) crtc_select(3)", 3, 4},
        {"cpc_model(2)", 1, 2},   {"cpc_model(6)", 3, 6},  // the GX4000 runs its ASIC's CRTC
    };
    // The Plus ASIC's CRTC on the 6128 is refused with its reason; nothing restarts.
    LogCapture::lines().clear();
    const std::string refus = Run("crtc_select(3)");
    EXPECT_NE(refus.find("crtc_select: CRTC type 3 refused on the CPC 6128: it is the CRTC inside the Plus ASIC"),
              std::string::npos)
        << refus;
    EXPECT_FALSE(logged("CPC soft reset"));
    EXPECT_NE(in.CRTC_TYPE, 3);
    for (const auto& c : cases) {
        LogCapture::lines().clear();
        EXPECT_EQ(Run(c.lua), "") << c.lua;
        CORE_PARAM_IN now;
        // Read back from the core, because the caller's own structure and the running machine must
        // both have the new type.
        Core_Read_General_Data(&now);
        EXPECT_EQ(in.CRTC_TYPE, c.crtc) << c.lua;
        EXPECT_EQ(now.CRTC_TYPE, c.crtc) << c.lua;
        EXPECT_EQ(now.MODELE_CPC, c.model) << c.lua;
        EXPECT_TRUE(logged("CPC soft reset")) << c.lua;
    }
}

// Only the exact lower-case word 'soft' gives a soft reset; no argument, or 'SOFT', gives a hard
// one. The last case uses the CSL form, with the word unquoted and no brackets.
TEST_F(ScriptInterface, ResetKinds) {
    const struct {
        const char* lua;
        const char* logged;
    } cases[] = {
        {"reset()", "CPC hard reset"},  {"reset('soft')", "CPC soft reset"}, {"reset('SOFT')", "CPC hard reset"},
        {"cpc.reset('soft')", "CPC soft reset"}, {"reset soft", "CPC soft reset"},
    };
    for (const auto& c : cases) {
        LogCapture::lines().clear();
        // A script without an opening bracket is taken as CSL, the others as Lua.
        const bool csl = std::strchr(c.lua, '(') == nullptr;
        EXPECT_EQ(Run(c.lua, csl), "") << c.lua;
        EXPECT_TRUE(logged(c.logged)) << c.lua;
        EXPECT_EQ(LogCapture::lines().size(), 3u) << c.lua;  // loaded, reset, completed
    }
}

// Typed text still to go ends with every reset and a restart of the machine (model or CRTC
// type): the machine restarts, and the rest of the text would land in its new prompt.
TEST_F(ScriptInterface, HardResetsAndMachineChangesEndTypedText) {
    // The text has 14 characters and typing stands at position 3, so 11 are still to go; the two
    // queued key codes are not part of that number. After the restart the position is -1, which
    // means that no typing is under way, and the key queue is empty.
    const struct {
        const char* lua;
        bool kept;
    } cases[] = {{"reset()", false}, {"reset('soft')", false}, {"cpc_model(2)", false}, {"crtc_select(0)", false}};
    // Makes the typing state of this fixture the one that the hooks refer to, so that a reset
    // started by the script can reach it.
    g_typein_hooks.params = &params;
    for (const auto& c : cases) {
        params = EmuAppParams();
        params.autotype_text = "10 REM queued\n";
        params.autotype_pos = 3;
        params.vk_queue = {49, 50};
        EXPECT_EQ(Run(c.lua), "") << c.lua;
        EXPECT_EQ(typein_queued(params), c.kept ? 11u : 0u) << c.lua;
        EXPECT_EQ(params.autotype_pos, c.kept ? 3 : -1) << c.lua;
        EXPECT_EQ(params.vk_queue.size(), c.kept ? 2u : 0u) << c.lua;
    }
    // The hooks are global and would otherwise keep a pointer to params after the fixture is gone.
    g_typein_hooks = TypeInHooks();
}

// Folder and name are simply joined, with no separator added: 'discs' and 'x.dsk' give
// 'discsx.dsk'. When two names follow the command, the last one is used. The order of the cases
// matters, as the sixth relies on the 'd/' set by the third.
TEST_F(ScriptInterface, MediaNamesFollowTheirFolders) {
    const struct {
        const char* csl;
        const char* logged;
    } cases[] = {
        {"disk_dir 'discs/'\ndisk_insert 'x.dsk'", "CSL disk_insert: cannot open 'discs/x.dsk': No such file or directory"},
        {"disk_dir 'discs'\ndisk_insert 'x.dsk'", "CSL disk_insert: cannot open 'discsx.dsk': No such file or directory"},
        {"disk_dir 'd/'\ndisk_insert 'x.dsk' 'y.dsk'", "CSL disk_insert: cannot open 'd/y.dsk': No such file or directory"},
        {"tape_dir 't/'\ntape_insert 'x.cdt'", "CSL tape_insert: cannot open 't/x.cdt': No such file or directory"},
        {"snapshot_dir 's/'\nsnapshot_load 'x.sna'", "CSL snapshot_load: cannot open 's/x.sna': No such file or directory"},
        // Folders stay set for the scripts that follow.
        {"disk_insert 'x.dsk'", "CSL disk_insert: cannot open 'd/x.dsk': No such file or directory"},
        {"disk_dir ''\ndisk_insert 'x.dsk'", "CSL disk_insert: cannot open 'x.dsk': No such file or directory"},
    };
    // The log has the error text with "CSL " in front; substr(4) takes those four characters off
    // to compare it with the script's own error.
    for (const auto& c : cases) {
        LogCapture::lines().clear();
        // The missing file ends the CSL script with the log's text.
        EXPECT_EQ(Run(c.csl, true), std::string(c.logged).substr(4)) << c.csl;
        EXPECT_TRUE(logged(c.logged)) << c.csl;
    }
}

TEST_F(ScriptInterface, CallbacksGetTheFolderAndName) {
    std::vector<std::string> shots;
    std::vector<bool> pauses;
    // Both callbacks write to local vectors by reference, so they must be in place before Run()
    // and are used only while this test runs.
    callbacks.screenshot = [&](const std::string& folder, const std::string& name) { shots.push_back(folder + "|" + name); };
    callbacks.pause = [&](bool on) { pauses.push_back(on); };
    EXPECT_EQ(Run("screenshot\nscreenshot_dir 'shots'\nscreenshot_name 'title'\nscreenshot\n", true), "");
    EXPECT_EQ(Run("quorvale.screenshot() cpc.pause(true) cpc.pause(false)"), "");
    ASSERT_EQ(shots.size(), 3u);
    // With nothing set, the folder is "." and the name is empty.
    EXPECT_EQ(shots[0], ".|");
    EXPECT_EQ(shots[1], "shots|title");
    EXPECT_EQ(shots[2], "shots|title");  // the folder and name stay set for the next script
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_TRUE(pauses[0]);
    EXPECT_FALSE(pauses[1]);
    // Leaves the core unpaused, whatever the scripts above did.
    Core_Pause_Emulation(0);
}

// The waits that read the machine, on a running 6128.
class ScriptMachineWaits : public FrontendMachine {
protected:
    // Reads the Gate Array's VSYNC flag as it is at this moment, without running the machine.
    bool Vsync() {
        Core_Info_Reg_GA ga;
        std::memset(&ga, 0, sizeof ga);
        Core_GA_Read_Internal_Value(&ga);
        return ga.VSYNC_GA != 0;
    }
    bool Motor() {
        Core_Info_Reg_FDC f;
        std::memset(&f, 0, sizeof f);
        Core_FDC_Read_Internal_Value(&f);
        return f.Motor != 0;
    }
    // Master ticks for one microsecond.
    void Microsecond() {
        // The end-of-instruction flag is ignored here, so the machine may stop in the middle of an
        // instruction.
        bool done = false;
        u8 frame = 0;
        u16 op = 0;
        for (int i = 0; i < 16; i++) Core_Execute_Emulation(&done, &frame, &op);
    }
    // A loop at 0x4000 that writes the value to the drive-motor port, interrupts off.
    void MotorProgram(u8 on) {
        // DI; LD BC,0xFA7E; LD A,on; OUT (C),A; JR back to the OUT. The jump is 0xFC = -4 from
        // 0x400A, that is 0x4006, so the value is written again and again and the motor state
        // holds for as long as the loop runs.
        const u8 code[] = {0xF3, 0x01, 0x7E, 0xFA, 0x3E, on, 0xED, 0x79, 0x18, 0xFC};
        std::memcpy(out_.pCPC_MEM + 0x4000, code, sizeof code);
        // PC is taken at an instruction end.
        bool done = false;
        u8 frame = 0;
        u16 op = 0;
        // Runs on to the end of the current instruction, for 1000 ticks at most.
        for (int i = 0; i < 1000 && !done; i++) Core_Execute_Emulation(&done, &frame, &op);
        Core_z80_Write_Register(21, 0x4000);
    }
    // Refreshes in_ from the core first, because the script gets it as the machine's current
    // settings and an earlier script may have changed the CRTC type. It returns false when the
    // script is not accepted; nothing runs until the first tick().
    bool Load(const std::string& lua) {
        Core_Read_General_Data(&in_);
        return script_.load_from_string(lua, false, &in_, &out_, &params_, CslCallbacks());
    }
    CORE_PARAM_IN in_;
    EmuAppParams params_;
    CslScript script_;
};

TEST_F(ScriptMachineWaits, VsyncWaitArmedDuringVsyncTakesTheNextOne) {
    ASSERT_TRUE(Boot());
    // The limit of 40,000 us is a little more than two frames of 19,968 us, so a VSYNC must turn
    // up within it.
    int us = 0;
    while (!Vsync() && us < 40000) Microsecond(), us++;
    ASSERT_TRUE(Vsync());
    ASSERT_TRUE(Load("wait_vsyncoffon()"));
    ASSERT_TRUE(script_.tick());  // armed during this VSYNC
    // Ticked every 64 us: still running through this VSYNC and the gap after it.
    int checks_on = 0, checks_off = 0;
    // The wait must not end on the VSYNC it was armed in, so each tick here has to report a script
    // still running.
    while (Vsync()) {
        EXPECT_TRUE(script_.tick());
        checks_on++;
        for (int i = 0; i < 64; i++) Microsecond();
    }
    // The same holds for the gap. Time moves on by one line of 64 us after each tick, and the
    // limit of 1000 lines is over three frames, so a machine that gives no further VSYNC fails the
    // test instead of hanging it.
    while (!Vsync()) {
        EXPECT_TRUE(script_.tick());
        checks_off++;
        for (int i = 0; i < 64; i++) Microsecond();
        ASSERT_LT(checks_off, 1000);
    }
    EXPECT_GT(checks_on, 0);
    // Shows that the gap was really crossed: of the 312 lines of a frame, far more than 100 are
    // outside VSYNC.
    EXPECT_GT(checks_off, 100);
    EXPECT_FALSE(script_.tick());  // the next VSYNC
    EXPECT_TRUE(script_.last_error().empty()) << script_.last_error();
}

// Main-loop passes as the program makes them: the script steps, then one whole frame runs.
// The frames run until the script ends (-1: still running after the limit).
int FramesToEnd(CslScript& script, int limit) {
    // The caller has already made the tick that arms the first wait, so the result is the number
    // of whole frames the script needed after it. The frame comes before the tick, as the wait can
    // only see what the machine has done. A frame that reaches its call limit gives -2.
    for (int f = 1; f <= limit; f++) {
        if (run_emulated_frame(FrameStep()) >= kFrameCallLimit - 1) return -2;
        if (!script.tick()) return f;
    }
    return -1;
}

// The firmware's screen is 39 rows of 8 lines plus none of adjustment: 312 lines of 64 us, which
// is one frame of 19,968 us with one VSYNC. Each wait thus ends after the next frame.
TEST_F(ScriptMachineWaits, VsyncWaitsReturnEveryFrameOfTheFrameLoop) {
    ASSERT_TRUE(Boot());
    // Type 3 is left out because the 6128 refuses it; the Plus test below covers it.
    for (int type : {0, 1, 2, 4}) {
        SCOPED_TRACE("CRTC type " + std::to_string(type));
        ASSERT_TRUE(Load("crtc_select(" + std::to_string(type) + ")"));
        // Selecting the type needs no wait, so the script is over after one tick.
        EXPECT_FALSE(script_.tick());
        // The change restarts the machine, and the frame timing checked below is that of the
        // firmware's screen, so the prompt has to be back first.
        ASSERT_TRUE(Frames(60));
        ASSERT_TRUE(Run_Until("Ready", 300)) << Screen();
        Core_Read_General_Data(&in_);
        ASSERT_EQ(in_.CRTC_TYPE, type);
        ASSERT_TRUE(Load("wait_vsyncoffon()"));
        ASSERT_TRUE(script_.tick());
        EXPECT_EQ(FramesToEnd(script_, 10), 1);
        // The tick that ends one wait also arms the next, so 50 waits take exactly 50 frames. If
        // arming needed a frame of its own the count would be higher; the limit of 200 leaves room
        // to report such a number.
        ASSERT_TRUE(Load("for i = 1, 50 do cpc.waitVSync() end"));
        ASSERT_TRUE(script_.tick());
        EXPECT_EQ(FramesToEnd(script_, 200), 50);
        EXPECT_TRUE(script_.last_error().empty()) << script_.last_error();
    }
}

// The same on the 6128 Plus (CRTC type 3), started from its system cartridge.
TEST(ScriptPlusWaits, VsyncWaitsReturnEveryFrameOnThePlus) {
    const std::vector<u8> cpr = cpc6128::Read_File(cpc6128::Testdata("roms/OS_PLUS_FR.cpr"));
    // The cartridge is a data file that may be absent; the test is then skipped, not failed.
    if (cpr.empty()) GTEST_SKIP() << "no system cartridge roms/OS_PLUS_FR.cpr in " << QV_TESTDATA_DIR;
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    init_Data_Core_Params(&in, false, 3, 4, 0);
    in.MODELE_CPC = 4;
    in.CRTC_TYPE = 3;
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    Core_Initialize_Emulator(&in, &out);
    // The cartridge goes in after the core is initialised and before the reset, so that the
    // machine starts from it.
    ASSERT_EQ(Core_File_Load_CPR_Cartridge(cpr.data(), static_cast<u32>(cpr.size()), 1), 1);
    Core_Hard_Reset();
    // 250 frames, about five seconds of machine time, bring the Plus to a steady screen before any
    // wait is armed.
    for (int f = 0; f < 250; f++) ASSERT_LT(run_emulated_frame(FrameStep()), kFrameCallLimit - 1);
    Core_Read_General_Data(&in);
    ASSERT_EQ(in.CRTC_TYPE, 3);
    EmuAppParams params;
    CslScript script;
    ASSERT_TRUE(script.load_from_string("wait_vsyncoffon()", false, &in, &out, &params, CslCallbacks()));
    ASSERT_TRUE(script.tick());
    EXPECT_EQ(FramesToEnd(script, 10), 1);
    ASSERT_TRUE(
        script.load_from_string("for i = 1, 50 do wait_vsyncoffon() end", false, &in, &out, &params, CslCallbacks()));
    ASSERT_TRUE(script.tick());
    EXPECT_EQ(FramesToEnd(script, 200), 50);
}

// The motor is driven by a small program in the machine. At least one frame has to run after each
// change of program, so that its OUT is executed before the motor or the script is looked at.
TEST_F(ScriptMachineWaits, DriveWaitCountsMotorStops) {
    ASSERT_TRUE(Boot());
    MotorProgram(1);
    ASSERT_TRUE(Frames(1));
    ASSERT_TRUE(Motor());
    // Armed with the motor on: the coming stop is the first.
    ASSERT_TRUE(Load("wait_driveonoff()"));
    ASSERT_TRUE(script_.tick());
    // With the motor still turning, two more frames must not end the wait.
    ASSERT_TRUE(Frames(2));
    EXPECT_TRUE(script_.tick());
    MotorProgram(0);
    ASSERT_TRUE(Frames(1));
    ASSERT_FALSE(Motor());
    EXPECT_FALSE(script_.tick());
    // Armed with the motor off and two stops asked for.
    ASSERT_TRUE(Load("cpc.waitDrive(2)"));
    ASSERT_TRUE(script_.tick());
    for (int round = 0; round < 2; round++) {
        MotorProgram(1);
        ASSERT_TRUE(Frames(1));
        EXPECT_TRUE(script_.tick());
        MotorProgram(0);
        ASSERT_TRUE(Frames(1));
        // The first stop leaves the script waiting for the second, and the second ends it.
        EXPECT_EQ(script_.tick(), round == 0) << round;
    }
}

}  // namespace

#include "input/ams_char_layer.h"
#include "input/host_input.h"
#include "input/key_tap_queue.h"
#include "io/Core_Keyboard.h"

namespace {

// Each key escape of key_output, typed through the character layer and the key-tap queue,
// presses its key on the CPC's matrix (English keyboard; positions line.bit), SHIFT alone too.
TEST(ScriptKeyEscapes, EachEscapePressesItsKey) {
    // Each pair is a line and a bit of the matrix. A character that needs SHIFT lists {2, 5} as
    // well: "{" is {2, 1} with SHIFT. KOF has no keys, so its set stays empty.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> keys;  // every matrix key pressed while it is typed
    } cases[] = {
        {"RET", {{2, 2}}},  {"ENT", {{0, 6}}},  {"TAB", {{8, 4}}},  {"ESC", {{8, 2}}},  {"DEL", {{9, 7}}},
        {"CLR", {{2, 0}}},  {"COP", {{1, 1}}},  {"CAP", {{8, 6}}},  {"CTR", {{2, 7}}},  {"SHI", {{2, 5}}},
        {"ARL", {{1, 0}}},  {"ARR", {{0, 1}}},  {"ARU", {{0, 0}}},  {"ARD", {{0, 2}}},  {"FN0", {{1, 7}}},
        {"FN1", {{1, 5}}},  {"FN2", {{1, 6}}},  {"FN3", {{0, 5}}},  {"FN4", {{2, 4}}},  {"FN5", {{1, 4}}},
        {"FN6", {{0, 4}}},  {"FN7", {{1, 2}}},  {"FN8", {{1, 3}}},  {"FN9", {{0, 3}}},  {"{", {{2, 1}, {2, 5}}},
        {"}", {{2, 3}, {2, 5}}}, {"\\", {{2, 6}}}, {"'", {{5, 1}, {2, 5}}}, {"KOF", {}},
    };
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    init_Data_Core_Params(&in, false, 0, 2, 0);
    // Set before the core starts, and matched by the English key map below, so that characters and
    // matrix positions belong to the same keyboard.
    in.MODELE_CPC_PAYS = 0;  // the English keyboard
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    Core_Initialize_Emulator(&in, &out);
    ams_keymap_init(ROM_LANG_EN);
    EmuAppParams params;
    host_input_bind_typein(&params);
    for (const auto& c : cases) {
        // Matrix, tap queue and typing state are cleared for each escape; a key left over from the
        // one before would be added to the pressed set. Assigning to params keeps its address, so
        // the binding made above still holds.
        Core_Initialize_keyboard();
        key_queue_reset();
        params = EmuAppParams();
        CslScript script;
        const std::string csl = std::string("key_output '\\(") + c.name + ")'\n";
        ASSERT_TRUE(script.load_from_string(csl, true, &in, &out, &params, CslCallbacks())) << csl;
        // An escape that types a key leaves the script waiting for the typing, so the first tick
        // returns true.
        EXPECT_EQ(script.tick(), !c.keys.empty()) << csl;  // KOF types nothing
        // Gathers every key seen down in any of the 40 frames, since a tap lasts only part of that
        // time and SHIFT may go down in a different frame from its key.
        std::set<std::pair<int, int>> pressed;
        for (int frame = 0; frame < 40; frame++) {
            // The order is that of a frame: typed text feeds the tap queue, the queue acts on the
            // keys, and then the matrix is read. A pressed key is a 0 bit.
            autotype_tick(params);
            key_queue_drain();
            Core_Read_Keyboard_CPC(G_CORE_BKeyState_CPC);  // the frame top
            for (int l = 0; l < 10; l++)
                for (int b = 0; b < 8; b++)
                    if (!(G_CORE_BKeyState_CPC[l] & (1 << b))) pressed.insert({l, b});
            for (int l = 0; l < 10; l++) G_CORE_bKeyLineReads[l]++;  // a program scanning the keyboard
        }
        // The typing must have finished within the 40 frames, or the set of keys could be
        // incomplete.
        EXPECT_EQ(params.autotype_pos, -1) << c.name;
        const std::set<std::pair<int, int>> want(c.keys.begin(), c.keys.end());
        EXPECT_EQ(pressed, want) << c.name;
        for (int l = 0; l < 10; l++) {
            // All bits are 1 again: no key is left held down after the escape.
            EXPECT_EQ(G_CORE_BKeyState_CPC[l], 0xFFu) << c.name << " line " << l;
        }
    }
    // The queue, the hooks and the matrix are global. The hooks are reset because params ends with
    // this test.
    key_queue_reset();
    g_typein_hooks = TypeInHooks();
    Core_Initialize_keyboard();
}

}  // namespace
