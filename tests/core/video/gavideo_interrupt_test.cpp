// The Gate Array's 52-line interrupt counter: rate, acknowledge, reset, VSYNC realignment.
#include <gtest/gtest.h>

#include <set>

#include "helpers/gavideo_test_util.h"

namespace {

using namespace gavideo;

// The acknowledge cycle as the bus decode records it; the tick releases INT when IORQ is idle.
void Acquitter() { GA.Acquittement_Interruption = 1; }

class InterruptCounter : public ::testing::Test {
protected:
    void SetUp() override { Demarrer_Machine(); }

    // One tick; reports the CRTC HSYNC end and the INT request edge of this tick.
    void Pas(bool& fin_hsync, bool& interruption) {
        const i32 hs = CRTC.HSYNC, it = GA.INT_Z80;
        Tick();
        fin_hsync = hs == 1 && CRTC.HSYNC == 0;
        interruption = it == 1 && GA.INT_Z80 == 0;
    }
};

TEST_F(InterruptCounter, ThreeHundredInterruptsPerEmulatedSecond) {
    int interruptions = 0;
    bool fin, it;
    for (long i = 0; i < 16000000L; i++) {
        Pas(fin, it);
        if (it) {
            interruptions++;
            Acquitter();
        }
    }
    // 312 lines of 64 us: 50.08 frames and 300.5 interrupts a second.
    EXPECT_GE(interruptions, 300);
    EXPECT_LE(interruptions, 301);
}

TEST_F(InterruptCounter, InterruptsComeEvery52LinesAlignedTwoLinesIntoVsync) {
    // Start from an arbitrary count: the first VSYNC realigns it.
    for (int i = 0; i < 100 * TICKS_LIGNE + 7; i++) Tick();
    Core_GA_Write_Internal_Value(7, 17);
    GA.INT_Z80 = 1;
    int lignes = -100000;
    std::set<int> positions;
    int trames = 0;
    bool fin, it;
    for (long i = 0; i < 4L * TICKS_TRAME; i++) {
        const i32 vs = CRTC.VSYNC;
        Pas(fin, it);
        if (vs == 0 && CRTC.VSYNC == 1) {
            lignes = 0;
            trames++;
        }
        if (fin) lignes++;
        if (it) {
            if (trames >= 2) positions.insert(lignes);
            Acquitter();
        }
    }
    EXPECT_EQ(positions, (std::set<int>{2, 54, 106, 158, 210, 262}));
}

TEST_F(InterruptCounter, AcknowledgeClearsBitFive) {
    // Early in a frame, far from the VSYNC.
    while (!(CRTC.VCC == 1 && CRTC.RC == 0)) Tick();
    bool fin = false, it;
    while (!fin) Pas(fin, it);
    Core_GA_Write_Internal_Value(7, 40);
    GA.INT_Z80 = 1;
    Acquitter();
    for (int i = 0; i < TICKS_US; i++) Tick();
    EXPECT_EQ(GA.Acquittement_Interruption, 0);
    EXPECT_EQ(Core_GA_Read_Register(7), 8);
    // The next interrupt comes 44 lines later.
    int lignes = 0;
    it = false;
    while (!it && lignes < 100) {
        Pas(fin, it);
        if (fin) lignes++;
    }
    EXPECT_TRUE(it);
    EXPECT_EQ(lignes, 44);
}

struct CasRAZ {
    u8 octet;
    bool remis_a_zero;
};

class ModeRegisterReset : public InterruptCounter, public ::testing::WithParamInterface<CasRAZ> {};

TEST_P(ModeRegisterReset, BitFourRestartsTheCounterAndReleasesInt) {
    while (!(CRTC.VCC == 1 && CRTC.RC == 0)) Tick();
    Core_GA_Write_Internal_Value(7, 30);
    GA.INT_Z80 = 0;
    Core_GA_Write_Internal_Value(47, GetParam().octet);
    for (int i = 0; i < TICKS_US; i++) Tick();
    if (GetParam().remis_a_zero) {
        EXPECT_EQ(Core_GA_Read_Register(7), 0);
        EXPECT_EQ(GA.INT_Z80, 1);
        EXPECT_EQ(GA.Demande_RAZ_Compteur, 0);
    } else {
        EXPECT_GE(Core_GA_Read_Register(7), 30);
        EXPECT_EQ(GA.INT_Z80, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Octets, ModeRegisterReset,
                         ::testing::Values(CasRAZ{0x9C, true}, CasRAZ{0x91, true}, CasRAZ{0x8C, false},
                                           CasRAZ{0x81, false}));

TEST_F(InterruptCounter, CounterPastThirtyOneAtTheRealignmentInterrupts) {
    // Put the counter at 40 a few lines before the VSYNC: the realignment raises INT.
    while (!(CRTC.VCC == 29 && CRTC.RC == 6)) Tick();
    Core_GA_Write_Internal_Value(7, 40);
    GA.INT_Z80 = 1;
    int lignes = -1;
    bool fin, it = false;
    for (long i = 0; i < 20L * TICKS_LIGNE && !it; i++) {
        const i32 vs = CRTC.VSYNC;
        Pas(fin, it);
        if (vs == 0 && CRTC.VSYNC == 1) lignes = 0;
        if (fin && lignes >= 0) lignes++;
    }
    EXPECT_TRUE(it);
    EXPECT_EQ(lignes, 2);
    EXPECT_EQ(Core_GA_Read_Register(7), 0);
}

}  // namespace
