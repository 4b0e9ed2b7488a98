// Whole tapes of the test material loaded by a 6128 through its firmware, in emulated real time
// (minutes of tape each): built optimised and run under the CTest label "long".
#include "helpers/cpc6128_tape.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using cpc6128::Read_File;
using cpc6128::Testdata;
using Bytes = std::vector<u8>;

class Tape6128Long : public cpc6128::Tape6128 {};

// cpcrogue.cdt: |TAPE and RUN" load its four blocks and the game starts. The deck holds at the
// prompt with PLAY down and turns only while the firmware runs the motor; the counter names the
// file of the "Loading" line.
TEST_F(Tape6128Long, CpcRogueCdtRuns) {
    const Bytes cdt = Read_File(Testdata("media/cpcrogue/cpcrogue.cdt"));
    if (cdt.empty()) GTEST_SKIP() << "cpcrogue.cdt not found";
    ASSERT_TRUE(Insert_Tape(Core_Tape_Load_CDT_File, cdt));
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    EXPECT_EQ(Core_Tape_State(), 4);
    ASSERT_TRUE(Run_Frames(50));
    EXPECT_EQ(Tape.iPosition, 0u);
    Tape_Command("RUN\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Load_Until([&] { return Shows("Loading GAME block 1"); }, 1000)) << Screen();
    EXPECT_EQ(Core_Tape_State(), 2);
    EXPECT_EQ(Counter_Name(), L"Game");
    ASSERT_TRUE(Load_Until([&] { return Shows("PRESS ENTER TO START"); }, 3000)) << Screen();
    EXPECT_EQ(Core_Tape_State(), 4);
}

// basic_dcastles.cdt: a BASIC loader takes the story pictures and the title from the tape, then
// its game loader and the game, both BASIC: the loader's message shows, and the game clears it
// once the tape has given its last file.
TEST_F(Tape6128Long, DungeonCastlesLoadsItsGame) {
    const Bytes cdt = Read_File(Testdata("media/basicvsc-rpg/basic_dcastles.cdt"));
    if (cdt.empty()) GTEST_SKIP() << "basic_dcastles.cdt not found";
    ASSERT_TRUE(Insert_Tape(Core_Tape_Load_CDT_File, cdt));
    ASSERT_EQ(Tape.Fichier_K7[6].sNom, L"GAME.BAS       ");
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Tape_Command("RUN\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Load_Until([&] { return Shows("LOADING GAME. PLEASE WAIT..."); }, 22000, 50)) << Save_Frame("dcastles");
    EXPECT_EQ(Counter_Name(), L"GAME.BAS");
    ASSERT_TRUE(Load_Until([&] { return !Shows("LOADING GAME"); }, 2000, 50)) << Screen();
    EXPECT_EQ(Counter_Name(), L"GAME.BAS");
    EXPECT_EQ(Core_Tape_State(), 4);
}

// c_loader_rpg.cdt: a loader of its own reads the slower headerless blocks and the game shows
// its start screen.
TEST_F(Tape6128Long, RpgLoaderLoads) {
    const Bytes cdt = Read_File(Testdata("media/basicvsc-rpg/c_loader_rpg.cdt"));
    if (cdt.empty()) GTEST_SKIP() << "c_loader_rpg.cdt not found";
    ASSERT_TRUE(Insert_Tape(Core_Tape_Load_CDT_File, cdt));
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Tape_Command("RUN\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Load_Until([&] { return Shows("RPG GAME\n\nPRESS ENTER TO START"); }, 24000, 50))
        << Screen() << Save_Frame("rpg");
}

}  // namespace
