// Monitor views during quiet stretches of a line: the beam address, the state record and the
// pixel written must follow every tick, whichever path the tick took.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/Core_Globals.h"
#include "video/Core_CTM644.h"

namespace {

constexpr u32 LIGNE = 1024;  // ticks per 64 us line

// Standard 50 Hz composite sync: 4 us of HSYNC per line, 4 lines of VSYNC per 312-line frame.
int Sync(u64 t) {
    const u64 ligne = (t / LIGNE) % 312;
    const int h = (t % LIGNE) < 64;
    const int v = ligne < 4;
    return !(h ^ v);
}

TEST(MonitorQuietRun, AddressRecordAndPixelFollowEveryTick) {
    const u32 frq = G_CORE_FRQ_ECRAN, debug = G_CORE_MODE_DEBUG;
    G_CORE_FRQ_ECRAN = 1;
    G_CORE_MODE_DEBUG = 0;
    CTM.Initialiser();
    u64 t = 0;
    // Three frames to lock, then two whole lines in the middle of the picture.
    for (; t < 3ull * 312 * LIGNE + 100 * LIGNE; t++) CTM.Envoyer_Signal_video_CTM(Sync(t), 0x00FFFFFFu);

    CTM_INTERNAL_DATA avant;
    CTM.Sauve_Internal_Value(avant);
    int calmes = 0;
    for (u64 fin = t + 2 * LIGNE; t < fin; t++) {
        const int sync = Sync(t);
        const u32 couleur = 0x00010000u | (u32)(t & 0xFFFF);
        const int index = CTM.Envoyer_Signal_video_CTM(sync, couleur);
        SCOPED_TRACE(testing::Message() << "tick " << t % LIGNE << " of the line");
        ASSERT_GE(index, 0);
        CTM_INTERNAL_DATA apres;
        CTM.Sauve_Internal_Value(apres);
        u16 colonne = 0, ligne = 0;
        CTM.Adresse_Video(colonne, ligne);
        EXPECT_EQ(apres.Dernier_Index, index);
        EXPECT_EQ(colonne, (u16)(index & 0x3FF));
        EXPECT_EQ(apres.Compteur_Ticks_Frame, avant.Compteur_Ticks_Frame + 1);
        // Sync ticks paint black.
        EXPECT_EQ(G_CORE_pBackbuffer_VIDEO[index], sync ? couleur : 0u);
        if (sync && avant.Sync_Pulse == 0 && apres.Sync_Pulse == 0 && apres.Tick_Ligne > 100) {
            // Inside a quiet stretch the beam moves by one pixel a tick.
            calmes++;
            EXPECT_EQ(apres.Faisceau_X, avant.Faisceau_X + 1.0f);
            EXPECT_EQ(apres.Tick_Ligne, avant.Tick_Ligne + 1);
            EXPECT_EQ(apres.Longueur_Ligne, avant.Longueur_Ligne + 1);
            EXPECT_EQ(index, avant.Dernier_Index + 1);
        }
        avant = apres;
    }
    EXPECT_GT(calmes, 1500);
    G_CORE_FRQ_ECRAN = frq;
    G_CORE_MODE_DEBUG = debug;
}

// Odd composite sync: HSYNC jitter and gaps, glitches, VSYNC of odd lengths and mid-line starts.
int Sync_Bizarre(u64 t) {
    const u64 ligne = t / LIGNE, c = t % LIGNE, trame = ligne / 312, l = ligne % 312;
    const u64 debut = (ligne * 2654435761u >> 7) % 24;
    const int h = (l % 50 < 45 || trame % 2 == 0) && c >= debut && c < debut + (trame % 3 == 1 ? 20 : 64);
    const u64 vs = trame % 4 == 3 ? 2 * LIGNE + 500 : 4 * LIGNE;
    const int v = (l * LIGNE + c) < vs;
    int sync = !(h ^ v);
    if ((ligne * 40503u) % 7 == 0 && c >= 600 && c < 602) sync ^= 1;
    return sync;
}

struct Empreinte_Trame {
    u64 h = 0xCBF29CE484222325ull;
    void Mot(u64 v) { h = (h ^ v) * 0x100000001B3ull; }
};

// The tick bodies' entries (the frame flag through a pointer, and the one for ticks that repeat
// the previous sync) leave every tick as the plain entry does, records given back included.
TEST(MonitorQuietRun, TickBodyEntriesMatchThePlainTick) {
    const u32 frq = G_CORE_FRQ_ECRAN, debug = G_CORE_MODE_DEBUG;
    G_CORE_FRQ_ECRAN = 1;
    G_CORE_MODE_DEBUG = 0;
    auto jouer = [](bool corps) {
        CTM.Initialiser();
        // A reset keeps the previous line length: both runs start from the same one.
        CTM_INTERNAL_DATA depart;
        CTM.Sauve_Internal_Value(depart);
        depart.Longueur_Ligne_Prec = 0;
        EXPECT_TRUE(CTM.Charge_Internal_Value(depart));
        Empreinte_Trame e;
        int precedente = -1;
        for (u64 t = 0; t < 8ull * 312 * LIGNE; t++) {
            const int sync = Sync_Bizarre(t);
            const u32 couleur = (u32)(t * 2654435761u) & 0x00FFFFFFu;
            u8 drapeau = 0xEE;
            if (!corps) {
                CTM.Envoyer_Signal_video_CTM(sync, couleur);
                drapeau = G_CORE_bTop_Affichage_GA;
            } else if (sync == precedente && t % 5 != 0) {
                const i32 tenue = sync;
                CTM.Envoyer_Signal_Trame_Sync_Tenue(&tenue, couleur, &drapeau);
            } else {
                CTM.Envoyer_Signal_Trame(sync, couleur, &drapeau);
            }
            precedente = sync;
            u16 colonne = 0, ligne = 0;
            CTM.Adresse_Video(colonne, ligne);
            e.Mot((u64)drapeau | (u64)colonne << 8 | (u64)ligne << 24 | (u64)CTM.Ticks_En_Retard() << 40);
            if (drapeau) e.Mot(G_CORE_iBuffer_VIDEO[(t * 7919) % Core::CTM_644::PIXELS]);
            if (t % 97 == 0 || t % 50021 == 17) {
                CTM_INTERNAL_DATA d;
                CTM.Sauve_Internal_Value(d);
                const u8* b = reinterpret_cast<const u8*>(&d);
                for (size_t i = 0; i < sizeof d; i += 8) {
                    u64 v;
                    std::memcpy(&v, b + i, 8);
                    e.Mot(v);
                }
                if (t % 50021 == 17) {
                    EXPECT_TRUE(CTM.Charge_Internal_Value(d));
                }
            }
        }
        for (i32 i = 0; i < Core::CTM_644::PIXELS; i += 61) e.Mot(G_CORE_pBackbuffer_VIDEO[i]);
        return e.h;
    };
    const u64 simple = jouer(false);
    EXPECT_EQ(jouer(true), simple);
    G_CORE_FRQ_ECRAN = frq;
    G_CORE_MODE_DEBUG = debug;
}

}  // namespace
