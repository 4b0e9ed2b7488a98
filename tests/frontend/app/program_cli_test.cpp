// quorvale-lite command line: argument vectors to run parameters, and the range checks.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/quorvale_program.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_config.h"
#include "config/run_params.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"

namespace {

// Runs the command line parser, the configuration reader and the range checks on small inputs and
// compares the settings and log lines that come out. An argument vector goes through
// ProgramCli::parse into a ParseRun, whose params and opt can be filled from a configuration map
// first. The ProgramCli tests look at what parse_args leaves; the ProgramSettings tests look at
// sanitize_settings, which follows it, mends values in place and returns how many it mended. Log
// level, configuration folder and log file are process-wide, so the fixture resets them after each
// of its tests.
struct ParseRun {
    EmuAppParams params;
    ProgramOptions opt;
    std::string out;
    int outcome = PARSE_RUN;
};

class ProgramCli : public ::testing::Test {
protected:
    // parse_args acts on global state as well as on the ParseRun: -v changes the logger's level
    // and -C the configuration folder. The level is noted here so that TearDown can hand the next
    // test the same start.
    void SetUp() override {
        saved_level_ = Logger::min_level;
        saved_dir_ = config_get_dir();
    }
    void TearDown() override {
        Logger::min_level = saved_level_;
        config_set_dir("");
        Logger::set_log_file(nullptr);
    }
    // args is taken by value because the program name is put in front of it; callers list only the
    // options. r is filled in place and not cleared, so settings applied to it beforehand with
    // config_apply are the ones the command line then overrides.
    static void parse(std::vector<std::string> args, ParseRun& r) {
        args.insert(args.begin(), "quorvale-lite");
        std::vector<const char*> argv;
        // The pointers are taken only after the insert, which can move the strings. They stay
        // valid for the call below because args lives until parse returns.
        for (const std::string& a : args) argv.push_back(a.c_str());
        r.outcome = parse_args(static_cast<int>(argv.size()), argv.data(), r.params, r.opt, &r.out);
    }
    int saved_level_ = LOG_INFO;
    std::string saved_dir_;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const ParseRun&)> check;
};

TEST_F(ProgramCli, ArgumentVectorsToRunParameters) {
    const std::vector<Case> cases = {
        {"defaults", {}, [](const ParseRun& r) {
             EXPECT_EQ(r.params.crtc_type, 1);
             // Models are held as numbers: the rows of this table pair 464 with 0, 6128 with 2 and
             // GX4000 with 6, so 2 is the default 6128.
             EXPECT_EQ(r.params.model, 2);
             EXPECT_EQ(r.params.auto_exit_frames, -1);
             EXPECT_EQ(r.params.latency_ms, 80);
             EXPECT_FALSE(r.params.fullscreen);
             EXPECT_EQ(r.opt.init_win_w, 0);
             EXPECT_TRUE(r.opt.cfg.web_server);
         }},
        {"crtc model autoExit", {"-c", "3", "-m", "464", "-X", "10"}, [](const ParseRun& r) {
             EXPECT_EQ(r.params.crtc_type, 3);
             EXPECT_EQ(r.params.model, 0);
             EXPECT_EQ(r.params.auto_exit_frames, 10);
         }},
        {"long forms", {"--crtc=0", "--model", "gx4000", "--audio-latency", "120"}, [](const ParseRun& r) {
             EXPECT_EQ(r.params.crtc_type, 0);
             EXPECT_EQ(r.params.model, 6);
             EXPECT_EQ(r.params.latency_ms, 120);
         }},
        {"unknown model gives 6128", {"-m", "9999"}, [](const ParseRun& r) { EXPECT_EQ(r.params.model, 2); }},
        {"fullscreen then windowed", {"-F", "-w"}, [](const ParseRun& r) { EXPECT_FALSE(r.params.fullscreen); }},
        {"windowed then fullscreen", {"-w", "-F"}, [](const ParseRun& r) { EXPECT_FALSE(r.params.fullscreen); }},
        {"fullscreen", {"--fullscreen"}, [](const ParseRun& r) { EXPECT_TRUE(r.params.fullscreen); }},
        {"zoom 2", {"--zoom", "2"}, [](const ParseRun& r) {
             EXPECT_EQ(r.opt.zoom, 2);
             // The zoom is kept as a factor and not turned into a window size here; a width of 0
             // means that no size was given.
             EXPECT_EQ(r.opt.init_win_w, 0);
         }},
        {"zoom 9 ignored", {"--zoom", "9"}, [](const ParseRun& r) { EXPECT_EQ(r.opt.zoom, 0); }},
        {"zoom 0 ignored", {"--zoom", "0"}, [](const ParseRun& r) { EXPECT_EQ(r.opt.zoom, 0); }},
        {"size after zoom", {"--size", "800x600", "--zoom", "2"}, [](const ParseRun& r) {
             EXPECT_EQ(r.opt.init_win_w, 800);
             EXPECT_EQ(r.opt.init_win_h, 600);
         }},
        {"size 800x0 ignored", {"--size", "800x0"}, [](const ParseRun& r) { EXPECT_EQ(r.opt.init_win_w, 0); }},
        {"size abc ignored", {"--size", "abc"}, [](const ParseRun& r) { EXPECT_EQ(r.opt.init_win_w, 0); }},
        {"lang en", {"-l", "en"}, [](const ParseRun& r) {
             // The ROM language is stored in upper case whatever was typed; --lang-ui and -k go
             // the other way, to lower case.
             EXPECT_EQ(r.opt.cfg.lang, "EN");
             EXPECT_TRUE(r.opt.lang_explicit);
         }},
        {"lang xx kept but explicit", {"--lang", "xx"}, [](const ParseRun& r) {
             EXPECT_EQ(r.opt.cfg.lang, "FR");
             // The flag records that the option was given, not that its value was usable: xx
             // leaves FR in place and still counts as named. An unknown -k, two cases down, does
             // not count.
             EXPECT_TRUE(r.opt.lang_explicit);
         }},
        {"keyboard US", {"-k", "US"}, [](const ParseRun& r) {
             EXPECT_EQ(r.opt.cfg.kbd_layout, "us");
             EXPECT_TRUE(r.opt.kbd_layout_explicit);
         }},
        {"keyboard unknown", {"-k", "azerty"}, [](const ParseRun& r) {
             EXPECT_EQ(r.opt.cfg.kbd_layout, "fr");
             EXPECT_FALSE(r.opt.kbd_layout_explicit);
         }},
        {"lang-ui DE", {"--lang-ui", "DE"}, [](const ParseRun& r) {
             EXPECT_EQ(r.opt.cfg.ui_lang, "de");
             EXPECT_TRUE(r.opt.cfg.ui_lang_explicit);
         }},
        {"rom path", {"-R", "/roms"}, [](const ParseRun& r) {
             EXPECT_TRUE(r.opt.rom_path_set);
             EXPECT_EQ(r.opt.rom_path, "/roms");
         }},
        {"autorun", {"-A"}, [](const ParseRun& r) {
             // -A gives RUN, a double quote and a newline. -T puts its name between the quote and
             // the newline.
             EXPECT_EQ(r.params.autotype_text, "RUN\"\n");
             EXPECT_EQ(r.params.autotype_pos, 0);
             EXPECT_EQ(r.params.autotype_delay, 150);
         }},
        {"run name", {"-T", "GAME"}, [](const ParseRun& r) { EXPECT_EQ(r.params.autotype_text, "RUN\"GAME\n"); }},
        {"autotype beats run and autorun", {"-t", "CAT\\nLIST", "-T", "X", "-A"},
         [](const ParseRun& r) { EXPECT_EQ(r.params.autotype_text, "CAT\nLIST"); }},
        {"autotype backslash kept", {"-t", "a\\b\\"}, [](const ParseRun& r) { EXPECT_EQ(r.params.autotype_text, "a\\b\\"); }},
        {"splash beats no-splash", {"--splash", "--no-splash"}, [](const ParseRun& r) { EXPECT_FALSE(r.opt.cfg.no_splash); }},
        {"flags", {"-Z", "--show-overlay", "--ssm", "-K", "-J", "--no-splash"}, [](const ParseRun& r) {
             EXPECT_TRUE(r.opt.turbo);
             EXPECT_TRUE(r.opt.cfg.show_overlay);
             EXPECT_TRUE(r.opt.ssm);
             EXPECT_TRUE(r.opt.debug_keys);
             EXPECT_TRUE(r.opt.joy_debug);
             EXPECT_TRUE(r.opt.cfg.no_splash);
         }},
        {"report without value", {"--report"}, [](const ParseRun& r) {
             EXPECT_TRUE(r.opt.report);
             EXPECT_EQ(r.opt.report_path, "");
         }},
        {"report with value", {"--report=out.txt"}, [](const ParseRun& r) { EXPECT_EQ(r.opt.report_path, "out.txt"); }},
        {"dump-keymap without value", {"--dump-keymap"}, [](const ParseRun& r) {
             EXPECT_TRUE(r.opt.dump_keymap);
             EXPECT_EQ(r.opt.dump_keymap_path, "");
         }},
        {"web server", {"--web-server", "--no-web-server", "--web-port", "9000", "--web-addr", "0.0.0.0"},
         [](const ParseRun& r) {
             // The off switch wins over the --web-server given with it; port and address are
             // stored even so.
             EXPECT_FALSE(r.opt.cfg.web_server);
             EXPECT_EQ(r.opt.cfg.web_server_port, 9000);
             EXPECT_EQ(r.opt.web_addr, "0.0.0.0");
         }},
        {"web port out of range", {"--web-port", "70000"},
         [](const ParseRun& r) { EXPECT_EQ(r.opt.cfg.web_server_port, 8765); }},
        {"file argument", {"disc.dsk"}, [](const ParseRun& r) { EXPECT_EQ(r.params.file_to_load, "disc.dsk"); }},
        {"missing BASIC file", {"/nonexistent/prog.BAS"}, [](const ParseRun& r) {
             // A .BAS argument is a program to type, not a file to load. When it cannot be read,
             // both fields stay empty and the run still goes on.
             EXPECT_TRUE(r.params.file_to_load.empty());
             EXPECT_TRUE(r.params.autotype_programs.empty());
         }},
        {"script", {"--script", "s.csl"}, [](const ParseRun& r) { EXPECT_EQ(r.opt.script_path, "s.csl"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ParseRun for each row, since parse writes over what it is given: with a shared
        // one, the model of one row would still be set in the next.
        ParseRun r;
        parse(c.args, r);
        ASSERT_EQ(r.outcome, PARSE_RUN);
        c.check(r);
    }
}

// One rule for a bad value: it is named, with what is used instead, and the run goes on.
TEST_F(ProgramCli, BadValuesAreNamedWithWhatIsUsed) {
    fe_test::TempDir dir;
    // The fallback for the interface language comes from the environment: with LANG at de_DE the
    // expected text says "de used". Without these two variables fixed, the result would depend on
    // the machine that runs the test.
    fe_test::EnvVar lang("LANG", "de_DE.UTF-8");
    fe_test::EnvVar language("LANGUAGE", nullptr);
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-l", "XX"}, "--lang 'XX' unknown (FR EN SP DA): FR kept"},
        {{"-l", "english"}, "--lang 'english' unknown (FR EN SP DA): FR kept"},
        {{"--lang-ui", "french"}, "--lang-ui 'french' unknown (en fr es de): de used"},
        {{"-k", "xx"}, "--keyboard 'xx' unknown (fr uk us): fr kept"},
        {{"--keymap", "/nonexistent"},
         "--keymap '/nonexistent' cannot be read (No such file or directory): keymap.cfg of the configuration "
         "folder used"},
        {{"--keymap", dir.path()}, "--keymap '" + dir.path() + "' cannot be read (is a folder)"},
        {{"--save-log", "/nonexistent/dir/q.log"},
         "--save-log '/nonexistent/dir/q.log' cannot be opened (No such file or directory): no log file written"},
        {{"-m", "6128x"}, "Unknown CPC model '6128x' (464 664 6128 6128+ 464+ GX4000): 6128 used"},
        {{"--zoom", "9"}, "--zoom 9 out of range (1..8): automatic window size"},
        {{"--size", "800x0"}, "--size '800x0' is not WxH with both above 0: ignored"},
        {{"--web-port", "0"}, "--web-port 0 out of range (1..65535): 8765 kept"},
    };
    for (const auto& c : cases) {
        // Reads args[1], so each row needs option and value as two entries. A row written as
        // --zoom=9 would read past the end of its vector.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        LogCapture log;
        ParseRun r;
        parse(c.args, r);
        EXPECT_EQ(r.outcome, PARSE_RUN);
        // On failure the last captured line is printed; the empty() test keeps back() from being
        // called on a vector without lines.
        EXPECT_TRUE(LogCapture::has(c.said)) << (log.lines().empty() ? "" : log.lines().back());
        // These three are checked on every row: a refused value must not mark the interface
        // language as named, leave a keymap path behind or record a key as one-off.
        EXPECT_FALSE(r.opt.cfg.ui_lang_explicit);
        EXPECT_TRUE(r.opt.keymap_path.empty());
        EXPECT_TRUE(r.opt.one_off_keys.empty());
    }
    // A bad --lang-ui leaves the configuration's language in force.
    LogCapture log;
    ParseRun r;
    // es is set first, as if read from the file, so the refusal of french must end in "es used",
    // although LANG still points to de.
    config_apply({{"lang_ui", "es"}}, r.params, r.opt.cfg);
    parse({"--lang-ui", "french"}, r);
    EXPECT_TRUE(LogCapture::has("--lang-ui 'french' unknown (en fr es de): es used"));
    EXPECT_EQ(r.opt.cfg.ui_lang, "es");
    // The configuration file's own bad values, the same way.
    ParseRun f;
    config_apply({{"lang_ui", "klingon"}, {"keyboard_layout", "dvorak"}}, f.params, f.opt.cfg);
    EXPECT_TRUE(LogCapture::has("Config: interface language 'klingon' unknown (en fr es de): de used"));
    EXPECT_TRUE(LogCapture::has("Config: keyboard layout 'dvorak' unknown (fr uk us): fr kept"));
    EXPECT_FALSE(f.opt.cfg.ui_lang_explicit);
    EXPECT_EQ(f.opt.cfg.kbd_layout, "fr");
}

// The configuration file keeps the machine and what changed while the program ran; the other
// options of the command line act for that run only.
TEST_F(ProgramCli, OneOffOptionsAreNotKept) {
    ParseRun r;
    // Each value differs from what the command line asks for next, so one that leaks into the kept
    // configuration is seen. web_server_port and lang_ui are absent: the first still comes back as
    // its default 8765, the second not at all.
    ConfigMap file = {{"no_splash", "0"}, {"show_overlay", "0"}, {"web_server", "1"}, {"fullscreen", "0"},
                      {"keyboard_layout", "uk"}, {"audio_latency_ms", "120"}, {"cpc_model", "6128"}};
    config_apply(file, r.params, r.opt.cfg);
    // Taken before parse, as the picture of the file's own settings to which one-off keys go back.
    // Taken later, it would hold the command line's values.
    r.opt.file_config = config_build(r.params, r.opt.cfg, r.params.fullscreen);
    parse({"--no-splash", "--show-overlay", "--no-web-server", "--web-port", "9000", "-F", "-k", "us", "--lang-ui",
           "fr", "-L", "200", "-m", "464", "-c", "0", "-l", "EN"},
          r);
    ASSERT_EQ(r.outcome, PARSE_RUN);
    // -m, -c and -l were given too but are not in the set: model, CRTC type and ROM language are
    // kept from the command line.
    EXPECT_EQ(r.opt.one_off_keys,
              (std::set<std::string>{"audio_latency_ms", "fullscreen", "keyboard_layout", "lang_ui", "no_splash",
                                     "show_overlay", "web_server", "web_server_port"}));
    // Taken after parse. A one-off key whose value at exit equals the one here did not change
    // during the run and goes back to the file's value: show_overlay is on in both, so the file's
    // 0 is kept.
    r.opt.start_config = config_build(r.params, r.opt.cfg, r.params.fullscreen);
    // Shift+F11 switched the overlay off and on again (as it started), F12 left full screen.
    ConfigMap at_exit = config_build(r.params, r.opt.cfg, false);
    // fullscreen is on in start_config because of -F and off in at_exit, so it counts as changed
    // during the run.
    const ConfigMap kept = config_to_keep(at_exit, r.opt);
    EXPECT_EQ(kept.at("no_splash"), "0");
    EXPECT_EQ(kept.at("show_overlay"), "0");
    EXPECT_EQ(kept.at("web_server"), "1");
    EXPECT_EQ(kept.at("web_server_port"), "8765");
    EXPECT_EQ(kept.at("keyboard_layout"), "uk");
    EXPECT_EQ(kept.at("audio_latency_ms"), "120");
    EXPECT_EQ(kept.at("fullscreen"), "0");  // changed while it ran: the state at exit
    EXPECT_EQ(kept.count("lang_ui"), 0u);   // the file had none
    EXPECT_EQ(kept.at("cpc_model"), "464");
    EXPECT_EQ(kept.at("crtc"), "0");
    EXPECT_EQ(kept.at("lang"), "EN");
    // The interface language changed by the debug server while it ran is kept.
    at_exit["lang_ui"] = "es";
    // start_config holds fr from --lang-ui and at_exit now holds es. The two differ, so es is
    // written although the file had no such key.
    EXPECT_EQ(config_to_keep(at_exit, r.opt).at("lang_ui"), "es");
}

// The help names only the form that works for an optional value: "--report FILE" loads FILE.
TEST_F(ProgramCli, OptionalValuesAfterAnEqualsSign) {
    ParseRun h;
    parse({"--help"}, h);
    EXPECT_NE(h.out.find("--report[=FILE]"), std::string::npos);
    EXPECT_NE(h.out.find("--dump-keymap[=FILE]"), std::string::npos);
    EXPECT_EQ(h.out.find("[=arg(=)]"), std::string::npos);
    ParseRun r;
    parse({"--report", "game.dsk"}, r);
    EXPECT_TRUE(r.opt.report);
    EXPECT_EQ(r.opt.report_path, "");
    EXPECT_EQ(r.params.file_to_load, "game.dsk");
}

TEST_F(ProgramCli, VerboseAndQuiet) {
    ParseRun a;
    parse({"-v"}, a);
    EXPECT_EQ(Logger::min_level, LOG_DEBUG);
    // min_level is global: without this reset the second parse would start from the LOG_DEBUG that
    // the first one left.
    Logger::min_level = LOG_INFO;
    ParseRun b;
    parse({"-v", "-q"}, b);
    EXPECT_EQ(Logger::min_level, LOG_INFO);
}

TEST_F(ProgramCli, HelpAndErrors) {
    ParseRun h;
    parse({"--help"}, h);
    EXPECT_EQ(h.outcome, PARSE_EXIT_OK);
    EXPECT_NE(h.out.find("Usage:"), std::string::npos);
    EXPECT_NE(h.out.find("[OPTION...] [FILE]"), std::string::npos);
    EXPECT_NE(h.out.find("Web server options"), std::string::npos);
    EXPECT_NE(h.out.find("--autoExit"), std::string::npos);

    // What the parser cannot read ends the start: an unknown option, a missing value, text or a
    // fraction where a whole number belongs. A readable number out of range, such as --zoom 9, is
    // only logged and the run goes on.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"-c"}, {"-c", "x"}, {"--zoom", "two"}, {"-X", "1.5"}};
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0]);
        ParseRun r;
        parse(args, r);
        EXPECT_EQ(r.outcome, PARSE_EXIT_ERROR);
    }
}

TEST_F(ProgramCli, ConfigFolderAndBasicFile) {
    fe_test::TempDir dir;
    {
        // The inner block closes the stream, so the text is in the file before parse reads it.
        std::ofstream f(dir.file("prog.bas"));
        f << "10 PRINT \"HI\"\r\n20 GOTO 10\r\n";
    }
    ParseRun r;
    parse({"-C", dir.path(), dir.file("prog.bas")}, r);
    ASSERT_EQ(r.outcome, PARSE_RUN);
    EXPECT_EQ(config_get_dir(), dir.path());
    ASSERT_EQ(r.params.autotype_programs.size(), 1u);
    // Each CR LF of the file comes out as a single newline.
    EXPECT_EQ(r.params.autotype_programs[0].text, "10 PRINT \"HI\"\n20 GOTO 10\n");
    EXPECT_TRUE(r.params.autotype_programs[0].run);
    EXPECT_EQ(r.params.autotype_delay, 150);  // after the firmware's start
    EXPECT_TRUE(r.params.file_to_load.empty());

    {
        std::ofstream f(dir.file("type.txt"));
        f << "CAT\r\n";
    }
    ParseRun t;
    // The file beats -t: CAT is typed and X dropped. In the run after this one the file is
    // missing, and -t counts again.
    parse({"--autotype-file", dir.file("type.txt"), "-t", "X"}, t);
    EXPECT_EQ(t.params.autotype_text, "CAT\n");
    ParseRun u;
    parse({"--autotype-file", dir.file("missing.txt"), "-t", "X"}, u);
    EXPECT_EQ(u.params.autotype_text, "X");
}

TEST(ProgramSettings, OutOfRangeValuesGetDefaults) {
    struct Fix {
        const char* name;
        // Sets one value directly, past the parser and the configuration reader, so that
        // sanitize_settings meets it unfiltered.
        std::function<void(EmuAppParams&, ProgramOptions&)> set;
        std::function<void(const EmuAppParams&, const ProgramOptions&)> check;
    };
    const std::vector<Fix> fixes = {
        {"crtc 5", [](EmuAppParams& p, ProgramOptions&) { p.crtc_type = 5; },
         [](const EmuAppParams& p, const ProgramOptions&) { EXPECT_EQ(p.crtc_type, 1); }},
        {"crtc -1", [](EmuAppParams& p, ProgramOptions&) { p.crtc_type = -1; },
         [](const EmuAppParams& p, const ProgramOptions&) { EXPECT_EQ(p.crtc_type, 1); }},
        {"model 7", [](EmuAppParams& p, ProgramOptions&) { p.model = 7; },
         [](const EmuAppParams& p, const ProgramOptions&) { EXPECT_EQ(p.model, 2); }},
        {"latency 0", [](EmuAppParams& p, ProgramOptions&) { p.latency_ms = 0; },
         [](const EmuAppParams& p, const ProgramOptions&) { EXPECT_EQ(p.latency_ms, 80); }},
        {"latency huge", [](EmuAppParams& p, ProgramOptions&) { p.latency_ms = 1000000; },
         [](const EmuAppParams& p, const ProgramOptions&) { EXPECT_EQ(p.latency_ms, 80); }},
        {"volume 250", [](EmuAppParams&, ProgramOptions& o) { o.cfg.volume_percent = 250; },
         [](const EmuAppParams&, const ProgramOptions& o) { EXPECT_EQ(o.cfg.volume_percent, 100); }},
        {"volume -5", [](EmuAppParams&, ProgramOptions& o) { o.cfg.volume_percent = -5; },
         [](const EmuAppParams&, const ProgramOptions& o) { EXPECT_EQ(o.cfg.volume_percent, 100); }},
    };
    for (const Fix& f : fixes) {
        SCOPED_TRACE(f.name);
        EmuAppParams p;
        ProgramOptions o;
        f.set(p, o);
        EXPECT_EQ(sanitize_settings(p, o), 1);
        f.check(p, o);
    }
    EmuAppParams p;
    ProgramOptions o;
    // Values at the edge of what is accepted: model 6 passes where 7 was mended, and latency 1 and
    // volume 0 are the low ends. Type 4 on model 6 adds nothing to the count either, because no -c
    // named it.
    p.crtc_type = 4;
    p.model = 6;
    p.latency_ms = 1;
    o.cfg.volume_percent = 0;
    EXPECT_EQ(sanitize_settings(p, o), 0);
}

// The configuration file's crtc key (none when empty), then the command line --model MODEL and
// --crtc CRTC (none when empty); true when the command line parses.
bool Model_And_Crtc(const char* config, const char* model, const char* crtc, EmuAppParams& p, ProgramOptions& o) {
    // An empty string skips the call, so the defaults already in p stand for a file without the
    // key.
    if (*config) config_apply({{"crtc", config}}, p, o.cfg);
    std::vector<const char*> argv = {"quorvale-lite", "--model", model};
    if (*crtc) {
        argv.push_back("--crtc");
        argv.push_back(crtc);
    }
    // nullptr for the text output, as none of these runs asks for help. sanitize_settings is left
    // to the caller, which can then start its log capture between the two steps.
    return parse_args(static_cast<int>(argv.size()), argv.data(), p, o, nullptr) == PARSE_RUN;
}

// CRTC type 3 is the Plus ASIC's: on a classic model it is refused with its reason, and the
// type of the configuration runs (the default when that one is 3 too); a Plus model keeps it.
TEST(ProgramSettings, PlusCrtcOnAClassicModelIsRefused) {
    struct Cas {
        const char* config;     // configuration file's crtc key ("" for none)
        const char* model;      // --model
        const char* crtc;       // --crtc ("" for none)
        // used is the type after sanitize_settings, fixes the count it returns. Row 0, 6128, 3: -c
        // 3 is refused and the file's 0 comes back, one fix. Row 3, 6128, 4: -c replaces the
        // file's 3 before the check, so nothing is refused and 4 runs.
        int used, fixes;
    } cas[] = {
        {"0", "6128", "3", 0, 1}, {"2", "464", "3", 2, 1}, {"", "664", "3", 1, 1},
        {"3", "6128", "", 1, 1},  {"3", "6128", "4", 4, 0}, {"1", "6128+", "3", 3, 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.config << " " << c.model << " " << c.crtc);
        EmuAppParams p;
        ProgramOptions o;
        ASSERT_TRUE(Model_And_Crtc(c.config, c.model, c.crtc, p, o));
        LogCapture log;
        EXPECT_EQ(sanitize_settings(p, o), c.fixes);
        EXPECT_EQ(p.crtc_type, c.used);
        if (c.fixes) {
            EXPECT_TRUE(LogCapture::has("CRTC type 3 refused on the CPC " + std::string(c.model) +
                                        ": it is the CRTC inside the Plus ASIC, on which the classic firmware never "
                                        "runs: CRTC type " + std::to_string(c.used) + " used"));
        }
    }
}

// A Plus model and the GX4000 run their ASIC's CRTC, type 3. The configuration's crtc is the
// classic models' type: kept for them while a Plus runs. A classic type named by -c for a Plus is
// said once in the log and changes nothing; on a classic model -c names the type, kept too.
TEST(ProgramSettings, PlusRunsType3AndKeepsTheClassicType) {
    struct Cas {
        const char* config;  // configuration file's crtc key
        const char* model;   // --model
        const char* crtc;    // --crtc ("" for none)
        // runs is the type the machine uses, classic the one kept beside it. Row 2, 6128+, 0: type
        // 3 runs, the file's 2 stays as the classic type and the unused -c 0 counts as one fix.
        // Row 3, 6128+ without -c: 3 is no classic type, so the default 1 is kept, and nothing is
        // counted.
        int runs, classic, fixes;
    } cas[] = {
        {"2", "6128+", "", 3, 2, 0}, {"2", "6128+", "0", 3, 2, 1}, {"4", "464+", "1", 3, 4, 1},
        {"0", "gx4000", "", 3, 0, 0}, {"1", "gx4000", "3", 3, 1, 0}, {"3", "6128+", "", 3, 1, 0},
        {"2", "6128", "", 2, 2, 0}, {"2", "6128", "0", 0, 0, 0},   {"2", "6128", "3", 2, 2, 1},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.config << " " << c.model << " " << c.crtc);
        EmuAppParams p;
        ProgramOptions o;
        ASSERT_TRUE(Model_And_Crtc(c.config, c.model, c.crtc, p, o));
        // Started after the parse, so the line count below covers sanitize_settings alone.
        LogCapture log;
        EXPECT_EQ(sanitize_settings(p, o), c.fixes);
        EXPECT_EQ(p.crtc_type, c.runs);
        EXPECT_EQ(p.crtc_classic, c.classic);
        const std::string said = "-c " + std::string(c.crtc) + " does not apply: CRTC type " + c.crtc +
                                 " refused on the CPC " + cpc_model_to_type_string(p.model) +
                                 ": it runs the CRTC inside its ASIC, type 3, and no other; CRTC type 3 used, the "
                                 "classic type " + std::to_string(c.classic) + " kept";
        // The text above is built for each row, also where it must not appear. The last row has
        // one fix too, but on a classic 6128, where the refusal is worded differently, so the
        // count expected there is 0.
        const bool plus_named = cpc_model_is_plus(p.model) && c.fixes == 1;
        EXPECT_EQ(LogCapture::count(said), plus_named ? 1 : 0);
        EXPECT_EQ(LogCapture::lines().size(), static_cast<size_t>(c.fixes));
    }
}

// Numbers of the configuration file out of their ranges are said with their keys as the file is
// read, and never reach the settings: the range checks after the command line find nothing to
// mend and say nothing more.
TEST(ProgramSettings, ConfigurationNumbersAreChecked) {
    ConfigMap cfg = {{"crtc", "99"}, {"audio_latency_ms", "-4"}, {"volume", "1000"}, {"web_server_port", "0"}};
    EmuAppParams p;
    ProgramOptions o;
    LogCapture log;
    config_apply(cfg, p, o.cfg);
    // The whole vector is compared, so the order and number of the lines matter as well as their
    // wording.
    EXPECT_EQ(LogCapture::lines(), (std::vector<std::string>{
                                       "Config: crtc 99 out of range (0..4): 1 kept",
                                       "Config: audio_latency_ms -4 out of range (1..1000): 80 kept",
                                       "Config: volume 1000 out of range (0..100): 100 kept",
                                       "Config: web_server_port 0 out of range (1..65535): 8765 kept",
                                   }));
    EXPECT_EQ(sanitize_settings(p, o), 0);
    EXPECT_EQ(LogCapture::lines().size(), 4u);
    EXPECT_EQ(p.crtc_type, 1);
    EXPECT_EQ(p.latency_ms, 80);
    EXPECT_EQ(o.cfg.volume_percent, 100);
    EXPECT_EQ(o.cfg.web_server_port, 8765);
}

}  // namespace
