// Which machine a start runs and which one the configuration keeps, over ROM folders made for
// the case; the lines a start that cannot run shows in the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/start_machine.h"
#include "helpers/cpr_writer.h"
#include "helpers/frontend_test_util.h"

namespace {

using fe_test::TempDir;

class StartMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // The English 6128 set and the French system cartridge only.
        const std::string rom(16384, '\xFF');
        for (const char* name : {"OS_6128_EN.rom", "BASIC_6128_EN.rom", "AMSDOS.rom"})
            fe_test::write_file(dir_.file(name), rom);
        fe_test::write_file(dir_.file("OS_464_EN.rom"), std::string(16383, '\xFF'));  // one byte short
        fe_test::write_file(dir_.file("BASIC_464_EN.rom"), rom);
        const std::vector<u8> cpr = cprw::Cpr({{cprw::Bank(0), cprw::Filled(0xC9)}});
        fe_test::write_file(dir_.file("OS_PLUS_FR.cpr"), std::string(cpr.begin(), cpr.end()));
        fe_test::write_file(dir_.file("game.cpr"), std::string(cpr.begin(), cpr.end()));
        fe_test::write_file(dir_.file("game.dsk"), std::string(512, '\0'));
    }
    // The parameters of a start: model, CRTC type, ROM language, file on the command line.
    EmuAppParams Params(u8 model, int crtc, const char* lang, const char* file = "") const {
        EmuAppParams p;
        p.model = model;
        p.crtc_type = crtc;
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
        bool explicit_model;
        std::string message;  // empty: the machine starts as asked
        int crtc_after;
    };
    const std::string d = dir_.path();
    const Case cases[] = {
        {"464, OS one byte short", 0, 0, "EN", "", false,
         "CPC 464 cannot start (missing: " + d + "/OS_464_EN.rom): CPC 6128 started", 0},
        {"664, no ROM", 1, 2, "EN", "", false,
         "CPC 664 cannot start (missing: " + d + "/OS_664_EN.rom): CPC 6128 started", 2},
        {"6128 Plus, no English system cartridge", 4, 3, "EN", "", false,
         "CPC 6128+ cannot start (missing: " + d + "/OS_PLUS_EN.cpr): CPC 6128 started", 1},
        {"464 Plus, no English system cartridge", 5, 3, "EN", "game.dsk", false,
         "CPC 464+ cannot start (missing: " + d + "/OS_PLUS_EN.cpr): CPC 6128 started", 1},
        {"GX4000 with no cartridge to start", 6, 4, "EN", "game.dsk", false,
         "CPC GX4000 cannot start (no cartridge to start): CPC 6128 started", 1},
        {"6128 Plus, French system cartridge", 4, 3, "FR", "", false, "", 3},
        {"6128 Plus, a cartridge to start", 4, 3, "EN", "game.cpr", false, "", 3},
        {"GX4000, a cartridge to start", 6, 4, "EN", "game.cpr", false, "", 4},
        {"464 named on the command line", 0, 1, "EN", "", true, "", 1},
        {"6128 whose set is missing stays", 2, 1, "SP", "", false, "", 1},
        {"6128, English set", 2, 0, "EN", "", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmuAppParams p = Params(c.model, c.crtc, c.lang, c.file);
        ProgramOptions o;
        o.model_explicit = c.explicit_model;
        EXPECT_EQ(start_fallback(p, o), c.message);
        EXPECT_EQ(p.model, c.message.empty() ? c.model : 2);
        EXPECT_EQ(p.crtc_type, c.crtc_after);
        EXPECT_EQ(p.rom_lang, c.lang);
        const std::string model_name = c.message.empty() ? cpc_model_to_type_string(c.model) : "6128";
        EXPECT_EQ(p.rom_os_path, d + "/OS_" + model_name + "_" + c.lang + ".rom");
    }
}

TEST_F(StartMachine, OnlyAModelThatStartsOnItsOwnSetIsKept) {
    struct Case {
        const char* name;
        u8 model;
        const char* lang;
        const char* file;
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

TEST(StartMachineKept, RememberedMachineIsTheFilesOwn) {
    EmuAppParams p;
    ConfigSettings s;
    config_apply(ConfigMap{{"cpc_model", "464"}, {"crtc", "0"}, {"lang", "en"}}, p, s);
    RememberedMachine m = remembered_from(p, s);
    EXPECT_EQ(m.model, 0);
    EXPECT_EQ(m.crtc, 0);
    EXPECT_EQ(m.lang, "EN");
    // A CRTC type no machine has is kept as the default type.
    config_apply(ConfigMap{{"crtc", "9"}}, p, s);
    EXPECT_EQ(remembered_from(p, s).crtc, 1);
}

TEST(StartFailureText, LinesFitTheWindow) {
    struct Case {
        const char* text;
        size_t width;
        std::vector<std::string> lines;
    };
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

}  // namespace
