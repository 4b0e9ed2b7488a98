// Monitor guard: a scripted composite sync with odd timings (short, long and missing HSYNC,
// VSYNC of odd lengths or starting mid-line, line-length changes, jitter, glitches) is fed tick
// by tick. Digests of the published frames, the publication ticks and counters, the pixel index
// and beam address of every tick, and the state record around every sync tick must keep the
// values recorded from this engine's monitor before its fast paths. Records are also reloaded
// mid-pulse now and then.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/Core_Globals.h"
#include "video/Core_CTM644.h"

namespace {

// One stretch of source frames.
struct Trame {
    u16 lignes = 312;
    u16 longueur = 1024;    // ticks per line
    u16 longueur_b = 0;     // ticks of odd lines when not 0 (line length alternating)
    u16 hs_debut = 0;       // HSYNC start column
    u16 hs_largeur = 64;    // HSYNC ticks (cut at the end of the line)
    u32 vs_debut = 0;       // VSYNC start, ticks from the frame start
    u32 vs_ticks = 4096;    // VSYNC length in ticks
    u16 sans_hs_de = 0;     // lines [de, a) without HSYNC
    u16 sans_hs_a = 0;
    u8 gigue = 0;           // HSYNC start moved by up to this many ticks
    bool parasites = false; // a short sync glitch in some lines
    u16 nombre = 1;         // frames of this kind
};

struct Alea {
    u32 x = 0x2545F491u;
    u32 operator()() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Composite sync for every tick of the script (0 while sync is active).
std::vector<u8> Signal(const std::vector<Trame>& script) {
    std::vector<u8> s;
    Alea alea;
    for (const Trame& f : script) {
        for (u16 n = 0; n < f.nombre; n++) {
            u32 tick_trame = 0;
            for (u32 l = 0; l < f.lignes; l++) {
                const u32 longueur = f.longueur_b && (l & 1) ? f.longueur_b : f.longueur;
                const bool hs = !(l >= f.sans_hs_de && l < f.sans_hs_a);
                const u32 debut = f.hs_debut + (f.gigue ? alea() % (f.gigue + 1u) : 0u);
                u32 parasite = ~0u, parasite_fin = 0;
                if (f.parasites && alea() % 4 == 0) {
                    parasite = alea() % longueur;
                    parasite_fin = parasite + 1 + alea() % 3;
                }
                for (u32 c = 0; c < longueur; c++, tick_trame++) {
                    const int h = hs && c >= debut && c < debut + f.hs_largeur;
                    const int v = tick_trame >= f.vs_debut && tick_trame < f.vs_debut + f.vs_ticks;
                    int sync = !(h ^ v);
                    if (c >= parasite && c < parasite_fin) sync ^= 1;
                    s.push_back((u8)sync);
                }
            }
        }
    }
    return s;
}

struct Empreinte {
    u64 h = 0xCBF29CE484222325ull;
    void Mot(u64 v) {
        h = (h ^ v) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    void Mots(const void* p, size_t octets) {
        const u8* b = static_cast<const u8*>(p);
        for (size_t i = 0; i + 8 <= octets; i += 8) {
            u64 v;
            std::memcpy(&v, b + i, 8);
            Mot(v);
        }
    }
};

struct Resultat {
    u64 trames, ticks, etats;
    u32 publications;
};

// Feeds the script; reloads the record 20 ticks into every 37th sync pulse and at a few fixed ticks.
Resultat Jouer(const std::vector<Trame>& script, u32 frq, u32 debug) {
    G_CORE_FRQ_ECRAN = frq;
    G_CORE_MODE_DEBUG = debug;
    G_CORE_iCompteur_VBL = G_CORE_iCompteur_Periode_VBL = G_CORE_iCompteur_Periode_HBL = 0;
    G_CORE_iCompteur_lignes_frame = 0;
    CTM.Initialiser();
    // A reset keeps the previous line length: start from the power-on value whatever ran before.
    CTM_INTERNAL_DATA depart;
    CTM.Sauve_Internal_Value(depart);
    depart.Longueur_Ligne_Prec = 0;
    EXPECT_TRUE(CTM.Charge_Internal_Value(depart));
    const std::vector<u8> s = Signal(script);
    Empreinte trames, ticks, etats;
    Resultat r{0, 0, 0, 0};
    u32 fronts = 0, bas = 0, apres_front = 0;
    for (size_t t = 0; t < s.size(); t++) {
        const int sync = s[t];
        const u32 couleur = (u32)(t * 2654435761u) & 0x00FFFFFFu;
        const int index = CTM.Envoyer_Signal_video_CTM(sync, couleur);
        u16 colonne = 0, ligne = 0;
        CTM.Adresse_Video(colonne, ligne);
        ticks.Mot((u64)(u32)index | (u64)G_CORE_bTop_Affichage_GA << 32 | (u64)colonne << 40);
        ticks.Mot((u64)ligne | (u64)CTM.Ligne_Courante << 16 | (u64)CTM.Decalage_Vertical << 32);
        if (G_CORE_bTop_Affichage_GA) {
            r.publications++;
            trames.Mot(t);
            trames.Mot(G_CORE_iCompteur_VBL ^ G_CORE_iCompteur_Periode_VBL << 20 ^ G_CORE_iCompteur_Periode_HBL << 40);
            trames.Mot(G_CORE_iCompteur_lignes_frame);
            trames.Mots(G_CORE_iBuffer_VIDEO, CORE_VIDEO_BYTES);
            if (debug) trames.Mots(G_CORE_pBackbuffer_VIDEO, CORE_VIDEO_BYTES);
        }
        // Every sync tick, the 8 ticks after a sync ends, and every 97th tick: the whole record.
        if (sync == 0) {
            apres_front = 8;
            if (++bas == 1) fronts++;
        } else {
            bas = 0;
        }
        const bool recharge = (bas == 20 && fronts % 37 == 0) || t % 700001 == 3;
        if (sync == 0 || apres_front || t % 97 == 0 || recharge) {
            if (sync && apres_front) apres_front--;
            CTM_INTERNAL_DATA d;
            CTM.Sauve_Internal_Value(d);
            etats.Mots(&d, sizeof d);
            if (recharge) {
                EXPECT_TRUE(CTM.Charge_Internal_Value(d)) << t;
                ticks.Mot(0x5A5A);
            }
        }
    }
    r.trames = trames.h;
    r.ticks = ticks.h;
    r.etats = etats.h;
    return r;
}

class MonitorGolden : public ::testing::Test {
protected:
    u32 frq = 0, debug = 0;
    void SetUp() override {
        frq = G_CORE_FRQ_ECRAN;
        debug = G_CORE_MODE_DEBUG;
    }
    void TearDown() override {
        G_CORE_FRQ_ECRAN = frq;
        G_CORE_MODE_DEBUG = debug;
    }
};

Trame Standard(u16 nombre = 1) {
    Trame f;
    f.nombre = nombre;
    return f;
}

TEST_F(MonitorGolden, OddSyncKeepsFramesBeamAndRecords) {
    std::vector<Trame> script;
    script.push_back(Standard(3));
    auto ajoute = [&script](auto change) {
        Trame f;
        change(f);
        script.push_back(f);
    };
    ajoute([](Trame& f) { f.hs_largeur = 16; });
    ajoute([](Trame& f) { f.hs_largeur = 2; f.lignes = 100; });
    ajoute([](Trame& f) { f.hs_largeur = 150; });
    ajoute([](Trame& f) { f.hs_largeur = 180; f.lignes = 40; });  // every HSYNC is long enough for a VSYNC
    ajoute([](Trame& f) { f.sans_hs_de = 100; f.sans_hs_a = 140; });
    ajoute([](Trame& f) { f.vs_ticks = 100; });                     // too short to be seen
    ajoute([](Trame& f) { f.vs_debut = 500; f.vs_ticks = 2560; });  // 2.5 lines from mid-line
    ajoute([](Trame& f) { f.vs_ticks = 16 * 1024; });
    ajoute([](Trame& f) { f.sans_hs_a = 6; });                      // VSYNC without HSYNC inside
    ajoute([](Trame& f) { f.longueur = 1008; });
    ajoute([](Trame& f) { f.longueur = 1040; });
    ajoute([](Trame& f) { f.longueur = 1016; f.longueur_b = 1032; });
    ajoute([](Trame& f) { f.longueur = 960; f.longueur_b = 1100; });
    ajoute([](Trame& f) { f.longueur = 512; f.lignes = 624; f.vs_ticks = 8 * 512; });
    ajoute([](Trame& f) { f.gigue = 40; f.parasites = true; });
    ajoute([](Trame& f) { f.hs_debut = 980; });                     // HSYNC cut by the line end
    ajoute([](Trame& f) { f.lignes = 262; });
    ajoute([](Trame& f) { f.lignes = 400; });
    script.push_back(Standard(2));
    const Resultat r = Jouer(script, 1, 0);
    EXPECT_EQ(r.publications, 20u);
    EXPECT_EQ(r.trames, 0x32b48754d00b7a28ull) << std::hex << "0x" << r.trames;
    EXPECT_EQ(r.ticks, 0x563fe93cd331f81ull) << std::hex << "0x" << r.ticks;
    EXPECT_EQ(r.etats, 0x244805fc01a7fe31ull) << std::hex << "0x" << r.etats;
}

TEST_F(MonitorGolden, SixtyHertzWithFadingBackBuffer) {
    std::vector<Trame> script;
    script.push_back(Standard(3));
    Trame f;
    f.lignes = 262;
    f.gigue = 12;
    f.nombre = 2;
    script.push_back(f);
    f = Trame();
    f.lignes = 215;  // below the 60 Hz threshold
    script.push_back(f);
    script.push_back(Standard(1));
    const Resultat r = Jouer(script, 0, 1);
    EXPECT_EQ(r.publications, 6u);
    EXPECT_EQ(r.trames, 0x71d1e008dcf089ffull) << std::hex << "0x" << r.trames;
    EXPECT_EQ(r.ticks, 0xfcb6a79f784271d8ull) << std::hex << "0x" << r.ticks;
    EXPECT_EQ(r.etats, 0x518587fef74b974dull) << std::hex << "0x" << r.etats;
}

}  // namespace
