// CRTC types 3 and 4: the quiet-character short cuts (HSYNC in progress included) give, edge by
// edge, the pins, record and view of the full engine, over the standard screen, short and
// narrow-HSYNC screens and random register writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/crtc_guard.h"

namespace {

using namespace crtcguard;

TEST(Crtc34ShortCuts, MatchTheFullEngine) {
    static const u8 standard[16] = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0, 0, 0x30, 0, 0, 0};
    static const u8 court[16] = {0x1F, 0x10, 0x14, 0x02, 0x10, 0x03, 0x0C, 0x0E, 0x00, 0x03, 0, 0, 0x20, 0, 0, 0};
    static const u8 large[16] = {0x3F, 0x28, 0x30, 0x80, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0, 0, 0x30, 0, 0, 0};
    struct Cas {
        const char* nom;
        const u8* regs;
        u32 duree;
        Script script;
    };
    const Cas cas[] = {
        {"standard screen", standard, 41000, Script()},
        {"short lines, HSYNC of 2", court, 20000, Script()},
        {"HSYNC of 16", large, 20000, Script()},
        {"random writes", standard, 30000, Aleatoire(0x3C6EF372u, 30000, 200, false)},
        {"random writes and other ports", large, 25000, Aleatoire(0xA54FF53Au, 25000, 150, false, true)},
    };
    for (u8 type : {3, 4}) {
        for (const Cas& c : cas) {
            Script s = c.script;
            std::stable_sort(s.actions.begin(), s.actions.end(),
                             [](const Action& a, const Action& b) { return a.us < b.us; });
            const u8(&regs)[16] = *reinterpret_cast<const u8(*)[16]>(c.regs);
            Core::CRTC_6845::Raccourcis_Actifs = false;
            const u64 complet = Executer(type, regs, c.duree, s);
            Core::CRTC_6845::Raccourcis_Actifs = true;
            const u64 rapide = Executer(type, regs, c.duree, s);
            EXPECT_EQ(rapide, complet) << c.nom << ", type " << int(type);
        }
    }
}

}  // namespace
