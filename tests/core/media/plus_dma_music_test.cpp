// The AYT music player of the Plus feeds the sound generator through DMA channel 0; its classic
// counterpart writes it from the CPU. The same tune gives the same registers at every frame end.
#include "helpers/cpc_plus_machine.h"
#include "helpers/frame_png.h"
#include "helpers/sna_round_trip.h"
#include "video/Core_GateArray.h"

namespace {

// The sound generator's registers 0-13 at the end of each of `frames` frames, from the first
// frame that differs from the silence before the tune.
class AytPlayer {
public:
    template <class Machine>
    static std::vector<std::string> Play(Machine& m, int frames) {
        std::vector<std::string> trace;
        std::string silence;
        for (int f = 0; f < 600 && (int)trace.size() < frames; f++) {
            if (!m.Frame()) break;
            std::string regs;
            for (u8 r = 0; r < 14; r++) regs += (char)Core_PSG_Read_Register(r);
            if (f == 0) silence = regs;
            if (!trace.empty() || regs != silence) trace.push_back(regs);
        }
        return trace;
    }
};

// Starts the player from its disc and picks tune 1 at its menu.
#define START_AYT(disc_name)                                                                     \
    const std::vector<u8> disc = cpc6128::Read_File(cpc6128::Testdata("plus/ayt/" disc_name)); \
    if (disc.empty()) GTEST_SKIP() << disc_name " not found";                                   \
    ASSERT_TRUE(Insert_Disc(disc, 0, true));                                                    \
    Type_Line("run\"-ayt");                                                                    \
    ASSERT_TRUE(Run_Frames(700));                                                               \
    Type_Line("1");

class AytPlayers : public cpcplus::MachinePlus {
public:
    bool Frame() { return Run_Frame(); }
};

// The classic player on a 6128, then the DMA player on a 6128 Plus.
TEST_F(AytPlayers, DmaPlayerFollowsTheClassicOne) {
    constexpr int FRAMES = 150;
    cpc6128::Machine6128::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Boot_To_Prompt());
    {
        START_AYT("aytcpc01.dsk")
    }
    const std::vector<std::string> classic = AytPlayer::Play(*this, FRAMES);
    ASSERT_EQ(classic.size(), (size_t)FRAMES);

    const std::vector<u8> cpr = Cartridge("picogx/Basic_Plus_En.cpr");
    if (cpr.empty()) GTEST_SKIP() << "Basic_Plus_En.cpr not found";
    ASSERT_TRUE(Start(cpr, 4));
    ASSERT_TRUE(Run_Until({"Ready"}, 200));
    ASSERT_TRUE(Run_Frames(30));
    {
        START_AYT("aytplus01.dsk")
    }
    Write_Frame_Png("plus_aytplus01_presentation");
    const std::vector<std::string> plus = AytPlayer::Play(*this, FRAMES);
    ASSERT_EQ(plus.size(), (size_t)FRAMES);
    for (int f = 0; f < FRAMES; f++) EXPECT_EQ(plus[f], classic[f]) << "frame " << f;
    // Channel 0 was pointed at the player's list.
    EXPECT_NE(GA.DMA[0].Adresse, 0);
}

// A 6128 Plus playing through DMA, kept as a blob and as a snapshot: restored after the machine
// ran on, the same frames, mixed sound and sound registers follow, the DMA channels included.
TEST_F(AytPlayers, PlusStateComesBackFromBlobAndSnapshot) {
    const std::vector<u8> cpr = Cartridge("picogx/Basic_Plus_En.cpr");
    if (cpr.empty()) GTEST_SKIP() << "Basic_Plus_En.cpr not found";
    ASSERT_TRUE(Start(cpr, 4));
    ASSERT_TRUE(Run_Until({"Ready"}, 200));
    ASSERT_TRUE(Run_Frames(30));
    {
        START_AYT("aytplus01.dsk")
    }
    for (int f = 0; f < 600 && GA.DMA[0].Adresse == 0; f++) ASSERT_TRUE(Run_Frame());
    ASSERT_NE(GA.DMA[0].Adresse, 0);
    ASSERT_TRUE(Run_Frames(10));
    auto record = [this] {
        std::vector<u64> h;
        for (int f = 1; f <= 40; f++) {
            EXPECT_TRUE(Run_Frame());
            u64 v = sna_round_trip::Hash(out_.pBuffer_VIDEO, CORE_VIDEO_BYTES);
            v = sna_round_trip::Hash(out_.pBuffer_Data_Son[3], CORE_SOUND_RING_BYTES, v);
            for (u8 r = 0; r < 14; r++) {
                const u8 value = Core_PSG_Read_Register(r);
                v = sna_round_trip::Hash(&value, 1, v);
            }
            h.push_back(v);
        }
        return h;
    };
    const u32 n = Core_Get_Internal_Data(nullptr, 0, 0, 0);
    std::vector<u8> blob(n);
    ASSERT_EQ(Core_Get_Internal_Data(blob.data(), n, 0, 0), n);
    const u32 sna_length = Core_File_Write_SNA(nullptr, 0);
    std::vector<u8> sna(sna_length);
    ASSERT_EQ(Core_File_Write_SNA(sna.data(), sna_length), sna_length);
    const std::vector<u64> expected = record();

    // Each restore lands on a machine started afresh, the tune not started.
    ASSERT_TRUE(Start(cpr, 4));
    ASSERT_TRUE(Run_Frames(60));
    ASSERT_EQ(Core_Set_Internal_Data(blob.data(), n, 0), n);
    EXPECT_EQ(record(), expected) << "blob";
    ASSERT_TRUE(Start(cpr, 4));
    ASSERT_TRUE(Run_Frames(60));
    ASSERT_EQ(Core_File_Check_SNA(sna.data(), sna_length), 2);
    ASSERT_TRUE(Core_File_Load_SNA(sna.data(), sna_length, 0));
    EXPECT_EQ(record(), expected) << "snapshot";
}

}  // namespace
