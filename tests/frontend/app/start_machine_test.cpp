// Which machine a start runs and which one the configuration keeps, over ROM folders made for
// the case; the lines a start that cannot run shows in the window.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/start_machine.h"
#include "media/quorvale_files.h"
#include "helpers/cpr_writer.h"
#include "helpers/frontend_test_util.h"
#include "config/run_params.h"
#include "config/cpc_models.h"

namespace {

using fe_test::TempDir;

// Checks which machine a start runs when its ROMs are not all there, what the configuration keeps
// afterwards and what the user reads about it. The fixture fills a folder with ROM and cartridge
// files, and Params turns a table row into the parameters of a start over that folder.
// start_fallback changes the parameters and options it is given and returns a record from which
// start_fallback_text makes the message. machine_rememberable and machine_kept, tested apart,
// decide what is remembered. The last tests cover line wrapping and the failure screen and need no
// files.
class StartMachine : public ::testing::Test {
protected:
    // Leaves the 6128 complete in English, the 464 with a short English OS, the Plus models with a
    // French cartridge and the 664 with nothing. The expected messages in the tables rest on this
    // set.
    void SetUp() override {
        // The English 6128 set and the French system cartridge only.
        const std::string rom(16384, '\xFF');
        for (const char* name : {"OS_6128_EN.rom", "BASIC_6128_EN.rom", "AMSDOS.rom"})
            fe_test::write_file(dir_.file(name), rom);
        // 16383 bytes against the 16384 of a full ROM: the file exists and must still be reported
        // as missing. The BASIC beside it has its full size, so the 464 fails on its OS alone.
        fe_test::write_file(dir_.file("OS_464_EN.rom"), std::string(16383, '\xFF'));  // one byte short
        fe_test::write_file(dir_.file("BASIC_464_EN.rom"), rom);
        const std::vector<u8> cpr = cprw::Cpr({{cprw::Bank(0), cprw::Filled(0xC9)}});
        fe_test::write_file(dir_.file("OS_PLUS_FR.cpr"), std::string(cpr.begin(), cpr.end()));
        fe_test::write_file(dir_.file("game.cpr"), std::string(cpr.begin(), cpr.end()));
        // A file argument that is no cartridge: with it a GX4000 still has nothing to start.
        fe_test::write_file(dir_.file("game.dsk"), std::string(512, '\0'));
    }
    // The parameters of a start: model, CRTC type, ROM language, file on the command line.
    EmuAppParams Params(u8 model, int crtc, const char* lang, const char* file = "") const {
        EmuAppParams p;
        p.model = model;
        p.crtc_type = crtc;
        // dir_.file is called only for a real name, so a start without a file gets an empty string
        // and not a path made from the folder alone.
        p.file_to_load = *file ? dir_.file(file) : std::string();
        p.set_standard_ROMS(dir_.path().c_str(), lang, cpc_model_to_type_string(model));
        return p;
    }
    TempDir dir_;
};

TEST_F(StartMachine, RememberedModelThatCannotStartGivesWayToThe6128) {
    struct Case {
        const char* name;
        u8 model;
        int crtc;
        const char* lang;
        const char* file;
        // True as if -m had been given: then the model does not give way, even a 464 that lacks a
        // usable OS, and the message stays empty.
        bool explicit_model;
        std::string message;  // empty: the machine starts as asked
        int crtc_after;
        const char* lang_after;
    };
    const std::string d = dir_.path();
    const Case cases[] = {
        {"464, OS one byte short", 0, 0, "EN", "", false,
         "CPC 464 cannot start (missing: " + d + "/OS_464_EN.rom): CPC 6128 started", 0, "EN"},
        {"664, no ROM", 1, 2, "EN", "", false,
         "CPC 664 cannot start (missing: " + d + "/OS_664_EN.rom): CPC 6128 started", 2, "EN"},
        {"6128 Plus, no English system cartridge: the French one", 4, 3, "EN", "", false,
         "CPC 6128+ cannot start in EN (missing: " + d + "/OS_PLUS_EN.cpr): CPC 6128+ started in FR", 3, "FR"},
        {"464 Plus, no English system cartridge: the French one", 5, 3, "EN", "game.dsk", false,
         "CPC 464+ cannot start in EN (missing: " + d + "/OS_PLUS_EN.cpr): CPC 464+ started in FR", 3, "FR"},
        {"GX4000 with no cartridge to start", 6, 4, "EN", "game.dsk", false,
         "CPC GX4000 cannot start (no cartridge to start): CPC 6128 started", 1, "EN"},
        {"6128 Plus, French system cartridge", 4, 3, "FR", "", false, "", 3, "FR"},
        {"6128 Plus, a cartridge to start", 4, 3, "EN", "game.cpr", false, "", 3, "EN"},
        {"GX4000, a cartridge to start", 6, 4, "EN", "game.cpr", false, "", 4, "EN"},
        {"464 named on the command line", 0, 1, "EN", "", true, "", 1, "EN"},
        {"6128 in Spanish: the English set", 2, 1, "SP", "", false,
         "CPC 6128 cannot start in SP (missing: " + d + "/OS_6128_SP.rom): CPC 6128 started in EN", 1, "EN"},
        {"6128, English set", 2, 0, "EN", "", false, "", 0, "EN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmuAppParams p = Params(c.model, c.crtc, c.lang, c.file);
        ProgramOptions o;
        o.model_explicit = c.explicit_model;
        // The language is held twice, in p through Params and in the options. A fallback has to
        // change both, which the checks below compare.
        o.cfg.lang = c.lang;
        const StartFallback f = start_fallback(p, o);
        EXPECT_EQ(start_fallback_text(f, UI_EN), c.message);
        EXPECT_EQ(f.happened(), !c.message.empty());
        // The expected model is read from the message. The search text has a blank right after
        // 6128, so "CPC 6128+ started" does not match, and a Plus that only changed its language
        // keeps its own number.
        const u8 model_after = c.message.find("CPC 6128 started") != std::string::npos ? 2 : c.model;
        EXPECT_EQ(p.model, model_after);
        // A classic model hands its type on: the 664 with 2 becomes a 6128 with 2. The GX4000 with
        // 4 becomes a 6128 with 1.
        EXPECT_EQ(p.crtc_type, c.crtc_after);
        EXPECT_EQ(p.rom_lang, c.lang_after);
        EXPECT_EQ(o.cfg.lang, c.lang_after);
        // The paths have to be worked out again after a change: for the 464 row this one must now
        // end in OS_6128_EN.rom, or the path would belong to a machine that is not the one
        // started.
        EXPECT_EQ(p.rom_os_path,
                  d + "/OS_" + cpc_model_to_type_string(model_after) + "_" + c.lang_after + ".rom");
    }
}

// A folder of the English 6128 set only: a remembered language whose set is not there gives
// way to one that is; a language or model named on the command line does not.
TEST(StartMachineLanguage, RememberedLanguageGivesWayToOneThatIsThere) {
    fe_test::TempDir dir;
    for (const char* name : {"OS_6128_EN.rom", "BASIC_6128_EN.rom", "AMSDOS.rom"})
        fe_test::write_file(dir.file(name), std::string(16384, '\xFF'));
    const std::string d = dir.path();
    struct Case {
        const char* name;
        u8 model;
        int crtc;
        const char* lang;
        // The two flags bind separately. With only the language named, the 6128 Plus gives way to
        // the 6128 but SP stays, though this folder has no Spanish ROMs. With only the model
        // named, nothing changes.
        bool explicit_model, explicit_lang;
        std::string message;
        u8 model_after;
        int crtc_after;
        const char* lang_after;
    };
    const Case cases[] = {
        {"remembered French 6128 Plus", 4, 3, "FR", false, false,
         "CPC 6128+ cannot start in FR (missing: " + d + "/OS_PLUS_FR.cpr): CPC 6128 started in EN", 2, 1, "EN"},
        {"remembered French 6128", 2, 1, "FR", false, false,
         "CPC 6128 cannot start in FR (missing: " + d + "/OS_6128_FR.rom): CPC 6128 started in EN", 2, 1, "EN"},
        {"GX4000 in Danish, no cartridge", 6, 4, "DA", false, false,
         "CPC GX4000 cannot start in DA (no cartridge to start): CPC 6128 started in EN", 2, 1, "EN"},
        {"-l FR named", 2, 1, "FR", false, true, "", 2, 1, "FR"},
        {"-m 6128+ named, French remembered", 4, 3, "FR", true, false, "", 4, 3, "FR"},
        {"-l SP named, 6128 Plus remembered: the Spanish 6128, which fails", 4, 3, "SP", false, true,
         "CPC 6128+ cannot start (missing: " + d + "/OS_PLUS_SP.cpr): CPC 6128 started", 2, 1, "SP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmuAppParams p;
        p.model = c.model;
        p.crtc_type = c.crtc;
        p.set_standard_ROMS(d.c_str(), c.lang, cpc_model_to_type_string(c.model));
        ProgramOptions o;
        o.model_explicit = c.explicit_model;
        o.lang_explicit = c.explicit_lang;
        o.cfg.lang = c.lang;
        const StartFallback f = start_fallback(p, o);
        EXPECT_EQ(start_fallback_text(f, UI_EN), c.message);
        EXPECT_EQ(p.model, c.model_after);
        EXPECT_EQ(p.crtc_type, c.crtc_after);
        EXPECT_EQ(p.rom_lang, c.lang_after);
        EXPECT_EQ(o.cfg.lang, c.lang_after);
    }
    // The title says it in the user's language.
    EmuAppParams p;
    p.model = 4;
    p.set_standard_ROMS(d.c_str(), "FR", "6128+");
    ProgramOptions o;
    // The fallback runs inside the argument, on a remembered French Plus. The sentence is French
    // because of UI_FR, not because of the ROM language, which ends as EN.
    EXPECT_EQ(start_fallback_text(start_fallback(p, o), UI_FR),
              "Le CPC 6128+ ne peut pas d\u00e9marrer en FR (absent\u00a0: " + d +
                  "/OS_PLUS_FR.cpr)\u00a0: CPC 6128 d\u00e9marr\u00e9 en EN");
}

TEST_F(StartMachine, OnlyAModelThatStartsOnItsOwnSetIsKept) {
    struct Case {
        const char* name;
        u8 model;
        const char* lang;
        const char* file;
        // Whether the configuration may keep this machine. A cartridge on the command line does
        // not help: the 6128 Plus with game.cpr can run now, but without an English system
        // cartridge it is not kept.
        bool kept;
    };
    const Case cases[] = {
        {"6128, English set", 2, "EN", "", true},
        {"6128, no French 6128 ROMs here", 2, "FR", "", false},
        {"464, OS one byte short", 0, "EN", "", false},
        {"6128 Plus, French system cartridge", 4, "FR", "", true},
        {"6128 Plus forced by a cartridge, no English system cartridge", 4, "EN", "game.cpr", false},
        {"464 Plus, French system cartridge", 5, "FR", "", true},
        {"GX4000 on a cartridge", 6, "FR", "game.cpr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine_rememberable(Params(c.model, 1, c.lang, c.file)), c.kept);
    }
}

// -k uk or us with no -l: the English set for that run when the model has one here.
TEST_F(StartMachine, KeyboardLayoutPrefersTheEnglishSetThatIsThere) {
    struct Case {
        const char* name;
        u8 model;
        const char* file;
        // Each row starts from FR. The short English OS does not make a set, so the 464 stays at
        // FR, while a Plus starting game.cpr goes to EN without an English system cartridge.
        const char* lang_after;
    };
    const Case cases[] = {
        {"6128, English set", 2, "", "EN"},
        {"6128 Plus, French system cartridge only", 4, "", "FR"},
        {"6128 Plus starting a cartridge", 4, "game.cpr", "EN"},
        {"464, English OS one byte short", 0, "", "FR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmuAppParams p = Params(c.model, 1, "FR", c.file);
        ProgramOptions o;
        o.cfg.lang = "FR";
        prefer_english_for_keyboard(p, o);
        EXPECT_EQ(o.cfg.lang, c.lang_after);
        EXPECT_EQ(p.rom_lang, c.lang_after);
        // The cartridge path follows the language for classic models too: for the 6128 row it must
        // end in OS_PLUS_EN.cpr, a file that is not in the folder.
        EXPECT_EQ(p.rom_plus_cartridge_path, dir_.file(std::string("OS_PLUS_") + c.lang_after + ".cpr"));
    }
}

// What the file keeps after a start: the machine named or kept that started on its own set, a
// language only when -l named it.
TEST_F(StartMachine, KeptMachineIsTheOneNamedThatStarted) {
    struct Case {
        const char* name;
        RememberedMachine before;
        u8 model;        // the machine started
        int crtc;
        const char* lang;
        const char* file;
        bool model_named, lang_named, fell_back;
        RememberedMachine after;
    };
    // Model, type and language are decided apart. With -m 6128+, EN in the file and a start in
    // French, the result is 4, 0, EN: the named model is kept, the language is not, as -l did not
    // name it. A kept Plus that gave way to the 6128 stays 4, 1, FR, and the run's type 2 is
    // dropped.
    const Case cases[] = {
        {"-k uk: English for the run", {2, 1, "FR"}, 2, 1, "EN", "", false, false, false, {2, 1, "FR"}},
        {"-m 6128+ -k uk: the French Plus", {2, 1, "FR"}, 4, 1, "FR", "", true, false, false, {4, 1, "FR"}},
        {"-m 6128+, English kept: started in French", {2, 0, "EN"}, 4, 0, "FR", "", true, false, true, {4, 0, "EN"}},
        {"kept Plus gave way to the 6128", {4, 1, "FR"}, 2, 2, "EN", "", false, false, true, {4, 1, "FR"}},
        {"-l EN", {2, 1, "FR"}, 2, 1, "EN", "", false, true, false, {2, 1, "EN"}},
        {"-c 0", {2, 1, "EN"}, 2, 0, "EN", "", false, false, false, {2, 0, "EN"}},
        {"-m 464, OS one byte short", {2, 1, "EN"}, 0, 1, "EN", "", true, false, false, {2, 1, "EN"}},
        {"a cartridge forced the Plus", {2, 1, "EN"}, 4, 1, "EN", "game.cpr", false, false, false, {2, 1, "EN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmuAppParams p = Params(c.model, c.crtc, c.lang, c.file);
        // Params sets only crtc_type. The classic type is a field of its own that can differ from
        // it on a Plus, so the row's number goes in here as well.
        p.crtc_classic = c.crtc;
        ProgramOptions o;
        o.model_explicit = c.model_named;
        o.lang_explicit = c.lang_named;
        o.cfg.lang = c.lang;
        const RememberedMachine m = machine_kept(c.before, p, o, c.fell_back);
        EXPECT_EQ(m.model, c.after.model);
        EXPECT_EQ(m.crtc, c.after.crtc);
        EXPECT_EQ(m.lang, c.after.lang);
    }
}

TEST(StartMachineKept, RememberedMachineIsTheFilesOwn) {
    EmuAppParams p;
    ConfigSettings s;
    config_apply(ConfigMap{{"cpc_model", "464"}, {"crtc", "0"}, {"lang", "en"}}, p, s);
    RememberedMachine m = remembered_from(p, s);
    EXPECT_EQ(m.model, 0);
    EXPECT_EQ(m.crtc, 0);
    EXPECT_EQ(m.lang, "EN");
    // A CRTC type no machine has never reaches the settings: the type in force is kept.
    config_apply(ConfigMap{{"crtc", "9"}}, p, s);
    EXPECT_EQ(remembered_from(p, s).crtc, 0);
    // Fresh parameters hold the default type, so the refused 9 leaves 1 here, where p above kept
    // the 0 it had been given.
    EmuAppParams first_run;
    config_apply(ConfigMap{{"crtc", "9"}}, first_run, s);
    EXPECT_EQ(remembered_from(first_run, s).crtc, 1);
}

TEST(StartFailureText, LinesFitTheWindow) {
    struct Case {
        const char* text;
        size_t width;
        std::vector<std::string> lines;
    };
    // A line breaks at a blank, which is dropped, or after a slash, which stays; a word with
    // neither is cut at the width. At width 8, "/a/bb/ccc" would need 9, so the first line is
    // "/a/bb/". An empty text gives one empty line, not none.
    const Case cases[] = {
        {"", 10, {""}},
        {"short", 10, {"short"}},
        {"exactly 10", 10, {"exactly 10"}},
        {"ROM not found: x", 10, {"ROM not", "found: x"}},
        {"/a/bb/ccc/dddd/eeeee", 8, {"/a/bb/", "ccc/", "dddd/", "eeeee"}},
        {"abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        {"ROM folder searched: /home/user/roms", 24, {"ROM folder searched:", "/home/user/roms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> got = wrap_text(c.text, c.width);
        EXPECT_EQ(got, c.lines);
        for (const std::string& l : got) EXPECT_LE(l.size(), c.width);
    }
    // The empty third argument means that no fallback came first, so the screen ends with the
    // hint; in after_fallback below, the message becomes the last line.
    const std::vector<std::string> screen =
        start_failure_lines("ROM not found: ./ROMs/OS_6128_FR.rom", "./ROMs", "", 60);
    const std::vector<std::string> expected = {"Quorvale-Lite cannot start",
                                               "",
                                               "ROM not found: ./ROMs/OS_6128_FR.rom",
                                               "",
                                               "ROM folder searched: ./ROMs",
                                               "(set it with --rom-path or QUORVALE_ROM_PATH)"};
    EXPECT_EQ(screen, expected);
    const std::vector<std::string> after_fallback = start_failure_lines("e", "f", "CPC 464 cannot start", 60);
    EXPECT_EQ(after_fallback.back(), "CPC 464 cannot start");
}

// The screen in the user's language, in the letters of the window's font: the ROM loader's
// error named in that language, accents dropped, the no-break space a blank.
TEST(StartFailureText, ScreenInTheUsersLanguage) {
    // Carries the kind of error, the path and a ready English text. The French result below cannot
    // be that text; it is worded anew around the path.
    const RomSetError missing(RomSetError::ROM_NOT_FOUND, "./ROMs/OS_6128_FR.rom",
                              "ROM not found: ./ROMs/OS_6128_FR.rom");
    EXPECT_EQ(rom_error_text(missing, UI_EN), "ROM not found: ./ROMs/OS_6128_FR.rom");
    const std::string fr = rom_error_text(missing, UI_FR);
    EXPECT_EQ(fr, "ROM introuvable\u00a0: ./ROMs/OS_6128_FR.rom");
    const RomSetError short_rom(RomSetError::ROM_SIZE_INVALID, "a.rom", "", 16383);
    EXPECT_EQ(rom_error_text(short_rom, UI_DE),
              "ROM-Gr\u00f6\u00dfe ung\u00fcltig: a.rom (16383 Bytes, 16384 erwartet)");
    // An exception of another type has no kind to translate, so its own text is passed on, even
    // with UI_FR.
    EXPECT_EQ(rom_error_text(std::runtime_error("other"), UI_FR), "other");
    // The hint about --rom-path would take 48 characters on one line, so at width 40 it breaks
    // after the 29 that end in "ou".
    const std::vector<std::string> expected = {"Quorvale-Lite ne peut pas demarrer",
                                               "",
                                               "ROM introuvable : ./ROMs/OS_6128_FR.rom",
                                               "",
                                               "Dossier des ROM consulte : ./ROMs",
                                               "(a choisir avec --rom-path ou",
                                               "QUORVALE_ROM_PATH)",
                                               "",
                                               "Le CPC 6128+ ne peut pas demarrer"};
    EXPECT_EQ(start_failure_lines(fr, "./ROMs", "Le CPC 6128+ ne peut pas d\u00e9marrer", 40, UI_FR), expected);
}

}  // namespace
