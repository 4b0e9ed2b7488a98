// Frame guard: a fixed program drives the Gate Array port (mode, pens, inks, border) while the
// screen shows a fixed pattern; hashes of every published frame, of the pixel colour stream
// and of the video chips' state records, taken along the way, must keep the values recorded from
// this engine before its fast paths.
// Any change to the video path that alters one pixel, or one byte of a record, shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/fnv_digest.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"

namespace {

// Lower ROM, kept enabled: DI; LD BC,&7F00; then forever send the byte list at &8000 to the
// Gate Array, restarting at the 0 that ends it.
//   0004 LD HL,&8000 / 0007 LD A,(HL) / OR A / JR Z,0004 / OUT (C),A / INC HL / JR 0007
const u8 Programme[] = {0xF3, 0x01, 0x00, 0x7F, 0x21, 0x00, 0x80, 0x7E, 0xB7,
                        0x28, 0xF9, 0xED, 0x79, 0x23, 0x18, 0xF7};

constexpr u16 LISTE = 0x8000;

// Gate Array bytes: lower ROM on, upper ROM off, screen mode m.
constexpr u8 Mode(u8 m) { return (u8)(0x88 | m); }
// Pen select (0x20 selects pen 0: the list cannot hold a 0).
constexpr u8 Stylo(u8 s) { return (u8)(0x20 | s); }
constexpr u8 BORDURE = 0x10;
constexpr u8 Encre(u8 c) { return (u8)(0x40 | c); }

using fnv::Empreinte;

struct Resultat {
    u64 trames;
    u64 pixels;
    u64 etats;
    int nb_trames;
};

class Machine {
public:
    explicit Machine(u8 type_crtc) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = type_crtc == 3 ? 4 : 2;  // the Plus ASIC's CRTC on a Plus
        p.CRTC_TYPE = type_crtc;
        p.FRQ_ECRAN = 1;
        Core_Initialize_Emulator(&p, nullptr);
        static u8 rom[16384];
        std::memset(rom, 0, sizeof rom);
        std::memcpy(rom, Programme, sizeof Programme);
        Core_Load_ROM(rom, rom);
        static const u8 regs[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
        for (u8 r = 0; r < 16; r++) Core_CRTC_Write_Register(r, regs[r]);
        u32 x = 12345;
        for (u32 a = 0xC000; a < 0x10000; a++) {
            x = x * 1103515245u + 12345u;
            G_CORE_CPC_MEM[a] = (u8)(x >> 16);
        }
        Liste({Mode(1)});
    }

    void Liste(std::initializer_list<u8> octets) {
        u16 a = LISTE;
        for (u8 o : octets) G_CORE_CPC_MEM[a++] = o;
        G_CORE_CPC_MEM[a] = 0;
    }

    // Runs until `trames` more frames have been published.
    void Trames(int trames) {
        const int fin = r_.nb_trames + trames;
        for (long n = 0; r_.nb_trames < fin && n < 4L * 312 * 1024 * trames; n++) {
            bool done = false;
            u8 trame = 0;
            u16 code = 0;
            Core_Execute_Emulation(&done, &trame, &code);
            pixels_.Octets(&GA.Couleur_Sortie, 1);
            if (trame) {
                trames_.Octets(G_CORE_iBuffer_VIDEO, sizeof G_CORE_iBuffer_VIDEO);
                r_.nb_trames++;
            }
            if (++ticks_ % 4999 == 0) {
                GA_INTERNAL_DATA ga;
                CRTC_INTERNAL_DATA crtc;
                CTM_INTERNAL_DATA ctm;
                GA.Sauve_Internal_Value(ga);
                CRTC.Sauve_Internal_Value(crtc);
                CTM.Sauve_Internal_Value(ctm);
                etats_.Octets(&ga, sizeof ga);
                etats_.Octets(&crtc, sizeof crtc);
                etats_.Octets(&ctm, sizeof ctm);
            }
        }
    }

    Resultat Fin() {
        r_.trames = trames_.h;
        r_.pixels = pixels_.h;
        r_.etats = etats_.h;
        return r_;
    }

private:
    Empreinte trames_, pixels_, etats_;
    Resultat r_{0, 0, 0, 0};
    unsigned long ticks_ = 0;
};

Resultat Scenario(u8 type_crtc) {
    Machine m(type_crtc);
    // Each mode held for a few frames while pens, inks and the border change under the beam.
    for (u8 mode = 0; mode < 4; mode++) {
        m.Liste({Mode(mode), Stylo(1), Encre(6), Stylo(2), Encre(18), BORDURE, Encre(4), Stylo(1), Encre(24),
                 Stylo(0), Encre(11), Stylo(3), Encre(9), BORDURE, Encre(20), Stylo(15), Encre(3)});
        m.Trames(3);
    }
    // Mode changes mid-line (inside and outside the horizontal sync), every pair of modes.
    m.Liste({Mode(0), Mode(1), Stylo(2), Encre(21), Mode(2), Mode(0), Mode(3), Encre(5), Mode(1), Mode(3),
             Mode(2), Stylo(0), Mode(1), Mode(0), Mode(2), Mode(3), Mode(0), BORDURE, Encre(14)});
    m.Trames(5);
    // Mode and ink changes alternating on every write.
    m.Liste({Mode(2), Stylo(1), Mode(0), Encre(26), Mode(3), Stylo(0), Mode(1), Encre(2), Mode(2), Encre(13)});
    m.Trames(4);
    return m.Fin();
}

// The scenario on one set of tick bodies: 0 the x86-64 baseline, 1 the SSSE3 one.
Resultat Scenario_Jeu(u8 type_crtc, u8 ssse3) {
    const u8 avant = Core::G_Tick_SSSE3;
    Core::G_Tick_SSSE3 = ssse3;
    Core::Invalider_Tick();
    const Resultat r = Scenario(type_crtc);
    // One more tick: the body that runs next is one of the set asked for.
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    Core_Execute_Emulation(&done, &trame, &code);
    const Core::Fonction_Tick* stables = (ssse3 ? Core::G_TABLE_TICK_SSSE3 : Core::G_TABLE_TICK)[type_crtc];
    const Core::Fonction_Tick* generaux = (ssse3 ? Core::G_TABLE_TICK_GENERAL_SSSE3 : Core::G_TABLE_TICK_GENERAL)[type_crtc];
    EXPECT_TRUE(std::count(stables, stables + 16, Core::G_Tick_Suivant) +
                    std::count(generaux, generaux + 16, Core::G_Tick_Suivant) == 1);
    Core::G_Tick_SSSE3 = avant;
    Core::Invalider_Tick();
    return r;
}

// Values recorded from this engine before its fast paths (CRTC type 0, the one modelled in full),
// on each set of tick bodies the processor can run.
TEST(FrameGuard, FramesPixelsAndRecordsKeepTheirHashes) {
    for (u8 ssse3 = 0; ssse3 <= (Core::Processeur_SSSE3() ? 1 : 0); ssse3++) {
        SCOPED_TRACE(ssse3 ? "SSSE3 tick bodies" : "baseline tick bodies");
        const Resultat r = Scenario_Jeu(0, ssse3);
        EXPECT_EQ(r.nb_trames, 21);
        EXPECT_EQ(r.trames, 0x369cb5243a1d12full) << std::hex << "0x" << r.trames;
        EXPECT_EQ(r.pixels, 0x167fe6cdbde9cdfull) << std::hex << "0x" << r.pixels;
        EXPECT_EQ(r.etats, 0xcdc1e2637cf0f4d3ull) << std::hex << "0x" << r.etats;
    }
}

// The other types with their own steady bodies (1, 2 and the Pre-ASIC 4): the SSSE3 set draws
// what the baseline one draws.
TEST(FrameGuard, BothSetsOfTickBodiesDrawTheSame) {
    if (!Core::Processeur_SSSE3()) GTEST_SKIP() << "the processor has no SSSE3";
    for (u8 type : {1, 2, 4}) {
        SCOPED_TRACE(type);
        const Resultat base = Scenario_Jeu(type, 0), ssse3 = Scenario_Jeu(type, 1);
        EXPECT_EQ(ssse3.nb_trames, base.nb_trames);
        EXPECT_EQ(ssse3.trames, base.trames);
        EXPECT_EQ(ssse3.pixels, base.pixels);
        EXPECT_EQ(ssse3.etats, base.etats);
    }
}

}  // namespace
