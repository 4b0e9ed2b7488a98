// Colour monitor model: turns composite sync and colour into the 1024 x 350 frame.
//
// The master tick feeds it once per 1/16 us through Envoyer_Signal_video_CTM(sync, colour):
//   sync   = composite sync, 0 while sync is active (Gate Array: !(HSYNC ^ VSYNC));
//   colour = 0x00RRGGBB of the pixel.
// The beam locks to horizontal sync inside a window (pulses starting before line tick 960 are
// refused), free-runs when sync is missing (a line every 1024 ticks past x = 1204), detects
// vertical sync 176 ticks into a long sync pulse, and publishes the back buffer into
// G_CORE_iBuffer_VIDEO with G_CORE_bTop_Affichage_GA = 1 at vertical retrace or at line 350.
// All beam arithmetic is float on purpose (reproducible frames, no fast-math).
#pragma once

#include <cstddef>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "CTM_INTERNAL_DATA is stored little-endian; this build assumes a little-endian host"
#endif

// Saved state of the monitor (512 bytes, little-endian, fixed offsets).
struct CTM_INTERNAL_DATA {
    u16 Ligne_Courante;             // 0x000
    u16 Reserve_002;                // 0x002
    i32 Sync_Pulse;                 // 0x004
    i32 Retour_Vertical;            // 0x008
    u16 Reserve_00C;                // 0x00C
    u16 Reserve_00E;                // 0x00E
    u32 Reserve_010;                // 0x010
    u32 Reserve_014;                // 0x014
    u32 Reserve_018;                // 0x018
    u32 Reserve_01C;                // 0x01C
    i32 Compteur_Ticks_Frame;       // 0x020
    i32 Dernier_Index;              // 0x024
    u16 Reserve_028;                // 0x028 (25)
    u16 Reserve_02A;                // 0x02A
    u32 Reserve_02C;                // 0x02C
    u32 Reserve_030;                // 0x030
    i32 Sync_Pulse_Prec;            // 0x034
    i32 Retour_Vertical_Prec;       // 0x038
    u32 Reserve_03C;                // 0x03C
    u32 Reserve_040;                // 0x040
    i32 Ligne_Bouclee;              // 0x044
    i32 Bas_Ecran;                  // 0x048
    u16 Seuil_Fin_Frame;            // 0x04C
    u16 Reserve_04E;                // 0x04E
    float Faisceau_X;               // 0x050
    float Reserve_054;              // 0x054
    u16 Tick_Ligne;                 // 0x058
    u16 Reserve_05A;                // 0x05A
    u32 Reserve_05C;                // 0x05C (1)
    u16 Reserve_060;                // 0x060
    u16 Reserve_062;                // 0x062
    i32 HSYNC_Prise;                // 0x064
    i32 Frame_Publiee;              // 0x068
    u32 Reserve_06C;                // 0x06C
    u32 Reserve_070;                // 0x070
    u16 Reserve_074;                // 0x074
    u16 Decalage_Vertical;          // 0x076
    u32 Reserve_078;                // 0x078
    u16 Largeur_Impulsion_Prec;     // 0x07C
    u16 Largeur_Impulsion_Notee;    // 0x07E
    u16 Largeur_Impulsion;          // 0x080
    u16 Reserve_082;                // 0x082
    u32 Reserve_084;                // 0x084
    i32 Decroissance_Active;        // 0x088
    i32 Courbure_Largeur_Active;    // 0x08C
    i32 Courbure_Position_Active;   // 0x090
    u32 Reserve_094;                // 0x094
    u64 Reserve_098;                // 0x098
    u64 Courbure_Largeur_Table;     // 0x0A0 (row number; ignored on load)
    u64 Courbure_Position_Table;    // 0x0A8 (row number)
    u16 Decroissance_Pas;           // 0x0B0
    u16 Courbure_Largeur_Index;     // 0x0B2
    u16 Courbure_Position_Index;    // 0x0B4
    i16 Decroissance_Decalage;      // 0x0B6
    i16 Courbure_Largeur_Decalage;  // 0x0B8
    i16 Courbure_Position_Decalage; // 0x0BA
    float Courbure_Position_Cumul;  // 0x0BC
    u16 Longueur_Ligne_Prec;        // 0x0C0
    u16 Longueur_Ligne;             // 0x0C2
    u16 Longueur_Ligne_Ref;         // 0x0C4
    u16 Reserve_0C6;                // 0x0C6
    u32 Reserve_0C8;                // 0x0C8
    u8 Reserve_0CC;                 // 0x0CC
    u8 Reserve_0CD[3];              // 0x0CD
    u32 Reserve_0D0;                // 0x0D0
    u16 Compteur_Impulsion_Longue;  // 0x0D4
    u16 Reserve_0D6;                // 0x0D6
    u8 Nb_Impulsions_Notees;        // 0x0D8
    u8 Nb_Impulsions_Notees_Prec;   // 0x0D9
    u16 Reserve_0DA;                // 0x0DA
    i32 Garder_Gain;                // 0x0DC
    u32 Reserve_0E0;                // 0x0E0
    i32 Etat_VSYNC;                 // 0x0E4
    u32 Reserve_0E8;                // 0x0E8 (1)
    u32 Reserve_0EC;                // 0x0EC
    u16 Position_Impulsion_Notee;   // 0x0F0
    u16 Premiere_Position_Notee;    // 0x0F2
    float Gain;                     // 0x0F4
    u16 Reserve_0F8;                // 0x0F8
    u16 Reserve_0FA;                // 0x0FA
    u16 Reserve_0FC;                // 0x0FC
    u16 Reserve_0FE;                // 0x0FE
    i32 Amortissement;              // 0x100
    float Amortissement_Valeur;     // 0x104
    i16 Terme_Signe;                // 0x108
    u16 Reserve_10A;                // 0x10A
    i32 Impulsion_Notee;            // 0x10C
    i32 Saut_Note;                  // 0x110
    float Decroissance_Valeur;      // 0x114
    float Impulsion_Derniere;       // 0x118
    i32 Impulsion_Traitee;          // 0x11C
    float Impulsion_Debut;          // 0x120
    u8 Reserve_124[220];            // 0x124
};
static_assert(sizeof(CTM_INTERNAL_DATA) == 512, "CTM_INTERNAL_DATA is 512 bytes");
static_assert(offsetof(CTM_INTERNAL_DATA, Faisceau_X) == 0x050, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Decalage_Vertical) == 0x076, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Reserve_098) == 0x098, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Courbure_Position_Cumul) == 0x0BC, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Compteur_Impulsion_Longue) == 0x0D4, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Nb_Impulsions_Notees) == 0x0D8, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Gain) == 0x0F4, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Terme_Signe) == 0x108, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Impulsion_Debut) == 0x120, "layout");
static_assert(offsetof(CTM_INTERNAL_DATA, Reserve_124) == 0x124, "layout");

namespace Core {

class CTM_644 {
public:
    // Bend profile rows (one value per line).
    enum : u8 { ROW_Z, ROW_W1, ROW_W2, ROW_W3, ROW_W4, ROW_W5, ROW_W6, ROW_P1, ROW_P2, ROW_P3, ROW_P4, ROW_COUNT };
    static constexpr i32 PIXELS = CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT;  // 358400

    u16 Ligne_Courante;  // beam line, 0 = first line of the frame (the pause waits for 0)

    // Sync classification
    i32 Sync_Pulse;            // this tick is part of a horizontal sync pulse
    i32 Retour_Vertical;       // vertical retrace in progress
    // Between two ticks the previous-tick copies of these two flags equal the flags themselves,
    // so they are not kept apart: the record writes the same values for both.
    i32 Etat_VSYNC;            // a long sync pulse was seen, until sync stays off > 80 ticks
    u16 Compteur_Impulsion_Longue;

    // Beam and line
    i32 Compteur_Ticks_Frame;  // ticks since the last published frame
    i32 Dernier_Index;         // last pixel index (0 when outside the frame)
    i32 Ligne_Bouclee;         // the beam ran off the right edge in this line
    i32 Bas_Ecran;             // line counter reached 350
    i32 HSYNC_Prise;           // an accepted sync pulse is still going on
    i32 Frame_Publiee;         // frame published, no line accepted outside retrace since
    u16 Tick_Ligne;            // ticks since the start of the line
    float Faisceau_X;          // horizontal beam position
    i32 Faisceau_X_Entier;     // its truncation
    float Impulsion_Debut;     // line tick of the current pulse start (0 = none)
    float Impulsion_Derniere;  // line tick of the current pulse's last examined tick
    i32 Impulsion_Traitee;     // the current pulse was accepted or refused
    u16 Seuil_Fin_Frame;       // 279 (50 Hz) or 220 lines before a retrace may end the frame
    u16 Decalage_Vertical;     // rows above the picture, 25..75 (0 until the first frame)

    // Line timing
    u16 Longueur_Ligne;
    u16 Longueur_Ligne_Prec;
    u16 Longueur_Ligne_Ref;
    u16 Largeur_Impulsion;
    u16 Largeur_Impulsion_Prec;
    u16 Largeur_Impulsion_Notee;
    u16 Position_Impulsion_Notee;
    u16 Premiere_Position_Notee;
    u8 Nb_Impulsions_Notees;
    u8 Nb_Impulsions_Notees_Prec;
    i32 Impulsion_Notee;
    i32 Saut_Note;

    // Horizontal bend after a line-length change
    i32 Decroissance_Active;
    u16 Decroissance_Pas;
    float Decroissance_Valeur;
    i16 Decroissance_Decalage;
    i32 Amortissement;
    float Amortissement_Valeur;

    // 9-line bend after a change of sync width
    i32 Courbure_Largeur_Active;
    u8 Courbure_Largeur_Table;
    u16 Courbure_Largeur_Index;
    i16 Courbure_Largeur_Decalage;

    // 9-line bend after a change of sync position
    i32 Courbure_Position_Active;
    u8 Courbure_Position_Table;
    u16 Courbure_Position_Index;
    i16 Courbure_Position_Decalage;
    float Courbure_Position_Cumul;
    float Gain;
    i32 Garder_Gain;

    i16 Terme_Signe;

    static const i16 Tables_Distorsion[ROW_COUNT][9];

    CTM_644();
    void Initialiser();
    void Initialisation_CTM644() { Initialiser(); }

    // One master tick. Returns the pixel index written, or -1 when the beam is outside the
    // frame (the pixel is dropped).
    inline int Envoyer_Signal_video_CTM(int sync, u32 couleur);
    // The same tick for a tick body: writes the frame flag through `trame` and returns 0, so
    // the body ends on it (the out-of-line part is a jump).
    inline int Envoyer_Signal_Trame(int sync, u32 couleur, u8* trame);
    // The same for a tick whose sync is the one the previous tick sent (a tick body knows where
    // the sync cannot have changed): `*sync` is only read off the quiet run, out of line.
    inline int Envoyer_Signal_Trame_Sync_Tenue(const i32* sync, u32 couleur, u8* trame);
    __attribute__((noinline)) int Envoyer_Signal_Complet_Trame(int sync, u32 couleur, u8* trame);
    __attribute__((noinline)) int Envoyer_Signal_Complet_Trame_Tenue(const i32* sync, u32 couleur, u8* trame);
    // The ticks the quiet run does not take, out of line: a step of a sync run, or the full
    // tick (Envoyer_Signal_Lent).
    __attribute__((noinline)) int Envoyer_Signal_Complet(int sync, u32 couleur);
    __attribute__((noinline)) int Envoyer_Signal_Lent(int sync, u32 couleur);
    inline int Envoyer_Signal_Tick(int sync, u32 couleur);

    // Quiet run: ticks without sync in the middle of a quiet line (no pulse being measured, no
    // vertical sync, the beam short of its wrap point and inside the frame) only write their
    // pixel. Of the beam and line counters, those ticks are added in one go by
    // Rattraper_Calme() before the full path runs (the state record adds them as well).
    // A run is only opened by a tick that sent sync off, and the frame flag is down while any
    // run stands. Code that writes the beam or sync members directly must call Sans_Courses()
    // afterwards: the next tick then takes the full path.
    // The run is held as pixel pointers: its ticks left are Pixel_Calme_Fin - Pixel_Calme (all
    // three equal, null after a reset, when there is none).
    u32* Pixel_Calme;        // where the next of those ticks writes its pixel
    u32* Pixel_Calme_Fin;    // one past the run's last pixel
    u32* Pixel_Calme_Debut;  // Pixel_Calme when the counters were last brought up to date
    void Maj_Ticks_Calmes();
    inline void Rattraper_Calme();
    inline i32 Ticks_En_Retard() const { return (i32)(Pixel_Calme - Pixel_Calme_Debut); }
    inline void Sans_Ticks_Calmes() { Pixel_Calme = Pixel_Calme_Fin = Pixel_Calme_Debut = nullptr; }
    // No run of any kind (the counters must be up to date).
    void Sans_Courses() {
        Sans_Ticks_Calmes();
        Ticks_Sync_Lents = Ticks_Sync_Lents_Debut = 0;
        Ticks_Sync = Ticks_Sync_Debut = 0;
        Ticks_Hors_Cadre = Ticks_Hors_Cadre_Debut = 0;
    }

    // Sync run: the steady ticks of a pulse (an accepted or a refused horizontal pulse, or an
    // inverted one during vertical sync) or of the retrace only move the beam and paint it
    // black. During the first 58 ticks of a line the beam moves by half a pixel a tick: those
    // ticks of the run (Ticks_Sync_Lents) come first, then the full-speed ones (Ticks_Sync).
    // Each tick's pixel index follows from the count left: (Cle_Lente - left) / 2 on the slow
    // part, Cle_Rapide - left on the fast one. Demi_Faisceau is the beam x in half pixels when
    // the counters were last brought up to date; Rattraper_Calme() adds the run's ticks to the
    // counters as for the quiet run. Maj_Ticks_Calmes() and Maj_Ticks_Sync() clear every run.
    enum : u8 { SYNC_PRISE, SYNC_REFUSEE, SYNC_RETOUR };
    i32 Ticks_Sync_Lents;        // half-speed sync ticks the short path may still take
    i32 Ticks_Sync_Lents_Debut;  // value of Ticks_Sync_Lents when the counters were last brought up to date
    i32 Ticks_Sync;              // full-speed sync ticks the short path may still take, after those
    i32 Ticks_Sync_Debut;        // value of Ticks_Sync when the counters were last brought up to date
    i32 Cle_Lente;
    i32 Cle_Rapide;
    i32 Demi_Faisceau;
    i32 Sync_Niveau;  // sync level of the run's ticks (0: sync active)
    u8 Sync_Genre;    // SYNC_PRISE, SYNC_REFUSEE or SYNC_RETOUR
    // Ticks of a quiet line whose pixels fall outside the frame (below the last row): they only
    // move the beam, and drop their pixel.
    i32 Ticks_Hors_Cadre;
    i32 Ticks_Hors_Cadre_Debut;
    void Maj_Ticks_Sync(i32 niveau);
    inline i32 Ticks_Sync_En_Retard() const {
        return Ticks_Sync_Lents_Debut - Ticks_Sync_Lents + Ticks_Sync_Debut - Ticks_Sync;
    }
    // Beam x in half pixels after the sync run's ticks taken so far.
    inline i32 Demi_Faisceau_Courant() const {
        return Demi_Faisceau + (Ticks_Sync_Lents_Debut - Ticks_Sync_Lents) + 2 * (Ticks_Sync_Debut - Ticks_Sync);
    }

    void Effets_Distord_CTM_R2();  // per accepted line
    void Effets_Distord_CTM_R3();  // accepted pulse ended with a new width
    void Adresse_Video(u16& colonne, u16& ligne) const;

    void Sauve_Internal_Value(CTM_INTERNAL_DATA& data) const;
    // Restores the recorded fields. Out-of-range values (indexes, row numbers, non-finite
    // floats...) are clamped to a safe state; returns false when anything had to be clamped.
    bool Charge_Internal_Value(const CTM_INTERNAL_DATA& data);

    // Row start of the beam plus every bend offset: the pixel index is Base_Index + the integer
    // beam x. Recomputed whenever the line counter, the vertical offset or an offset changes;
    // code that writes those members directly must call Maj_Base_Index() afterwards.
    i32 Base_Index;
    void Maj_Base_Index() {
        Base_Index = ((i32)Decalage_Vertical + (i32)Ligne_Courante) * CORE_VIDEO_WIDTH + Decroissance_Decalage +
                     Courbure_Largeur_Decalage + Courbure_Position_Decalage + Terme_Signe;
    }

private:
    inline bool Pas_Court(int sync, int& index);
    inline int Complet_Trame_Corps(int sync, u32 couleur, u8* trame);
    inline int Lent_Corps(int sync, u32 couleur);
    __attribute__((noinline)) int Envoyer_Signal_Lent_Trame(int sync, u32 couleur, u8* trame);
    inline void Ligne_Suivante() {
        if (++Ligne_Courante >= CORE_VIDEO_HEIGHT) Bas_Ecran = 1;
    }
    void Accepter_Ligne();
    void Bouclage_Faisceau();
    void Publier_Frame();
    void Pas_Decroissance();
    void Calcul_Gain();
};

// ---------------------------------------------------------------------------------------------
// Per-tick path. A tick without sync in the middle of a quiet line (no pulse being measured,
// no vertical sync, the beam short of its wrap point) only moves the beam and writes the
// pixel; every other tick goes out of line, where a steady tick of a sync pulse or of the
// retrace only moves the beam and paints it black, and the rest take the full path.
__attribute__((always_inline)) inline int CTM_644::Envoyer_Signal_video_CTM(int sync, u32 couleur) {
    if (__builtin_expect(sync != 0 && Pixel_Calme != Pixel_Calme_Fin, 1)) {
        G_CORE_bTop_Affichage_GA = 0;
        *Pixel_Calme++ = couleur;
        return (int)(Pixel_Calme - 1 - G_CORE_pBackbuffer_VIDEO);
    }
    return Envoyer_Signal_Complet(sync, couleur);
}

// A quiet run only starts while the frame flag is down, and only the full path raises it: its
// ticks leave the flag as it is.
__attribute__((always_inline)) inline int CTM_644::Envoyer_Signal_Trame(int sync, u32 couleur, u8* trame) {
    if (__builtin_expect(sync == 0 || Pixel_Calme == Pixel_Calme_Fin, 0)) return Envoyer_Signal_Complet_Trame(sync, couleur, trame);
    *Pixel_Calme++ = couleur;
    *trame = 0;
    // Zero, hidden from the compiler, which takes a constant return for an error path.
    int zero = 0;
    __asm__("" : "+r"(zero));
    return zero;
}

// Only a tick that sent sync off opens a quiet run, and while the run stands its ticks keep
// sync off: a tick that repeats the last sync needs no look at it.
__attribute__((always_inline)) inline int CTM_644::Envoyer_Signal_Trame_Sync_Tenue(const i32* sync, u32 couleur,
                                                                                 u8* trame) {
    if (__builtin_expect(Pixel_Calme == Pixel_Calme_Fin, 0)) return Envoyer_Signal_Complet_Trame_Tenue(sync, couleur, trame);
    *Pixel_Calme++ = couleur;
    *trame = 0;
    int zero = 0;
    __asm__("" : "+r"(zero));
    return zero;
}

inline void CTM_644::Rattraper_Calme() {
    const i32 n = Ticks_En_Retard();
    if (n != 0) {
        Compteur_Ticks_Frame = (i32)((u32)Compteur_Ticks_Frame + (u32)n);
        Longueur_Ligne = (u16)(Longueur_Ligne + n);
        Tick_Ligne = (u16)(Tick_Ligne + n);
        Faisceau_X += (float)n;  // exact: the beam moves by halves and whole ticks
        Faisceau_X_Entier += n;
        Dernier_Index = Base_Index + Faisceau_X_Entier;
        Pixel_Calme_Debut = Pixel_Calme;
    }
    const i32 p = Ticks_Hors_Cadre_Debut - Ticks_Hors_Cadre;
    if (p != 0) {
        Compteur_Ticks_Frame = (i32)((u32)Compteur_Ticks_Frame + (u32)p);
        Longueur_Ligne = (u16)(Longueur_Ligne + p);
        Tick_Ligne = (u16)(Tick_Ligne + p);
        Faisceau_X += (float)p;
        Faisceau_X_Entier += p;
        Dernier_Index = 0;
        Ticks_Hors_Cadre_Debut = Ticks_Hors_Cadre;
    }
    const i32 m = Ticks_Sync_En_Retard();
    if (m != 0) {
        Compteur_Ticks_Frame = (i32)((u32)Compteur_Ticks_Frame + (u32)m);
        Longueur_Ligne = (u16)(Longueur_Ligne + m);
        // A refused pulse notes its last tick up to line tick 972.
        if (Sync_Genre == SYNC_REFUSEE && Tick_Ligne < 972) Impulsion_Derniere = (float)(Tick_Ligne + m < 972 ? Tick_Ligne + m : 972);
        Tick_Ligne = (u16)(Tick_Ligne + m);
        if (Sync_Genre != SYNC_RETOUR) {
            Largeur_Impulsion = (u16)(Largeur_Impulsion + m);
            Compteur_Impulsion_Longue = (u16)(Compteur_Impulsion_Longue + m);
        }
        Demi_Faisceau = Demi_Faisceau_Courant();
        Faisceau_X = (float)Demi_Faisceau * 0.5f;  // exact
        Faisceau_X_Entier = Demi_Faisceau >> 1;
        Dernier_Index = Base_Index + Faisceau_X_Entier;
        Ticks_Sync_Lents_Debut = Ticks_Sync_Lents;
        Ticks_Sync_Debut = Ticks_Sync;
    }
}

inline int CTM_644::Envoyer_Signal_Tick(int sync, u32 couleur) {
    G_CORE_bTop_Affichage_GA = 0;
    Compteur_Ticks_Frame = (i32)((u32)Compteur_Ticks_Frame + 1u);  // no overflow trap if frames stop
    Longueur_Ligne++;

    const i32 sync_pulse_prec = Sync_Pulse;
    bool tick_sync = false;
    if (!Etat_VSYNC) {
        if (sync == 0) {
            Sync_Pulse = 1;
            if (++Compteur_Impulsion_Longue > 176) {
                Etat_VSYNC = 1;
                Sync_Pulse = 0;
                Retour_Vertical = 1;
            } else {
                tick_sync = true;
            }
        } else {
            Sync_Pulse = 0;
            Retour_Vertical = 0;
            Compteur_Impulsion_Longue = 0;
        }
    } else if (sync == 0) {
        Sync_Pulse = 0;
        Retour_Vertical = 1;
        Compteur_Impulsion_Longue = 0;
    } else {
        // Inverted horizontal pulses during vertical sync.
        Sync_Pulse = 1;
        if (++Compteur_Impulsion_Longue <= 80) {
            tick_sync = true;
        } else {
            Sync_Pulse = 0;
            Retour_Vertical = 0;
            Etat_VSYNC = 0;
        }
    }

    if (tick_sync) {
        couleur = 0;
        Tick_Ligne++;
        Faisceau_X += 1.0f;
        Faisceau_X_Entier++;
        Largeur_Impulsion++;
        if (HSYNC_Prise) goto lent;
        if (Tick_Ligne > 972) {
            if (Impulsion_Traitee) goto bouclage;
            Accepter_Ligne();
            goto lent;
        }
        if (Impulsion_Debut == 0.0f) Impulsion_Debut = (float)Tick_Ligne;
        Impulsion_Derniere = (float)Tick_Ligne;
        if (Ligne_Bouclee) {
            HSYNC_Prise = 1;
            if (Impulsion_Traitee) goto lent;
            if (Impulsion_Debut >= 960.0f) {
                Accepter_Ligne();
            } else {
                Impulsion_Traitee = 1;
            }
            goto lent;
        }
        if (sync_pulse_prec != 1) {
            // First tick of a pulse: note where it starts.
            if (Tick_Ligne > 32 && !Saut_Note) {
                Position_Impulsion_Notee = Tick_Ligne;
                if (++Nb_Impulsions_Notees == 1) Premiere_Position_Notee = Tick_Ligne;
                Impulsion_Notee = 1;
            }
            Saut_Note = 0;
        }
        if (Impulsion_Traitee) goto bouclage;
        if (Impulsion_Debut < 960.0f) {
            Impulsion_Traitee = 1;  // too early in the line: refused
            goto bouclage;
        }
        Accepter_Ligne();
    lent:
        // The beam moves at half speed during the first 58 ticks of a line.
        if (Tick_Ligne <= 58) {
            Faisceau_X -= 0.5f;
            Faisceau_X_Entier = (i32)Faisceau_X;
        }
    } else {
        const u16 tick_avant = Tick_Ligne;
        Tick_Ligne++;
        Faisceau_X += 1.0f;
        Faisceau_X_Entier++;
        if (HSYNC_Prise) {
            // The accepted pulse has just ended.
            HSYNC_Prise = 0;
            if (tick_avant >= 54 && tick_avant <= 57) {
                Faisceau_X -= 2.0f;
                Faisceau_X_Entier = (i32)Faisceau_X;
            }
            if (Largeur_Impulsion != Largeur_Impulsion_Prec) {
                Effets_Distord_CTM_R3();
                Maj_Base_Index();
            }
            Largeur_Impulsion_Prec = Largeur_Impulsion;
            Largeur_Impulsion = 0;
        }
        if (Impulsion_Traitee) {
            Impulsion_Traitee = 0;
            Impulsion_Debut = 0.0f;
        }
        if (Impulsion_Notee) {
            Impulsion_Notee = 0;
            Largeur_Impulsion_Notee = Largeur_Impulsion;
            Largeur_Impulsion = 0;
        }
    }
bouclage:
    if (Faisceau_X > 1204.0f) Bouclage_Faisceau();

    if (Retour_Vertical | Bas_Ecran) {
        if (!Frame_Publiee && Ligne_Courante >= Seuil_Fin_Frame) Publier_Frame();
        couleur = 0;
    }
    const i32 index = Base_Index + Faisceau_X_Entier;
    if ((u32)index >= (u32)PIXELS) {
        Dernier_Index = 0;
        return -1;  // outside the frame: dropped
    }
    Dernier_Index = index;
    G_CORE_pBackbuffer_VIDEO[index] = couleur;
    return index;
}

}  // namespace Core

extern Core::CTM_644 CTM;
