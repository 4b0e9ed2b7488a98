// A 6128 with its firmware working the cassette deck end to end: |TAPE, then LOAD and SAVE from
// and to WAV and blank tapes; the results are read back from the screen.
#include "helpers/cpc6128_tape.h"
#include "helpers/cpc_tape_signal.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using cpc6128::Tape6128;
using cpc_tape::Bytes;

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

}  // namespace
