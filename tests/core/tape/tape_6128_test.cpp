// A 6128 with its firmware working the cassette deck end to end: |TAPE, then LOAD, RUN and SAVE
// from and to CDT, WAV and blank tapes; the results are read back from the screen.
#include "helpers/cpc6128_machine.h"
#include "helpers/cpc_tape_signal.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using Bytes = std::vector<u8>;
using cpc6128::Read_File;
using cpc6128::Testdata;

class Tape6128 : public cpc6128::Machine6128 {
protected:
    void TearDown() override {
        Core_Tape_Eject();
        cpc6128::Machine6128::TearDown();
    }

    // Inserts a tape through a loader with PLAY down, as the front-end does.
    bool Insert_Tape(int (*loader)(const Core_Tape_Info_Record*, Core_Tape_Info_Record*), const Bytes& file) {
        if (cpc_tape::Insert(loader, file) != 1) return false;
        Core_Tape_PLAY_ON();
        return true;
    }

    // |TAPE, the command, and a key at the firmware's prompt.
    void Tape_Command(const std::string& command, const char* prompt = "PLAY then any key:") {
        Type_Line("|TAPE");
        if (HasFatalFailure()) return;
        Type_Line(command);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until({prompt}, 100)) << Screen();
        Type_Key(cpc6128::KEY_RETURN, false);
    }

    // Runs until `done` holds; fails at once when the firmware reports a read error. The screen
    // is looked at every `step` frames.
    template <typename Check>
    bool Load_Until(Check done, int frames, int step = 25) {
        for (int f = 0; f < frames; f += step) {
            if (!Run_Frames(step)) return false;
            const std::string s = Screen();
            EXPECT_EQ(s.find("Read error"), std::string::npos) << s;
            if (s.find("Read error") != std::string::npos) return false;
            if (done()) return true;
        }
        return false;
    }

    bool Shows(const std::string& text) { return Screen().find(text) != std::string::npos; }

    // |TAPE, a LOAD command, the firmware's "Loading" line and "Ready", then LIST shows `listing`.
    void Load_And_List(const std::string& command, const std::string& loading, const std::vector<std::string>& listing) {
        Tape_Command(command);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Load_Until([&] { return Shows(loading + "\nReady"); }, 1000)) << Screen();
        Type_Line("LIST");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until(listing, 200)) << Screen();
    }

    std::wstring Counter_Name() {
        u16 position, length;
        wchar_t text[13];
        Core_Tape_Info_Counter(&position, &length, text);
        std::wstring name(text);
        while (!name.empty() && name.back() == L' ') name.pop_back();
        return name;
    }
};

// A BASIC program of two 256-byte segments, written as a CPC tape signal.
const std::vector<std::pair<u16, std::string>> PROGRAM_LINES = {
    {10, "TAPE LINE 10 ABCDEFGH"},  {20, "TAPE LINE 20 IJKLMNOP"},
    {30, "TAPE LINE 30 QRSTUVWX"},  {40, "TAPE LINE 40 YZ012345"},
    {50, "TAPE LINE 50 6789ABCD"},  {60, "TAPE LINE 60 EFGHIJKL"},
    {70, "TAPE LINE 70 MNOPQRST"},  {80, "TAPE LINE 80 UVWXYZ01"},
    {90, "TAPE LINE 90 23456789"},  {100, "TAPE LINE 100 ABCDEFG"},
    {110, "TAPE LINE 110 HIJKLMN"}, {120, "TAPE LINE 120 OPQRSTU"},
};

struct Wav_Case {
    const char* Name;
    u32 Rate;
    bool Stereo_16;
};

class Tape6128Wav : public Tape6128, public ::testing::WithParamInterface<Wav_Case> {};

// LOAD"" takes the program from a WAV tape (as 8-bit mono at 44.1 kHz, and as 16-bit stereo at
// 48 kHz with hiss on the second channel) and LIST shows it.
TEST_P(Tape6128Wav, BasicProgramLoadsAndLists) {
    const Wav_Case& c = GetParam();
    const Bytes program = cpc_tape::Basic_Print_Program(PROGRAM_LINES);
    ASSERT_GT(program.size(), 256u);
    const Bytes samples =
        cpc_tape::Samples(cpc_tape::File_Records("TAPETEST", 0, 0x0170, 0, program), c.Rate, 0x80, 0xC0, 0x40);
    const Bytes wav = c.Stereo_16 ? cpc_tape::Wav(cpc_tape::Stereo_16(samples), c.Rate, 16, 2)
                                  : cpc_tape::Wav(samples, c.Rate, 8, 1);
    ASSERT_TRUE(Insert_Tape(Core_Tape_Load_WAV_File, wav));
    // The file table holds the file, its name and its exact bytes.
    ASSERT_EQ(Tape.Fichier_K7[0].sNom, L"TAPETEST       ");
    EXPECT_TRUE(Tape.Fichier_K7[1].sNom.empty());
    EXPECT_EQ(Bytes(Tape.pData_Fichier[0], Tape.pData_Fichier[0] + program.size()), program);

    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Load_And_List("LOAD\"\"", "Loading TAPETEST block 1",
                  {"10 PRINT \"TAPE LINE 10 ABCDEFGH\"", "120 PRINT \"TAPE LINE 120 OPQRSTU\"\nReady"});
}

const Wav_Case WAV_CASES[] = {{"Mono8At44100", 44100, false}, {"Stereo16At48000", 48000, true}};
INSTANTIATE_TEST_SUITE_P(Formats, Tape6128Wav, ::testing::ValuesIn(WAV_CASES),
                         [](const ::testing::TestParamInfo<Wav_Case>& info) { return std::string(info.param.Name); });

// SAVE onto a blank tape, then back: the recording is found as a file, rewinds by file and loads,
// here and in a machine switched on anew.
TEST_F(Tape6128, SaveToBlankTapeAndLoadBack) {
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
TEST_F(Tape6128, LongCpcRogueCdtRuns) {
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
TEST_F(Tape6128, LongDungeonCastlesLoadsItsGame) {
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
TEST_F(Tape6128, LongRpgLoaderLoads) {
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
