// Pixel sequencer: what the first byte of the screen shows in each mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/gavideo_test_util.h"

namespace {

using namespace gavideo;

// Runs with `octet` at &C000 (the rest of the screen pen 0) in `mode` and returns the hardware
// colour of every tick of one frame, taken after the first half frame.
std::vector<u8> Couleurs(u8 mode, u8 octet) {
    Demarrer_Machine();
    Core_GA_Write_Internal_Value(47, (u8)(0x8C | mode));
    Core_GA_Write_Internal_Value(0, mode);
    G_CORE_CPC_MEM[0xC000] = octet;
    for (int i = 0; i < TICKS_TRAME / 2; i++) Tick();
    std::vector<u8> c(TICKS_TRAME);
    for (auto& v : c) {
        Tick();
        v = GA.Couleur_Sortie;
    }
    return c;
}

// Tick at which &C000 starts to show: the first pixel of a byte whose pens are all nonzero.
size_t Debut_Affichage(u8 mode) {
    static const u8 pen_ff[4] = {15, 3, 1, 3};
    const std::vector<u8> c = Couleurs(mode, 0xFF);
    for (size_t i = 0; i < c.size(); i++)
        if (c[i] == pen_ff[mode]) return i;
    return c.size();
}

struct CasPixel {
    const char* nom;
    u8 mode;
    u8 octet;
    u8 pens[8];  // one per tick, from the first tick of the byte
};

const CasPixel Cas[] = {
    {"mode1_F0_pen1", 1, 0xF0, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"mode1_0F_pen2", 1, 0x0F, {2, 2, 2, 2, 2, 2, 2, 2}},
    {"mode1_FF_pen3", 1, 0xFF, {3, 3, 3, 3, 3, 3, 3, 3}},
    {"mode1_88_pen3_then_0", 1, 0x88, {3, 3, 0, 0, 0, 0, 0, 0}},
    {"mode1_12_pens_0_0_2_1", 1, 0x12, {0, 0, 0, 0, 2, 2, 1, 1}},
    {"mode2_AA_alternates", 2, 0xAA, {1, 0, 1, 0, 1, 0, 1, 0}},
    {"mode2_81_edges", 2, 0x81, {1, 0, 0, 0, 0, 0, 0, 1}},
    {"mode0_80_pen1_then_0", 0, 0x80, {1, 1, 1, 1, 0, 0, 0, 0}},
    {"mode0_C0_pens_1_1", 0, 0xC0, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"mode0_AA_pen15_then_0", 0, 0xAA, {15, 15, 15, 15, 0, 0, 0, 0}},
    {"mode0_05_pen0_then_10", 0, 0x05, {0, 0, 0, 0, 10, 10, 10, 10}},
    {"mode3_88_pen3_then_0", 3, 0x88, {3, 3, 3, 3, 0, 0, 0, 0}},
    {"mode3_C4_pens_1_3", 3, 0xC4, {1, 1, 1, 1, 3, 3, 3, 3}},
};

class PixelLayout : public ::testing::TestWithParam<CasPixel> {};

TEST_P(PixelLayout, FirstByteOfTheScreen) {
    const CasPixel& cas = GetParam();
    const size_t debut = Debut_Affichage(cas.mode);
    const std::vector<u8> c = Couleurs(cas.mode, cas.octet);
    ASSERT_LT(debut + 16, c.size()) << "no display found";
    for (int i = 0; i < 8; i++) EXPECT_EQ(c[debut + i], cas.pens[i]) << "tick " << i;
    // The next byte is 0: pen 0.
    for (int i = 8; i < 16; i++) EXPECT_EQ(c[debut + i], 0) << "tick " << i;
    // The tick before the screen is border.
    EXPECT_EQ(c[debut - 1], 26);
}

INSTANTIATE_TEST_SUITE_P(Modes, PixelLayout, ::testing::ValuesIn(Cas),
                         [](const ::testing::TestParamInfo<CasPixel>& i) { return std::string(i.param.nom); });

TEST(PixelSequencer, ModeTwoShowsItsBytesOneTickEarlier) {
    EXPECT_EQ(Debut_Affichage(2) + 1, Debut_Affichage(1));
    EXPECT_EQ(Debut_Affichage(0), Debut_Affichage(1));
}

TEST(PixelSequencer, ModeRequestWaitsForTheNextHorizontalSync) {
    Demarrer_Machine();
    for (int i = 0; i < TICKS_LIGNE / 2; i++) Tick();
    Core_GA_Write_Internal_Value(47, 0x8C);  // mode 0, ROMs off
    EXPECT_EQ(GA.Mode_Demande, 0);
    EXPECT_EQ(GA.Mode_Courant, 1);
    for (int i = 0; i < 2 * TICKS_LIGNE && GA.Mode_Courant == 1; i++) {
        Tick();
        if (GA.Mode_Courant == 0) {
            EXPECT_EQ(CRTC.HSYNC, 1) << "mode changed outside HSYNC";
        }
    }
    EXPECT_EQ(GA.Mode_Courant, 0);
}

TEST(PixelSequencer, VerticalBlankingPaintsBlackBorderIncluded) {
    Demarrer_Machine();
    std::memset(G_CORE_CPC_MEM + 0xC000, 0xFF, 0x4000);
    // Wait for a vertical sync to begin, then watch 24 lines: all hardware colour 20.
    int precedente = CRTC.VSYNC;
    long attente = 0;
    while (!(CRTC.VSYNC == 1 && precedente == 0) && attente++ < 2L * TICKS_TRAME) {
        precedente = CRTC.VSYNC;
        Tick();
    }
    ASSERT_EQ(CRTC.VSYNC, 1);
    for (int i = 0; i < 2 * TICKS_US; i++) Tick();
    int autres = 0;
    for (int i = 0; i < 24 * TICKS_LIGNE; i++) {
        Tick();
        if (GA.Couleur_Sortie != 20) autres++;
    }
    EXPECT_EQ(autres, 0);
    // By line 30 after the VSYNC the picture is back.
    for (int i = 0; i < 6 * TICKS_LIGNE; i++) Tick();
    EXPECT_EQ(GA.Blanking_Vertical, 0);
}

// A mode change inside a byte: mode 2 asked to become mode 1 while HSYNC runs. HSYNC is moved
// into the picture (R2 = 10) and lasts 2 characters, so the byte that takes the change is
// shown once HSYNC ends. The sequencer switches at pixel 6 of the first byte of the HSYNC's
// second microsecond: its pixels 0-5 were decoded in mode 2 (pens b7 ... b2), pixels 6-7 in
// mode 1, then rewritten as the Gate Array model gives them (model 0: pens b2, b2, b1, b1 for
// pixels 4-7; model 1: pens 2 + b3, 2 + b3, 2 + 2 b2, 2 + 2 b2). HSYNC hides its pixels 0-2; 3-7
// come out in the five ticks after it, then the next byte in mode 1 (two ticks a pixel, pens
// b7 + 2 b3, b6 + 2 b2, b5 + 2 b1, b4 + 2 b0). Every byte is &A5 (bits 7 to 0: 1 0 1 0 0 1 0 1);
// pen n shows hardware colour n.
TEST(PixelSequencer, ModeChangeInsideAByteGivesHybridPixels) {
    const struct {
        u8 modele;
        u8 hybride[5];
    } cas[] = {{0, {0, 1, 1, 0, 0}}, {1, {0, 2, 2, 4, 4}}};
    const u8 mode1[8] = {1, 1, 2, 2, 1, 1, 2, 2};
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << "Gate Array model " << int(c.modele));
        Demarrer_Machine();
        G_CORE_GA_MODEL = c.modele;
        Core_CRTC_Write_Register(2, 10);
        Core_CRTC_Write_Register(3, 0x82);
        std::memset(G_CORE_CPC_MEM + 0xC000, 0xA5, 0x4000);
        Core_GA_Write_Internal_Value(47, 0x8E);  // mode 2
        Core_GA_Write_Internal_Value(0, 2);
        // Row 2, raster 0 of the second frame, one character before HSYNC: ask for mode 1.
        for (int i = 0; i < TICKS_TRAME; i++) Tick();
        while (!(CRTC.VCC == 2 && CRTC.RC == 0 && CRTC.HCC == 9)) Tick();
        Core_GA_Write_Internal_Value(47, 0x8D);
        int hsync = 0;
        while (!(hsync > 0 && CRTC.HSYNC == 0)) {
            Tick();
            hsync += CRTC.HSYNC;
        }
        EXPECT_EQ(hsync, 2 * TICKS_US);
        EXPECT_EQ(GA.Mode_Courant, 1);
        // The tick that saw HSYNC end was the first after it.
        std::vector<u8> vu = {GA.Couleur_Sortie};
        for (int i = 1; i < 13; i++) {
            Tick();
            vu.push_back(GA.Couleur_Sortie);
        }
        for (int i = 0; i < 5; i++) EXPECT_EQ(vu[i], c.hybride[i]) << "pixel " << i + 3 << " of the changed byte";
        for (int i = 0; i < 8; i++) EXPECT_EQ(vu[5 + i], mode1[i]) << "tick " << i << " of the next byte";
        G_CORE_GA_MODEL = 0;
    }
}

TEST(PixelSequencer, MonitorSyncIsDelayedAndShortened) {
    Demarrer_Machine();
    for (int i = 0; i < TICKS_LIGNE * 3; i++) Tick();
    // Over one line: CRTC HSYNC lasts 14 us, the Gate Array's output 4 us, starting 2 us later.
    int crtc = 0, ga = 0, premier_crtc = -1, premier_ga = -1;
    for (int i = 0; i < TICKS_LIGNE; i++) {
        Tick();
        if (CRTC.HSYNC) {
            if (premier_crtc < 0) premier_crtc = i;
            crtc++;
        }
        if (GA.HSYNC_GA) {
            if (premier_ga < 0) premier_ga = i;
            ga++;
        }
    }
    EXPECT_EQ(crtc, 14 * TICKS_US);
    EXPECT_EQ(ga, 4 * TICKS_US);
    // The CRTC raises HSYNC at phase 0; the fetch at phase 5 counts it.
    EXPECT_EQ(premier_ga - premier_crtc, 2 * TICKS_US + 5);
}

}  // namespace
