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

}  // namespace
