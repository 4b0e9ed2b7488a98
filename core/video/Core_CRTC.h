// CRTC 6845 family, types 0 to 4.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class CRTC_6845 {
public:
    // ---- Pins and common state ----
    i32 Broche_Reservee[3];
    i32 MA[14];              // character address outputs MA0-MA13
    i32 Libre_1;
    i32 DISPEN;              // display enable, 1 = active display
    i32 Libre_2, Libre_3, Libre_4;
    i32* CLK;                // Gate Array CRTC clock line
    i32* A9;
    i32 Cycle_IO_Vu;         // 1 while the Z80 runs an I/O read or write cycle
    i32* A8;
    i32* A14;
    u8* Bus_D;
    i32 RA[5];               // raster address outputs RA0-RA4
    // The pins the Gate Array fetches from, packed in its address order: bit 15 MA13, bit 14
    // MA12, bits 13-11 RA2-RA0, bits 10-1 MA9-MA0, bit 0 zero. Kept with the pins.
    u16 Adresse_Broches;
    i32 HSYNC;
    i32 VSYNC;
    i32 Requete_Debut_HSYNC;
    i32 Requete_Fin_HSYNC;
    i32 Requete_Debut_VSYNC;
    i32 VSYNC_Tenue;         // type 1: a VSYNC started by an R7 write held by WAIT stays raised
    i32 Retard_Bascule_HSYNC;
    i32 Retard_Debut_HSYNC;
    i32 Retard_Debut_VSYNC;
    i32 Impulsion_Bordure;
    u8 Registre_Selectionne;
    u8 R[18];
    u8 VCC;
    u8 HCC;
    u8 RC;
    u8 Libre_5;
    u8 Compteur_HSYNC;       // HSYNC width counter
    u8 Compteur_VSYNC;       // VSYNC height counter
    u8 Compteur_Ajustement;

    i32 Acces_Arme;          // a new I/O cycle may reach the register port
    i32 Statut_Bordure_Verticale;

    // ---- Type 0 engine ----
    u8 R0_Latch, R6_Latch, R9_Latch;
    u16 R12R13_Latch;
    u8 Position_Demi_Ligne;
    i32 Mode_Entrelace, Mode_Entrelace_Latch, Mode_Entrelace_Ligne, Mode_Entrelace_Precedent;
    i32 Decalage;            // display skew 0-2
    i32 Terme_R8;
    i32 Terme_Horizontal, Terme_Vertical;
    i32 Debut_Affichage_Attente, Compteur_Decalage_Debut;
    i32 Fin_Affichage_Attente, Compteur_Decalage_Fin;
    i32 Affichage_Termine;
    i32 Demande_R6_Zero, Terme_R6_Zero;
    i32 Terme_Origine;
    i32 Nouvelle_Ligne, Demi_Ligne, Rangee_Changee, Fin_Trame;
    u16 Adresse_Debut_Rangee, Decalage_Rangee, Valeur_Avance_Rangee;
    i32 Avance_Rangee_Attente;
    u16 Sortie_MA;
    i32 Derniere_Rangee;
    i32 Demande_Ajustement, Ligne_Supplementaire;
    i32 En_Ajustement;
    i32 Fin_Ajustement_A_2;
    i32 R0_Ecrit, R0_A_1, R4_A_Fin, R7_Ecrit, R9_Ecrit;
    i32 Parite_Trame, Bit_Trame_Impaire;
    u8 Compteur_Raster_Entrelace;
    i32 Demande_Bascule_Parite;
    i32 Ligne_Supplementaire_Entrelace, Bascule_Ligne_Supplementaire, Parite_Supplementaire;
    i32 Drapeau_R8[4];
    i32 VSYNC_Declenchee_Rangee;
    u8 Rangee_VSYNC;
    i32 Blocage_Ligne_Courte, HCC_2_Vu, Rangee_Incrementee;
    i32 VSYNC_Demi_Ligne_Attente;
    i32 Retard_VSYNC_Entrelace, Compteur_Retard_VSYNC;
    i32 VSYNC_Immediate, VSYNC_Differee;
    i32 Largeur_HSYNC_Atteinte;
    i32 Marqueur_Nouvelle_Trame;
    i32 Hauteur_VSYNC;
    u32 Compteur_Lignes;     // lines since the frame start

    // ---- Types 1 and 2 ----
    u8 R4_Latch, R7_Latch;
    i32 Terme_Sortie;               // type 1: display term computed at the counting edge
    i32 Terme_Dernier_Caractere;    // type 2: 0 on the last character when the display did not end
    u16 Adresse_Rangee_Suivante, Decalage_Rangee_Suivante;
    u8 Valeur_Avance_Rangee_1;
    // Type 1.
    i32 T1_Demande_Rechargement, T1_R5_16, T1_R5_Ecrit, T1_R9_Raster;
    i32 T1_Double_Avance_Armee, T1_Double_Avance_Demande, T1_Bascule_Entrelace_Attente;
    i32 T1_Bit_Trame_Impaire, T1_Capture_Mode_2, T1_R6_Zero_Debut_Trame, T1_R6_Non_Zero;
    i32 T1_HSYNC_Precedente, T1_VSYNC_Precedente, T1_R0_Fin_Trame;
    u8 T1_VCC_Debut;
    i32 T1_Ajustement_Fin_Rangee[2];
    // Type 2.
    i32 T2_Dernier_Raster, T2_VSYNC_Perdue, T2_HSYNC_Fin_Derniere, T2_Maintien_Ajustement;
    i32 T2_Demande_Bascule_Parite;
    u8 T2_Compteur_Raster_Entrelace;
    i32 T2_Bascule_Mode_2[2];       // first and second mode-2 switch flags
    i32 T2_Rangee_Atteinte, T2_R4_R9_Ecrit;
    u8 T2_VCC_Debut;
    i32 T2_R7_Ecrit, T2_Adresse_Trame_Drapeau;
    u16 T2_Adresse_Trame;
    // ---- Short cuts of types 0-2 (not part of the chip state) ----
    // Edges with HCC below this value are quiet characters: only the character counter, the
    // HSYNC width counter and the address outputs move. Set by the full counting edge; 0 (after
    // a reset, a register write, a type change or an outside change of the state) sends every
    // edge to it.
    i32 Limite_Rapide;
    // Standing state: with R0 = 0 no line ever starts; once a counting edge found the state as
    // the previous one did, every edge repeats it and only these fields move.
    i32 Repos, Repos_Candidat;
    i32 Repos_Origine, Repos_DISPEN;
    u32 Repos_Lignes;
    u8 Instantane[640];      // state at the entry of the last full counting edge

    // ---- Types 3 and 4 (after the type-0 snapshot, which never sees them change) ----
    // Registers latched at the output edge; the record's shared fields carry them. The row
    // advance value is Valeur_Avance_Rangee_1, the type-3 split address taken is
    // Adresse_Rangee_Suivante, the type-4 display-ended flag is Affichage_Termine.
    u8 R1_Latch, R2_Latch, R3_Latch, R8_Latch;
    u8 Largeur_HSYNC_34, Largeur_HSYNC_Precedente;  // R3 & 15, 16 when 0
    u8 Statut_A, Statut_B;                          // last status bytes read
    u8 T34_Decalage_Debut, T34_Decalage_Fin;        // display skews from R8 bits 4-5
    i32 T34_R1_Zero;                                // R1 = 0 written on the second-to-last character
    u8 T34_R1_Sauve;
    i32 T34_Bit_Trame_Impaire, T34_Bascule_Mode_2, T34_R9_Impair_Debut_Trame;
    u8 T34_Compteur_Trames;                         // 4 bits
    i32 T34_Parite_Champ;                           // toggles every 16 frames
    u16 T34_Accumulateur_Rangee;
    i32 T34_R7_Ecrit;
    u8 T34_VCC_Sortie;
    i32 T34_R8_Affichage_Coupe, T34_R8_Affichage_Coupe_Latch;
    // Type 3.
    i32 Avance_Rangee_Armee;
    u16 T3_Index_Deverrouillage;                    // 0-15 in the unlock sequence
    u16 T3_Numero_Ligne;                            // 9 bits, for the raster interrupt and the split
    i32 T3_Split_Attente;
    u16 T3_Adresse_Split;
    u8 T3_Ligne_Split, T3_Defilement_Vertical, T3_Extension_Bordure;
    // Quiet characters of types 3 and 4: counting edges with HCC below this value only step the
    // counters and the address outputs; output edges with HCC below it (and no HSYNC, no I/O
    // cycle) change nothing. 0 sends every edge to the full engine.
    i32 Limite_Rapide_34;


    CRTC_6845();
    void Initialiser();
    void Initialisation_CRTC();

    // One clock edge of each variant: counting edge with the clock line at 0, output edge at 1.
    i32 Executer_CRTC_6845_0();
    i32 Front_Comptage_0();
    // Type 0 output edge: only the display enable is recomputed, without a branch: a test of the
    // quiet run here would turn at every event of the line, and be mispredicted there. Inside a
    // quiet run it changes nothing: none of its terms has moved since the counting edge, which
    // left DISPEN so computed, and the character is not the last one.
    i32 Front_Sortie_0() {
        Terme_Origine = 1;
        const i32 fin_ligne = (HCC == R[0]) & (Decalage == 0) & (R[0] < R[1]);
        Terme_Horizontal &= fin_ligne ^ 1;
        DISPEN = Terme_Horizontal & Terme_Vertical & Terme_R8 & (VSYNC ^ 1) & (Terme_R6_Zero ^ 1);
        return DISPEN;
    }
    i32 Executer_CRTC_6845_1();
    i32 Front_Comptage_1();
    i32 Front_Sortie_1() {
        DISPEN = Terme_Horizontal & Terme_Sortie;
        return DISPEN;
    }
    i32 Executer_CRTC_6845_2();
    i32 Front_Comptage_2();
    // Type 2 output edge: inside a quiet run the character is not the last one and every term
    // stands as the counting edge left it.
    i32 Front_Sortie_2() {
        if (__builtin_expect(HCC < Limite_Rapide, 1)) return DISPEN;
        return Front_Sortie_2_Complet();
    }
    void Executer_CRTC_6845_3(int& asic_deverrouille, int& reference_horizontale);
    void Executer_CRTC_6845_4();
    // The two edges of types 3 (T3 true) and 4: counting edge at phase 0, output edge at phase 8.
    template <bool T3>
    void Front_Comptage_34(int& reference_horizontale);
    template <bool T3>
    void Front_Sortie_34(int& asic_deverrouille);

    void Acces_registre_CRTC();
    u8 Selectionner_Registre_Interne();
    void Lire_Status_Register();
    void Lire_Registre_Interne(u8 reg);
    void Ecriture_Registre_Interne_0();
    void Ecriture_Registre_Interne_1();
    void Ecriture_Registre_Interne_2();
    void Ecriture_Registre_Interne_3();
    void Ecriture_Registre_Interne_4();

    // Serves the I/O cycle in progress once, at the first counting edge that falls inside it.
    void Servir_Acces_CPU();

    // Any change of the state from outside the clock edges drops the short cuts.
    void Invalider_Rapide() { Limite_Rapide = Repos = Repos_Candidat = Limite_Rapide_34 = 0; }
    // Off: every edge takes the full engine (the reference the short cuts are checked against).
    static bool Raccourcis_Actifs;

    // State record and debugger view.
    void Sauve_Internal_Value(CRTC_INTERNAL_DATA& out) const;
    void Charge_Internal_Value(CRTC_INTERNAL_DATA in);
    i32 Lecture_Registre(u8 numero) const;
    void Lecture_Registres(Core_Info_Reg_CRTC& info) const;
    void Ecriture_Registre(u8 numero, u8 valeur);

private:
    i32 Front_Comptage_0_Complet();
    void Calculer_Limite_Rapide();
    bool Etat_Comme_Instantane();
    i32 Pas_Repos(i32 io) {
        Cycle_IO_Vu = io;
        Acces_Arme = io ^ 1;
        Compteur_Lignes++;
        Terme_Origine = Repos_Origine;
        DISPEN = Repos_DISPEN;
        return DISPEN;
    }
    bool Derniere_Ligne_Rangee_0(u8 r9, i32 mode) const;
    // Interlace video: the raster step of the row end, -1, 0 or 1. R9 odd: 1 - 2 x odd-field
    // bit, and -1 on the last row when the vertical adjust follows it.
    i32 Pas_Raster_0(u8 r9) const {
        if ((r9 & 1) == 0) return 0;
        return (Bit_Trame_Impaire | (Derniere_Rangee & Demande_Ajustement)) ? -1 : 1;
    }
    u8 Raster_Fin_Rangee_0(u8 r9) const;
    void Demarrer_VSYNC_0();
    i32 Front_Comptage_1_Complet();
    i32 Front_Comptage_2_Complet();
    i32 Front_Sortie_2_Complet();
    bool Derniere_Ligne_Rangee_1(bool debut_ligne) const;
    // Quiet character of types 1 and 2: the counters step and MA follows.
    i32 Pas_Rapide(i32 io);
    // How far the next counting edges of types 1 and 2 stay quiet, from the events of the line:
    // line start and end, half line, display end, HSYNC start, and while HSYNC is on its end
    // (LARGEUR) and the fold of its counter (PLI, the last value before it folds).
    void Limite_Evenements(int largeur, int pli);
    // MA and RA outputs from the row addresses, HCC and the raster value.
    void Sortir_Adresses(u8 raster);
    // The pins as they stand, packed as Adresse_Broches (a restore sets it from them).
    u16 Adresse_Des_Broches() const;
    void Basculer_Ligne_Supplementaire();
    // R3 write of types 0 and 1: HSYNC start at R2, width reached against the old width, end
    // asked for phase 4 when the new width matches early in the microsecond.
    void Ecriture_R3_0(u8 ancien, u8 v, i32 attente);
    // Register write of types 3 and 4.
    void Ecriture_Registre_Interne_34(bool t3);
    template <bool T3>
    __attribute__((noinline)) void Front_Comptage_34_Complet(int& reference_horizontale);
    template <bool T3>
    __attribute__((noinline)) void Front_Sortie_34_Complet(int& asic_deverrouille);
    // Raster match of interlace mode 2 (M(x)).
    bool Raster_Mode_2(int x) const;
    void Calculer_Limite_Rapide_34(bool t3);
    void Statut_A_34();
    void Statut_B_34();
};

}  // namespace Core

extern Core::CRTC_6845 CRTC;
