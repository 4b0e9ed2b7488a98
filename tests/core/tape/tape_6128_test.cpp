// A 6128 with its firmware working the cassette deck end to end: |TAPE and LOAD"" from WAV
// tapes; the results are read back from the screen.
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

}  // namespace
