// CRTC state record on each type: stable through save and load, and any bytes at all
// give a machine that runs on.
#include <gtest/gtest.h>

#include <cstring>

#include "helpers/gavideo_test_util.h"

namespace {

using namespace gavideo;

class CrtcRecordType : public ::testing::TestWithParam<u8> {
protected:
    void SetUp() override {
        Demarrer_Machine();
        // The Plus ASIC's CRTC runs on a Plus model only.
        if (GetParam() == 3) G_CORE_MODELE_CPC = 4;
        Core_Change_CRTC(GetParam(), 0);
        ASSERT_EQ(G_CORE_CRTC_TYPE, GetParam());
    }
    void TearDown() override { Core_Change_CRTC(0, 0); }
};

TEST_P(CrtcRecordType, SaveLoadSaveGivesTheSameBytes) {
    // Mid-frame, mid-line, with interlace and an adjust running now and then.
    Core_CRTC_Write_Register(8, 3);
    Core_CRTC_Write_Register(5, 3);
    for (int i = 0; i < 277 * TICKS_LIGNE + 11 * TICKS_US + 5; i++) Tick();
    CRTC_INTERNAL_DATA c1, c2;
    CRTC.Sauve_Internal_Value(c1);
    CRTC.Charge_Internal_Value(c1);
    CRTC.Sauve_Internal_Value(c2);
    EXPECT_EQ(std::memcmp(&c1, &c2, sizeof c1), 0);
    // The reserved bytes of every block stay zero.
    const u8* b = reinterpret_cast<const u8*>(&c1);
    for (size_t o : {0x1ECu, 0x26Cu, 0x2D2u, 0x336u}) EXPECT_EQ(b[o], 0) << o;
}

// Random bytes loaded as the record, under each type: two frames run clean (the sanitizers
// watch every index), and every pin holds 0 or 1.
TEST_P(CrtcRecordType, RandomRecordsRunTwoFrames) {
    u32 x = 0x9E3779B9u + GetParam();
    for (int essai = 0; essai < 6; essai++) {
        CRTC_INTERNAL_DATA d;
        u8* b = reinterpret_cast<u8*>(&d);
        for (size_t i = 0; i < sizeof d; i++) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = (u8)x;
        }
        CRTC.Charge_Internal_Value(d);
        for (int i = 0; i < 2 * TICKS_TRAME; i++) {
            Tick();
            if ((i & 255) == 0) {
                for (i32 p : CRTC.MA) ASSERT_EQ(p & ~1, 0);
                for (i32 p : CRTC.RA) ASSERT_EQ(p & ~1, 0);
                ASSERT_EQ(CRTC.HSYNC & ~1, 0);
                ASSERT_EQ(CRTC.VSYNC & ~1, 0);
                ASSERT_EQ(CRTC.DISPEN & ~1, 0);
            }
        }
        EXPECT_LT(CRTC.Lecture_Registre(40), 32);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, CrtcRecordType, ::testing::Values(0, 1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<u8>& i) { return "Crtc" + std::to_string(i.param); });

}  // namespace
