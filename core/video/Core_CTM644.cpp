// Colour monitor model: line lock, bends, frame publication and the saved state.
#include "video/Core_CTM644.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_COPIE_AVX2 1
#endif

#include "video/Core_GateArray.h"

namespace Core {

const i16 CTM_644::Tables_Distorsion[ROW_COUNT][9] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},              // Z
    {8, 6, 4, 3, 2, 1, 0, 0, 0},              // W1
    {16, 14, 10, 7, 2, 1, 0, 0, 0},           // W2
    {-8, -7, -5, -5, -4, -3, -3, -1, 0},      // W3
    {-16, -15, -13, -10, -8, -6, -3, -1, 0},  // W4
    {8, 6, 4, 3, 2, 1, 1, 0, 0},              // W5
    {-8, -7, -4, -3, -2, -1, -1, 0, 0},       // W6
    {0, -5, -3, -2, -1, -1, 0, -1, 0},        // P1
    {0, 5, 3, 2, 1, 1, 0, 1, 0},              // P2
    {0, -1, 0, -1, -1, -2, -3, -7, 0},        // P3
    {0, 1, 0, 1, 1, 2, 3, 7, 0},              // P4
};

namespace {

// Width-change row by new width class (rows: 0, 1, 2, 3-4) and old class (0..3, other).
const u8 Selection_Largeur[4][5] = {
    {CTM_644::ROW_Z, CTM_644::ROW_W3, CTM_644::ROW_W4, CTM_644::ROW_Z, CTM_644::ROW_Z},
    {CTM_644::ROW_W1, CTM_644::ROW_Z, CTM_644::ROW_W3, CTM_644::ROW_W4, CTM_644::ROW_Z},
    {CTM_644::ROW_W2, CTM_644::ROW_W1, CTM_644::ROW_Z, CTM_644::ROW_W6, CTM_644::ROW_Z},
    {CTM_644::ROW_Z, CTM_644::ROW_W2, CTM_644::ROW_W5, CTM_644::ROW_Z, CTM_644::ROW_Z},
};

#if defined(QV_COPIE_AVX2)
// Copier_Et_Effacer in 32-byte blocks, on processors that have them.
__attribute__((target("avx2"))) void Copier_Et_Effacer_AVX2(u32* publie, u32* arriere) {
    const __m256i zero = _mm256_setzero_si256();
    auto* d = reinterpret_cast<__m256i*>(publie);
    auto* a = reinterpret_cast<__m256i*>(arriere);
    static_assert(CORE_VIDEO_BYTES % 256 == 0, "whole 256-byte blocks");
    for (size_t i = 0; i < CORE_VIDEO_BYTES / 32; i += 8) {
        __m256i v[8];
        for (int k = 0; k < 8; k++) v[k] = _mm256_load_si256(a + i + k);
        for (int k = 0; k < 8; k++) _mm256_stream_si256(d + i + k, v[k]);
        for (int k = 0; k < 8; k++) _mm256_stream_si256(a + i + k, zero);
    }
    _mm_sfence();
}

const bool AVX2_Present = [] {
    __builtin_cpu_init();  // may run before the run-time library's own constructors
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Publishes the back buffer and clears it for the next frame, in one pass. The published copy
// is only read by the host later and the beam takes many milliseconds to come back to a row,
// so both go around the caches when the buffers allow it.
void Copier_Et_Effacer(u32* publie, u32* arriere) {
#if defined(QV_COPIE_AVX2)
    if (AVX2_Present && (((uintptr_t)publie | (uintptr_t)arriere) & 31) == 0) {
        Copier_Et_Effacer_AVX2(publie, arriere);
        return;
    }
#endif
#if defined(__SSE2__)
    if ((((uintptr_t)publie | (uintptr_t)arriere) & 15) == 0) {
        const __m128i zero = _mm_setzero_si128();
        auto* d = reinterpret_cast<__m128i*>(publie);
        auto* a = reinterpret_cast<__m128i*>(arriere);
        static_assert(CORE_VIDEO_BYTES % 128 == 0, "whole 128-byte blocks");
        for (size_t i = 0; i < CORE_VIDEO_BYTES / 16; i += 8) {
            __m128i v[8];
            for (int k = 0; k < 8; k++) v[k] = _mm_load_si128(a + i + k);
            for (int k = 0; k < 8; k++) _mm_stream_si128(d + i + k, v[k]);
            for (int k = 0; k < 8; k++) _mm_stream_si128(a + i + k, zero);
        }
        _mm_sfence();
        return;
    }
#endif
    std::memcpy(publie, arriere, CORE_VIDEO_BYTES);
    std::memset(arriere, 0, CORE_VIDEO_BYTES);
}

// Truncation towards zero of a float that is known to be in range.
inline i32 Tronque(float v) { return (i32)v; }

inline i32 Abs(i32 v) { return v < 0 ? -v : v; }

// One step of the horizontal decay: larger offsets die out more slowly.
inline float Amortir(float v) {
    const float a = std::fabs(v);
    if (a <= 32.0f) return v / 1.52f;
    if (a <= 48.0f) return v / 1.35f;
    if (a <= 64.0f) return v / 1.2f;
    return v / 1.1f;
}

}  // namespace

CTM_644::CTM_644()
    : Longueur_Ligne_Prec(0),
      Pixel_Calme(nullptr),
      Pixel_Calme_Fin(nullptr),
      Pixel_Calme_Debut(nullptr),
      Ticks_Sync_Lents(0),
      Ticks_Sync_Lents_Debut(0),
      Ticks_Sync(0),
      Ticks_Sync_Debut(0),
      Cle_Lente(0),
      Cle_Rapide(0),
      Demi_Faisceau(0),
      Sync_Niveau(0),
      Sync_Genre(SYNC_PRISE),
      Ticks_Hors_Cadre(0),
      Ticks_Hors_Cadre_Debut(0) {
    Initialiser();
}

void CTM_644::Initialiser() {
    const u16 longueur_prec = Longueur_Ligne_Prec;  // kept across a reset
    Ligne_Courante = 0;
    Sync_Pulse = Retour_Vertical = 0;
    Etat_VSYNC = 0;
    Compteur_Impulsion_Longue = 0;
    Compteur_Ticks_Frame = 0;
    Dernier_Index = 0;
    Ligne_Bouclee = Bas_Ecran = HSYNC_Prise = Frame_Publiee = 0;
    Tick_Ligne = 0;
    Faisceau_X = 0.0f;
    Faisceau_X_Entier = 0;
    Impulsion_Debut = Impulsion_Derniere = 0.0f;
    Impulsion_Traitee = 0;
    Seuil_Fin_Frame = G_CORE_FRQ_ECRAN == 1 ? 279 : 220;
    Decalage_Vertical = 0;
    Longueur_Ligne = 0;
    Longueur_Ligne_Prec = longueur_prec;
    Longueur_Ligne_Ref = 1024;
    Largeur_Impulsion = Largeur_Impulsion_Prec = Largeur_Impulsion_Notee = 0;
    Position_Impulsion_Notee = Premiere_Position_Notee = 0;
    Nb_Impulsions_Notees = Nb_Impulsions_Notees_Prec = 0;
    Impulsion_Notee = Saut_Note = 0;
    Decroissance_Active = 0;
    Decroissance_Pas = 0;
    Decroissance_Valeur = 0.0f;
    Decroissance_Decalage = 0;
    Amortissement = 0;
    Amortissement_Valeur = 0.0f;
    Courbure_Largeur_Active = 0;
    Courbure_Largeur_Table = ROW_Z;
    Courbure_Largeur_Index = 0;
    Courbure_Largeur_Decalage = 0;
    Courbure_Position_Active = 0;
    Courbure_Position_Table = ROW_Z;
    Courbure_Position_Index = 0;
    Courbure_Position_Decalage = 0;
    Courbure_Position_Cumul = 0.0f;
    Gain = 1.0f;
    Garder_Gain = 0;
    Terme_Signe = 0;
    Maj_Base_Index();
    Sans_Courses();  // the first tick, full, opens the runs from the sync it gets
    std::memset(G_CORE_iBuffer_VIDEO, 0, sizeof G_CORE_iBuffer_VIDEO);
    std::memset(G_CORE_iBackbuffer_VIDEO_Core, 0, sizeof G_CORE_iBackbuffer_VIDEO_Core);
}

// The ticks the quiet run does not take but a shorter run does: a step of a sync run, or a tick
// below the frame. Gives the pixel index (-1: dropped); false for a tick that needs the full
// path. Runs stand only while the frame flag is down, and only the full path raises it.
__attribute__((always_inline)) inline bool CTM_644::Pas_Court(int sync, int& index) {
    if (sync == Sync_Niveau) {  // any other sync value takes the full path
        if (Ticks_Sync_Lents != 0) {
            const i32 reste = --Ticks_Sync_Lents;
            index = (Cle_Lente - reste) >> 1;
            G_CORE_pBackbuffer_VIDEO[index] = 0;
            return true;
        }
        if (Ticks_Sync != 0) {
            const i32 reste = --Ticks_Sync;
            index = Cle_Rapide - reste;
            G_CORE_pBackbuffer_VIDEO[index] = 0;
            return true;
        }
    }
    if (sync != 0 && Ticks_Hors_Cadre != 0) {
        Ticks_Hors_Cadre--;
        index = -1;
        return true;
    }
    return false;
}

int CTM_644::Envoyer_Signal_Complet(int sync, u32 couleur) {
    int index;
    if (Pas_Court(sync, index)) return index;
    return Envoyer_Signal_Lent(sync, couleur);
}

// No stack frame on the steps of a run: the full path is a jump.
__attribute__((always_inline)) inline int CTM_644::Complet_Trame_Corps(int sync, u32 couleur, u8* trame) {
    int index;
    if (!Pas_Court(sync, index)) return Envoyer_Signal_Lent_Trame(sync, couleur, trame);
    *trame = 0;
    return 0;
}

int CTM_644::Envoyer_Signal_Complet_Trame(int sync, u32 couleur, u8* trame) {
    return Complet_Trame_Corps(sync, couleur, trame);
}

int CTM_644::Envoyer_Signal_Complet_Trame_Tenue(const i32* sync, u32 couleur, u8* trame) {
    return Complet_Trame_Corps(*sync, couleur, trame);
}

__attribute__((always_inline)) inline int CTM_644::Lent_Corps(int sync, u32 couleur) {
    Rattraper_Calme();
    const int index = Envoyer_Signal_Tick(sync, couleur);
    // A sync tick always leaves a pulse or a retrace flag set: no quiet run after it.
    if (sync == 0)
        Maj_Ticks_Sync(0);
    else if (Etat_VSYNC)
        Maj_Ticks_Sync(1);  // inverted horizontal pulses
    else
        Maj_Ticks_Calmes();
    return index;
}

int CTM_644::Envoyer_Signal_Lent_Trame(int sync, u32 couleur, u8* trame) {
    Lent_Corps(sync, couleur);
    *trame = G_CORE_bTop_Affichage_GA;
    return 0;
}

int CTM_644::Envoyer_Signal_Lent(int sync, u32 couleur) { return Lent_Corps(sync, couleur); }

// After a tick that gave a pulse or a retrace at sync level `niveau`: how many more ticks at
// that level would only move the beam and paint it black.
void CTM_644::Maj_Ticks_Sync(i32 niveau) {
    Sans_Courses();
    // The frame must not be due for publication on any of those ticks, and the flag of the one
    // just published must come down first: the run's ticks leave it as it is.
    if ((Retour_Vertical | Bas_Ecran) && !Frame_Publiee && Ligne_Courante >= Seuil_Fin_Frame) return;
    if (G_CORE_bTop_Affichage_GA) return;
    const float h = Faisceau_X * 2.0f;
    if (!(h >= -1.0f && h <= 2408.0f)) return;
    const i32 h0 = (i32)h;
    if ((float)h0 != h) return;  // the beam is kept in half pixels
    i32 n;
    i32 lents = 0;  // first ticks of the run on the half-speed beam
    u8 genre;
    if (niveau == (i32)Etat_VSYNC) {
        // Pulse ticks, until a sync pulse is long enough to be a vertical sync, or an inverted
        // pulse during vertical sync long enough to end it.
        const i32 limite = Etat_VSYNC ? 80 : 176;
        if (!Sync_Pulse || Compteur_Impulsion_Longue >= limite) return;
        n = limite - Compteur_Impulsion_Longue;
        if (HSYNC_Prise) {
            genre = SYNC_PRISE;
            if (Tick_Ligne < 58) lents = 58 - Tick_Ligne;
        } else if (Impulsion_Traitee && !Ligne_Bouclee && Impulsion_Debut != 0.0f) {
            genre = SYNC_REFUSEE;
        } else {
            return;
        }
    } else {
        // Retrace: nothing left to settle from the tick before.
        if (niveau != 0 || Sync_Pulse || !Retour_Vertical || Compteur_Impulsion_Longue || HSYNC_Prise | Impulsion_Traitee | Impulsion_Notee)
            return;
        genre = SYNC_RETOUR;
        n = 65535;
    }
    if (n > 65535 - Tick_Ligne) n = 65535 - Tick_Ligne;  // the line tick must not wrap
    // The integer beam follows the half pixels: truncation, or the step after the accepting tick.
    if (h0 >= 0) {
        if (Faisceau_X_Entier != (h0 >> 1)) return;
    } else if (lents == 0 || Faisceau_X_Entier != 0) {
        return;
    }
    // The beam must not pass its wrap point (1204 = 2408 halves).
    const i32 marge = 2408 - h0;
    if (lents >= marge) {
        if (n > marge) n = marge;
    } else if (n > lents + (marge - lents) / 2) {
        n = lents + (marge - lents) / 2;
    }
    if (lents > n) lents = n;
    if (n <= 0) return;
    const i32 premier = Base_Index + ((h0 + (lents ? 1 : 2)) >> 1);
    const i32 dernier = Base_Index + ((h0 + 2 * n - lents) >> 1);
    if (premier < 0 || dernier >= PIXELS) return;
    Ticks_Sync_Lents = Ticks_Sync_Lents_Debut = lents;
    Ticks_Sync = Ticks_Sync_Debut = n - lents;
    Demi_Faisceau = h0;
    Cle_Lente = 2 * Base_Index + h0 + lents;
    Cle_Rapide = Base_Index + ((h0 + lents) >> 1) + (n - lents);
    Sync_Genre = genre;
    Sync_Niveau = niveau;
}

void CTM_644::Maj_Ticks_Calmes() {
    Sans_Courses();
    // Not while the frame flag is up: the quiet ticks do not lower it.
    const bool calme = !(Etat_VSYNC | Sync_Pulse | Retour_Vertical | HSYNC_Prise | Impulsion_Traitee |
                         Impulsion_Notee | Bas_Ecran | G_CORE_bTop_Affichage_GA) &&
                       Compteur_Impulsion_Longue == 0;
    if (!calme || !(Faisceau_X <= 1203.0f)) return;
    i32 n = (i32)(1204.0f - Faisceau_X);  // the beam wraps past 1204
    const i32 premier = Base_Index + Faisceau_X_Entier + 1;
    if (premier >= PIXELS) {
        Ticks_Hors_Cadre = Ticks_Hors_Cadre_Debut = n;  // below the frame: every pixel is dropped
        return;
    }
    if (premier < 0) return;
    if (n > PIXELS - premier) n = PIXELS - premier;
    Pixel_Calme = Pixel_Calme_Debut = G_CORE_pBackbuffer_VIDEO + premier;
    Pixel_Calme_Fin = Pixel_Calme + n;
}

// A horizontal sync accepted: the line ends here.
void CTM_644::Accepter_Ligne() {
    G_CORE_iCompteur_Periode_HBL++;
    HSYNC_Prise = 1;
    // A wrap early in the line already advanced the line counter.
    if (!Ligne_Bouclee || Faisceau_X > 700.0f) Ligne_Suivante();
    if (!Retour_Vertical) Frame_Publiee = 0;
    Effets_Distord_CTM_R2();
    if (Ligne_Bouclee)
        Saut_Note = 1;
    else
        Longueur_Ligne_Prec = Longueur_Ligne;
    Ligne_Bouclee = 0;
    Faisceau_X = 0.0f;
    Tick_Ligne = 0;
    Longueur_Ligne = 0;
    Impulsion_Traitee = 1;
    Faisceau_X_Entier = 0;
    Maj_Base_Index();
}

// No sync in time: the beam flies back by itself and a new line starts.
void CTM_644::Bouclage_Faisceau() {
    Faisceau_X -= 1024.0f;
    Faisceau_X_Entier = (i32)Faisceau_X;
    Ligne_Suivante();
    Tick_Ligne = (u16)(Tick_Ligne - 800);
    Ligne_Bouclee = 1;
    if (Decroissance_Active) {
        Decroissance_Valeur = Amortir(Decroissance_Valeur / 1.4f);
        Decroissance_Decalage = (i16)Tronque(Decroissance_Valeur);
        if (Decroissance_Decalage == 0) Decroissance_Active = 0;
    }
    Longueur_Ligne_Prec = 1024;
    Longueur_Ligne = 0;
    // Free-running lines count as lines: with no sync at all the frame still ends (at line 350
    // or at a retrace) instead of the counter running on forever.
    Frame_Publiee = 0;
    Maj_Base_Index();
}

void CTM_644::Publier_Frame() {
    Frame_Publiee = 1;
    Bas_Ecran = 0;
    G_CORE_iCompteur_VBL++;
    G_CORE_iCompteur_Periode_VBL += (u32)Compteur_Ticks_Frame / 16u;
    Compteur_Ticks_Frame = 0;
    G_CORE_iCompteur_lignes_frame = Ligne_Courante;

    u32* p = G_CORE_pBackbuffer_VIDEO;
    G_CORE_bTop_Affichage_GA = 1;
    Invalider_Tick();  // the next tick rebuilds the keyboard matrix
    if (!G_CORE_MODE_DEBUG) {
        Copier_Et_Effacer(G_CORE_iBuffer_VIDEO, p);
    } else {
        std::memcpy(G_CORE_iBuffer_VIDEO, p, CORE_VIDEO_BYTES);
        // Keep the old picture at two thirds: trunc(c / 1.5) == (2c) / 3 for every byte.
        for (i32 i = 0; i < PIXELS; i++) {
            const u32 c = p[i];
            const u32 r = (((c >> 16) & 0xFF) * 2) / 3;
            const u32 g = (((c >> 8) & 0xFF) * 2) / 3;
            const u32 b = ((c & 0xFF) * 2) / 3;
            p[i] = (r << 16) | (g << 8) | b;
        }
    }

    // Centre the next picture from this frame's line count.
    const float l = (float)Ligne_Courante;
    i32 d;
    if (Ligne_Courante <= 312)
        d = 25 + Tronque((312.0f - l) / 2.1f);
    else
        d = 25 - Tronque((l - 312.0f) / 2.1f);
    Decalage_Vertical = (u16)d;
    if (Decalage_Vertical > 75) Decalage_Vertical = 75;

    Courbure_Position_Decalage = 0;
    Ligne_Courante = 0;
    Courbure_Position_Cumul = 0.0f;
    Decroissance_Decalage = 0;
    Courbure_Largeur_Decalage = 0;
    Maj_Base_Index();
}

void CTM_644::Pas_Decroissance() {
    Decroissance_Valeur = Amortir(Decroissance_Valeur);
    Decroissance_Decalage = (i16)Tronque(Decroissance_Valeur);
    if (Decroissance_Decalage == 0) Decroissance_Active = 0;
}

// Gain of a position bend from the noted pulse width and the first noted pulse position.
void CTM_644::Calcul_Gain() {
    const float w = (float)Largeur_Impulsion_Notee;
    const i32 p = (i16)Premiere_Position_Notee;
    const bool centre = p >= 440 && p <= 560;
    if (p > 499) {
        const float g = w / 60.0f;
        Gain = centre ? (float)(p - 500) / 82.0f * g : g;
    } else {
        const float g = w * 0.03125f;
        Gain = centre ? (float)(500 - p) / 82.0f * g : g;
    }
}

// Per accepted line: horizontal decay after a line-length change, and the 9-line bends.
void CTM_644::Effets_Distord_CTM_R2() {
    Terme_Signe = 0;
    const i32 cur = Longueur_Ligne;
    const i32 prev = Longueur_Ligne_Prec;

    if (cur == prev) {
        const u8 c = Nb_Impulsions_Notees;
        if (c != Nb_Impulsions_Notees_Prec) {
            if (!Courbure_Position_Active) {
                if (Etat_VSYNC == 0) {
                    Courbure_Position_Index = 0;
                    if (c == 0) {
                        Courbure_Position_Table = Courbure_Position_Table == ROW_P1 ? ROW_P2 : ROW_P1;
                        Garder_Gain = 0;
                    } else {
                        Calcul_Gain();
                        Courbure_Position_Table = Position_Impulsion_Notee > 499 ? ROW_P2 : ROW_P1;
                        Garder_Gain = 1;
                    }
                    Courbure_Position_Active = 1;
                }
            } else {
                // A bend already running is turned round (index 1..8 becomes 8..1); a bend that
                // has just started is not, or its index would leave the row.
                if (c == 0) {
                    Courbure_Position_Table = Courbure_Position_Table == ROW_P1 ? ROW_P4 : ROW_P3;
                    Garder_Gain = 0;
                } else {
                    Calcul_Gain();
                    Courbure_Position_Table = Position_Impulsion_Notee > 499 ? ROW_P4 : ROW_P3;
                    Garder_Gain = 1;
                }
                Courbure_Position_Index = (u16)(9 - Courbure_Position_Index);
            }
        }
        Nb_Impulsions_Notees_Prec = c;
        Nb_Impulsions_Notees = 0;
        if (Decroissance_Active) {
            Decroissance_Pas++;
            Pas_Decroissance();
        }
    } else if (Ligne_Bouclee) {
        const i32 x = Tronque(Impulsion_Derniere);
        if (x > 847 && !Decroissance_Active) {
            Decroissance_Active = 1;
            Decroissance_Decalage = (i16)(x - prev - 16);
            Decroissance_Valeur = (float)Decroissance_Decalage;
            Longueur_Ligne_Ref = (u16)prev;
            Decroissance_Pas = 0;
            Impulsion_Derniere = 0.0f;
            Amortissement = 0;
        }
    } else if (!Decroissance_Active) {
        Decroissance_Active = 1;
        Decroissance_Decalage = (i16)(cur - prev);
        Decroissance_Valeur = (float)Decroissance_Decalage;
        Longueur_Ligne_Ref = (u16)prev;
        Decroissance_Pas = 0;
        Amortissement = 0;
    } else {
        const u16 n = ++Decroissance_Pas;
        if (cur == 1024 || cur == Longueur_Ligne_Ref) {
            Pas_Decroissance();
        } else {
            const i32 diff = cur - prev;
            Decroissance_Decalage = (i16)diff;
            Decroissance_Valeur = (float)diff;
            const bool traverse = (prev > 1024 && cur <= 1023) || (prev < 1024 && cur > 1024);
            if (!traverse) {
                Longueur_Ligne_Ref = (u16)prev;
            } else {
                const i32 moyenne = (prev + cur) / 2;
                const i32 q = diff / 4;
                Terme_Signe = diff < 0 ? -1 : 0;
                Decroissance_Decalage = (i16)q;
                if (n == 1) {
                    if (Amortissement == 0) {
                        float t = (float)q;
                        if (Abs(diff) > 64) t = t / (float)(4 * (Abs(diff) >> 6));
                        if (2 * prev + cur == 3072) t = t * 0.25f;
                        t = t / 1.4f;
                        Amortissement_Valeur = t;
                        Decroissance_Decalage = (i16)(q - Tronque(t));
                        Amortissement = Tronque(t) != 0;
                    } else {
                        Amortissement_Valeur = Amortissement_Valeur / 1.4f;
                        Decroissance_Decalage = (i16)(q - Tronque(Amortissement_Valeur));
                        if (Tronque(Amortissement_Valeur) == 0) Amortissement = 0;
                    }
                    Decroissance_Valeur = (float)Decroissance_Decalage;
                    Longueur_Ligne_Ref = (u16)moyenne;
                } else {
                    i32 d = q;
                    if (Amortissement == 1) {
                        Amortissement_Valeur = Amortissement_Valeur / 1.4f;
                        d = q - Tronque(Amortissement_Valeur);
                        if (Tronque(Amortissement_Valeur) == 0) Amortissement = 0;
                    }
                    if (n <= 2 || moyenne == Longueur_Ligne_Ref) {
                        Decroissance_Valeur = (float)d;
                    } else {
                        const i32 q2 = d / 4;
                        Amortissement_Valeur = (float)q2;
                        if (Abs(diff) > 63)
                            Decroissance_Decalage = (i16)(q2 / (4 * (Abs(diff) >> 6)) - q2);
                        else
                            Decroissance_Decalage = (i16)q2;
                        Decroissance_Valeur = (float)Decroissance_Decalage;
                    }
                    Longueur_Ligne_Ref = (u16)moyenne;
                }
            }
        }
    }

    // Bend tables, one value per line.
    if (Courbure_Largeur_Active) {
        Courbure_Largeur_Decalage =
            (i16)Tronque((float)Tables_Distorsion[Courbure_Largeur_Table][Courbure_Largeur_Index] * Gain + 0.5f);
        if (++Courbure_Largeur_Index >= 9) {
            Courbure_Largeur_Active = 0;
            Courbure_Largeur_Decalage = 0;
        }
    }
    if (Courbure_Position_Active) {
        if (Courbure_Position_Index < 9) {
            Courbure_Position_Cumul += (float)Tables_Distorsion[Courbure_Position_Table][Courbure_Position_Index] * Gain;
            Courbure_Position_Decalage = (i16)Tronque(Courbure_Position_Cumul + 0.5f);
        }
        if (Courbure_Largeur_Active && Courbure_Position_Index == 1) {
            Courbure_Position_Index = 2;
            if (Courbure_Largeur_Decalage != 0)
                Courbure_Position_Decalage = (i16)Tronque(
                    (float)(Tables_Distorsion[Courbure_Largeur_Table][Courbure_Largeur_Index] + Courbure_Position_Decalage) *
                    0.5f);
        } else if (++Courbure_Position_Index >= 9) {
            Courbure_Position_Active = 0;
            Courbure_Position_Index = 0;
            if (!Garder_Gain) {
                Gain = 1.0f;
                Courbure_Position_Cumul = 0.0f;
                Courbure_Position_Decalage = 0;
            }
            Garder_Gain = 0;
        }
    }
}

// An accepted sync pulse ended with a width different from the previous one.
void CTM_644::Effets_Distord_CTM_R3() {
    Terme_Signe = 0;
    if (Courbure_Largeur_Active) {
        if (Courbure_Largeur_Index == 1) {
            Courbure_Largeur_Table = ROW_Z;
            Courbure_Largeur_Index = 0;
            Courbure_Largeur_Decalage = (i16)(((i32)Largeur_Impulsion - (i32)Largeur_Impulsion_Prec) / 4);
        }
        return;
    }
    Courbure_Largeur_Active = 1;
    Courbure_Largeur_Index = 0;
    const u32 n = Largeur_Impulsion >> 4;
    const u32 o = Largeur_Impulsion_Prec >> 4;
    if (n >= 5) {
        Courbure_Largeur_Table = ROW_Z;
        return;
    }
    Courbure_Largeur_Table = Selection_Largeur[n >= 3 ? 3 : n][o > 3 ? 4 : o];
    Courbure_Largeur_Decalage = Tables_Distorsion[Courbure_Largeur_Table][0];
}

void CTM_644::Adresse_Video(u16& colonne, u16& ligne) const {
    i32 dernier = Dernier_Index;
    if (Ticks_Hors_Cadre_Debut != Ticks_Hors_Cadre)
        dernier = 0;
    else if (Ticks_En_Retard())
        dernier = Base_Index + Faisceau_X_Entier + Ticks_En_Retard();
    else if (Ticks_Sync_En_Retard())
        dernier = Base_Index + (Demi_Faisceau_Courant() >> 1);
    colonne = (u16)(dernier & 0x3FF);
    // Row 0 is the top of a standard picture; a long frame, drawn from above it (vertical offset
    // below 25), counts its rows from 0 at its own first line.
    const int haut = Decalage_Vertical < 25 ? Decalage_Vertical : 25;
    const int rang = Decalage_Vertical + Ligne_Courante - haut;
    ligne = (u16)(rang < CORE_VIDEO_HEIGHT ? rang : CORE_VIDEO_HEIGHT - 1);
}

// ---------------------------------------------------------------------------------------------
// Saved state

void CTM_644::Sauve_Internal_Value(CTM_INTERNAL_DATA& d) const {
    if (Ticks_En_Retard() | Ticks_Sync_En_Retard() | (Ticks_Hors_Cadre_Debut - Ticks_Hors_Cadre)) {
        // Ticks of a short run not yet added to the counters: saved from a caught-up copy.
        CTM_644 a_jour(*this);
        a_jour.Rattraper_Calme();
        a_jour.Sauve_Internal_Value(d);
        return;
    }
    std::memset(&d, 0, sizeof d);
    d.Ligne_Courante = Ligne_Courante;
    d.Sync_Pulse = Sync_Pulse;
    d.Retour_Vertical = Retour_Vertical;
    d.Compteur_Ticks_Frame = Compteur_Ticks_Frame;
    d.Dernier_Index = Dernier_Index;
    d.Reserve_028 = 25;
    d.Sync_Pulse_Prec = Sync_Pulse;
    d.Retour_Vertical_Prec = Retour_Vertical;
    d.Ligne_Bouclee = Ligne_Bouclee;
    d.Bas_Ecran = Bas_Ecran;
    d.Seuil_Fin_Frame = Seuil_Fin_Frame;
    d.Faisceau_X = Faisceau_X;
    d.Tick_Ligne = Tick_Ligne;
    d.Reserve_05C = 1;
    d.HSYNC_Prise = HSYNC_Prise;
    d.Frame_Publiee = Frame_Publiee;
    d.Decalage_Vertical = Decalage_Vertical;
    d.Largeur_Impulsion_Prec = Largeur_Impulsion_Prec;
    d.Largeur_Impulsion_Notee = Largeur_Impulsion_Notee;
    d.Largeur_Impulsion = Largeur_Impulsion;
    d.Decroissance_Active = Decroissance_Active;
    d.Courbure_Largeur_Active = Courbure_Largeur_Active;
    d.Courbure_Position_Active = Courbure_Position_Active;
    d.Courbure_Largeur_Table = Courbure_Largeur_Table;
    d.Courbure_Position_Table = Courbure_Position_Table;
    d.Decroissance_Pas = Decroissance_Pas;
    d.Courbure_Largeur_Index = Courbure_Largeur_Index;
    d.Courbure_Position_Index = Courbure_Position_Index;
    d.Decroissance_Decalage = Decroissance_Decalage;
    d.Courbure_Largeur_Decalage = Courbure_Largeur_Decalage;
    d.Courbure_Position_Decalage = Courbure_Position_Decalage;
    d.Courbure_Position_Cumul = Courbure_Position_Cumul;
    d.Longueur_Ligne_Prec = Longueur_Ligne_Prec;
    d.Longueur_Ligne = Longueur_Ligne;
    d.Longueur_Ligne_Ref = Longueur_Ligne_Ref;
    d.Compteur_Impulsion_Longue = Compteur_Impulsion_Longue;
    d.Nb_Impulsions_Notees = Nb_Impulsions_Notees;
    d.Nb_Impulsions_Notees_Prec = Nb_Impulsions_Notees_Prec;
    d.Garder_Gain = Garder_Gain;
    d.Etat_VSYNC = Etat_VSYNC;
    d.Reserve_0E8 = 1;
    d.Position_Impulsion_Notee = Position_Impulsion_Notee;
    d.Premiere_Position_Notee = Premiere_Position_Notee;
    d.Gain = Gain;
    d.Amortissement = Amortissement;
    d.Amortissement_Valeur = Amortissement_Valeur;
    d.Terme_Signe = Terme_Signe;
    d.Impulsion_Notee = Impulsion_Notee;
    d.Saut_Note = Saut_Note;
    d.Decroissance_Valeur = Decroissance_Valeur;
    d.Impulsion_Derniere = Impulsion_Derniere;
    d.Impulsion_Traitee = Impulsion_Traitee;
    d.Impulsion_Debut = Impulsion_Debut;
}

namespace {

// Flags are stored 0 or 1.
inline i32 Drapeau(i32 v, bool& ok) {
    if (v != 0 && v != 1) ok = false;
    return v != 0;
}

// A float from a record: finite and within [lo, hi], otherwise the fallback.
inline float Reel(float v, float lo, float hi, float defaut, bool& ok) {
    if (std::isfinite(v) && v >= lo && v <= hi) return v;
    ok = false;
    return defaut;
}

}  // namespace

bool CTM_644::Charge_Internal_Value(const CTM_INTERNAL_DATA& d) {
    bool ok = true;
    Ligne_Courante = d.Ligne_Courante;
    Sync_Pulse = Drapeau(d.Sync_Pulse, ok);
    Retour_Vertical = Drapeau(d.Retour_Vertical, ok);
    Compteur_Ticks_Frame = d.Compteur_Ticks_Frame;
    if (Compteur_Ticks_Frame < 0) {
        Compteur_Ticks_Frame = 0;
        ok = false;
    }
    Dernier_Index = d.Dernier_Index;
    if (Dernier_Index < 0 || Dernier_Index >= PIXELS) {
        Dernier_Index = 0;
        ok = false;
    }
    Drapeau(d.Sync_Pulse_Prec, ok);  // equal to the flags above between two ticks
    Drapeau(d.Retour_Vertical_Prec, ok);
    Ligne_Bouclee = Drapeau(d.Ligne_Bouclee, ok);
    Bas_Ecran = Drapeau(d.Bas_Ecran, ok);
    Seuil_Fin_Frame = d.Seuil_Fin_Frame;
    if (Seuil_Fin_Frame != 279 && Seuil_Fin_Frame != 220) {
        Seuil_Fin_Frame = G_CORE_FRQ_ECRAN == 1 ? 279 : 220;
        ok = false;
    }
    // The beam stays within [-0.5 - a few slow-beam steps, 1204] between ticks.
    Faisceau_X = Reel(d.Faisceau_X, -64.0f, 1204.0f, 0.0f, ok);
    Faisceau_X_Entier = (i32)Faisceau_X;
    Tick_Ligne = d.Tick_Ligne;
    HSYNC_Prise = Drapeau(d.HSYNC_Prise, ok);
    Frame_Publiee = Drapeau(d.Frame_Publiee, ok);
    Decalage_Vertical = d.Decalage_Vertical;
    if (Decalage_Vertical > 75) {
        Decalage_Vertical = 75;
        ok = false;
    }
    Largeur_Impulsion_Prec = d.Largeur_Impulsion_Prec;
    Largeur_Impulsion_Notee = d.Largeur_Impulsion_Notee;
    Largeur_Impulsion = d.Largeur_Impulsion;

    Decroissance_Active = Drapeau(d.Decroissance_Active, ok);
    Decroissance_Pas = d.Decroissance_Pas;
    Decroissance_Decalage = d.Decroissance_Decalage;
    Decroissance_Valeur = Reel(d.Decroissance_Valeur, -32768.0f, 32767.0f, 0.0f, ok);
    Amortissement = Drapeau(d.Amortissement, ok);
    Amortissement_Valeur = Reel(d.Amortissement_Valeur, -32768.0f, 32767.0f, 0.0f, ok);

    // The width-change bend restarts on the zero row; its index must stay inside a row.
    Courbure_Largeur_Active = Drapeau(d.Courbure_Largeur_Active, ok);
    Courbure_Largeur_Table = ROW_Z;
    Courbure_Largeur_Index = d.Courbure_Largeur_Index;
    if (Courbure_Largeur_Index > 9 || (Courbure_Largeur_Active && Courbure_Largeur_Index > 8)) {
        Courbure_Largeur_Index = 0;
        Courbure_Largeur_Active = 0;
        ok = false;
    }
    Courbure_Largeur_Decalage = d.Courbure_Largeur_Decalage;

    // The position bend needs one of the four position rows.
    Courbure_Position_Active = Drapeau(d.Courbure_Position_Active, ok);
    Courbure_Position_Index = d.Courbure_Position_Index;
    const u64 table = d.Courbure_Position_Table;
    if (table >= ROW_P1 && table <= ROW_P4) {
        Courbure_Position_Table = (u8)table;
    } else {
        Courbure_Position_Table = ROW_Z;
        if (table != ROW_Z || Courbure_Position_Active) ok = false;
        Courbure_Position_Active = 0;
    }
    if (Courbure_Position_Index > 8) {
        Courbure_Position_Index = 0;
        Courbure_Position_Active = 0;
        ok = false;
    }
    Courbure_Position_Decalage = d.Courbure_Position_Decalage;
    Courbure_Position_Cumul = Reel(d.Courbure_Position_Cumul, -1.0e7f, 1.0e7f, 0.0f, ok);
    Gain = Reel(d.Gain, -4096.0f, 4096.0f, 1.0f, ok);
    Garder_Gain = Drapeau(d.Garder_Gain, ok);

    Longueur_Ligne_Prec = d.Longueur_Ligne_Prec;
    Longueur_Ligne = d.Longueur_Ligne;
    Longueur_Ligne_Ref = d.Longueur_Ligne_Ref;
    Compteur_Impulsion_Longue = d.Compteur_Impulsion_Longue;
    Nb_Impulsions_Notees = d.Nb_Impulsions_Notees;
    Nb_Impulsions_Notees_Prec = d.Nb_Impulsions_Notees_Prec;
    Etat_VSYNC = Drapeau(d.Etat_VSYNC, ok);
    Position_Impulsion_Notee = d.Position_Impulsion_Notee;
    Premiere_Position_Notee = d.Premiere_Position_Notee;
    Terme_Signe = d.Terme_Signe;
    if (Terme_Signe != 0 && Terme_Signe != -1) {
        Terme_Signe = 0;
        ok = false;
    }
    Impulsion_Notee = Drapeau(d.Impulsion_Notee, ok);
    Saut_Note = Drapeau(d.Saut_Note, ok);
    Impulsion_Derniere = Reel(d.Impulsion_Derniere, 0.0f, 65535.0f, 0.0f, ok);
    Impulsion_Traitee = Drapeau(d.Impulsion_Traitee, ok);
    Impulsion_Debut = Reel(d.Impulsion_Debut, 0.0f, 65535.0f, 0.0f, ok);
    Maj_Base_Index();
    Sans_Courses();  // the next tick, full, opens the runs from the sync it gets
    return ok;
}

}  // namespace Core
