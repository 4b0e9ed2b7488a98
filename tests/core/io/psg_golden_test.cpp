// Sound generator guard: scripted runs through the quiet states, tones, noise, envelopes, bus
// traffic, keyboard reads, ring placement and record reloads, each folded into one digest of
// everything observable (ring frames and positions, state record, register read-backs, debug
// view, data lines, key read counters, step counters). The digests were recorded from this
// engine before its fast paths; any change of behaviour changes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "Core_Quorvale_DLL.h"
#include "helpers/chip_bus_util.h"
#include "io/Core_Keyboard.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"

namespace {

using chipbus::Out;

// FNV-1a, 64 bits.
struct Empreinte {
    u64 h = 0xCBF29CE484222325ull;
    void Octets(const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    }
    template <class T>
    void Valeur(T v) {
        Octets(&v, sizeof v);
    }
};

u8* const kAnneaux[4] = {pBuffer_Data_Son_Voie_A, pBuffer_Data_Son_Voie_B, pBuffer_Data_Son_Voie_C, pBuffer_Data_Son};

class Guide {
public:
    Empreinte e;
    u32 curseur[4] = {};

    Guide(u8 stereo, u8 mix, u8 crtc) {
        CORE_PARAM_IN p = chipbus::Param(crtc);
        p.SORTIE_SON = stereo;
        p.MIX_SOUND = mix;
        chipbus::Init(p);
        Out(0xF700, 0x82);
        G_CORE_iCompteur_PSG_CLOCK = 0;
        G_CORE_iCompteur_PSG_INTERNE = 0;
        G_CORE_iPos_Voice[3] = 0;  // a reset leaves the mixed ring where it was
        u8 libre[16];
        std::memset(libre, 0xFF, 16);
        Core_Key_Direct_Write(libre);
        std::memset(G_CORE_bKeyRead, 0, sizeof G_CORE_bKeyRead);
        PSG.Reserve_Bruit = 0;  // a reset keeps the reserved word of the last record loaded
        Recaler();
        Etat();
    }

    // Ring cursors follow the write positions; call after moving a position by hand.
    void Recaler() {
        for (int c = 0; c < 4; c++) curseur[c] = G_CORE_iPos_Voice[c] & 0xFFFC;
    }

    // Steps the generator, then folds the frames written since the last fold (at most
    // 16383 output steps between folds) and the observable state.
    void Pas(int microseconds) {
        for (int i = 0; i < microseconds; i++) PSG.Executer_AY_3_8912();
        for (int c = 0; c < 4; c++) {
            const u32 fin = G_CORE_iPos_Voice[c];
            e.Valeur<u32>(fin);
            for (u32 p = curseur[c]; p != (fin & 0xFFFC); p = (p + 4) & 0xFFFF) e.Octets(kAnneaux[c] + p, 4);
            curseur[c] = fin & 0xFFFC;
        }
        Etat();
    }

    // Everything else that can be read from outside. The hold time of the write decay is drawn
    // at random: it and the countdown taken from it are left out.
    void Etat() {
        PSG_INTERNAL_DATA r;
        PSG.Sauve_Internal_Value(r);
        r.Temps_Maintien = 0;
        r.Compte_Maintien = 0;
        e.Octets(&r, sizeof r);
        for (u16 n = 0; n < 17; n++) e.Valeur<u32>(PSG.Lire_Registre(n));
        Core_Info_Reg_AY v;
        std::memset(&v, 0, sizeof v);
        Core_PSG_Read_Internal_Value(&v);
        e.Octets(&v, sizeof v);
        e.Valeur<u8>(PSG.Bus_Donnees());
        for (int c = 0; c < 3; c++) e.Valeur<i16>(PSG.Niveau_Voie[c]);
        e.Valeur<u16>(PSG.Niveau_Enveloppe);
        e.Octets(G_CORE_bKeyRead, sizeof G_CORE_bKeyRead);
        e.Valeur<u64>(G_CORE_iCompteur_PSG_CLOCK);
        e.Valeur<u64>(G_CORE_iCompteur_PSG_INTERNE);
    }

    // The firmware's register write through the PPI, with uneven gaps.
    void Ecrire(u8 reg, u8 value, int gap = 2) {
        Out(0xF400, reg);
        Out(0xF600, 0xC0);
        Pas(gap);
        Out(0xF600, 0x00);
        Pas(1);
        Out(0xF400, value);
        Out(0xF600, 0x80);
        Pas(gap + 1);
        Out(0xF600, 0x00);
        Pas(gap);
    }

    // A register read through port A as an input, on one keyboard line.
    void Lire(u8 reg, u8 line) {
        Out(0xF400, reg);
        Out(0xF600, 0xC0);
        Pas(1);
        Out(0xF600, 0x00);
        Pas(2);
        Out(0xF700, 0x92);
        Out(0xF600, (u8)(0x40 | line));
        Pas(3);
        e.Valeur<u8>(chipbus::In(0xF400));
        Out(0xF600, (u8)line);
        Pas(1);
        Out(0xF700, 0x82);
        Pas(1);
    }

    // A firmware-like keyboard scan: R14 selected once, then every line read.
    void Balayage() {
        Out(0xF400, 14);
        Out(0xF600, 0xC0);
        Pas(1);
        Out(0xF600, 0x00);
        Pas(1);
        Out(0xF700, 0x92);
        for (u8 l = 0; l < 10; l++) {
            Out(0xF600, (u8)(0x40 | l));
            Pas(2);
            e.Valeur<u8>(chipbus::In(0xF400));
        }
        Out(0xF600, 0x00);
        Pas(1);
        Out(0xF700, 0x82);
        Pas(1);
    }

    // Runs in uneven chunks, so records are taken at every phase of the prescaler.
    void Courir(int microseconds) {
        static const int kMorceaux[] = {1, 3, 7, 2, 13, 5, 8, 29, 16, 111, 4, 997, 6, 2401, 9};
        int k = 0;
        while (microseconds > 0) {
            const int m = kMorceaux[k++ % 15];
            const int n = m < microseconds ? m : microseconds;
            Pas(n);
            microseconds -= n;
        }
    }
};

void Clavier(u8 base) {
    u8 m[16];
    for (int l = 0; l < 16; l++) m[l] = (u8)(l < 10 ? base ^ (l * 0x11) : 0xFF);
    Core_Key_Direct_Write(m);
}

void Clavier_Libre() {
    u8 m[16];
    std::memset(m, 0xFF, 16);
    Core_Key_Direct_Write(m);
}

struct Scenario {
    const char* nom;
    u8 stereo, mix, crtc;
    std::function<void(Guide&)> script;
    u64 attendu;
};

const Scenario kScenarios[] = {
    {"reset state, long idle run", 1, 1, 0,
     [](Guide& g) {
         g.Courir(70000);
         g.Pas(40000);
     },
     0x0f9a833925ecaa5full},
    {"reset state on a type-3 CRTC (mixer all on)", 0, 1, 3,
     [](Guide& g) {
         g.Courir(5000);
         g.Ecrire(8, 9);
         g.Courir(3000);
     },
     0x6f6a91927723ce22ull},
    {"firmware prompt: mixer 3F, volumes 0, keyboard scans", 1, 1, 0,
     [](Guide& g) {
         g.Ecrire(7, 0x3F);
         for (u8 r = 8; r < 11; r++) g.Ecrire(r, 0);
         for (int frame = 0; frame < 6; frame++) {
             if (frame == 2) Clavier(0xF7);
             if (frame == 4) Clavier_Libre();
             g.Balayage();
             g.Courir(3000 + frame * 7);
         }
     },
     0x8fad463688c4818dull},
    {"one tone, period and volume changed on the way", 1, 1, 0,
     [](Guide& g) {
         g.Ecrire(7, 0x3E);
         g.Ecrire(0, 0x1D);
         g.Ecrire(1, 0x01);
         g.Ecrire(8, 12);
         g.Courir(9000);
         g.Ecrire(1, 0x00);  // period drops under the running count
         g.Courir(4000);
         g.Ecrire(0, 0x00);
         g.Courir(700);
         g.Ecrire(0, 0x01);
         g.Courir(700);
         Core_PSG_Write_Register(8, 7);
         g.Pas(5);
         Core_PSG_Write_Register(0, 0x50);
         g.Courir(3000);
     },
     0x78778ed3599a7126ull},
    {"three tones, noise on two channels, mono mix", 0, 1, 0,
     [](Guide& g) {
         const u8 regs[11] = {142, 0, 239, 0, 100, 1, 7, 0x28, 15, 10, 13};
         for (u8 r = 0; r < 11; r++) g.Ecrire(r, regs[r], 1 + r % 3);
         g.Courir(12000);
         g.Ecrire(6, 0);
         g.Courir(2000);
         g.Ecrire(6, 31);
         g.Ecrire(7, 0x07);
         g.Courir(6000);
     },
     0x2d5916c0684b132dull},
    {"envelope shapes, periods and restarts", 1, 1, 0,
     [](Guide& g) {
         g.Ecrire(7, 0x38);
         g.Ecrire(8, 0x10);
         g.Ecrire(9, 0x10);
         g.Ecrire(10, 0x1F);
         g.Ecrire(0, 3);
         g.Ecrire(2, 60);
         struct {
             u8 shape, lo, hi;
             int run;
         } const pas[] = {{8, 1, 0, 1100}, {10, 0, 0, 700}, {12, 3, 0, 1700}, {14, 2, 0, 2000}, {9, 1, 0, 600},
                          {13, 7, 0, 2000}, {11, 0, 1, 3000}, {4, 5, 0, 1900}, {15, 1, 0, 900}};
         for (const auto& p : pas) {
             g.Ecrire(11, p.lo);
             g.Ecrire(12, p.hi);
             g.Ecrire(13, p.shape);
             g.Courir(p.run);
         }
         g.Ecrire(13, 14);
         g.Courir(333);
         g.Ecrire(11, 9);  // period changed in the middle of a ramp
         g.Courir(1500);
         g.Ecrire(13, 14);  // shape rewritten: the ramp restarts
         g.Courir(777);
     },
     0x1da5cc0bacea7b5dull},
    {"stereo switched and mix turned off while running, ring positions moved", 1, 1, 0,
     [](Guide& g) {
         g.Ecrire(7, 0x30);
         g.Ecrire(8, 15);
         g.Ecrire(9, 11);
         g.Ecrire(10, 6);
         g.Ecrire(2, 77);
         g.Courir(2000);
         G_CORE_SORTIE_SON = 0;
         g.Courir(1500);
         G_CORE_MIX_SOUND = 0;
         g.Courir(1500);
         G_CORE_MIX_SOUND = 1;
         G_CORE_SORTIE_SON = 1;
         G_CORE_iPos_Voice[0] = 65531;
         G_CORE_iPos_Voice[3] = 65530;
         G_CORE_iPos_Voice[1] = 7;
         g.Recaler();
         g.Courir(1200);
     },
     0x639afb251d273b17ull},
    {"bus functions: reads, latch without inactive, port I/O, keyboard lines", 1, 1, 0,
     [](Guide& g) {
         Clavier(0xE5);
         for (u8 r : {0, 7, 13, 14, 15, 16, 200}) g.Lire(r, (u8)(r % 11));
         g.Ecrire(7, 0x7F);  // port as output: R14 keeps what is written
         g.Ecrire(14, 0x3C);
         g.Lire(14, 3);
         g.Courir(500);
         g.Ecrire(7, 0x3F);
         g.Courir(500);
         g.Lire(14, 5);
         // Write then select with no inactive step between them.
         Out(0xF400, 2);
         Out(0xF600, 0xC0);
         g.Pas(2);
         Out(0xF600, 0x00);
         g.Pas(1);
         Out(0xF400, 0x44);
         Out(0xF600, 0x80);
         g.Pas(3);
         Out(0xF400, 9);
         Out(0xF600, 0xC0);
         g.Pas(2);
         Out(0xF600, 0x00);
         g.Pas(2);
         // Read then write straight away.
         Out(0xF700, 0x92);
         Out(0xF600, 0x43);
         g.Pas(2);
         Out(0xF700, 0x82);
         Out(0xF400, 0x0B);
         Out(0xF600, 0x80);
         g.Pas(2);
         Out(0xF600, 0x00);
         g.Pas(3);
         // Keyboard line changed while nothing else happens.
         for (u8 l = 0; l < 16; l++) {
             Out(0xF600, l);
             g.Pas(3 + l);
         }
         Clavier_Libre();
         g.Courir(800);
     },
     0x71a273ed58b533caull},
    {"writes held close to the shortest hold time, then long idle", 0, 1, 0,
     [](Guide& g) {
         g.Ecrire(7, 0x3E);
         g.Ecrire(8, 13);
         for (int n : {1, 17, 200, 449}) {
             Out(0xF400, 0);
             Out(0xF600, 0xC0);
             g.Pas(2);
             Out(0xF600, 0x00);
             g.Pas(2);
             Out(0xF400, (u8)(n & 0xFF));
             Out(0xF600, 0x80);
             g.Pas(n);
             Out(0xF600, 0x00);
             g.Pas(3);
         }
         g.Courir(40000);
     },
     0x7420baa0c2ed2d34ull},
    {"record saved, machine reset, record loaded", 1, 1, 0,
     [](Guide& g) {
         g.Ecrire(7, 0x34);
         g.Ecrire(6, 5);
         g.Ecrire(0, 40);
         g.Ecrire(8, 0x10);
         g.Ecrire(9, 9);
         g.Ecrire(11, 2);
         g.Ecrire(13, 10);
         g.Courir(2345);
         PSG_INTERNAL_DATA r;
         PSG.Sauve_Internal_Value(r);
         g.Courir(1000);
         PSG.Initialiser();
         g.Recaler();
         g.Courir(101);
         PSG.Charge_Internal_Value(r);
         g.Courir(3001);
         g.Ecrire(10, 4);
         g.Courir(999);
     },
     0x558fd19945bc5123ull},
    {"rings missing", 1, 1, 0,
     [](Guide& g) {
         g.Ecrire(7, 0x38);
         g.Ecrire(8, 15);
         g.Ecrire(10, 15);
         G_CORE_pBuffer_Data_Son_Canal[1] = nullptr;
         G_CORE_pBuffer_Data_Son_Canal[3] = nullptr;
         g.Courir(1000);
         G_CORE_pBuffer_Data_Son_Canal[1] = pBuffer_Data_Son_Voie_B;
         G_CORE_pBuffer_Data_Son_Canal[3] = pBuffer_Data_Son;
         g.Courir(1000);
     },
     0xb6a959640a86f647ull},
};

TEST(PSG_Golden, ScriptedRunsKeepTheirDigests) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.nom);
        Guide g(s.stereo, s.mix, s.crtc);
        s.script(g);
        // Every byte of the rings, the ones no step reached included.
        for (u8* a : kAnneaux) g.e.Octets(a, CORE_SOUND_RING_BYTES);
        char texte[32];
        std::snprintf(texte, sizeof texte, "0x%016llxull", (unsigned long long)g.e.h);
        EXPECT_EQ(g.e.h, s.attendu) << "digest " << texte;
    }
    Clavier_Libre();
    G_CORE_pBuffer_Data_Son_Canal[1] = pBuffer_Data_Son_Voie_B;
    G_CORE_pBuffer_Data_Son_Canal[3] = pBuffer_Data_Son;
}

// The countdown of a held write starts from the hold time and loses one a step.
TEST(PSG_Golden, HeldWriteCountsDownFromTheHoldTime) {
    struct Cas {
        u16 maintien;
        int pas;
    };
    const Cas cas[] = {{450, 1}, {450, 2}, {450, 449}, {1200, 3}, {777, 700}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.pas);
        Guide g(1, 1, 0);
        g.Ecrire(7, 0x3F);
        Out(0xF400, 1);
        Out(0xF600, 0xC0);
        g.Pas(1);
        Out(0xF600, 0x00);
        g.Pas(1);
        PSG.Temps_Maintien = c.maintien;
        Out(0xF400, 0x0A);
        Out(0xF600, 0x80);
        g.Pas(c.pas);
        PSG_INTERNAL_DATA r;
        PSG.Sauve_Internal_Value(r);
        EXPECT_EQ(r.Compte_Maintien, (u32)(c.maintien - (c.pas - 1)));
        EXPECT_EQ(r.Alteration_Active, 1);
        if (c.pas > 1) {
            EXPECT_EQ(r.Compteur_Repos, 2u);
        }
        Out(0xF600, 0x00);
        g.Pas(1);
        EXPECT_EQ(Core_PSG_Read_Register(1), 0x0A);
        PSG.Sauve_Internal_Value(r);
        EXPECT_EQ(r.Alteration_Active, 0);
    }
}

}  // namespace
