// A Plus saved mid-frame with its DMA channels running and a raster interrupt each frame:
// every chip record, the ASIC's own record and register page and the memory, put into another
// machine, give the same frames and the same sound generator writes from then on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpr_writer.h"
#include "helpers/pasmo_symbols.h"
#include "helpers/plus_state.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

using plus_state::Etat;
using plus_state::Restaurer;
using plus_state::Sauver;

class AsicState : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QV_ASIC_PROBE_BIN
        GTEST_SKIP() << "pasmo not found: the probe cartridge was not assembled";
#else
        std::ifstream f(QV_ASIC_PROBE_BIN, std::ios::binary);
        std::vector<u8> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::map<std::string, unsigned> sym = pasmo::Read_Symbols(QV_ASIC_PROBE_SYM);
        if (image.empty() || sym.empty()) GTEST_SKIP() << "probe cartridge not assembled";
        image.resize(16384, 0);
        image[sym.at("pri")] = 120;
        image[sym.at("dcsr")] = 7;
        image[sym.at("prescaler")] = 1;
        // Each channel: REPEAT 4095 { LOAD R(8 + c) = 15, PAUSE c + 1, LOAD R(8 + c) = 0 } LOOP.
        for (unsigned c = 0; c < 3; c++) {
            const u16 liste[] = {0x2FFF, (u16)((8 + c) << 8 | 15), (u16)(0x1000 + c + 1), (u16)((8 + c) << 8), 0x4001,
                                 0x4020};
            for (unsigned i = 0; i < 6; i++) {
                image[sym.at("dma_list") + 16 * c + 2 * i] = (u8)liste[i];
                image[sym.at("dma_list") + 16 * c + 2 * i + 1] = (u8)(liste[i] >> 8);
            }
        }
        cpr_ = cprw::Cpr({{"cb00", image}});
#endif
    }
    void TearDown() override { Core_File_Unload_Cartridge(); }

    void Allumer() {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 6;
        p.CRTC_TYPE = 3;
        p.FRQ_ECRAN = 1;
        Core_Initialize_Emulator(&p, nullptr);
        ASSERT_EQ(Core_File_Load_CPR_Cartridge(cpr_.data(), (u32)cpr_.size(), 0), 1);
        Core_Hard_Reset();
    }
    // Runs n microseconds; the sound generator's volume registers at the end of each line.
    std::vector<u8> Courir(int us) {
        std::vector<u8> volumes;
        bool done = false;
        u8 trame = 0;
        u16 code = 0;
        for (int i = 0; i < us; i++) {
            for (int t = 0; t < 16; t++) {
                Core_Execute_Emulation(&done, &trame, &code);
                if (trame) {
                    G_CORE_bTop_Affichage_GA = 0;
                    trames_.emplace_back(G_CORE_iBuffer_VIDEO, G_CORE_iBuffer_VIDEO + CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT);
                }
            }
            if (i % 64 == 0)
                for (u8 r = 8; r < 11; r++) volumes.push_back(Core_PSG_Read_Register(r));
        }
        return volumes;
    }

    std::vector<u8> cpr_;
    std::vector<std::vector<u32>> trames_;
};

TEST_F(AsicState, RestoredPlusShowsTheSameFramesAndSound) {
    constexpr int TRAME = 312 * 64;
    Allumer();
    Courir(5 * TRAME + 150 * 64 + 17);
    ASSERT_EQ(GA.ASIC_Deverrouille, 1);
    ASSERT_EQ(GA.DMA_Actif | GA.DMA[0].Actif, 1);
    Etat a;
    Sauver(a);
    trames_.clear();
    const std::vector<u8> sons_a = Courir(4 * TRAME);
    const std::vector<std::vector<u32>> reference = trames_;
    ASSERT_GE(reference.size(), 3u);

    // Another machine, run elsewhere first.
    Allumer();
    Courir(2 * TRAME + 40 * 64 + 3);
    Restaurer(a);
    Etat b;
    Sauver(b);
    EXPECT_EQ(std::memcmp(&a.Asic, &b.Asic, sizeof a.Asic), 0);
    EXPECT_EQ(std::memcmp(&a.Gate_Array, &b.Gate_Array, sizeof a.Gate_Array), 0);
    EXPECT_EQ(std::memcmp(&a.Crtc, &b.Crtc, sizeof a.Crtc), 0);
    trames_.clear();
    const std::vector<u8> sons_b = Courir(4 * TRAME);
    EXPECT_EQ(sons_a, sons_b);
    ASSERT_EQ(trames_.size(), reference.size());
    for (size_t i = 0; i < reference.size(); i++) EXPECT_TRUE(trames_[i] == reference[i]) << "frame " << i;
    // The DMA was at work: the volumes moved.
    int changements = 0;
    for (size_t i = 3; i < sons_a.size(); i++) changements += sons_a[i] != sons_a[i - 3];
    EXPECT_GT(changements, 100);
}

// Record loads bring every index back into range.
TEST_F(AsicState, RecordLoadClampsIndices) {
    Allumer();
    GA_INTERNAL_DATA_ASIC d;
    std::memset(&d, 0xA5, sizeof d);
    d.DMA_Canal_Courant = 7;
    d.DMA_Canal_Lu = 200;
    d.Sprite_Min = 40;
    d.Sprite_Max = -3;
    d.Sprite_Index = 16;
    d.Source_Acquittement = 9;
    GA.Charge_Internal_Value_ASIC(d);
    EXPECT_LE(GA.DMA_Canal_Courant, 2);
    EXPECT_LE(GA.DMA_Canal_Lu, 2);
    EXPECT_EQ(GA.Sprite_Min, 255);
    EXPECT_EQ(GA.Sprite_Max, 255);
    EXPECT_EQ(GA.Sprite_Index, 255);
    EXPECT_LE(GA.Source_Acquittement, 2);
    // CRTC: the unlock index stays within the sequence.
    CRTC_INTERNAL_DATA c;
    std::memset(&c, 0, sizeof c);
    CRTC.Sauve_Internal_Value(c);
    c.T3_Index_Deverrouillage = 200;
    CRTC.Charge_Internal_Value(c);
    EXPECT_LE(CRTC.T3_Index_Deverrouillage, 15);
    // And the machine runs on.
    Courir(2 * 312 * 64);
}

}  // namespace
