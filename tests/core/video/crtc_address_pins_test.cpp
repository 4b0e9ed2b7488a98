// The packed address the Gate Array fetches from (Adresse_Broches) shows the MA and RA pins
// after every edge of every CRTC type: quiet characters and full edges, MA carries into MA8
// and MA12-MA13, register writes, debugger writes, records given back, the Plus vertical scroll.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/crtc_guard.h"

namespace {

using namespace crtcguard;

u32 g_fronts = 0;
u32 g_ecarts = 0;

void Verifier() {
    u32 a = (u32)CRTC.MA[13] << 15 | (u32)CRTC.MA[12] << 14 | (u32)CRTC.RA[2] << 13 | (u32)CRTC.RA[1] << 12 |
            (u32)CRTC.RA[0] << 11;
    for (int i = 0; i < 10; i++) a |= (u32)CRTC.MA[i] << (i + 1);
    if (CRTC.Adresse_Broches != a) g_ecarts++;
    // The Plus may move its vertical scroll at any time.
    if (++g_fronts % 2999 == 0) GA.Defilement_Vertical = (u8)((GA.Defilement_Vertical + 3) & 7);
}

TEST(CrtcAddressPins, PackedAddressFollowsThePins) {
    // R12 = &2C/&3C: MA12-MA13 and the MA8-MA9 carries are all exercised.
    static const u8 standard[16] = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0, 0, 0x2C, 0xF0, 0, 0};
    static const u8 court[16] = {0x1F, 0x10, 0x14, 0x02, 0x10, 0x03, 0x0C, 0x0E, 0x00, 0x03, 0, 0, 0x3C, 0x80, 0, 0};
    Script aleatoire = Aleatoire(0x3C6EF372u, 30000, 200, true, true);
    for (u32 t = 1000; t < 30000; t += 4000) aleatoire.S(t).C(t + 1500);
    std::stable_sort(aleatoire.actions.begin(), aleatoire.actions.end(),
                     [](const Action& a, const Action& b) { return a.us < b.us; });
    struct Cas {
        const char* nom;
        const u8 (*regs)[16];
        u32 duree;
        const Script* script;
    };
    const Script vide;
    const Cas cas[] = {
        {"standard screen, one frame and more", &standard, 21000, &vide},
        {"short lines", &court, 12000, &vide},
        {"register, debugger and record actions", &standard, 30000, &aleatoire},
    };
    for (u8 type = 0; type <= 4; type++) {
        for (const Cas& c : cas) {
            g_fronts = g_ecarts = 0;
            GA.Defilement_Vertical = 0;
            Executer(type, *c.regs, c.duree, *c.script, Verifier);
            EXPECT_EQ(g_ecarts, 0u) << c.nom << ", type " << int(type);
            EXPECT_EQ(g_fronts, 2 * c.duree);
        }
    }
}

}  // namespace
