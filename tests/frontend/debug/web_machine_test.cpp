// The debug server on a running 6128: requests applied by the main loop between frames reach
// the machine, and what the views show follows it (typed lines, BASIC programs, pause, CRTC,
// ROM language).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/file_dialog.h"
#include "app/file_open.h"
#include "app/quorvale_program.h"
#include "app/quorvale_program_hooks.h"
#include "app/script_host.h"
#include "app/web_apply.h"
#include "basic/basic_lister.h"
#include "helpers/amsdos_disc.h"
#include "helpers/basic_test_util.h"
#include "helpers/frontend_machine.h"
#include "helpers/strict_json.h"
#include "helpers/web_client.h"
#include "helpers/frontend_test_util.h"
#include "input/ams_char_layer.h"
#include "input/cpc_keymap.h"
#include "input/firmware_keys.h"
#include "input/host_input.h"
#include "input/key_tap_queue.h"
#include "input/quorvale_input_sdl2.h"
#include "media/quorvale_files.h"
#include "config/run_params.h"
#include "input/typein.h"

using webtest::Reply;

namespace {

class WebMachine : public FrontendMachine {
protected:
    void SetUp() override {
        FrontendMachine::SetUp();
        if (IsSkipped()) return;
        Core_Read_General_Data(&in_);
        opt_.rom_path_set = true;
        opt_.rom_path = cpc6128::Testdata("roms");
        opt_.cfg.lang = "EN";
        opt_.cfg.kbd_layout = "uk";
        params_.set_standard_ROMS(opt_.rom_path.c_str(), "EN", "6128");
        params_.crtc_type = in_.CRTC_TYPE;
        params_.crtc_classic = in_.CRTC_TYPE;
        params_.model = 2;
        ram_ = out_.pCPC_MEM;
        host_input_bind_typein(&params_, &ram_, [](const uint8_t* r) { return basic_current_line(r, 2); });
        g_program_hooks.input_init = [](const char* lang) { ams_keymap_init(rom_lang_from_string(lang)); };
        g_program_hooks.basic_inject = program_basic_inject;
        g_machine_host = MachineHost{&params_, &in_, nullptr};
        g_script_host.params = &params_;
        g_script_host.emu_params = &in_;
        g_script_host.emu_state = &out_;
        g_script_host.freeze = &freeze_;
        bind_script_hooks();
        WebApplyHost& h = g_web_apply_host;
        h = WebApplyHost();
        h.keymap_path = config_dir_.file("keymap.cfg");  // the program's configuration folder
        web_bind_script_engine();
        h.params = &params_;
        h.opt = &opt_;
        h.emu_params = &in_;
        h.emu_state = &out_;
        h.freeze = &freeze_;
        h.done = &done_;
        opts_.port = 0;
        opts_.main_wait_ms = 3000;
        opts_.paused = &freeze_;
        opts_.core_in = &in_;
        opts_.core_out = &out_;
        opts_.cur_rom_lang = &opt_.cfg.lang;
        opts_.cur_ui_lang = &opt_.cfg.ui_lang;
        web_bind_services(&opts_);
        ASSERT_TRUE(web_server_start(&opts_));
    }
    void TearDown() override {
        web_server_stop();
        g_csl_script.abort();
        g_script_host = ScriptHost();
        g_program_hooks = ProgramHooks();
        g_typein_hooks = TypeInHooks();
        g_web_apply_host = WebApplyHost();
        g_machine_host = MachineHost();
        FrontendMachine::TearDown();
    }

    // One pass of the main loop: requests, typed text and keys, the frame (unless paused).
    void Pass() {
        web_main_pass(&opts_, g_web_apply_host);
        if (g_program_hooks.script_tick) g_program_hooks.script_tick();
        autotype_tick(params_);
        vk_key_tick(params_);
        if (!freeze_) run_emulated_frame(FrameStep());
    }
    // Runs passes while fn talks to the server from another thread; its result.
    template <class F>
    auto During(F fn) -> decltype(fn()) {
        auto f = std::async(std::launch::async, fn);
        // Paused passes run no frame: they wait a little for the client instead.
        while (f.wait_for(std::chrono::milliseconds(freeze_ ? 1 : 0)) != std::future_status::ready) Pass();
        return f.get();
    }
    Reply Get(const std::string& target) {
        return During([&] { return webtest::Get(opts_.port, target); });
    }
    // The batch is applied on the pass after the answer.
    Reply Post(const std::string& target, const std::string& body) {
        const Reply r = During([&] { return webtest::Post(opts_.port, target, body); });
        Pass();
        return r;
    }
    Json Get_Json(const std::string& target) {
        Json j;
        const Reply r = Get(target);
        EXPECT_TRUE(strict_json::Parse(r.body, j)) << target << ": " << r.status << " " << r.head << r.body;
        return j;
    }
    void Passes(int n) {
        for (int i = 0; i < n; i++) Pass();
    }
    // A request waits in the server's queue.
    bool Queued() {
        std::lock_guard<std::mutex> g(opts_.lock);
        return !opts_.queue.empty();
    }
    // Passes until the typed text is through, then a few more for BASIC to take the line.
    void Type_Out() {
        for (int i = 0; i < 3000 && (params_.autotype_pos >= 0 || !params_.vk_queue.empty()); i++) Pass();
        Passes(25);
    }
    bool Boot_Web() {
        for (int i = 0; i < 300; i++) {
            Pass();
            if (Screen().find("Ready") != std::string::npos) return Passes(10), true;
        }
        return false;
    }

    CORE_PARAM_IN in_;
    const uint8_t* ram_ = nullptr;
    EmuAppParams params_;
    ProgramOptions opt_;
    bool freeze_ = false;
    int done_ = 0;
    WebServerOpts opts_;
    fe_test::TempDir config_dir_;
};

}  // namespace

TEST_F(WebMachine, PauseAndCrtcTypeShowInTheViews) {
    ASSERT_TRUE(Boot_Web());
    EXPECT_EQ(Post("/api/config", "{\"paused\":true}").status, 200);
    Json j = Get_Json("/api/ping");
    EXPECT_TRUE(j.Get("emu")->Get("paused")->boolean);
    EXPECT_TRUE(freeze_);
    Post("/api/config", "{\"paused\":false,\"crtc_type\":1}");
    j = Get_Json("/api/config");
    EXPECT_EQ(j.Int("crtc_type"), 1);
    EXPECT_EQ(in_.CRTC_TYPE, 1);
    EXPECT_FALSE(freeze_);
    EXPECT_TRUE(Boot_Web()) << Screen();
}

// A script's pause is the machine's one pause: while it holds, the views say paused and the
// firmware's clock (TIME, the 300 Hz count at &B8B4) stands still; a resume from the server
// lifts it, the core's pause the script asked for included, and the clock runs on (6 a frame).
// The same after a frame step, and when the script's own resume comes after frames ran.
TEST_F(WebMachine, AScriptsPauseIsLiftedByAnyResume) {
    ASSERT_TRUE(Boot_Web());
    auto time = [this] {
        const u8* m = out_.pCPC_MEM;
        return static_cast<uint32_t>(m[0xB8B4] | m[0xB8B5] << 8 | m[0xB8B6] << 16 | m[0xB8B7] << 24);
    };
    for (const char* resume : {"server", "frame step", "script"}) {
        SCOPED_TRACE(resume);
        ASSERT_EQ(Post("/api/script?lang=lua", "cpc.pause(true)").status, 200);
        Passes(3);
        EXPECT_TRUE(Get_Json("/api/ping").Get("emu")->Get("paused")->boolean);
        const uint32_t held = time();
        Passes(10);
        EXPECT_EQ(time(), held);
        if (std::string(resume) == "server") {
            EXPECT_EQ(Post("/api/config", "{\"paused\":false}").status, 200);
        } else if (std::string(resume) == "frame step") {
            // One frame stepped while paused runs whole, as the Right key does.
            run_emulated_frame(FrameStep());
            EXPECT_EQ(time(), held + 6);
            freeze_ = false;  // then the Pause key
        } else {
            freeze_ = false;  // the Pause key: frames run, the script's own resume comes after
            Passes(2);
            ASSERT_EQ(Post("/api/script?lang=lua", "cpc.pause(false)").status, 200);
        }
        EXPECT_FALSE(Get_Json("/api/ping").Get("emu")->Get("paused")->boolean);
        const uint32_t resumed = time();
        Passes(10);
        EXPECT_EQ(time() - resumed, 60u);
    }
    Post("/api/keytype", "{\"text\":\"PRINT 6*7\\n\"}");
    Type_Out();
    EXPECT_NE(Screen().find("PRINT 6*7\n 42\n"), std::string::npos) << Screen();
}

// A read of the Z80 runs the instruction in progress to its end. A snapshot loaded after such a
// read (the machine paused, so no frame ran between) is a machine of its own: the next read ends
// the snapshot's instruction in progress, and shows what the first read of it showed.
TEST_F(WebMachine, Z80ReadAfterASnapshotLoadEndsTheLoadedInstruction) {
    const CoreMediaOps saved_media = g_core_media;
    bind_core_media();
    ASSERT_TRUE(Boot_Web());
    for (int i = 0; i < 50 && Core_z80_At_Instruction_Boundary(); i++) Pass();
    ASSERT_FALSE(Core_z80_At_Instruction_Boundary());  // frames end inside an instruction
    std::vector<u8> sna(Core_File_Write_SNA(nullptr, 0));
    ASSERT_EQ(Core_File_Write_SNA(sna.data(), static_cast<u32>(sna.size())), sna.size());
    EXPECT_EQ(Post("/api/config", "{\"paused\":true}").status, 200);
    ASSERT_TRUE(load_media_bytes("inside.sna", sna.data(), sna.size(), 0));
    ASSERT_FALSE(Core_z80_At_Instruction_Boundary());
    const Json first = Get_Json("/api/z80");
    EXPECT_TRUE(Core_z80_At_Instruction_Boundary());
    ASSERT_TRUE(load_media_bytes("inside.sna", sna.data(), sna.size(), 0));
    const Json second = Get_Json("/api/z80");
    EXPECT_TRUE(Core_z80_At_Instruction_Boundary());
    for (const char* reg : {"PC", "SP", "A", "F", "B", "C", "H", "L", "R"}) EXPECT_EQ(second.Int(reg), first.Int(reg)) << reg;
    g_core_media = saved_media;
}

// A program BASIC cannot hold is refused at once, 400 with the line and why, and nothing of it
// reaches RAM whatever line of the text is at fault: the program there (10 PRINT 1), BASIC's
// pointers to its end and the memory above it stay as they were. A script's injectBasic and a
// .bas file (the command line, a drop, the file watch) refuse such a text the same way, the log
// saying why, and no RUN is typed.
TEST_F(WebMachine, BasicTextBasicCannotHoldIsRefusedAndRamKept) {
    ASSERT_TRUE(Boot_Web());
    ASSERT_EQ(Post("/api/basic", "10 PRINT 1\n").status, 200);
    Passes(2);
    const u8* ram = out_.pCPC_MEM;
    auto program = [ram] {  // up to AMSDOS's workspace, and the words 0xAE66-0xAE6D
        std::vector<u8> v(ram + BASIC_PROGRAM_START, ram + 0xAC00);
        v.insert(v.end(), ram + 0xAE66, ram + 0xAE6E);
        return v;
    };
    const std::vector<u8> kept = program();
    ASSERT_EQ(Get("/api/basic_export").body, "10 PRINT 1\n");
    std::string tokens300 = "10 ?a";  // ? 1 byte, a 4, each ,a 5
    for (int i = 0; i < 59; i++) tokens300 += ",a";
    std::string too_large;  // 200 records of 247 bytes
    for (int n = 1; n <= 200; n++) too_large += std::to_string(n) + " REM " + std::string(240, 'x') + "\n";
    const struct {
        std::string text, why;
    } cases[] = {
        {"0 PRINT 1\n", "line 0: line numbers run from 1 to 65535"},
        {"-1 PRINT 1\n", "'-1 PRINT 1' has no line number"},
        {"65536 PRINT 1\n", "line 65536: line numbers run from 1 to 65535"},
        {"99999999999999999999 PRINT 1\n", "line 99999999999999999999: line numbers run from 1 to 65535"},
        {"10 REM " + std::string(99993, 'x'), "line 10: 100000 characters, more than the 255 BASIC takes in a line"},
        {"20 PRINT 2\n" + tokens300 + "\n30 PRINT 3\n", "line 10: 300 token bytes, more than the 299 BASIC holds in a line"},
        {"30 GOTO 1.5\n", "line 30: a line number with a fraction"},
        {too_large, "program too large: more than the 43663 bytes BASIC has room for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Reply r = Post("/api/basic?run=1", c.text);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, "{\"error\":\"" + c.why + ": nothing injected\"}");
        Passes(2);
        EXPECT_TRUE(program() == kept);
    }
    basic_test::LogCapture log;
    for (const auto& c : {cases[0], cases[5]}) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(Post("/api/script?lang=lua", "cpc.setRam(0x5000, cpc.injectBasic([[" + c.text + "]]) and '\\1' or '\\2')").status, 200);
        Passes(3);
        EXPECT_EQ(out_.pCPC_MEM[0x5000], 2);
        EXPECT_TRUE(log.contains("CSL injectBasic: " + c.why + ": nothing injected")) << c.why;
        typein_post_program(params_, c.text, false, true);
        Passes(3);
        EXPECT_TRUE(log.contains("BASIC inject: " + c.why + ": nothing injected, the program in memory unchanged"));
        EXPECT_EQ(params_.autotype_pos, -1);
        EXPECT_TRUE(std::vector<u8>(ram + BASIC_PROGRAM_START, ram + 0x5000) ==
                    std::vector<u8>(kept.begin(), kept.begin() + (0x5000 - BASIC_PROGRAM_START)));
    }
    EXPECT_EQ(Get("/api/basic_export").body, "10 PRINT 1\n");
}

// A CPC text file ends at its first 0x1A: posted or read from a .bas file, the same text with a
// 0x1A and junk after it (control characters, a NUL, a byte above 0x7F) gives the same program.
TEST_F(WebMachine, TextEndsAtItsFirst1AOnBothRoads) {
    ASSERT_TRUE(Boot_Web());
    const std::string text("10 PRINT 1\r\n20 GOTO 10\r\n\x1A\x01\x02\x00junk\xFF\r\n0 no line\n", 45);
    ASSERT_EQ(Post("/api/basic", text).status, 200);
    Passes(3);
    EXPECT_EQ(Get("/api/basic_export").body, "10 PRINT 1\n20 GOTO 10\n");
    ASSERT_EQ(Post("/api/basic", "10 REM OTHER\n").status, 200);
    Passes(3);
    EXPECT_EQ(Get("/api/basic_export").body, "10 REM OTHER\n");
    fe_test::write_file(config_dir_.file("prog.bas"), text);
    std::string read;
    ASSERT_TRUE(read_user_text(config_dir_.file("prog.bas").c_str(), &read));
    typein_post_program(params_, read, false, false);
    Passes(3);
    EXPECT_EQ(Get("/api/basic_export").body, "10 PRINT 1\n20 GOTO 10\n");
}

// BASIC 1.1's line running, as BASIC keeps it (the word at &AE1D, the address of the line's
// number): the loop's line while a program runs, 65535 in direct mode, after a break.
TEST_F(WebMachine, BasicStateNamesTheLineRunning) {
    ASSERT_TRUE(Boot_Web());
    EXPECT_EQ(Get_Json("/api/basic_state").Int("cur_linenum"), 65535);
    struct Program {
        const char* text;
        int line;
    } programs[] = {{"10 A=0\n20 A=A+1:GOTO 20\n", 20}, {"100 FOR I=1 TO 30000:NEXT\n200 GOTO 100\n", 100}};
    for (const Program& p : programs) {
        SCOPED_TRACE(p.text);
        ASSERT_EQ(Post("/api/basic?run=1", p.text).status, 200);
        Passes(60);
        const Json j = Get_Json("/api/basic_state");
        EXPECT_EQ(j.Int("basic_ver"), 11);
        EXPECT_EQ(j.Int("cur_linenum"), p.line);
        // ESC twice, as the host's Esc key gives it: "Break in <line>", then the prompt.
        for (int esc = 0; esc < 2; esc++) {
            host_input_key(27, 41, 0, true);
            Passes(3);
            host_input_key(27, 41, 0, false);
            Passes(3);
        }
        Passes(20);
        EXPECT_NE(Screen().find("Break in " + std::to_string(p.line)), std::string::npos) << Screen();
        EXPECT_EQ(Get_Json("/api/basic_state").Int("cur_linenum"), 65535);
    }
}

// The BASIC views say that no program is there until BASIC has one, instead of listing what RAM
// holds at power-on (the Plus's fill gave a program of 43,322 bytes): while the 6128's firmware
// starts, in the Plus menu, and when another program than BASIC runs (here the firmware's jump
// block changed) over RAM where BASIC's pointers describe no program. The server answers 409 with
// the reason, a script's getBasicState nil and exportBasic an empty listing, each with the reason.
TEST_F(WebMachine, BasicViewsSayWhenNoProgramIsThere) {
    const CoreMediaOps saved_media = g_core_media;
    bind_core_media();
    Core_File_Unload_Cartridge();
    ASSERT_TRUE(Boot_Web());
    const uint8_t* ram = out_.pCPC_MEM;
    auto until = [&](FirmwareProgram program) {
        for (int i = 0; i < 300 && firmware_program(ram) != program; i++) Pass();
        return firmware_program(ram) == program;
    };
    // What a script's getBasicState and exportBasic give: "size listing" or "nil why".
    auto script = [&] {
        const char* lua =
            "local s, why = cpc.getBasicState() local l, why2 = cpc.exportBasic() "
            "cpc.setRam(0x5000, (s and (s.prog_size .. ' ' .. l) or ('nil ' .. why .. ' | ' .. l .. why2)) .. '\\0')";
        EXPECT_EQ(Post("/api/script?lang=lua", lua).status, 200);
        Passes(2);
        return std::string(reinterpret_cast<const char*>(ram + 0x5000));
    };
    const std::string plus_menu = "no BASIC program: BASIC has not started (the Plus menu shows)";
    const std::string starting = "no BASIC program: BASIC has not started (the firmware is starting)";
    const std::string none = "no BASIC program: BASIC's pointers describe none in RAM";
    struct Case {
        const char* what;
        std::function<bool()> make;
        int status;
        std::string error;  // or, with 200, the listing
        int prog_size;
    } cases[] = {
        {"6128, its firmware starting",
         [&] {
             Post("/api/config", "{\"do_hard_reset\":true}");
             return until(FIRMWARE_STARTING);
         },
         409, starting, 0},
        {"6128 in BASIC, a program typed",
         [&] {
             if (!until(FIRMWARE_BASIC)) return false;
             Passes(20);
             Post("/api/keytype", "{\"text\":\"10 REM X\\n\"}");
             Type_Out();
             return true;
         },
         200, "10 REM X\n", 10},
        {"another program, the program kept", [&] { return Post("/api/ram", "{\"addr\":47872,\"data\":\"00\"}").status == 200; },
         200, "10 REM X\n", 10},
        {"another program, its data where BASIC keeps its program",
         [&] { return Post("/api/ram", "{\"addr\":368,\"data\":\"aaaaaaaa\"}").status == 200; }, 409, none, 0},
        {"6128 Plus menu",
         [&] {
             if (Post("/api/config", "{\"cpc_model\":4,\"rom_lang\":\"FR\"}").status != 200) return false;
             Post("/api/config", "{\"do_hard_reset\":true}");
             return until(FIRMWARE_PLUS_MENU);
         },
         409, plus_menu, 0},
        {"6128 Plus in BASIC (f1), no program yet: the end marker alone",
         [&] {
             Post("/api/keypress", "{\"vk\":158}");
             return until(FIRMWARE_BASIC) && (Passes(20), true);
         },
         200, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        const Reply state = Get("/api/basic_state"), listing = Get("/api/basic_export");
        EXPECT_EQ(state.status, c.status) << state.body;
        EXPECT_EQ(listing.status, c.status) << listing.body;
        if (c.status == 409) {
            EXPECT_EQ(state.body, "{\"error\":\"" + c.error + "\"}");
            EXPECT_EQ(listing.body, state.body);
            EXPECT_EQ(script(), "nil " + c.error + " | " + c.error);
        } else {
            Json j;
            ASSERT_TRUE(strict_json::Parse(state.body, j)) << state.body;
            EXPECT_EQ(j.Int("prog_size"), c.prog_size);
            EXPECT_EQ(listing.body, c.error);
            EXPECT_EQ(script(), std::to_string(c.prog_size) + " " + c.error);
        }
    }
    Core_File_Unload_Cartridge();
    g_core_media = saved_media;
}

// The Plus ASIC's CRTC on the 6128: refused with its reason, the running type kept; queued
// directly, the change leaves the 6128 on the classic type kept (2, asked for before) and the
// machine runs.
TEST_F(WebMachine, PlusCrtcOnTheClassicModelIsRefused) {
    ASSERT_TRUE(Boot_Web());
    Post("/api/config", "{\"crtc_type\":2}");
    ASSERT_TRUE(Boot_Web()) << Screen();
    const Reply r = Post("/api/config", "{\"crtc_type\":3}");
    EXPECT_EQ(r.status, 409);
    Json j;
    ASSERT_TRUE(strict_json::Parse(r.body, j)) << r.body;
    EXPECT_EQ(j.Get("error")->text,
              "CRTC type 3 refused on the CPC 6128: it is the CRTC inside the Plus ASIC, on which the classic "
              "firmware never runs");
    EXPECT_EQ(Post("/api/config", "{\"crtc_type\":3,\"cpc_model\":1}").status, 409);
    EXPECT_EQ(Get_Json("/api/config").Int("crtc_type"), 2);
    EXPECT_EQ(in_.CRTC_TYPE, 2);
    WebPending b;
    b.new_crtc = 3;
    web_apply_batch(b, g_web_apply_host);
    EXPECT_EQ(in_.CRTC_TYPE, 2);
    EXPECT_EQ(params_.crtc_type, 2);
    EXPECT_TRUE(Boot_Web()) << Screen();
}

// On a Plus the classic CRTC types are refused as type 3 is on the 6128, unless the request also
// names a classic model; the GX4000 runs type 3 too. The view, the program's model and the title
// name what the core runs.
TEST_F(WebMachine, ClassicTypeOnAPlusIsRefusedUnlessAClassicModelIsNamed) {
    const CoreMediaOps saved_media = g_core_media;
    bind_core_media();
    Core_File_Unload_Cartridge();
    static std::string base;
    g_web_apply_host.set_title_base = [](const std::string& text) { base = text; };
    ASSERT_TRUE(Boot_Web());
    ASSERT_EQ(Post("/api/config", "{\"cpc_model\":4,\"rom_lang\":\"FR\"}").status, 200);
    EXPECT_EQ(Get_Json("/api/config").Int("crtc_type"), 3);
    EXPECT_EQ(params_.crtc_type, 3);
    EXPECT_EQ(base, "CPC 6128+ | CRTC 3");
    struct Refused {
        const char* body;
        const char* error;
    } refused[] = {
        {"{\"crtc_type\":0}", "CRTC type 0 refused on the CPC 6128+: it runs the CRTC inside its ASIC, type 3, and no other"},
        {"{\"crtc_type\":4,\"cpc_model\":5}",
         "CRTC type 4 refused on the CPC 464+: it runs the CRTC inside its ASIC, type 3, and no other"},
        {"{\"crtc_type\":1,\"cpc_model\":6}",
         "CRTC type 1 refused on the CPC GX4000: it runs the CRTC inside its ASIC, type 3, and no other"},
    };
    for (const Refused& r : refused) {
        const Reply reply = Post("/api/config", r.body);
        EXPECT_EQ(reply.status, 409) << r.body;
        Json j;
        ASSERT_TRUE(strict_json::Parse(reply.body, j)) << reply.body;
        EXPECT_EQ(j.Get("error")->text, r.error);
    }
    EXPECT_EQ(in_.MODELE_CPC, 4);
    EXPECT_EQ(in_.CRTC_TYPE, 3);
    // The GX4000 asked for: type 3 (the 6128 Plus's system cartridge is still in the port).
    EXPECT_EQ(Post("/api/config", "{\"cpc_model\":6}").status, 200);
    Json j = Get_Json("/api/config");
    EXPECT_EQ(j.Int("cpc_model"), 6);
    EXPECT_EQ(j.Int("crtc_type"), 3);
    EXPECT_EQ(params_.crtc_type, 3);
    EXPECT_EQ(base, "CPC GX4000 | CRTC 3");
    // Named with a classic model, a classic type runs; the configuration keeps it.
    EXPECT_EQ(Post("/api/config", "{\"cpc_model\":2,\"crtc_type\":0}").status, 200);
    j = Get_Json("/api/config");
    EXPECT_EQ(j.Int("cpc_model"), 2);
    EXPECT_EQ(j.Int("crtc_type"), 0);
    EXPECT_EQ(base, "CPC 6128 | CRTC 0");
    EXPECT_EQ(opt_.remembered.model, 2);
    EXPECT_EQ(opt_.remembered.crtc, 0);
    // Back to the Plus, then to the 6128 without a type: the classic type kept comes back.
    EXPECT_EQ(Post("/api/config", "{\"cpc_model\":4}").status, 200);
    EXPECT_EQ(opt_.remembered.crtc, 0);
    EXPECT_EQ(Post("/api/config", "{\"cpc_model\":2}").status, 200);
    EXPECT_EQ(Get_Json("/api/config").Int("crtc_type"), 0);
    Core_File_Unload_Cartridge();
    g_core_media = saved_media;
}

// A script's crtc_select names the machine by its CRTC, as the CSL suites chain their scripts
// (types 0, 1, 2, 4, then 3): a classic type on a Plus brings the 6128, type 3 on the 6128 the
// 6128 Plus, on their ROMs; nothing of it is kept by the configuration. Once the script named its
// model with cpc_model, a type that model cannot have is the script's error, with the reason.
TEST_F(WebMachine, ScriptCrtcSelectBringsTheMachineOfItsType) {
    const CoreMediaOps saved_media = g_core_media;
    bind_core_media();
    Core_File_Unload_Cartridge();
    opt_.cfg.lang = "FR";
    ASSERT_TRUE(Boot_Web());
    auto run = [&](const std::string& csl) {
        std::string error;
        EXPECT_TRUE(load_script_text(csl, true, false, &error)) << error;
        Passes(5);
        return g_csl_script.status();
    };
    struct Step {
        const char* csl;
        u8 model, crtc;
        const char* error;
    } steps[] = {
        {"crtc_select 3\nwait_frames 2\n", 4, 3, ""},
        {"crtc_select 4\nwait_frames 2\n", 2, 4, ""},
        {"crtc_select '1A'\nwait_frames 2\n", 2, 1, ""},
        {"cpc_model 4\nwait_frames 2\n", 4, 3, ""},
        {"crtc_select 0\nwait_frames 2\n", 2, 0, ""},
        {"cpc_model 4\ncrtc_select 2\n", 4, 3,
         "crtc_select: CRTC type 2 refused on the CPC 6128+: it runs the CRTC inside its ASIC, type 3, and no other"},
        {"cpc_model 2\ncrtc_select 3\n", 2, 0,
         "crtc_select: CRTC type 3 refused on the CPC 6128: it is the CRTC inside the Plus ASIC, on which the classic "
         "firmware never runs"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.csl);
        const CslStatus status = run(st.csl);
        EXPECT_NE(status.state, CslRunState::RUNNING);
        if (*st.error) {
            EXPECT_NE(status.error.find(st.error), std::string::npos) << status.error;
        } else {
            EXPECT_EQ(status.error, "");
        }
        EXPECT_EQ(in_.MODELE_CPC, st.model);
        EXPECT_EQ(in_.CRTC_TYPE, st.crtc);
        EXPECT_EQ(params_.model, st.model);
        EXPECT_EQ(params_.crtc_type, st.crtc);
    }
    EXPECT_EQ(opt_.remembered.model, 2);
    Core_File_Unload_Cartridge();
    g_core_media = saved_media;
}

TEST_F(WebMachine, TypedLinesAndBasicProgramsReachTheMachine) {
    ASSERT_TRUE(Boot_Web());
    // Two posts of typed text make one line.
    During([&] {
        webtest::Post(opts_.port, "/api/keytype", "{\"text\":\"10 REM AB\"}");
        return webtest::Post(opts_.port, "/api/keytype", "{\"text\":\"CD\\n\"}");
    });
    Pass();
    Type_Out();
    Reply r = Get("/api/basic_export");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("10 REM ABCD"), std::string::npos) << r.body;
    // A program posted with run=1 runs: its POKE shows in the RAM view.
    EXPECT_EQ(Post("/api/basic?run=1", "10 POKE &4000,42\n").status, 200);
    Type_Out();
    const Json j = Get_Json("/api/ram?addr=0x4000&len=1");
    EXPECT_EQ(j.Get("hex")->text, "2a");
    r = Get("/api/basic_export?verbose=1");
    EXPECT_NE(r.body.find("10 POKE &4000,42"), std::string::npos) << r.body;
    const Json b = Get_Json("/api/basic_state");
    EXPECT_EQ(b.Int("basic_ver"), 11);
    EXPECT_GT(b.Int("prog_size"), 0);
}

TEST_F(WebMachine, RomLanguageChangeKeepsTypingRight) {
    ASSERT_TRUE(Boot_Web());
    EXPECT_EQ(Post("/api/config", "{\"rom_lang\":\"FR\"}").status, 200);
    ASSERT_TRUE(Boot_Web()) << Screen();
    EXPECT_EQ(Get_Json("/api/config").Get("rom_lang")->text, "FR");
    Post("/api/keytype", "{\"text\":\"10 REM 0123456789\\n\"}");
    Type_Out();
    Reply r = Get("/api/basic_export");
    EXPECT_NE(r.body.find("10 REM 0123456789"), std::string::npos) << r.body;
    // A language whose ROMs are missing: an error, the machine and its set stay.
    r = Post("/api/config", "{\"rom_lang\":\"SP\"}");
    EXPECT_EQ(r.status, 409);
    Json j;
    EXPECT_TRUE(strict_json::Parse(r.body, j)) << r.body;
    EXPECT_EQ(Get_Json("/api/config").Get("rom_lang")->text, "FR");
    // Even queued directly, the change is refused and the program runs on.
    WebPending b;
    b.new_rom_lang = "SP";
    web_apply_batch(b, g_web_apply_host);
    EXPECT_EQ(done_, 0);
    EXPECT_EQ(opt_.cfg.lang, "FR");
    Post("/api/keytype", "{\"text\":\"20 REM 42\\n\"}");
    Type_Out();
    r = Get("/api/basic_export");
    EXPECT_NE(r.body.find("20 REM 42"), std::string::npos) << r.body;
}

TEST_F(WebMachine, PlusModelWithoutACartridgeIsRefusedAndTheMachineRunsOn) {
    const CoreMediaOps saved_media = g_core_media;
    bind_core_media();
    Core_File_Unload_Cartridge();
    opt_.remembered = RememberedMachine{2, params_.crtc_type, "EN"};
    ASSERT_TRUE(Boot_Web());
    // Nothing in the cartridge port and no English system cartridge in the ROM folder.
    for (const char* body : {"{\"cpc_model\":5}", "{\"cpc_model\":4}"}) {
        const Reply r = Post("/api/config", body);
        EXPECT_EQ(r.status, 409) << body;
        EXPECT_NE(r.body.find("OS_PLUS_EN.cpr"), std::string::npos) << r.body;
    }
    // Queued directly, the change is refused too.
    WebPending b;
    b.new_model = 5;
    web_apply_batch(b, g_web_apply_host);
    EXPECT_EQ(params_.model, 2);
    EXPECT_EQ(in_.MODELE_CPC, 2);
    EXPECT_EQ(done_, 0);
    EXPECT_EQ(opt_.remembered.model, 2);
    // The 6128 runs on: a typed line gets its answer.
    Post("/api/keytype", "{\"text\":\"PRINT 6*7\\n\"}");
    Type_Out();
    EXPECT_NE(Screen().find(" 42"), std::string::npos) << Screen();

    // With the French system cartridge (OS_PLUS_FR.cpr, 8 banks) the 6128 Plus starts on it,
    // and the configuration keeps that machine.
    EXPECT_EQ(Post("/api/config", "{\"cpc_model\":4,\"rom_lang\":\"FR\"}").status, 200);
    Core_Cartridge_Info info;
    Core_File_Get_Cartridge_Info(&info);
    EXPECT_EQ(info.Nb_Bank, 8);
    EXPECT_EQ(in_.MODELE_CPC, 4);
    EXPECT_EQ(opt_.remembered.model, 4);
    EXPECT_EQ(opt_.remembered.crtc, params_.crtc_classic);  // the classic type kept, not the Plus's 3
    EXPECT_EQ(params_.crtc_type, 3);
    EXPECT_EQ(opt_.remembered.lang, "FR");
    Passes(100);
    size_t lit = 0;
    for (size_t i = 0; i < static_cast<size_t>(CORE_VIDEO_WIDTH) * CORE_VIDEO_HEIGHT; i++)
        lit += out_.pBuffer_VIDEO[i] != 0;
    EXPECT_GT(lit, 1000u);
    // A language whose system cartridge the ROM folder lacks is refused with the file named,
    // with or without a Plus model named; nothing changes: the French cartridge runs on.
    for (const char* body : {"{\"rom_lang\":\"SP\"}", "{\"cpc_model\":5,\"rom_lang\":\"SP\"}"}) {
        const Reply r = Post("/api/config", body);
        EXPECT_EQ(r.status, 409) << body;
        Json j;
        ASSERT_TRUE(strict_json::Parse(r.body, j)) << r.body;
        EXPECT_EQ(j.Get("error")->text, "ROM file missing: " + opt_.rom_path + "/OS_PLUS_SP.cpr");
    }
    EXPECT_EQ(Get_Json("/api/config").Get("rom_lang")->text, "FR");
    Core_File_Get_Cartridge_Info(&info);
    EXPECT_EQ(info.Nb_Bank, 8);
    EXPECT_EQ(in_.MODELE_CPC, 4);
    EXPECT_EQ(opt_.remembered.lang, "FR");
    // A model named without a language: the machine kept changes, its language does not (the
    // 6128 starts in the running French; the English kept stays).
    opt_.remembered.lang = "EN";
    EXPECT_EQ(Post("/api/config", "{\"cpc_model\":2}").status, 200);
    EXPECT_EQ(in_.MODELE_CPC, 2);
    EXPECT_EQ(opt_.remembered.model, 2);
    EXPECT_EQ(opt_.remembered.lang, "EN");
    Core_File_Unload_Cartridge();
    g_core_media = saved_media;
}

TEST_F(WebMachine, KeymapEditRewritesTheKeymapFile) {
    fe_test::TempDir tmp;
    g_web_apply_host.keymap_path = tmp.file("keymap.cfg");
    g_web_apply_host.key_name = sdl_keycode_name;
    fe_test::write_file(tmp.file("keymap.cfg"), "old");
    EXPECT_EQ(Post("/api/keymap", "{\"kc\":\"0x7c\",\"vk\":69,\"nomod\":true}").status, 200);
    const std::string text = fe_test::read_file(tmp.file("keymap.cfg"));
    EXPECT_NE(text, "old");
    EXPECT_NE(text.find("0x0000007c"), std::string::npos) << text;
    EXPECT_EQ(tmp.entries().size(), 1u);  // no temporary file left
    Json j = Get_Json("/api/keymap");
    ASSERT_TRUE(j.Get("keys"));
}

// The lines of a keymap file that say something: no blank line, comment or section header.
std::vector<std::string> keymap_entries(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && line[0] != '#' && line[0] != '[') out.push_back(line);
        at = end + 1;
    }
    return out;
}

// A keymap edit on the English machine goes into the keymap file alone: the French machine,
// which reads that file too, still types { and } with its é and è keys (the codes &7B and &7D,
// which its ROM draws as é and è).
TEST_F(WebMachine, AKeymapEditOnTheEnglishMachineLeavesTheFrenchKeyboardAlone) {
    fe_test::TempDir tmp;
    g_web_apply_host.keymap_path = tmp.file("keymap.cfg");
    g_web_apply_host.key_name = sdl_keycode_name;
    ASSERT_TRUE(Boot_Web());
    EXPECT_EQ(Post("/api/keymap", "{\"kc\":\"0x7c\",\"vk\":69,\"nomod\":true}").status, 200);
    const std::string text = fe_test::read_file(tmp.file("keymap.cfg"));
    EXPECT_EQ(keymap_entries(text), std::vector<std::string>{"0x0000007c = PLUS_SIGN                  NOMOD  # |"}) << text;
    EXPECT_EQ(Post("/api/config", "{\"rom_lang\":\"FR\"}").status, 200);
    ASSERT_TRUE(Boot_Web()) << Screen();
    Post("/api/keytype", "{\"text\":\"10 REM {}\\n\"}");
    Type_Out();
    const std::string listing = Get("/api/basic_export").body;
    EXPECT_NE(listing.find("10 REM {}\n"), std::string::npos) << listing;
}

// The keymap file an edit goes into: the one a link names (the link stays); one that is no
// keymap is left alone and the edit refused with why.
TEST_F(WebMachine, KeymapEditThroughALinkAndIntoAFileThatIsNoKeymap) {
    fe_test::TempDir tmp;
    g_web_apply_host.keymap_path = tmp.file("keymap.cfg");
    g_web_apply_host.key_name = sdl_keycode_name;
    fe_test::write_file(tmp.file("mine.cfg"), "a = MINUS_Q\n");
    ASSERT_EQ(symlink("mine.cfg", tmp.file("keymap.cfg").c_str()), 0);
    EXPECT_EQ(Post("/api/keymap", "{\"kc\":\"0x7c\",\"vk\":69}").status, 200);
    char target[64] = {0};
    EXPECT_EQ(readlink(tmp.file("keymap.cfg").c_str(), target, sizeof target - 1), 8);
    EXPECT_EQ(fe_test::read_file(tmp.file("mine.cfg")),
              "a = MINUS_Q\n\n[keycodes]\n0x0000007c = PLUS_SIGN                   # |\n");
    EXPECT_EQ(tmp.entries().size(), 2u);  // the link and its file: no temporary file left
    const std::string damaged("a = MINUS_Q\n\0\x01\x02", 15);
    fe_test::write_file(tmp.file("mine.cfg"), damaged);
    const Reply r = Post("/api/keymap", "{\"kc\":\"0x7d\",\"vk\":69}");
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.body.find("is not a keymap: line 2 holds the control character U+0000"), std::string::npos) << r.body;
    EXPECT_EQ(fe_test::read_file(tmp.file("mine.cfg")), damaged);
    // A code that names no CPC key is refused: no entry could keep it.
    EXPECT_EQ(Post("/api/keymap", "{\"kc\":\"0x7c\",\"vk\":140}").status, 400);
}

// A first start has no configuration folder: the edit makes it and the file is written.
TEST_F(WebMachine, KeymapEditOnAFirstStartMakesTheFolder) {
    fe_test::TempDir tmp;
    const std::string path = tmp.file("config/quorvale-lite/keymap.cfg");
    g_web_apply_host.keymap_path = path;
    g_web_apply_host.key_name = sdl_keycode_name;
    EXPECT_EQ(Post("/api/keymap", "{\"kc\":\"0x7c\",\"vk\":69}").status, 200);
    EXPECT_NE(fe_test::read_file(path).find("0x0000007c"), std::string::npos);
    // A folder that cannot be made (a file stands in its way): the edit is refused with why.
    fe_test::write_file(tmp.file("blocked"), "a file");
    g_web_apply_host.keymap_path = tmp.file("blocked/keymap.cfg");
    const Reply r = Post("/api/keymap", "{\"kc\":\"0x7c\",\"vk\":69}");
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.body.find(tmp.file("blocked")), std::string::npos) << r.body;
    // A keymap file that cannot be written whole (a file size limit): the answer waits for the
    // write and says why; the edit is not made.
    g_web_apply_host.keymap_path = tmp.file("limited.cfg");
    CpcKeyPair before{};
    const bool had = cpc_keymap_lookup(0x7d, &before);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 8;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const Reply unwritten = Post("/api/keymap", "{\"kc\":\"0x7d\",\"vk\":69}");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(unwritten.status, 409);
    EXPECT_NE(unwritten.body.find("cannot write the keymap file " + tmp.file("limited.cfg") + ": File too large"),
              std::string::npos)
        << unwritten.body;
    CpcKeyPair after{};
    EXPECT_EQ(cpc_keymap_lookup(0x7d, &after), had);
    EXPECT_EQ(after.code, before.code);
    // No configuration folder at all (no HOME, no home folder): refused, and why.
    g_web_apply_host.keymap_path.clear();
    const Reply none = Post("/api/keymap", "{\"kc\":\"0x7c\",\"vk\":69}");
    EXPECT_EQ(none.status, 409);
    EXPECT_NE(none.body.find("cannot write the keymap file: no configuration folder"), std::string::npos) << none.body;
}

// A 6128 Plus starts in its system cartridge's menu ("f1 Amstrad BASIC"). Text typed there
// (--autotype, /api/keytype) and programs injected (/api/basic, a .bas file) wait for BASIC:
// f1 is pressed for them, and they arrive in BASIC; a script's injection, answered at once, is
// refused. Ctrl+1 picks BASIC as f1 alone.
TEST_F(WebMachine, TypedTextAndProgramsWaitForBasicOnAPlus) {
    const CoreMediaOps saved_media = g_core_media;
    bind_core_media();
    Core_File_Unload_Cartridge();
    const uint8_t* ram = nullptr;
    host_input_bind_typein(&params_, &ram);
    ASSERT_TRUE(Boot_Web());
    auto plus_menu = [&] {
        EXPECT_EQ(Post("/api/config", "{\"do_hard_reset\":true}").status, 200);
        ram = out_.pCPC_MEM;
        for (int i = 0; i < 200 && firmware_program(ram) != FIRMWARE_PLUS_MENU; i++) Pass();
        return firmware_program(ram) == FIRMWARE_PLUS_MENU;
    };
    auto until_screen = [&](const std::string& text) {
        for (int i = 0; i < 1500 && Screen().find(text) == std::string::npos; i++) Pass();
        return Screen().find(text) != std::string::npos;
    };
    ASSERT_EQ(Post("/api/config", "{\"cpc_model\":4,\"rom_lang\":\"FR\"}").status, 200);

    // The command line's text, typed after its start delay.
    ASSERT_TRUE(plus_menu());
    const char* argv[] = {"quorvale-lite", "--autotype", "PRINT 6*7\\n"};
    ASSERT_EQ(parse_args(3, argv, params_, opt_, nullptr), PARSE_RUN);
    EXPECT_TRUE(until_screen("PRINT 6*7\n 42\n")) << Screen();
    EXPECT_EQ(firmware_program(ram), FIRMWARE_BASIC);

    // A .bas file on the command line: injected once BASIC runs, then RUN.
    fe_test::TempDir tmp;
    fe_test::write_file(tmp.file("nine.bas"), "10 PRINT 9*9\n");
    ASSERT_TRUE(plus_menu());
    const std::string bas = tmp.file("nine.bas");
    const char* argv_bas[] = {"quorvale-lite", bas.c_str()};
    ASSERT_EQ(parse_args(2, argv_bas, params_, opt_, nullptr), PARSE_RUN);
    EXPECT_TRUE(until_screen("RUN\n 81\n")) << Screen();

    ASSERT_TRUE(plus_menu());
    EXPECT_EQ(Post("/api/keytype", "{\"text\":\"PRINT 7*8\\n\"}").status, 200);
    EXPECT_TRUE(until_screen("PRINT 7*8\n 56\n")) << Screen();

    // A script's injection answers at once: refused in the menu, done in BASIC.
    const char* inject = "cpc.setRam(0x5000, cpc.injectBasic('10 PRINT 6*9\\n') and '\\1' or '\\2')";
    ASSERT_TRUE(plus_menu());
    EXPECT_EQ(Post("/api/script?lang=lua", inject).status, 200);
    Passes(3);
    EXPECT_EQ(out_.pCPC_MEM[0x5000], 2);
    EXPECT_EQ(Post("/api/basic?run=1", "10 PRINT 6*9\n").status, 200);
    EXPECT_TRUE(until_screen("RUN\n 54\n")) << Screen();
    EXPECT_NE(Get("/api/basic_export").body.find("10 PRINT 6*9\n"), std::string::npos);
    EXPECT_EQ(Post("/api/script?lang=lua", inject).status, 200);
    Passes(3);
    EXPECT_EQ(out_.pCPC_MEM[0x5000], 1);

    // A key pressed by its code is no text: it reaches the menu at once (f2, the menu's second
    // entry), and no f1 is pressed for it.
    ASSERT_TRUE(plus_menu());
    EXPECT_EQ(Post("/api/keypress", "{\"vk\":159}").status, 200);
    Passes(10);
    EXPECT_EQ(typein_queued(params_), 0u);
    for (int i = 0; i < 100; i++) Pass();
    EXPECT_NE(firmware_program(ram), FIRMWARE_BASIC);

    // Ctrl+1 as SDL gives it: the Ctrl key, then the 1 key with its text.
    ASSERT_TRUE(plus_menu());
    host_input_key(0x400000E0, 224, HOST_MOD_CTRL, true);
    host_input_key('1', 30, HOST_MOD_CTRL, true);
    host_input_text("1");
    Passes(3);
    host_input_key('1', 30, HOST_MOD_CTRL, false);
    host_input_key(0x400000E0, 224, 0, false);
    for (int i = 0; i < 200 && firmware_program(ram) != FIRMWARE_BASIC; i++) Pass();
    EXPECT_EQ(firmware_program(ram), FIRMWARE_BASIC);
    Passes(50);
    Post("/api/keytype", "{\"text\":\"10 REM a\\n\"}");
    Type_Out();
    const std::string listing = Get("/api/basic_export").body;
    EXPECT_EQ(listing.rfind("10 REM a\n", 0), 0u) << listing;
    Core_File_Unload_Cartridge();
    g_core_media = saved_media;
}

// Typed text posted to the server goes on typing after pauses that let go of the host's keys;
// a hard reset ends it.
TEST_F(WebMachine, TypedTextOutlivesPausesButNotAHardReset) {
    ASSERT_TRUE(Boot_Web());
    const std::string line1 = "10 REM ABCDEFGHIJKLMNOPQRSTUVWXYZ", line2 = "20 REM abcdefghijklmnopqrstuvwxyz";
    Post("/api/keytype", "{\"text\":\"" + line1 + "\\n" + line2 + "\\n\"}");
    for (int pause = 0; pause < 10; pause++) {
        Passes(9);
        set_paused(freeze_, true);  // as the Pause key does
        Passes(3);
        set_paused(freeze_, false);
    }
    Type_Out();
    const std::string listing = Get("/api/basic_export").body;
    EXPECT_NE(listing.find(line1 + "\n" + line2 + "\n"), std::string::npos) << listing;

    Post("/api/keytype", "{\"text\":\"30 REM never typed\\n\"}");
    Passes(12);
    EXPECT_EQ(Post("/api/config", "{\"do_hard_reset\":true}").status, 200);
    EXPECT_EQ(params_.autotype_pos, -1);
    EXPECT_EQ(key_queue_pending(), 0u);
    ASSERT_TRUE(Boot_Web());
    Passes(200);
    const std::string screen = Screen();
    EXPECT_EQ(screen.find("REM"), std::string::npos) << screen;
    // Nothing is queued any more: a full load of text fits again.
    EXPECT_EQ(Post("/api/keytype", "{\"text\":\"" + std::string(kWebMaxTypeText, 'a') + "\"}").status, 200);
}

// A key the host holds when the machine pauses, let go while it is paused, is up once the machine
// runs again, whatever paused it: the debug server, a script, the open-file dialog (a stand-in
// that stays open 0.2 s), the Pause key. The main loop forwards no key event while paused, so
// the key-up reaches nothing: the pause itself let the key go. No key is down in the 50 frames
// after the resume (BASIC repeats a key held 30), and BASIC got one x.
TEST_F(WebMachine, AKeyLetGoWhilePausedIsUpAfterTheResume) {
    ASSERT_TRUE(Boot_Web());
    fe_test::TempDir bin;
    const std::string zenity = bin.file("zenity");
    { std::ofstream(zenity) << "#!/bin/sh\nexec /bin/sleep 0.2\n"; }
    ASSERT_EQ(chmod(zenity.c_str(), 0755), 0);
    fe_test::EnvVar path("PATH", bin.path().c_str());
    // The main loop's key event for x: forwarded only while the machine runs.
    static bool* s_freeze;
    static bool s_let_go;
    s_freeze = &freeze_;
    s_let_go = false;
    auto x = [](bool down) {
        s_let_go = !down;
        if (*s_freeze) return;
        host_input_key('x', 27, 0, down);
        if (down) host_input_text("x");
    };
    static void (*s_x)(bool);
    s_x = x;
    auto keys_down = [] {
        u8 m[16];
        u64 t = 0;
        Core_Key_Direct_Read(m, &t);
        int n = 0;
        for (int l = 0; l < 10; l++)
            for (int b = 0; b < 8; b++) n += !(m[l] & (1 << b));
        return n;
    };
    const char* const roads[] = {"server", "script", "dialog", "Pause key"};
    std::string listing;
    for (int i = 0; i < 4; i++) {
        const std::string road = roads[i], line = std::to_string(10 * (i + 1)) + " REM ";
        SCOPED_TRACE(road);
        Post("/api/keytype", "{\"text\":\"" + line + "\"}");
        Type_Out();
        x(true);
        Passes(5);
        ASSERT_EQ(keys_down(), 1);
        if (road == "server") {
            EXPECT_EQ(Post("/api/config", "{\"paused\":true}").status, 200);
            x(false);
            Passes(3);
            EXPECT_EQ(Post("/api/config", "{\"paused\":false}").status, 200);
        } else if (road == "script") {
            // The script runs on after its resume: its end lets go of every key itself.
            ASSERT_EQ(Post("/api/script?lang=lua", "cpc.pause(true) cpc.waitFrames(5) cpc.pause(false) cpc.waitFrames(40)")
                          .status,
                      200);
            ASSERT_TRUE(freeze_);
            x(false);
            for (int f = 0; f < 10 && freeze_; f++) Pass();
        } else if (road == "dialog") {
            // Let go while the dialog is open, as the main loop handles the events then.
            open_file_dialog(&freeze_, nullptr, [] {
                if (*s_freeze && !s_let_go) s_x(false);
                return true;
            });
            EXPECT_TRUE(s_let_go);
        } else {
            set_paused(freeze_, !freeze_);
            x(false);
            Passes(3);
            set_paused(freeze_, !freeze_);
        }
        ASSERT_FALSE(freeze_);
        for (int f = 0; f < 50; f++) {
            Pass();
            ASSERT_EQ(keys_down(), 0) << "frame " << f;
        }
        Post("/api/keytype", "{\"text\":\"\\n\"}");
        Type_Out();
        listing += line + "x\n";
        EXPECT_EQ(Get("/api/basic_export").body, listing);
    }
}

// A capital's key code presses SHIFT with it.
TEST_F(WebMachine, KeypressOfACapitalTypesIt) {
    ASSERT_TRUE(Boot_Web());
    Post("/api/keytype", "{\"text\":\"10 REM \"}");
    Type_Out();
    for (const char* vk : {"49", "48", "25", "157"}) {  // A, a, Q, f0
        EXPECT_EQ(Post("/api/keypress", std::string("{\"vk\":") + vk + "}").status, 200) << vk;
        Type_Out();
    }
    EXPECT_EQ(Post("/api/keypress", "{\"vk\":98}").status, 400);  // no key of the English keyboard
    Post("/api/keytype", "{\"text\":\"\\n\"}");
    Type_Out();
    const std::string listing = Get("/api/basic_export").body;
    EXPECT_NE(listing.find("10 REM AaQ0\n"), std::string::npos) << listing;
}

// The switch concerns the host's keys (by place when off); text and keys typed through the
// server arrive as their characters either way.
TEST_F(WebMachine, MappingSwitchIsApplied) {
    ASSERT_TRUE(Boot_Web());
    auto core_mapping = [] {
        CORE_PARAM_IN now;
        Core_Read_General_Data(&now);
        return now.MAPPING_KEYBOARD;
    };
    Post("/api/config", "{\"mapping_keyboard\":false}");
    EXPECT_EQ(in_.MAPPING_KEYBOARD, 0);
    EXPECT_EQ(core_mapping(), 0);
    EXPECT_FALSE(Get_Json("/api/config").Get("mapping_keyboard")->boolean);
    EXPECT_EQ(Post("/api/keytype", "{\"text\":\"10 REM Q000001 aZ\"}").status, 200);
    EXPECT_EQ(Post("/api/keypress", "{\"vk\":49}").status, 200);  // A
    EXPECT_EQ(Post("/api/keytype", "{\"text\":\"\\n\"}").status, 200);
    Type_Out();
    EXPECT_EQ(Get("/api/basic_export").body, "10 REM Q000001 aZA\n");
    EXPECT_EQ(core_mapping(), 0);
    Post("/api/config", "{\"mapping_keyboard\":true}");
    EXPECT_EQ(in_.MAPPING_KEYBOARD, 1);
    EXPECT_EQ(core_mapping(), 1);
    EXPECT_TRUE(Get_Json("/api/config").Get("mapping_keyboard")->boolean);
}

// Requests apply in order: text posted right behind a reset counts from the reset, which ends
// the text typed before it (65536 characters may wait).
TEST_F(WebMachine, TypedTextPostedAfterAResetCountsFromTheReset) {
    ASSERT_TRUE(Boot_Web());
    for (const char* reset : {"do_hard_reset", "do_soft_reset"}) {
        SCOPED_TRACE(reset);
        EXPECT_EQ(Post("/api/keytype", "{\"text\":\"" + std::string(60000, 'a') + "\"}").status, 200);
        // No pass of the main loop between the three: the reset and the text wait in the queue.
        EXPECT_EQ(webtest::Post(opts_.port, "/api/config", std::string("{\"") + reset + "\":true}").status, 200);
        EXPECT_EQ(webtest::Post(opts_.port, "/api/keytype", "{\"text\":\"" + std::string(50000, 'b') + "\"}").status,
                  200);
        const Reply full = webtest::Post(opts_.port, "/api/keytype", "{\"text\":\"" + std::string(20000, 'c') + "\"}");
        EXPECT_EQ(full.status, 409);
        EXPECT_EQ(full.body, "{\"error\":\"typed text queue full\",\"queued\":50000,\"limit\":65536}");
        Passes(2);
        EXPECT_EQ(typein_queued(params_), 50000u);
        EXPECT_EQ(params_.autotype_text.find('a'), std::string::npos);
        EXPECT_EQ(Post("/api/config", std::string("{\"") + reset + "\":true}").status, 200);
        ASSERT_TRUE(Boot_Web());
    }
}

TEST_F(WebMachine, ScriptsPostedOverHttpHaveNoShellOrFiles) {
    fe_test::TempDir tmp;
    const std::string mark = tmp.file("ran");
    const std::string lua = "os.execute('touch " + mark + "')\n";
    EXPECT_EQ(Post("/api/script?lang=lua", lua).status, 200);
    Passes(3);
    Json j = Get_Json("/api/script");
    EXPECT_FALSE(j.Get("running")->boolean);
    EXPECT_NE(j.Get("error")->text.find("execute"), std::string::npos) << j.Get("error")->text;
    EXPECT_NE(access(mark.c_str(), F_OK), 0);
    for (const char* body : {"io.open('" "/etc/passwd" "')", "require('os')", "dofile('/dev/null')",
                             "load(string.dump(function() end))()"}) {
        Post("/api/script?lang=lua", body);
        Passes(3);
        EXPECT_FALSE(Get_Json("/api/script").Get("running")->boolean) << body;
        EXPECT_FALSE(Get_Json("/api/script").Get("error")->text.empty()) << body;
    }
    // The sandbox keeps the clock functions.
    Post("/api/script?lang=lua", "local t = os.time() + os.clock(); cpc.setRam(0x4000, \"*\")");
    Passes(3);
    EXPECT_EQ(Get_Json("/api/ram?addr=0x4000&len=1").Get("hex")->text, "2a");
    // The same call from a script file (the command line, a dropped file) runs.
    fe_test::write_file(tmp.file("run.lua"), lua);
    std::string error;
    ASSERT_TRUE(g_program_hooks.script_load(tmp.file("run.lua").c_str(), &error)) << error;
    Passes(3);
    EXPECT_EQ(access(mark.c_str(), F_OK), 0);
}

TEST_F(WebMachine, PostedScriptsReachNoFileTheUserDidNotGive) {
    ASSERT_TRUE(Boot_Web());
    // The program runs in its own folder; the files of the user lie elsewhere.
    fe_test::TempDir here, away;
    fe_test::InFolder in_here(here.path());
    ASSERT_NE(in_here.old[0], 0);
    const std::string secret = away.file("secret.csl");
    fe_test::write_file(secret, "SECRET-7741 first line\nwait_frames 1\n");
    fe_test::write_file(away.file("secret.dsk"), "SECRET-7741");
    const std::string away_dir = away.path();
    struct Case {
        const char* lang;  // "csl" or "lua"
        std::string text;
        const char* refused;  // in the error text
    } cases[] = {
        {"csl", "csl_load '" + secret + "'", "csl_load"},
        {"csl", "csl_load 'secret'", "csl_load"},
        {"lua", "csl_load('" + secret + "')", "csl_load"},
        {"csl", "disk_insert '" + away.file("secret.dsk") + "'", "disk_insert"},
        {"csl", "disk_dir '" + away_dir + "/'\ndisk_insert 'secret.dsk'", "disk_insert"},
        {"csl", "tape_insert '" + secret + "'", "tape_insert"},
        {"csl", "snapshot_load '" + secret + "'", "snapshot_load"},
        {"csl", "screenshot_name '../escaped'\nscreenshot", "screenshot_name"},
        {"csl", "screenshot_name 'sub/shot'\nscreenshot", "screenshot_name"},
        {"csl", "screenshot_name '" + away.file("shot") + "'\nscreenshot", "screenshot_name"},
        {"csl", "screenshot_name '..'\nscreenshot", "screenshot_name"},
        {"csl", "screenshot_dir '" + away_dir + "'\nscreenshot_name 'shot'\nscreenshot", "screenshot_dir"},
        {"csl", "screenshot_dir '..'\nscreenshot_name 'shot'\nscreenshot", "screenshot_dir"},
        {"lua", "io.open('" + secret + "')", "io"},
        {"lua", "os.remove('" + secret + "')", "remove"},
        {"lua", "package.loadlib('libc.so.6', 'system')", "package"},
        {"lua", "require('io')", "require"},
        {"lua", "dofile('" + secret + "')", "dofile"},
        {"lua", "loadfile('" + secret + "')", "loadfile"},
        {"lua", "assert(load(string.dump(function() end)))()", "binary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool lua = c.lang == std::string("lua");
        const Reply post = Post(lua ? "/api/script?lang=lua" : "/api/script", c.text);
        EXPECT_EQ(post.status, 200);
        Passes(3);
        const Reply r = Get("/api/script");
        const Json j = Get_Json("/api/script");
        EXPECT_FALSE(j.Get("running")->boolean);
        const std::string error = j.Get("error")->text;
        EXPECT_NE(error.find(c.refused), std::string::npos) << error;
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << r.body;
        EXPECT_EQ(post.body.find("SECRET"), std::string::npos) << post.body;
    }
    // Nothing was written anywhere, the secret is whole, no disc came in.
    EXPECT_TRUE(here.entries().empty());
    EXPECT_EQ(away.entries().size(), 2u);
    EXPECT_EQ(fe_test::read_file(secret), "SECRET-7741 first line\nwait_frames 1\n");
    EXPECT_EQ(access((here.path() + "/../escaped.png").c_str(), F_OK), -1);
    // A plain name in the program's folder is written, also after a script from a file had set
    // another folder.
    fe_test::write_file(away.file("set.csl"), "screenshot_dir '" + away_dir + "'\nscreenshot_name 'mine'\n");
    std::string error;
    ASSERT_TRUE(g_program_hooks.script_load(away.file("set.csl").c_str(), &error)) << error;
    Passes(3);
    EXPECT_EQ(Post("/api/script", "screenshot_name 'title'\nscreenshot\nscreenshot_dir '.'\nscreenshot").status, 200);
    Passes(3);
    EXPECT_EQ(Get_Json("/api/script").Get("error")->text, "");
    std::vector<std::string> shots = here.entries();
    std::sort(shots.begin(), shots.end());
    EXPECT_EQ(shots, (std::vector<std::string>{"title.png", "title_2.png"}));  // never over a file
    EXPECT_EQ(away.entries().size(), 3u);  // secret.csl, secret.dsk, set.csl: no mine.png
}

TEST_F(WebMachine, ScriptFileErrorsNameTheFileNotItsText) {
    fe_test::TempDir tmp;
    fe_test::write_file(tmp.file("bad.csl"), "SECRET-7741 = = 1\n");
    fe_test::write_file(tmp.file("main.lua"), "csl_load('" + tmp.file("bad.csl") + "')\n");
    std::string error;
    ASSERT_TRUE(g_program_hooks.script_load(tmp.file("main.lua").c_str(), &error)) << error;
    Passes(3);
    Json j = Get_Json("/api/script");
    error = j.Get("error")->text;
    EXPECT_NE(error.find(tmp.file("bad.csl") + ":1:"), std::string::npos) << error;
    EXPECT_EQ(error.find("SECRET-7741 ="), std::string::npos) << error;
    // The script file itself: its path, not its first line.
    fe_test::write_file(tmp.file("top.lua"), "SECRET-7741 = = 2\n");
    EXPECT_FALSE(g_program_hooks.script_load(tmp.file("top.lua").c_str(), &error));
    EXPECT_NE(error.find(tmp.file("top.lua") + ":1:"), std::string::npos) << error;
    EXPECT_EQ(error.find("SECRET-7741 ="), std::string::npos) << error;
}

TEST_F(WebMachine, LoopingScriptMakesReadsWaitAndTheAbortEndsIt) {
    opts_.main_wait_ms = 300;
    // Once the main loop runs the script, which never yields, it is held there: reads time out
    // and the abort, taken by the server thread itself, ends the script.
    struct Out {
        int post, read, abort;
    };
    const Out o = During([&] {
        const int post = webtest::Post(opts_.port, "/api/script?lang=lua", "while true do end").status;
        // Loaded (the status says so after the pass that loads it, whose tick then runs it).
        for (int i = 0; i < 500 && webtest::Get(opts_.port, "/api/script").body.find("\"running\":true") ==
                                       std::string::npos;
             i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int read = webtest::Get(opts_.port, "/api/z80").status;
        const int abort = webtest::Raw(opts_.port, webtest::Request_Text("DELETE", "/api/script")).status;
        return Out{post, read, abort};
    });
    EXPECT_EQ(o.post, 200);
    EXPECT_EQ(o.read, 503);
    EXPECT_EQ(o.abort, 200);
    Passes(2);
    EXPECT_FALSE(g_csl_script.is_running());
    EXPECT_EQ(Get("/api/z80").status, 200);
}

// A keymap edit sets the keycode entry it names and leaves the character map's entries in the
// core alone: "A" (entry 49, typed with SHIFT) still types after an edit naming 49 for 0x41.
TEST_F(WebMachine, AKeymapEditChangesOnlyTheKeyItNames) {
    ASSERT_TRUE(Boot_Web());
    EXPECT_EQ(Post("/api/keymap", "{\"kc\":\"0x41\",\"vk\":49,\"vk_s\":49}").status, 200);
    Post("/api/keytype", "{\"text\":\"10 REM AbA\\n\"}");
    Type_Out();
    EXPECT_NE(Get("/api/basic_export").body.find("10 REM AbA\n"), std::string::npos) << Get("/api/basic_export").body;
    // Every printable character of ASCII, in REM.
    std::string printable;
    for (char c = 0x20; c <= 0x7E; c++) printable += c;
    std::string body = "{\"text\":\"20 REM ";
    for (char c : printable) body += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    body += "\\n\"}";
    Post("/api/keytype", body);
    Type_Out();
    const std::string listing = Get("/api/basic_export").body;
    EXPECT_NE(listing.find("\n20 REM " + printable + "\n"), std::string::npos) << listing;
}

// Code started from outside runs from its first instruction wherever the frame ended: the
// instruction in progress completes first. DI : LD BC,&1234 : JR $ at &4000, started at 20
// different frame ends through POST /api/ram with exec, and through a posted cpc.setZ80.
TEST_F(WebMachine, CodeStartedFromOutsideRunsWholeAtEveryFrameEnd) {
    ASSERT_TRUE(Boot_Web());
    std::vector<u8> prompt(Core_Get_Internal_Data(nullptr, 0, 0, 0));
    ASSERT_EQ(Core_Get_Internal_Data(prompt.data(), static_cast<u32>(prompt.size()), 0, 0), prompt.size());
    const char* roads[] = {"http", "script"};
    for (int k = 0; k < 20; k++) {
        for (const char* road : roads) {
            SCOPED_TRACE(std::string(road) + " after " + std::to_string(k + 1) + " frames");
            ASSERT_EQ(Core_Set_Internal_Data(prompt.data(), static_cast<u32>(prompt.size()), 0), prompt.size());
            Passes(k + 1);
            if (road == roads[0])
                EXPECT_EQ(Post("/api/ram", "{\"addr\":16384,\"data\":\"F3 01 34 12 18 FE\",\"exec\":true}").status, 200);
            else
                EXPECT_EQ(Post("/api/script?lang=lua", "cpc.setRam(0x4000, '\\xF3\\x01\\x34\\x12\\x18\\xFE') "
                                                       "cpc.setZ80{PC=0x4000}").status, 200);
            Passes(3);
            EXPECT_EQ(Core_z80_Read_Register(2) << 8 | Core_z80_Read_Register(3), 0x1234u);
            EXPECT_GE(Core_z80_Read_Register(21), 0x4004u);
            EXPECT_LE(Core_z80_Read_Register(21), 0x4006u);
        }
    }
}

// Frames end between two clock edges of an instruction; the views of the Z80 show it at an
// instruction boundary. The loop LD BC,&1234 (&5001) : LD BC,&5678 (&5004) : JR &5001 (&5007)
// takes 9 us, and a frame of 19,968 us ends 6 us further into it each time: at a boundary PC is
// one of the three and BC the value its predecessor loaded.
TEST_F(WebMachine, ViewsShowTheZ80AtAnInstructionBoundary) {
    ASSERT_TRUE(Boot_Web());
    ASSERT_EQ(Post("/api/ram", "{\"addr\":20480,\"data\":\"F3 01 34 12 01 78 56 18 F8\",\"exec\":true}").status, 200);
    const std::map<unsigned, unsigned> bc_at = {{0x5001, 0x5678}, {0x5004, 0x1234}, {0x5007, 0x5678}};
    std::set<unsigned> seen;
    for (int k = 0; k < 12; k++) {
        const Json j = Get_Json("/api/z80");
        const unsigned pc = static_cast<unsigned>(j.Get("PC")->number);
        const unsigned bc = static_cast<unsigned>(j.Get("B")->number) << 8 | static_cast<unsigned>(j.Get("C")->number);
        ASSERT_EQ(bc_at.count(pc), 1u) << std::hex << "PC " << pc;
        // Before its first JR the loop stands at &5001 with the BC the program had.
        if (pc != 0x5001 || seen.count(0x5004)) {
            EXPECT_EQ(bc, bc_at.at(pc)) << std::hex << "PC " << pc;
        }
        seen.insert(pc);
        // A script reads the same registers.
        EXPECT_EQ(Post("/api/script?lang=lua", "local r = cpc.getZ80() "
                                               "cpc.setRam(0x6000, string.char(r.PC & 255, r.PC >> 8, r.C, r.B))").status,
                  200);
        const u8* m = out_.pCPC_MEM + 0x6000;
        const unsigned spc = m[0] | m[1] << 8;
        ASSERT_EQ(bc_at.count(spc), 1u) << std::hex << "PC " << spc;
        EXPECT_EQ(static_cast<unsigned>(m[3] << 8 | m[2]), bc_at.at(spc)) << std::hex << "PC " << spc;
        Passes(1);
    }
    EXPECT_EQ(seen.size(), 3u);
}

// Requests sent within one frame all land, in the order sent: six RAM writes, nine keymap
// edits, and a script posted then deleted (nothing runs after).
TEST_F(WebMachine, RequestsOfOneFrameAllLand) {
    ASSERT_TRUE(Boot_Web());
    // No pass runs while they are sent: the server answers each at once.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(webtest::Post(opts_.port, "/api/ram", "{\"addr\":" + std::to_string(0x5000 + i) + ",\"data\":\"A" +
                                                            std::to_string(i) + "\"}").status,
                  200);
    // A keymap edit is answered once its file holds it: nine on nine connections at once, the
    // passes running meanwhile.
    fe_test::TempDir tmp;
    g_web_apply_host.keymap_path = tmp.file("keymap.cfg");
    const std::vector<int> statuses = During([&] {
        std::vector<std::future<int>> edits;
        for (int i = 0; i < 9; i++)
            edits.push_back(std::async(std::launch::async, [this, i] {
                return webtest::Post(opts_.port, "/api/keymap",
                                     "{\"kc\":\"" + std::to_string(0x40000100 + i) + "\",\"vk\":" + std::to_string(10 + i) + "}")
                    .status;
            }));
        std::vector<int> all;
        for (auto& e : edits) all.push_back(e.get());
        return all;
    });
    EXPECT_EQ(statuses, std::vector<int>(9, 200));
    EXPECT_EQ(webtest::Post(opts_.port, "/api/script?lang=lua", "while true do cpc.waitFrames(1) end").status, 200);
    EXPECT_EQ(webtest::Raw(opts_.port, webtest::Request_Text("DELETE", "/api/script")).status, 200);
    Passes(3);
    for (int i = 0; i < 6; i++) EXPECT_EQ(out_.pCPC_MEM[0x5000 + i], 0xA0 + i) << i;
    const std::string keymap = cpc_keymap_to_json();
    for (int i = 0; i < 9; i++) {
        char kc[32];
        std::snprintf(kc, sizeof kc, "\"kc\":\"0x%08x\"", 0x40000100 + i);
        EXPECT_NE(keymap.find(kc), std::string::npos) << kc;
    }
    EXPECT_FALSE(g_csl_script.is_running());
    EXPECT_FALSE(Get_Json("/api/script").Get("running")->boolean);
}

// Whatever a posted script does, DELETE ends it within a second and the main loop goes on: a
// finalizer loop and a collector call are refused, a memory bomb meets the 64 MiB limit, a
// pattern that backtracks in C stops on the abort.
TEST_F(WebMachine, NothingPostedHangsTheProgram) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* lua;
        const char* error;  // in the status after the DELETE ("a|b": either)
    } cases[] = {
        {"setmetatable({}, {__gc=function() while true do end end}) collectgarbage()", "__gc is not allowed"},
        {"collectgarbage()", "collectgarbage"},
        {"local s = string.rep('x', 2e9)", "at most 64 MiB"},
        // Ended by the limit or by the DELETE, whichever comes first.
        {"local t = {} for i = 1, 40 do t[i] = string.rep('x', 2^21) .. i end", "at most 64 MiB|script aborted"},
        {"string.rep('a', 200):find('.-.-.-.-b')", "script aborted"},
        {"for k in string.gmatch(string.rep('a', 300), '.-.-.-.-b') do end", "script aborted"},
        {"string.gsub(string.rep('a', 300), '(.-)(.-)(.-)b', '')", "script aborted"},
        {"while true do pcall(function() while true do end end) end", "script aborted"},
        // Handlers of every kind loop where no hook used to look: the abort runs none of them.
        {"xpcall(function() error('x') end, function(e) while true do end end)", "script aborted"},
        {"xpcall(function() while true do end end, function(e) while true do end end)", "script aborted"},
        {"do local x <close> = setmetatable({}, {__close=function() while true do end end}) end", "script aborted"},
        {"pcall(function() local x <close> = setmetatable({}, {__close=function() while true do end end}) "
         "while true do end end)", "script aborted"},
        {"coroutine.wrap(function() while true do pcall(function() while true do end end) end end)()", "script aborted"},
        {"local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
         "script aborted"},
        {"local t = setmetatable({}, {__index=function() while true do end end}) return t.x", "script aborted"},
        {"tostring(setmetatable({}, {__tostring=function() while true do end end}))", "script aborted"},
        {"table.sort({3, 2, 1}, function(a, b) while true do end end)", "script aborted"},
        {"string.gsub('aaa', 'a', function() while true do end end)", "script aborted"},
        {"while true do pcall(error, setmetatable({}, {__tostring=function() while true do end end})) end",
         "script aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lua);
        const long ms = During([&] {
            webtest::Post(opts_.port, "/api/script?lang=lua", c.lua);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto t0 = Clock::now();
            webtest::Raw(opts_.port, webtest::Request_Text("DELETE", "/api/script"));
            // The status the main loop mirrors after each pass.
            while (Clock::now() - t0 < std::chrono::seconds(5)) {
                Json j;
                if (strict_json::Parse(webtest::Get(opts_.port, "/api/script").body, j) && !j.Get("running")->boolean)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        });
        EXPECT_LT(ms, 1000);
        const std::string error = Get_Json("/api/script").Get("error")->text;
        const std::string want = c.error;
        const size_t bar = want.find('|');
        EXPECT_TRUE(error.find(want.substr(0, bar)) != std::string::npos ||
                    (bar != std::string::npos && error.find(want.substr(bar + 1)) != std::string::npos))
            << error;
        EXPECT_FALSE(g_csl_script.is_running());
    }
    // The next script runs as usual.
    Post("/api/script?lang=lua", "cpc.setRam(0x4000, '*')");
    Passes(2);
    EXPECT_EQ(out_.pCPC_MEM[0x4000], '*');
}

// Requests on separate connections are done in the order they arrived: a RAM write and typed
// text sent 5 ms after a CRTC change both outlive its restart; a RAM read sent before a write
// shows the byte before it; RETURN pressed after typed text comes after it.
TEST_F(WebMachine, RequestsAreDoneInTheOrderReceived) {
    ASSERT_TRUE(Boot_Web());
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        const int crtc = k % 2 == 0 ? 0 : 1;
        const std::string text = "10 REM ORDER " + std::to_string(k);
        const std::string data = std::to_string(50 + k);
        const int ram = During([&] {
            auto config = std::async(std::launch::async, [&] {
                return webtest::Post(opts_.port, "/api/config", "{\"crtc_type\":" + std::to_string(crtc) + "}").status;
            });
            // 5 ms after the change is received (a loaded machine may take longer to send it).
            for (int i = 0; i < 2000 && !Queued(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const int status = webtest::Post(opts_.port, "/api/ram", "{\"addr\":16384,\"data\":\"" + data + "\"}").status;
            EXPECT_EQ(webtest::Post(opts_.port, "/api/keytype", "{\"text\":\"" + text + "\"}").status, 200);
            EXPECT_EQ(config.get(), 200);
            return status;
        });
        EXPECT_EQ(ram, 200);
        Pass();
        EXPECT_EQ(in_.CRTC_TYPE, crtc);
        EXPECT_EQ(out_.pCPC_MEM[0x4000], 0x50 + k);
        EXPECT_EQ(params_.autotype_text, text);
        typein_clear(params_);
        ASSERT_TRUE(Boot_Web()) << Screen();
    }
    // A read queued before a write: no pass runs until both are in.
    out_.pCPC_MEM[0x4100] = 0x11;
    auto read = std::async(std::launch::async, [&] { return webtest::Get(opts_.port, "/api/ram?addr=0x4100&len=1"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(webtest::Post(opts_.port, "/api/ram", "{\"addr\":16640,\"data\":\"55\"}").status, 200);
    while (read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) Pass();
    const Reply before = read.get();
    Json j;
    ASSERT_TRUE(strict_json::Parse(before.body, j)) << before.body;
    EXPECT_EQ(j.Get("hex")->text, "11");
    EXPECT_EQ(out_.pCPC_MEM[0x4100], 0x55);
    // Typed text, then RETURN (CPC key 146), sent within one frame.
    EXPECT_EQ(webtest::Post(opts_.port, "/api/keytype", "{\"text\":\"20 PRINT 888\"}").status, 200);
    EXPECT_EQ(webtest::Post(opts_.port, "/api/keypress", "{\"vk\":146}").status, 200);
    Pass();
    Type_Out();
    const std::string listing = Get("/api/basic_export").body;
    EXPECT_NE(listing.find("20 PRINT 888\n"), std::string::npos) << listing << Screen();
}

// Writing back the configuration the machine has restarts nothing: the BASIC program stays.
// A value that differs still restarts it.
TEST_F(WebMachine, PostingTheCurrentConfigurationKeepsTheProgram) {
    ASSERT_TRUE(Boot_Web());
    Post("/api/keytype", "{\"text\":\"10 REM KEPT\\n\"}");
    Type_Out();
    const std::string current = std::to_string(in_.CRTC_TYPE);
    for (const std::string& body : {"{\"crtc_type\":" + current + "}", std::string("{\"cpc_model\":2}"),
                                   std::string("{\"rom_lang\":\"EN\"}"),
                                   "{\"cpc_model\":2,\"crtc_type\":" + current + ",\"rom_lang\":\"EN\"}"}) {
        EXPECT_EQ(Post("/api/config", body).status, 200) << body;
        Passes(5);
        EXPECT_EQ(Get("/api/basic_export").body, "10 REM KEPT\n") << body;
    }
    EXPECT_EQ(Post("/api/config", std::string("{\"crtc_type\":") + (in_.CRTC_TYPE == 0 ? "1" : "0") + "}").status, 200);
    ASSERT_TRUE(Boot_Web());
    EXPECT_EQ(Get("/api/basic_export").body, "");
}

// A posted script's parse error names the place, never a token of the text; a posted named
// screenshot never replaces a file (the next free name, as F2 takes).
TEST_F(WebMachine, PostedScriptErrorsAndScreenshotsKeepTheUsersFiles) {
    EXPECT_EQ(Post("/api/script?lang=lua", "print(SECRET_ONE SECRET_TWO)").status, 200);
    Passes(2);
    EXPECT_EQ(Get_Json("/api/script").Get("error")->text, "posted script:1: syntax error");
    fe_test::TempDir tmp;
    fe_test::write_file(tmp.file("top.lua"), "x = 1\nprint(SECRET_ONE SECRET_TWO)\n");
    std::string error;
    EXPECT_FALSE(g_program_hooks.script_load(tmp.file("top.lua").c_str(), &error));
    Passes(1);
    EXPECT_EQ(Get_Json("/api/script").Get("error")->text, tmp.file("top.lua") + ":2: syntax error");

    fe_test::InFolder here(tmp.path());
    ASSERT_NE(here.old[0], 0);
    fe_test::write_file(tmp.file("title.png"), "MINE");
    Post("/api/script", "screenshot_name 'title'\nscreenshot\nscreenshot");
    Passes(2);
    EXPECT_EQ(fe_test::read_file(tmp.file("title.png")), "MINE");
    std::vector<std::string> names = tmp.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"title.png", "title_2.png", "title_3.png", "top.lua"}));
}

namespace {

// A 6128 with a blank disc in drive A, driven through the debug server as a client does: each
// round posts its requests one right after the other.
class WebMachineOrder : public WebMachine {
protected:
    void SetUp() override {
        WebMachine::SetUp();
        if (IsSkipped()) return;
        Core_Disk_Init r;
        std::memset(&r, 0, sizeof r);
        ASSERT_EQ(Core_Disk_Create_Blank(&r, nullptr), 1);
    }
    void TearDown() override {
        Core_Disk_Eject(0);
        WebMachine::TearDown();
    }
    static std::string Typed(const std::string& text) {
        std::string j = "{\"text\":\"";
        for (char c : text) j += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
        return j + "\"}";
    }
    // Every request sent in turn while the main loop runs; false when one is not answered 200.
    bool Send(const std::vector<std::pair<std::string, std::string>>& requests) {
        return During([&] {
            for (const auto& r : requests)
                if (webtest::Post(opts_.port, r.first, r.second).status != 200) return false;
            return true;
        });
    }
    // Passes until the marker at &8FF0 holds v, everything typed and BASIC at its prompt.
    bool Until_Marker(uint8_t v) {
        for (int i = 0; i < 4000; i++) {
            Pass();
            if (out_.pCPC_MEM[0x8FF0] == v && params_.autotype_pos < 0 && firmware_cursor_on(out_.pCPC_MEM)) return true;
        }
        return false;
    }
    std::string File(const std::string& name) {
        Core_Disk_Info_Record info;
        Core_Disk_Get_Disk_Info(0, &info);
        if (!Core_Disk_Write_DSK_File(info.pBuffer, 0)) return "(no disc)";
        for (const amsdos::File& f : amsdos::Files(std::vector<uint8_t>(info.pBuffer, info.pBuffer + info.Length)))
            if (f.name == name) {
                std::string text(f.bytes.begin(), f.bytes.end());
                text = text.substr(0, text.find('\x1A'));
                std::string lines;  // CR LF to LF
                for (char c : text)
                    if (c != '\r') lines += c;
                return lines;
            }
        return "(no " + name + ")";
    }
    std::string Catalogue() {
        Core_Disk_Info_Record info;
        Core_Disk_Get_Disk_Info(0, &info);
        if (!Core_Disk_Write_DSK_File(info.pBuffer, 0)) return "(no disc)";
        std::string names;
        for (const amsdos::File& f : amsdos::Files(std::vector<uint8_t>(info.pBuffer, info.pBuffer + info.Length)))
            names += f.name + " ";
        return names;
    }
};

std::string numbered(int first, int count, const std::string& last) {
    std::string text;
    for (int i = 0; i < count - 1; i++) text += std::to_string((first + i) * 10) + " REM P" + std::to_string(first) + "\n";
    return text + std::to_string((first + count - 1) * 10) + " " + last + "\n";
}

// Posted programs (with and without reset and RUN) and typed text take effect in the order
// posted: a program's reset and RUN land before the text posted after it, text posted before a
// program is typed (and run) before it goes in, and two programs posted with a reset go in in
// turn. Each round's SAVEs read back from the disc under their names with the program expected.
TEST_F(WebMachineOrder, PostedProgramsAndTypedTextTakeEffectInOrder) {
    ASSERT_TRUE(Boot_Web());
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        // 19 lines posted with reset and RUN, the SAVE typed right behind them.
        const std::string a = numbered(round, 19, "POKE &8FF1," + n);
        ASSERT_TRUE(Send({{"/api/basic?run=1&reset=1", a},
                          {"/api/keytype", Typed("\nPOKE &8FF2,5:SAVE \"A" + n + ".BAS\",A:POKE &8FF0,1" + n + "\n")}}));
        ASSERT_TRUE(Until_Marker(static_cast<uint8_t>(10 + round))) << Screen();
        EXPECT_EQ(out_.pCPC_MEM[0x8FF1], round);  // RUN went before the typed line
        EXPECT_EQ(File("A" + n + ".BAS"), a) << Catalogue();
        EXPECT_EQ(Catalogue().find("RUN"), std::string::npos) << Catalogue();
        if (round == 1) continue;  // the rest once

        // RUN, a line and NEW typed, then a program posted, then a SAVE: the program goes in after NEW.
        const std::string b = numbered(30 + round, 3, "PRINT " + n);
        ASSERT_TRUE(Send({{"/api/keytype", Typed("RUN\n")},
                          {"/api/keytype", Typed("6890 PRINT 982\n")},
                          {"/api/keytype", Typed("NEW\n")},
                          {"/api/basic", b},
                          {"/api/keytype", Typed("SAVE \"B" + n + "\",A:POKE &8FF0,2" + n + "\n")}}));
        ASSERT_TRUE(Until_Marker(static_cast<uint8_t>(20 + round))) << Screen();
        EXPECT_EQ(File("B" + n + "."), b) << Catalogue();

        // Two programs posted with a reset, one without, one with RUN, each followed by a SAVE.
        const std::string c1 = numbered(50, 2, "PRINT 1"), c2 = numbered(60 + round, 2, "PRINT 2"),
                          c3 = numbered(70, 2, "PRINT 3"), c4 = numbered(80, 2, "POKE &8FF3," + n);
        ASSERT_TRUE(Send({{"/api/basic?reset=1", c1},
                          {"/api/basic?reset=1", c2},
                          {"/api/keytype", Typed("SAVE \"C" + n + "\",A\n")},
                          {"/api/basic", c3},
                          {"/api/keytype", Typed("SAVE \"D" + n + "\",A\n")},
                          {"/api/basic?run=1", c4},
                          {"/api/keytype", Typed("SAVE \"E" + n + "\",A:POKE &8FF0,3" + n + "\n")}}));
        ASSERT_TRUE(Until_Marker(static_cast<uint8_t>(30 + round))) << Screen();
        EXPECT_EQ(File("C" + n + "."), c2) << Catalogue();
        EXPECT_EQ(File("D" + n + "."), c3) << Catalogue();
        EXPECT_EQ(File("E" + n + "."), c4) << Catalogue();
        EXPECT_EQ(out_.pCPC_MEM[0x8FF3], round);
        EXPECT_EQ(Get("/api/basic_export").body, c4);

        // A script's injectBasic takes its turn after the NEW typed before it.
        ASSERT_TRUE(Send({{"/api/keytype", Typed("NEW\n")},
                          {"/api/script?lang=lua", "cpc.setRam(0x8FF4, cpc.injectBasic('10 REM S\\n') and '\\1' or '\\2')"}}));
        for (int i = 0; i < 1000 && out_.pCPC_MEM[0x8FF4] == 0; i++) Pass();
        ASSERT_EQ(out_.pCPC_MEM[0x8FF4], 1);
        ASSERT_TRUE(Send({{"/api/keytype", Typed("SAVE \"S" + n + "\",A:POKE &8FF0,4" + n + "\n")}}));
        ASSERT_TRUE(Until_Marker(static_cast<uint8_t>(40 + round))) << Screen();
        EXPECT_EQ(File("S" + n + "."), "10 REM S\n") << Catalogue();
    }
}

}  // namespace
