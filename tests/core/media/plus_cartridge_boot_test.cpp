// Plus machines started from real cartridges, read back from the screen.
#include <set>

#include "helpers/cpc_plus_machine.h"
#include "helpers/frame_png.h"
#include "video/Core_GateArray.h"

namespace {

using cpcplus::MachinePlus;

constexpr cpc6128::Key KEY_F1{1, 5};
constexpr cpc6128::Key KEY_F2{1, 6};

TEST_F(MachinePlus, PlusBasicCartridgesBootToReady) {
    const struct {
        const char* file;
        const char* banner;
    } cases[] = {{"picogx/Basic_Plus_En.cpr", "BASIC 1.1"}, {"picogx/Basic_6128_Fr.cpr", "128K Microcomputer"}};
    for (const auto& c : cases) {
        const std::vector<u8> cpr = Cartridge(c.file);
        if (cpr.empty()) GTEST_SKIP() << c.file << " not found";
        ASSERT_TRUE(Start(cpr, 4));
        EXPECT_TRUE(Run_Until({c.banner, "Ready"}, 200)) << c.file << "\n" << Screen();
    }
}

// The French system cartridge: its menu, BASIC with the disc ROM of page 3, and the game.
TEST_F(MachinePlus, SystemCartridgeMenuBasicDiscAndGame) {
    const std::vector<u8> cpr = Cartridge("system_fr_burnin_rubber_basic.cpr");
    const std::vector<u8> disc = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/cpcrogue.dsk"));
    if (cpr.empty() || disc.empty()) GTEST_SKIP() << "system cartridge or disc not found";
    ASSERT_TRUE(Start(cpr, 4));
    ASSERT_TRUE(Run_Until({"f1 Amstrad BASIC", "f2 Burnin' Rubber"}, 200)) << Screen();
    ASSERT_TRUE(Run_Frames(20));
    Write_Frame_Png("plus_system_cartridge_menu");
    Type_Key(KEY_F1, false);
    ASSERT_TRUE(Run_Until({"BASIC 1.1", "Ready"}, 200)) << Screen();
    ASSERT_TRUE(Run_Frames(30));
    ASSERT_TRUE(Insert_Disc(disc, 0, true));
    Type_Line("cqt");  // CAT on the French keyboard
    EXPECT_TRUE(Run_Until({"ROGUE", "K free"}, 300)) << Screen();

    // f2: the game unlocks the ASIC and draws its title in more colours than a classic
    // palette holds, with the menu gone.
    ASSERT_TRUE(Start(cpr, 4));
    ASSERT_TRUE(Run_Until({"f2 Burnin' Rubber"}, 200)) << Screen();
    ASSERT_TRUE(Run_Frames(20));
    Type_Key(KEY_F2, false);
    ASSERT_TRUE(Run_Frames(300));
    Write_Frame_Png("plus_burnin_rubber");
    EXPECT_EQ(GA.ASIC_Deverrouille, 1);
    EXPECT_EQ(Screen().find("Amstrad BASIC"), std::string::npos);
    // A 12-bit palette entry with a level no classic colour has (0, 6, 15 per gun).
    int plus_only = 0;
    for (int pen = 0; pen < 17; pen++) {
        const u16 c = (u16)(G_PAGE_ASIC[0x2400 + 2 * pen] << 4 | (G_PAGE_ASIC[0x2401 + 2 * pen] & 15));
        for (int gun = 0; gun < 3; gun++) {
            const int level = (c >> (4 * gun)) & 15;
            if (level != 0 && level != 6 && level != 15) {
                plus_only++;
                break;
            }
        }
    }
    EXPECT_GT(plus_only, 0) << Save_Frame("plus_burnin_rubber");
}

// A homebrew cartridge that unlocks the ASIC and sets up two hardware sprites.
TEST_F(MachinePlus, AnalogPocSetsUpItsSprites) {
    const std::vector<u8> cpr = Cartridge("analog-poc/release.cpr");
    if (cpr.empty()) GTEST_SKIP() << "analog-poc cartridge not found";
    ASSERT_TRUE(Start(cpr, 6));
    ASSERT_TRUE(Run_Frames(50));
    EXPECT_EQ(GA.ASIC_Deverrouille, 1);
    for (int n = 0; n < 2; n++) {
        EXPECT_EQ(GA.Sprite_Visible[n], 1) << n;
        EXPECT_EQ(GA.Sprite_X[n], 310) << n;
        EXPECT_EQ(GA.Sprite_Y[n], n == 0 ? 68 : 100) << n;
        EXPECT_EQ(GA.Sprite_Largeur[n], 32) << n;
        EXPECT_EQ(GA.Sprite_Hauteur[n], 32) << n;
    }
    for (int n = 2; n < 16; n++) EXPECT_EQ(GA.Sprite_Visible[n], 0) << n;
}

}  // namespace
