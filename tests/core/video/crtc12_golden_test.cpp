// CRTC types 1 and 2 guard: scripted programs drive each type; the digest of pins, record and
// view after every edge must be the full engine's (short cuts off) and the value recorded from
// this engine before its fast paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "helpers/crtc_guard.h"

namespace {

using namespace crtcguard;

// Runs each case twice through Executer, with the short cuts off and then on, and demands the same
// digest from both runs and from the recorded value. Les_Cas builds the table, mostly in pairs
// that give types 1 and 2 the same registers and script but separate digests. A second test steps
// the chip by hand and counts how many characters fall under the quick limit, since equal digests
// alone would not show that the short cuts are used. The chip, the short-cut switch and the CRTC
// version are globals, so the order of runs and the resets matter.
struct Cas {
    const char* nom;
    u8 type;
    u8 regs[16];
    u32 duree;
    Script script;
    u64 attendu;
};

// ajouter copies 16 bytes from the pointer it is given, so this set and the local ones below must
// have all 16 entries.
const u8 STD[16] = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0, 0, 0x30, 0, 0, 0};

// Writes landing on the character and line boundaries of the standard screen.
Script Bordures() {
    Script s;
    u32 t = 2000;
    static constexpr u8 Valeurs[10][3] = {
        {0x3F, 0x01, 0x3F}, {0x2E, 0x28, 0x29}, {0x2F, 0x2E, 0x00}, {0x85, 0x80, 0x8F}, {0x26, 0x20, 0x26},
        {0x00, 0x10, 0x00}, {0x19, 0x00, 0x19}, {0x1E, 0x10, 0x1E}, {0x03, 0x01, 0x00}, {0x07, 0x1F, 0x07}};
    static constexpr u8 Positions[6] = {62, 63, 0, 1, 40, 46};
    for (u8 reg = 0; reg < 10; reg++) {
        for (int j = 0; j < 6; j++) {
            // From t = 2000 this gives 32 * 64 - 1 = 2047; line starts are the times one short of
            // a multiple of 64 while R0 holds 63.
            const u32 debut = (t + 63) / 64 * 64 - 1;
            // Timed one microsecond ahead of the position. With j % 3 each value is used at two
            // positions, and the third value is the one left behind for the next register.
            s.W(debut + Positions[j] - 1, reg, Valeurs[reg][j % 3], (u8)(j == 2 || j == 5));
            // Each register takes 22 lines in all, so the last write falls at 15916 and the 22000
            // of the case leaves about 6000 microseconds to show its effect.
            t = debut + 64 * 3 + Positions[j];
        }
    }
    return s;
}

std::vector<Cas> Les_Cas() {
    std::vector<Cas> c;
    auto ajouter = [&](const char* nom, u8 type, const u8* regs, u32 duree, Script s, u64 attendu) {
        Cas k{nom, type, {}, duree, std::move(s), attendu};
        // A null pointer keeps the zeroed array, which is how the power-on case starts with
        // nothing programmed.
        if (regs) std::copy(regs, regs + 16, k.regs);
        c.push_back(std::move(k));
    };
    auto deux = [&](const char* nom, const u8* regs, u32 duree, const Script& s, u64 a1, u64 a2) {
        // The script is copied into both cases, so sorting one in the test does not touch the
        // other. a1 belongs to type 1 and a2 to type 2.
        ajouter(nom, 1, regs, duree, s, a1);
        ajouter(nom, 2, regs, duree, s, a2);
    };
    deux("standard screen", STD, 41000,
         Script()
             .R(300, 0xBF, 12)
             .R(5000, 0xBE, 0)
             .R(9000, 0xBE, 0)
             .R(12000, 0xBF, 14)
             .R(15000, 0xBF, 31)
             .R(16100, 0xBE, 0),
         0x536e59f25a573c24ull, 0xbb5ce0e1fb052ea5ull);
    static const u8 court[16] = {0, 0, 0, 0x11, 3, 0, 2, 1, 0, 0, 0, 0, 0x10, 0x20, 0, 0};
    deux("one-character lines", court, 3000, Script(), 0x976253c61a0a03ffull, 0x942f8bb49baf2f3cull);
    static const u8 trois[16] = {2, 3, 2, 0x3F, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    deux("three-character lines, R1 past R0", trois, 3000, Script(), 0x9554b05c8799d6f1ull, 0x24bb8f758c01647bull);
    static const u8 long_[16] = {0xFF, 0xC8, 0xFA, 0xFF, 2, 31, 1, 2, 0, 31, 0, 0, 0x0C, 0xFF, 0, 0};
    // Three rows of 32 lines of 256 characters take 24576 microseconds, so a run of 30000 goes on
    // into the 31 adjust lines but is shorter than the full 32512 of a frame.
    deux("longest line, R5 and R9 31", long_, 30000, Script(), 0x8d83bfe0cf0ec8b0ull, 0xef1183b79f59740dull);
    static const u8 ajust[16] = {0x3F, 0x28, 0x2E, 0x8E, 4, 5, 3, 4, 0, 3, 0, 0, 0x30, 0, 0, 0};
    deux("adjust lines", ajust, 7000, Script().W(2000, 5, 2).W(3700, 5, 0).W(4500, 4, 0).W(5200, 5, 7),
         0xab6ddafc255c3ef7ull, 0xf7f187637434d87bull);
    static const u8 ent1[16] = {0x3F, 0x28, 0x2E, 0x8E, 6, 0, 5, 5, 1, 7, 0, 0, 0x30, 0, 0, 0};
    deux("interlace sync", ent1, 15000, Script(), 0x9881d9598aef0abbull, 0xbe506cdb756ddc5aull);
    static const u8 ent2[16] = {0x3F, 0x28, 0x2E, 0x8E, 6, 1, 5, 5, 3, 6, 0, 0, 0x30, 0, 0, 0};
    deux("interlace video, R9 even", ent2, 15000, Script(), 0x9ca936c30ac379efull, 0xa2f843bd9f1a0ee6ull);
    static const u8 ent3[16] = {0x3F, 0x28, 0x2E, 0x8E, 6, 0, 5, 5, 3, 7, 0, 0, 0x30, 0, 0, 0};
    deux("interlace video, R9 odd, switched", ent3, 15000,
         Script().W(4100, 8, 0).W(5321, 8, 3).W(9000, 8, 1).W(9500, 8, 3).W(11111, 9, 6), 0x5cd386eed06d50cull,
         0xbc299455d19b9fd3ull);
    // R1 = 0x50 is 80, a column that a 64-character line cannot reach, from 15000 until 0x28 comes
    // back at 30000. The 45000 microseconds hold two whole frames and part of a third.
    deux("mid-frame R12 R13 and R1 past R0", STD, 45000,
         Script()
             .W(1000, 12, 0x10)
             .W(3000, 13, 0x55)
             .W(7005, 12, 0x2C)
             .W(7010, 13, 0xFF)
             .W(15000, 1, 0x50)
             .W(30000, 1, 0x28),
         0x32ced58fe049a1efull, 0xedc35e166c01dcccull);
    deux("R3 widths", STD, 12000,
         Script()
             .W(200, 3, 0x00)
             .W(900, 3, 0x0F)
             .W(1500, 3, 0x05)
             .W(2090, 3, 0xF3)
             .W(2750, 3, 0x85)
             .W(2800, 3, 0x88, 1)
             .W(3400, 3, 0x8E)
             .W(9000, 3, 0x1E)
             .W(10000, 3, 0x80),
         0x62a7b0166d96734bull, 0x49a5a4dec514bafaull);
    // With R2 = 46 and a width of 14, HSYNC covers characters 46 to 59: offsets such as 50, 47 and
    // 52 fall inside it, while 30 and 44 come before it.
    deux("HSYNC changed while on", STD, 9000,
         Script()
             .W(64 * 20 + 50, 3, 0x83)
             .W(64 * 30 + 47, 3, 0x82, 1)
             .W(64 * 40 + 52, 3, 0x8E)
             .W(64 * 50 + 48, 2, 0x20)
             .W(64 * 60 + 30, 2, 0x2E)
             .W(64 * 70 + 47, 2, 0x35)
             .W(64 * 80 + 44, 3, 0x8F)
             .W(64 * 100 + 58, 3, 0x81),
         0xc01e49ed63366585ull, 0x51668735ed7686b3ull);
    deux("writes on boundaries", STD, 22000, Bordures(), 0x93be8a6dce455c55ull, 0x8c9e4ae9cd320954ull);
    deux("random writes", STD, 30000, Aleatoire(0x1234567u, 30000, 200, false), 0xc183ed9bb24356d5ull,
         0x3a83c0161fa0abfull);
    static const u8 petit[16] = {0x10, 0x08, 0x0C, 0x34, 0x08, 0x01, 0x06, 0x07, 0, 3, 0, 0, 0, 0, 0, 0};
    deux("random writes, short lines", petit, 20000, Aleatoire(0x9E3779B9u, 20000, 150, false), 0x76c919a207575b6aull,
         0xaaa6688f7bf778f9ull);
    deux("debugger writes and state reload", STD, 30000,
         Aleatoire(0x2545F491u, 30000, 150, true).S(5000).C(5100).S(12345).C(20000).C(25001), 0x241d016a1a7e7bdbull,
         0x73dd251055538fd9ull);
    deux("power-on, nothing programmed", nullptr, 4000,
         Script().E(100, 0x7F, 0x8D).I(200, 0xF5, true).D(1000, 41, 1).W(1500, 2, 0).W(2500, 0, 0x3F).W(2600, 1, 0x28),
         0x3b63688809fe8952ull, 0xc59410bfede3dc77ull);
    deux("random writes and other ports", STD, 25000, Aleatoire(0x6C8E9CF5u, 25000, 150, false, true),
         0x91f4193c9036e0a2ull, 0x8e58d6d0d14e5205ull);
    // Type changes mid-line: each engine goes on from the counters the other left.
    Script bascules = Aleatoire(0x51ED2701u, 30000, 60, false);
    // A step of 1733 is 27 lines of 64 plus 5, so each switch falls five characters further along
    // a standard line. t / 1733 counts 0, 1, 2, 3, which gives types 0, 1, 2, 0 and so on.
    for (u32 t = 700; t < 30000; t += 1733) bascules.T(t, (u8)((t / 1733) % 3));
    ajouter("type switches mid-line", 1, STD, 30000, bascules, 0x6aabbb30abb8b6c6ull);
    Script version;
    // Offset 62 is one microsecond before a line start, so R5 changes right at the boundary, to
    // 16, to 0 and to 16 again.
    version.T(10, 1, 1).W(64 * 30 + 62, 5, 0x10).W(64 * 80 + 62, 5, 0).W(64 * 120 + 62, 5, 0x10);
    ajouter("R5 = 16 under version 1", 1, STD, 12000, version, 0x1f19f7315db19242ull);
    return c;
}

TEST(Crtc12Golden, ShortCutsMatchTheFullEngineAndTheRecord) {
    for (Cas& c : Les_Cas()) {
        std::stable_sort(c.script.actions.begin(), c.script.actions.end(),
                         [](const Action& a, const Action& b) { return a.us < b.us; });
        // The full engine runs first as the reference. The switch is a global and must be back to
        // true before the second run, which also leaves it on for later tests.
        Core::CRTC_6845::Raccourcis_Actifs = false;
        const u64 complet = Executer(c.type, c.regs, c.duree, c.script);
        Core::CRTC_6845::Raccourcis_Actifs = true;
        const u64 rapide = Executer(c.type, c.regs, c.duree, c.script);
        // The two checks separate the causes: if only this one fails, the short cuts disagree with
        // the full engine; if only the next one fails, both changed in the same way.
        EXPECT_EQ(rapide, complet) << c.nom << ", type " << int(c.type);
        EXPECT_EQ(complet, c.attendu) << c.nom << ", type " << int(c.type) << ": 0x" << std::hex << complet;
    }
    // This global outlives the test, and the table ends with a case that runs under version 1.
    G_CORE_CRTC_VERSION = 0;
}

// The short cuts do engage: most characters of a standard line take the quiet step.
TEST(Crtc12Golden, MostCharactersAreQuiet) {
    for (u8 type = 1; type <= 2; type++) {
        Executer(type, STD, 3000, Script());
        int calmes = 0;
        for (int us = 0; us < 64 * 10; us++) {
            // Sampled before the counting edge, while HCC still holds the character of the
            // previous microsecond.
            calmes += CRTC.HCC < CRTC.Limite_Rapide;
            GA.CLK_CRTC = 0;
            Front(type);
            // The delayed HSYNC changes belong between the two edges. The toggle comes first, so
            // HSYNC ends at 1 when both flags are set.
            if (CRTC.Retard_Bascule_HSYNC) CRTC.HSYNC ^= 1;
            if (CRTC.Retard_Debut_HSYNC) CRTC.HSYNC = 1;
            GA.CLK_CRTC = 1;
            Front(type);
        }
        // Three quarters of 640 is 480, so at least 481 characters must be under the limit.
        EXPECT_GT(calmes, 64 * 10 * 3 / 4) << "type " << int(type);
    }
}

}  // namespace
