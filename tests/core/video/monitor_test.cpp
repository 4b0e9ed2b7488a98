// Colour monitor model driven directly with composite sync patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "machine/Core_Globals.h"
#include "video/Core_CTM644.h"

namespace {

constexpr u32 LIGNE = 1024;  // ticks per 64 us line
constexpr i32 PIXELS = CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT;

// A CRTC-like sync source: HSYNC for `hsync_ticks` at the start of every line, VSYNC over
// `vsync_lignes` whole lines from line `vsync_ligne` of a frame of `lignes` lines.
struct Motif {
    u32 lignes = 312;
    u32 vsync_ligne = 0;
    u32 vsync_lignes = 4;
    u32 hsync_ticks = 64;
    bool vsync = true;

    // Composite sync as the Gate Array sends it: 0 while sync is active.
    int Sync(u64 t) const {
        const u64 ligne = (t / LIGNE) % lignes;
        const u32 col = (u32)(t % LIGNE);
        const int h = col < hsync_ticks;
        const int v = vsync && ligne >= vsync_ligne && ligne < vsync_ligne + vsync_lignes;
        return !(h ^ v);
    }
};

struct Publication {
    u64 tick;
    u16 lignes;
    u16 decalage;
};

class Monitor : public ::testing::Test {
protected:
    u32 frq_sauve = 0, debug_sauve = 0;
    std::vector<Publication> publications;
    u64 t = 0;

    void SetUp() override {
        frq_sauve = G_CORE_FRQ_ECRAN;
        debug_sauve = G_CORE_MODE_DEBUG;
        Reset(1);
    }
    void TearDown() override {
        G_CORE_FRQ_ECRAN = frq_sauve;
        G_CORE_MODE_DEBUG = debug_sauve;
    }
    void Reset(u32 frq) {
        G_CORE_FRQ_ECRAN = frq;
        G_CORE_MODE_DEBUG = 0;
        G_CORE_iCompteur_VBL = 0;
        G_CORE_iCompteur_Periode_VBL = 0;
        G_CORE_iCompteur_Periode_HBL = 0;
        G_CORE_iCompteur_lignes_frame = 0;
        CTM.Initialiser();
        publications.clear();
        t = 0;
    }

    // Feeds n ticks; the colour function sees the absolute tick. Returns the number of ticks
    // whose pixel was dropped.
    u64 Run(u64 n, const std::function<int(u64)>& sync, const std::function<u32(u64)>& couleur) {
        u64 perdus = 0;
        for (u64 fin = t + n; t < fin; t++) {
            const int index = CTM.Envoyer_Signal_video_CTM(sync(t), couleur(t));
            if (index < 0) perdus++;
            if (G_CORE_bTop_Affichage_GA)
                publications.push_back({t, G_CORE_iCompteur_lignes_frame, CTM.Decalage_Vertical});
        }
        return perdus;
    }
    u64 Run(u64 n, const Motif& m, u32 couleur = 0x00808080) {
        return Run(n, [&m](u64 x) { return m.Sync(x); }, [couleur](u64) { return couleur; });
    }
};

TEST_F(Monitor, Standard50HzLocksAndPublishesOncePerFrame) {
    const Motif m;
    const u64 frame = (u64)m.lignes * LIGNE;
    // A white marker at line 100, column 500 of the source; the rest grey.
    auto couleur = [](u64 x) {
        return (x / LIGNE) % 312 == 100 && x % LIGNE == 500 ? 0x00FFFFFFu : 0x00404040u;
    };
    std::vector<std::vector<u32>> images;
    u64 drapeaux = 0;
    for (int f = 0; f < 8; f++) {
        for (u64 fin = t + frame; t < fin; t++) {
            CTM.Envoyer_Signal_video_CTM(m.Sync(t), couleur(t));
            if (G_CORE_bTop_Affichage_GA) {
                drapeaux++;
                publications.push_back({t, G_CORE_iCompteur_lignes_frame, CTM.Decalage_Vertical});
                images.emplace_back(G_CORE_iBuffer_VIDEO, G_CORE_iBuffer_VIDEO + PIXELS);
            }
        }
    }
    ASSERT_GE(publications.size(), 7u);
    EXPECT_EQ(drapeaux, publications.size());  // the flag lasts one tick per frame
    for (size_t i = 2; i < publications.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(publications[i].tick - publications[i - 1].tick, frame);
        EXPECT_EQ(publications[i].lignes, 312);
        EXPECT_EQ(publications[i].decalage, 25);
        // Vertical sync is recognised on the 177th tick of the long sync level, which starts
        // when the last HSYNC of the first VSYNC line ends.
        EXPECT_EQ(publications[i].tick % frame, (u64)m.hsync_ticks + 176);
    }
    // Stable frames: identical pictures with exactly one marker at the same place.
    // The sync change at VSYNC bends the lines just below it, on alternate position rows, so
    // the picture repeats every two frames; the difference stays in the rows the Gate Array
    // blanks after VSYNC.
    for (size_t i = 4; i < images.size(); i++) EXPECT_TRUE(images[i] == images[i - 2]) << "frame " << i;
    for (i32 p = 0; p < PIXELS; p++)
        if (images[3][p] != images[2][p]) {
            ASSERT_LT(p / CORE_VIDEO_WIDTH, 25 + 20) << p;
        }
    std::vector<i32> marques;
    for (i32 p = 0; p < PIXELS; p++)
        if (images.back()[p] == 0x00FFFFFF) marques.push_back(p);
    ASSERT_EQ(marques.size(), 1u);
    // 100 lines after the VSYNC line, 25 rows down; the beam runs at half speed for the first
    // 58 ticks of the line: column 500 is drawn at 500 - 29 - 1 (the accepting tick is -0.5).
    EXPECT_EQ(marques[0] / CORE_VIDEO_WIDTH, 25 + 100);
    EXPECT_EQ(marques[0] % CORE_VIDEO_WIDTH, 470);
    // One accepted line per source line.
    const u64 hbl = G_CORE_iCompteur_Periode_HBL;
    Run(frame, m);
    EXPECT_EQ(G_CORE_iCompteur_Periode_HBL - hbl, m.lignes);
}

TEST_F(Monitor, WithoutSyncTheBeamFreeRunsAndFramesKeepComing) {
    // Constant "no sync" and constant "sync" (a stuck composite line) both give frames.
    for (int niveau : {1, 0}) {
        SCOPED_TRACE(niveau);
        Reset(1);
        Run(6 * (u64)PIXELS, [niveau](u64) { return niveau; }, [](u64) { return 0x00FFFFFFu; });
        ASSERT_GE(publications.size(), 5u);
        for (size_t i = 2; i < publications.size(); i++)
            EXPECT_EQ(publications[i].tick - publications[i - 1].tick, niveau ? 350u * LIGNE : 279u * LIGNE);
        EXPECT_EQ(publications.back().lignes, niveau ? 350 : 279);
    }
}

TEST_F(Monitor, FreeRunningPictureIsDrawn) {
    Run(3 * (u64)PIXELS, [](u64) { return 1; }, [](u64) { return 0x00FFFFFFu; });
    ASSERT_GE(publications.size(), 2u);
    // A free-running line is 1024 ticks: every column of the middle rows is lit.
    for (u32 x = 0; x < CORE_VIDEO_WIDTH; x++) EXPECT_EQ(G_CORE_iBuffer_VIDEO[100 * CORE_VIDEO_WIDTH + x], 0x00FFFFFFu);
}

TEST_F(Monitor, PixelsOutsideTheFrameAreDropped) {
    // 262-line frames (60 Hz setting) push the picture 48 rows down; when the sync then
    // disappears, rows past 349 fall off the bottom before line 350 ends the frame.
    Reset(0);
    Motif m;
    m.lignes = 262;
    Run(4 * m.lignes * LIGNE, m);
    ASSERT_FALSE(publications.empty());
    ASSERT_EQ(publications.back().decalage, 48);
    Run(LIGNE * 10, [](u64) { return 1; }, [](u64) { return 0x00FFFFFFu; });  // until the VSYNC ends
    const size_t avant = publications.size();
    u64 perdus = 0;
    bool pixel0_touche = false;
    while (publications.size() == avant && t < 100000000) {
        const int index = CTM.Envoyer_Signal_video_CTM(1, 0x00FFFFFF);
        if (index < 0) {
            perdus++;
            EXPECT_EQ(CTM.Dernier_Index, 0);
        }
        if (G_CORE_pBackbuffer_VIDEO[0] != 0) pixel0_touche = true;
        if (G_CORE_bTop_Affichage_GA) publications.push_back({t, G_CORE_iCompteur_lignes_frame, 0});
        t++;
    }
    ASSERT_EQ(publications.size(), avant + 1);
    EXPECT_FALSE(pixel0_touche);
    EXPECT_GE(perdus, (u64)(350 - 302 - 2) * LIGNE);
}

TEST_F(Monitor, FrameEndThresholdAndVerticalOffset) {
    // From reset the first VSYNC (line 0) cannot end a frame; the second one, `lignes` lines
    // later, ends it when the line count has reached the threshold (279 at 50 Hz, 220 at
    // 60 Hz); otherwise line 350 does.
    struct {
        u32 frq;
        u32 lignes;
        u16 lignes_frame;  // line count of the first published frame
        u16 decalage;      // vertical offset it gives
    } cas[] = {
        {1, 312, 312, 25},  // PAL
        {0, 312, 312, 25},
        {1, 270, 350, 7},   // 25 - trunc(38 / 2.1)
        {0, 270, 270, 45},  // 25 + trunc(42 / 2.1)
        {1, 290, 290, 35},
        {0, 262, 262, 48},  // 25 + trunc(50 / 2.1)
        {0, 215, 350, 7},   // below 220 even at 60 Hz
        {1, 330, 330, 17},  // 25 - trunc(18 / 2.1)
        {0, 200, 350, 7},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << "frq " << c.frq << " lines " << c.lignes);
        Reset(c.frq);
        Motif m;
        m.lignes = c.lignes;
        Run(6 * 350 * LIGNE, m);
        ASSERT_GE(publications.size(), 4u);
        EXPECT_EQ(publications[0].lignes, c.lignes_frame);
        EXPECT_EQ(publications[0].decalage, c.decalage);
        EXPECT_EQ(publications[0].tick, (u64)c.lignes_frame * LIGNE + (c.lignes_frame == c.lignes ? m.hsync_ticks + 176 : 0));
        if (c.lignes_frame == c.lignes) {
            // Published at every VSYNC.
            for (size_t i = 1; i < publications.size(); i++)
                EXPECT_EQ(publications[i].tick - publications[i - 1].tick, (u64)c.lignes * LIGNE);
        }
    }
}

TEST_F(Monitor, AddressRightAfterPublication) {
    const Motif m;
    Run(3 * m.lignes * LIGNE, m);
    ASSERT_FALSE(publications.empty());
    // Run up to the next publication and read the beam on that tick.
    const size_t n = publications.size();
    while (publications.size() == n) Run(1, m);
    u16 col = 0, row = 0;
    CTM.Adresse_Video(col, row);
    EXPECT_EQ(row, (u16)(CTM.Decalage_Vertical - 25));
    EXPECT_EQ(col, (u16)(CTM.Dernier_Index & 0x3FF));
}

// The beam row is always a row of the frame: 0 at the top of a standard picture, and a long
// frame drawn from above it (340 lines: vertical offset 25 - 13) counts from 0 at its first line.
TEST_F(Monitor, BeamRowStaysInsideTheFrame) {
    const struct {
        u32 frq, lignes;
        // Rows of the frame's first line and of the next one's, whose HSYNC comes before the
        // vertical sync is recognised.
        u16 premiere, derniere;
    } cas[] = {{1, 312, 0, 312}, {1, 340, 0, 340}, {0, 270, 20, 290}};
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << "lines " << c.lignes);
        Reset(c.frq);
        Motif m;
        m.lignes = c.lignes;
        Run(4 * (u64)c.lignes * LIGNE, m);
        const size_t n = publications.size();
        ASSERT_GE(n, 2u);
        while (publications.size() == n) Run(1, m);
        u16 haut = 0xFFFF, bas = 0, col = 0, row = 0;
        for (u64 i = 0; i + 1 < (u64)c.lignes * LIGNE; i++) {
            Run(1, m);
            CTM.Adresse_Video(col, row);
            haut = row < haut ? row : haut;
            bas = row > bas ? row : bas;
        }
        EXPECT_EQ(haut, c.premiere);
        EXPECT_EQ(bas, c.derniere);
    }
}

TEST_F(Monitor, EarlySyncIsRefused) {
    const Motif m;
    const u64 frame = (u64)m.lignes * LIGNE;
    Run(3 * frame, m);
    // One extra 64-tick pulse in the middle of line 100: refused, painted black, no line.
    const u64 pulse = t + 100 * LIGNE + 500;
    auto dans = [pulse](u64 x) { return x >= pulse && x < pulse + 64; };
    const u64 hbl = G_CORE_iCompteur_Periode_HBL;
    Run(frame, [&](u64 x) { return dans(x) ? 0 : m.Sync(x); },
        [&](u64 x) { return dans(x) ? 0x00FFFFFFu : 0x00404040u; });
    EXPECT_EQ(G_CORE_iCompteur_Periode_HBL - hbl, m.lignes);
    Run(1000, m);  // up to the publication of that frame
    EXPECT_EQ(publications.back().tick, 4 * frame + m.hsync_ticks + 176);
    EXPECT_EQ(publications.back().lignes, 312);
    for (i32 p = 0; p < PIXELS; p++) ASSERT_NE(G_CORE_iBuffer_VIDEO[p], 0x00FFFFFFu) << p;
}

TEST_F(Monitor, PublicationClearsOrFadesTheBackBuffer) {
    struct {
        u32 debug;
        u32 couleur;
        u32 attendu;
    } cas[] = {
        {0, 0x00969696, 0},
        {1, 0x00969696, 0x00646464},  // 150 -> 100
        {1, 0x00FF8040, 0x00AA552A},  // 255 -> 170, 128 -> 85, 64 -> 42
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.couleur);
        Reset(1);
        G_CORE_MODE_DEBUG = c.debug;
        const Motif m;
        Run(2 * m.lignes * LIGNE, m, c.couleur);
        const size_t n = publications.size();
        int index = -1;
        while (publications.size() == n) {
            index = CTM.Envoyer_Signal_video_CTM(m.Sync(t), c.couleur);
            if (G_CORE_bTop_Affichage_GA) publications.push_back({t, 0, 0});
            t++;
        }
        auto fondu = [](u32 c) {
            u32 r = 0;
            for (int k = 0; k < 24; k += 8) r |= (u32)(float)(((c >> k) & 0xFF) / 1.5f) << k;
            return r;
        };
        i32 lus = 0;
        for (i32 p = 0; p < PIXELS; p++) {
            if (p == index) continue;  // the publishing tick's own black pixel
            lus += G_CORE_iBuffer_VIDEO[p] == c.couleur;
            ASSERT_EQ(G_CORE_pBackbuffer_VIDEO[p], c.debug ? fondu(G_CORE_iBuffer_VIDEO[p]) : 0u) << p;
        }
        if (c.debug) {
            EXPECT_EQ(fondu(c.couleur), c.attendu);
        }
        EXPECT_GT(lus, 100000);
    }
}

// A source whose HSYNC moves and changes width now and then, so the bends are exercised.
int Sync_Agitee(u64 x) {
    const u64 ligne = (x / LIGNE) % 312;
    const u32 col = (u32)(x % LIGNE);
    u32 debut = 0, largeur = 64;
    if (ligne % 40 == 7) largeur = 32;
    if (ligne % 40 == 20) largeur = 80;
    if (ligne % 53 == 11) debut = 24;
    if (ligne % 97 == 50) debut = 1000;
    const int h = col >= debut && col < debut + largeur;
    const int v = ligne < 4;
    return !(h ^ v);
}
u32 Couleur_Agitee(u64 x) { return (u32)(x * 2654435761u) & 0x00FFFFFF; }

TEST_F(Monitor, RecordRoundTripReplaysTheSameFrames) {
    Run(3 * 312 * LIGNE + 12345, Sync_Agitee, Couleur_Agitee);
    CTM_INTERNAL_DATA record;
    CTM.Sauve_Internal_Value(record);
    const std::vector<u32> dos(G_CORE_pBackbuffer_VIDEO, G_CORE_pBackbuffer_VIDEO + PIXELS);
    const u64 t0 = t;

    auto trace = [&]() {
        std::vector<int> indices;
        for (u64 fin = t + 2 * 312 * LIGNE; t < fin; t++)
            indices.push_back(CTM.Envoyer_Signal_video_CTM(Sync_Agitee(t), Couleur_Agitee(t)));
        return std::make_pair(indices, std::vector<u32>(G_CORE_iBuffer_VIDEO, G_CORE_iBuffer_VIDEO + PIXELS));
    };
    const auto premier = trace();

    // Scramble the live state, then restore.
    Reset(0);
    Run(50000, [](u64) { return 1; }, [](u64) { return 0x00123456u; });
    ASSERT_TRUE(CTM.Charge_Internal_Value(record));
    std::memcpy(G_CORE_pBackbuffer_VIDEO, dos.data(), CORE_VIDEO_BYTES);
    t = t0;
    CTM_INTERNAL_DATA relu;
    CTM.Sauve_Internal_Value(relu);
    EXPECT_EQ(std::memcmp(&relu, &record, sizeof record), 0);
    const auto second = trace();
    EXPECT_TRUE(premier.first == second.first);
    EXPECT_TRUE(premier.second == second.second);

    // Fixed reserved values, zero elsewhere in the reserved tail.
    const u8* b = reinterpret_cast<const u8*>(&record);
    EXPECT_EQ(b[0x28], 25);
    EXPECT_EQ(b[0x5C], 1);
    EXPECT_EQ(b[0xE8], 1);
    for (int i = 0x124; i < 512; i++) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(record.Seuil_Fin_Frame, 279);
}

TEST_F(Monitor, BendsAreExercisedBySyncChanges) {
    bool largeur = false, position = false, decroissance = false;
    for (u64 fin = t + 6 * 312 * LIGNE; t < fin; t++) {
        CTM.Envoyer_Signal_video_CTM(Sync_Agitee(t), 0x00FFFFFF);
        largeur |= CTM.Courbure_Largeur_Active != 0;
        position |= CTM.Courbure_Position_Active != 0;
        decroissance |= CTM.Decroissance_Active != 0;
        ASSERT_LT(CTM.Courbure_Largeur_Index, 10);
        ASSERT_LT(CTM.Courbure_Position_Index, 10);
    }
    EXPECT_TRUE(largeur);
    EXPECT_TRUE(decroissance);
    EXPECT_TRUE(position);
}

TEST_F(Monitor, RestoringClampsOutOfRangeFields) {
    Run(2 * 312 * LIGNE + 777, Sync_Agitee, Couleur_Agitee);
    CTM_INTERNAL_DATA bon;
    CTM.Sauve_Internal_Value(bon);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Cas {
        const char* nom;
        std::function<void(CTM_INTERNAL_DATA&)> abime;
        std::function<bool()> verifie;
    } cas[] = {
        {"width index", [](CTM_INTERNAL_DATA& d) { d.Courbure_Largeur_Active = 1; d.Courbure_Largeur_Index = 200; },
         [] { return CTM.Courbure_Largeur_Active == 0 && CTM.Courbure_Largeur_Index == 0; }},
        {"position index", [](CTM_INTERNAL_DATA& d) { d.Courbure_Position_Active = 1; d.Courbure_Position_Table = CTM.ROW_P1; d.Courbure_Position_Index = 9; },
         [] { return CTM.Courbure_Position_Active == 0 && CTM.Courbure_Position_Index == 0; }},
        {"position row", [](CTM_INTERNAL_DATA& d) { d.Courbure_Position_Active = 1; d.Courbure_Position_Table = 0x7FFF1234ABCDull; },
         [] { return CTM.Courbure_Position_Active == 0 && CTM.Courbure_Position_Table == CTM.ROW_Z; }},
        {"position row W3", [](CTM_INTERNAL_DATA& d) { d.Courbure_Position_Table = 3; },
         [] { return CTM.Courbure_Position_Table == CTM.ROW_Z; }},
        {"beam NaN", [nan](CTM_INTERNAL_DATA& d) { d.Faisceau_X = nan; }, [] { return CTM.Faisceau_X == 0.0f && CTM.Faisceau_X_Entier == 0; }},
        {"beam huge", [](CTM_INTERNAL_DATA& d) { d.Faisceau_X = 3.0e9f; }, [] { return CTM.Faisceau_X == 0.0f; }},
        {"last index", [](CTM_INTERNAL_DATA& d) { d.Dernier_Index = 999999; }, [] { return CTM.Dernier_Index == 0; }},
        {"negative index", [](CTM_INTERNAL_DATA& d) { d.Dernier_Index = -5; }, [] { return CTM.Dernier_Index == 0; }},
        {"vertical offset", [](CTM_INTERNAL_DATA& d) { d.Decalage_Vertical = 500; }, [] { return CTM.Decalage_Vertical == 75; }},
        {"threshold", [](CTM_INTERNAL_DATA& d) { d.Seuil_Fin_Frame = 7; }, [] { return CTM.Seuil_Fin_Frame == 279; }},
        {"flag", [](CTM_INTERNAL_DATA& d) { d.Etat_VSYNC = 5; }, [] { return CTM.Etat_VSYNC == 1; }},
        {"gain", [inf](CTM_INTERNAL_DATA& d) { d.Gain = inf; }, [] { return CTM.Gain == 1.0f; }},
        {"decay value", [nan](CTM_INTERNAL_DATA& d) { d.Decroissance_Active = 1; d.Decroissance_Valeur = nan; }, [] { return CTM.Decroissance_Valeur == 0.0f; }},
        {"accumulator", [](CTM_INTERNAL_DATA& d) { d.Courbure_Position_Cumul = -1.0e30f; }, [] { return CTM.Courbure_Position_Cumul == 0.0f; }},
        {"pulse start", [](CTM_INTERNAL_DATA& d) { d.Impulsion_Debut = -3.0f; }, [] { return CTM.Impulsion_Debut == 0.0f; }},
        {"sign term", [](CTM_INTERNAL_DATA& d) { d.Terme_Signe = 300; }, [] { return CTM.Terme_Signe == 0; }},
        {"frame ticks", [](CTM_INTERNAL_DATA& d) { d.Compteur_Ticks_Frame = -100; }, [] { return CTM.Compteur_Ticks_Frame == 0; }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        CTM_INTERNAL_DATA d = bon;
        c.abime(d);
        EXPECT_FALSE(CTM.Charge_Internal_Value(d));
        EXPECT_TRUE(c.verifie());
        // The monitor runs on safely from the clamped state (sanitizers watch this).
        Run(2 * 312 * LIGNE, Sync_Agitee, Couleur_Agitee);
    }
    EXPECT_TRUE(CTM.Charge_Internal_Value(bon));
}

TEST_F(Monitor, LoadedStateOutsideTheFrameDropsPixels) {
    CTM_INTERNAL_DATA d;
    CTM.Sauve_Internal_Value(d);
    d.Ligne_Courante = 349;
    d.Decalage_Vertical = 75;
    ASSERT_TRUE(CTM.Charge_Internal_Value(d));
    G_CORE_pBackbuffer_VIDEO[0] = 0;
    EXPECT_EQ(CTM.Envoyer_Signal_video_CTM(1, 0x00FFFFFF), -1);
    EXPECT_EQ(G_CORE_pBackbuffer_VIDEO[0], 0u);
    u16 col = 1, row = 0;
    CTM.Adresse_Video(col, row);
    EXPECT_EQ(col, 0);
    // 75 + 349 - 25 would be past the frame: the row stays on its last one.
    EXPECT_EQ(row, CORE_VIDEO_HEIGHT - 1);
}

}  // namespace
