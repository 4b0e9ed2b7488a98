// A 6128 working whole tapes through its firmware in emulated real time (a minute of tape and
// more each): the CDT tapes of the test material, and a recording on a blank tape. Built
// optimised and run under the CTest label "long".
#include "helpers/cpc6128_tape.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using cpc6128::Read_File;
using cpc6128::Testdata;
using Bytes = std::vector<u8>;

class Tape6128Long : public cpc6128::Tape6128 {};

// SAVE onto a blank tape, then back: the recording is found as a file, rewinds by file and loads,
// here and in a machine switched on anew.
TEST_F(Tape6128Long, SaveToBlankTapeAndLoadBack) {
    Core_Tape_Info_Record request;
    std::memset(&request, 0, sizeof request);
    ASSERT_EQ(Core_Tape_Create_Blank(&request, nullptr), 1);
    Core_Tape_REC_ON();
    Core_Tape_PLAY_ON();
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    EXPECT_EQ(Core_Tape_State(), 4);  // keys down, motor off: nothing moves
    Type_Line("10 PRINT \"recorded on tape\"");
    if (HasFatalFailure()) return;
    Tape_Command("SAVE\"X\"", "REC and PLAY then any key:");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until_Check([&] { return Core_Tape_State() == 3; }, 100)) << Screen();
    ASSERT_TRUE(Load_Until([&] { return Shows("Saving X block 1\nReady"); }, 1000)) << Screen();
    EXPECT_EQ(Core_Tape_State(), 4);
    const u32 end = Tape.iPosition;

    // STOP cleans the recording and reads it again: the tape now holds X, up to the head.
    Core_Tape_STOP();
    ASSERT_EQ(Tape.Fichier_K7[0].sNom, L"X              ");
    EXPECT_TRUE(Tape.Fichier_K7[1].sNom.empty());
    EXPECT_LE(Tape.Fichier_K7[0].iPos_Fin, end);
    Core_Tape_Init_PLAY(1);
    EXPECT_EQ(Counter_Name(), L"X");

    Core_Tape_PLAY_ON();
    Type_Line("NEW");
    if (HasFatalFailure()) return;
    Load_And_List("LOAD\"X\"", "Loading X block 1", {"10 PRINT \"recorded on tape\"\nReady"});

    // The image, taken through the info record, is a WAV tape that loads after a power-on.
    Core_Tape_Info_Record info;
    Core_Tape_Info(&info);
    ASSERT_NE(info.pBuffer, nullptr);
    const Bytes image(info.pBuffer, info.pBuffer + info.Length);
    Core_Tape_Eject();
    Core_Hard_Reset();
    ASSERT_TRUE(Insert_Tape(Core_Tape_Load_WAV_File, image));
    EXPECT_EQ(Tape.Fichier_K7[0].sNom, L"X              ");
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Load_And_List("LOAD\"X\"", "Loading X block 1", {"10 PRINT \"recorded on tape\"\nReady"});
}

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
