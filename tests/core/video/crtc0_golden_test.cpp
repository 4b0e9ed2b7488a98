// CRTC type 0 guard: scripted programs drive the chip through its ports and its
// two clock edges; a digest of every pin, the state record and the debugger
// view is taken after every edge and compared with the value recorded from this
// engine before its fast paths. It guards against change; the behaviour itself is
// proven by the tests that state the hardware's numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "helpers/crtc_guard.h"

namespace {

using namespace crtcguard;

// Runs a table of register sets and timed scripts through Executer as CRTC type 0 and compares one
// 64-bit digest per case. Les_Cas builds the table; the test then puts each script in time order,
// executes it for the case's duration in microseconds and checks the result against attendu. A
// digest covers the whole run, so a change to a register, a duration or a single action of a case
// calls for a new value. A mismatch tells that something differs, not at which edge.
struct Cas {
    const char* nom;
    u8 regs[16];
    u32 duree;
    Script script;
    u64 attendu;
};

std::vector<Cas> Les_Cas() {
    std::vector<Cas> c;
    // The register array starts zeroed, so a short or empty list leaves the other registers at 0,
    // which the power-on case relies on. The loop has no bound of its own: a list may hold at most
    // 16 values.
    auto ajouter = [&](const char* nom, std::initializer_list<u8> regs, u32 duree, Script s, u64 attendu) {
        Cas k{nom, {}, duree, std::move(s), attendu};
        size_t i = 0;
        for (u8 v : regs) k.regs[i++] = v;
        c.push_back(std::move(k));
    };
    // 64 characters per line (0x3F + 1) and 39 rows of 8 lines (0x26 + 1 and 0x07 + 1) make 312
    // lines, or 19968 microseconds a frame.
    const std::initializer_list<u8> std_regs = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E,
                                                0x00, 0x07, 0,    0,    0x30, 0,    0,    0};
    ajouter("standard screen", std_regs, 41000,
            Script().R(300, 0xBF, 12).R(5000, 0xBF, 13).R(9000, 0xBE, 0).R(12000, 0xBF, 14).R(15000, 0xBF, 31),
            0xe3f495c49511ea91ull);
    ajouter("one-character lines", {0, 0, 0, 0x11, 3, 0, 2, 1, 0, 0, 0, 0, 0x10, 0x20, 0, 0}, 3000, Script(),
            0xa7020d009ef2457eull);
    ajouter("two-character lines, R4 R9 zero", {1, 1, 1, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3000, Script(),
            0xfc03044ea16a6ab4ull);
    ajouter("three-character lines, R1 past R0", {2, 3, 2, 0x3F, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0}, 3000, Script(),
            0x68960b4527de9dbdull);
    // Lines of 256 characters: three rows of 4 lines plus 31 adjust lines give 43 lines, or 11008
    // microseconds, so 12000 is longer than one full frame.
    ajouter("longest line, R5 31", {0xFF, 0xC8, 0xFA, 0xFF, 2, 31, 1, 2, 0, 3, 0, 0, 0x0C, 0xFF, 0, 0}, 12000, Script(),
            0x2dde7d2dc2f9575ull);
    // Five rows of 4 lines plus 5 adjust lines give 25 lines, 1600 microseconds a frame, until the
    // script changes R5 and R4.
    ajouter("adjust lines", {0x3F, 0x28, 0x2E, 0x8E, 4, 5, 3, 4, 0, 3, 0, 0, 0x30, 0, 0, 0}, 7000,
            Script().W(2000, 5, 2).W(3700, 5, 0).W(4500, 4, 0).W(5200, 5, 7), 0x9ec6ccd9ceec0798ull);
    ajouter("interlace sync", {0x3F, 0x28, 0x2E, 0x8E, 6, 0, 5, 5, 1, 7, 0, 0, 0x30, 0, 0, 0}, 15000, Script(),
            0x8ba3722462b6b112ull);
    ajouter("interlace video, R9 even", {0x3F, 0x28, 0x2E, 0x8E, 6, 1, 5, 5, 3, 6, 0, 0, 0x30, 0, 0, 0}, 15000,
            Script(), 0x62e3cc5401e9319cull);
    ajouter("interlace video, R9 odd, switched", {0x3F, 0x28, 0x2E, 0x8E, 6, 0, 5, 5, 3, 7, 0, 0, 0x30, 0, 0, 0}, 15000,
            Script().W(4100, 8, 0).W(5321, 8, 3).W(9000, 8, 1).W(9500, 8, 3).W(11111, 9, 6), 0x1d95d9a0e9961dcull);
    ajouter("skew", {0x3F, 0x28, 0x2E, 0x8E, 4, 0, 3, 4, 0x10, 3, 0, 0, 0x30, 0, 0, 0}, 8000,
            Script().W(2000, 8, 0x20).W(3000, 8, 0x30).W(4040, 8, 0x00).W(5038, 8, 0x10).W(6100, 8, 0x21),
            0x6d6f2c4eec7faa67ull);
    ajouter("mid-frame R12 R13", std_regs, 25000,
            Script().W(1000, 12, 0x10).W(3000, 13, 0x55).W(7005, 12, 0x2C).W(7010, 13, 0xFF).W(15000, 13, 0x01),
            0xc1db31dc1ee8c0ecull);
    ajouter("R3 widths", std_regs, 12000,
            Script()
                .W(200, 3, 0x00)
                .W(900, 3, 0x0F)
                .W(1500, 3, 0x05)
                .W(2090, 3, 0xF3)
                .W(2750, 3, 0x85)
                .W(2800, 3, 0x88, 1)
                .W(3400, 3, 0x8E)
                .W(9000, 3, 0x1E)
                .W(10000, 3, 0x4E),
            0x476863fd9f2820e8ull);
    // HSYNC runs from character 46: widths cut below the count, R2 moved, while it is on.
    ajouter("HSYNC changed while on", std_regs, 9000,
            Script()
                .W(64 * 20 + 50, 3, 0x83)
                .W(64 * 30 + 47, 3, 0x82, 1)
                .W(64 * 40 + 52, 3, 0x8E)
                .W(64 * 50 + 48, 2, 0x20)
                .W(64 * 60 + 30, 2, 0x2E)
                .W(64 * 70 + 47, 2, 0x35)
                .W(64 * 80 + 44, 3, 0x8F)
                .W(64 * 100 + 58, 3, 0x81),
            0xf598f72dd2a7ec03ull);
    // Writes that land on the character and line boundaries (line start at
    // multiples of 64).
    Script milieu;
    u32 t = 20000;
    for (u8 reg = 0; reg < 10; reg++) {
        static constexpr u8 Valeurs[10][3] = {
            {0x3F, 0x01, 0x3F}, {0x2E, 0x28, 0x29}, {0x2F, 0x2E, 0x00}, {0x85, 0x8E, 0x8F}, {0x26, 0x20, 0x26},
            {0x00, 0x03, 0x00}, {0x19, 0x00, 0x19}, {0x1E, 0x10, 0x1E}, {0x10, 0x03, 0x00}, {0x07, 0x03, 0x07}};
        // Lines start where t + 1 is a multiple of 64 while R0 holds 63.
        static constexpr u8 Positions[6] = {62, 63, 0, 1, 40, 46};
        for (int j = 0; j < 6; j++) {
            // For t = 20000 this gives 313 * 64 - 1 = 20031, a line start by the rule above, since
            // 20032 is a multiple of 64.
            const u32 debut = (t + 63) / 64 * 64 - 1;
            // The action is timed one microsecond before the wanted position, so position 0 falls
            // at debut - 1. j % 3 goes through the three values twice, so each is tried at two
            // positions, and the last one stays in the register while the next register is tested.
            milieu.W(debut + Positions[j] - 1, reg, Valeurs[reg][j % 3], (u8)(j == 2 || j == 5));
            // Three more lines pass before the next write, leaving room for the effect to show in
            // the digest. The steps come to 22 lines per register, and the last write falls at
            // 33900, inside the 36000 of the case.
            t = debut + 64 * 3 + Positions[j];
        }
    }
    ajouter("writes on boundaries", std_regs, 36000, std::move(milieu), 0x11b3772603981704ull);
    // The digest holds only while this seed yields the same script. The length is given twice, to
    // the run and to the generator; keep the two equal.
    ajouter("random writes", std_regs, 30000, Aleatoire(0x1234567u, 30000, 200, false), 0x1bf455db49372700ull);
    ajouter("random writes, short lines", {0x10, 0x08, 0x0C, 0x34, 0x08, 0x01, 0x06, 0x07, 0, 3, 0, 0, 0, 0, 0, 0},
            20000, Aleatoire(0x9E3779B9u, 20000, 150, false), 0xaa160546245a9469ull);
    // The chained actions are appended after the random ones, so this list is out of time order
    // until the test sorts it.
    ajouter("debugger writes and state reload", std_regs, 30000,
            Aleatoire(0x2545F491u, 30000, 150, true).S(5000).C(5100).S(12345).C(20000).C(25001), 0xf270660764efe410ull);
    // Power-on registers: R0 = 0 keeps the CRTC on character 0 with no line ever started.
    ajouter("power-on, nothing programmed", {}, 4000,
            Script()
                .E(100, 0x7F, 0x8D)
                .I(200, 0xF5, true)
                .D(1000, 41, 1)
                .D(1200, 42, 1)
                .D(1300, 18, 5)
                .W(1500, 2, 0)
                .S(1600)
                .W(1800, 3, 0x05)
                .E(1900, 0x7F, 0x10, true)
                .C(2000)
                .W(2500, 0, 0x3F)
                .W(2600, 1, 0x28),
            0x7aaa7246af8e26c5ull);
    // R0 stays at 0 from 3000 to 5000, with R2 and R3 changed meanwhile, then holds 1 from 6000 to
    // 6500, which asks for two-character lines.
    ajouter("R0 zero written mid-frame", std_regs, 9000,
            Script()
                .W(3000, 0, 0)
                .E(3100, 0x7F, 0x54)
                .W(3300, 2, 0)
                .W(3600, 3, 0x83)
                .I(3700, 0xF4, true)
                .W(4000, 2, 0x2E)
                .W(5000, 0, 0x3F)
                .W(6000, 0, 1)
                .W(6500, 0, 0x3F),
            0x195d4f3bedf1289aull);
    ajouter("random writes and other ports", std_regs, 25000, Aleatoire(0x6C8E9CF5u, 25000, 150, false, true),
            0x35144a789bbaece4ull);
    return c;
}

TEST(Crtc0Golden, EveryEdgeMatchesTheReference) {
    for (Cas& c : Les_Cas()) {
        // The sort must be stable: two actions at the same microsecond keep the order in which the
        // script listed them, and swapping them could change the digest.
        std::stable_sort(c.script.actions.begin(), c.script.actions.end(),
                         [](const Action& a, const Action& b) { return a.us < b.us; });
        const u64 h = Executer(0, c.regs, c.duree, c.script);
        // EXPECT lets the remaining cases run after a mismatch. The value is printed without
        // leading zeros, so a 15-digit one, as for the longest line, is complete.
        EXPECT_EQ(h, c.attendu) << c.nom << ": 0x" << std::hex << h;
    }
}

}  // namespace
