// CRTC: state record, debugger reads and side-effect-free writes.
#include <cstring>

#include "machine/Core_Globals.h"
#include "video/Core_CRTC_Interne.h"
#include "video/Core_GateArray.h"

namespace Core {

namespace {
// Reduces any non-zero value to 1. The engines invert flags with ^ 1 and 1 - x, which would give
// wrong results for a value such as 2.
inline i32 Broche(i32 v) { return v != 0; }
}  // namespace

// Copies the live state into the record without changing the chip. Charge_Internal_Value is its
// mirror, so a field added to one needs its line in the other, unless it can be derived.
void CRTC_6845::Sauve_Internal_Value(CRTC_INTERNAL_DATA& d) const {
    // Clearing the whole record first gives padding and fields that are not set below a fixed
    // value.
    std::memset(&d, 0, sizeof d);
    d.Broche_Reservee = Broche_Reservee[2];
    for (int i = 0; i < 14; i++) d.MA[i] = MA[i];
    d.Reserve_03C = Libre_1;
    d.DISPEN = DISPEN;
    d.Cycle_IO_Vu = Cycle_IO_Vu;
    for (int i = 0; i < 5; i++) d.RA[i] = RA[i];
    d.HSYNC = HSYNC;
    d.VSYNC = VSYNC;
    d.Requete_Debut_HSYNC = Requete_Debut_HSYNC;
    d.Requete_Fin_HSYNC = Requete_Fin_HSYNC;
    // One slot serves two flags: VSYNC_Differee for type 0 and Requete_Debut_VSYNC for the others.
    // Loading chooses by the current type as well, so the type must already be right when a record
    // is loaded.
    d.Requete_Debut_VSYNC = G_CORE_CRTC_TYPE == 0 ? VSYNC_Differee : Requete_Debut_VSYNC;
    d.T1_VSYNC_Tenue = VSYNC_Tenue;
    d.Retard_Bascule_HSYNC = Retard_Bascule_HSYNC;
    d.Retard_Debut_HSYNC = Retard_Debut_HSYNC;
    d.Retard_Debut_VSYNC = Retard_Debut_VSYNC;
    d.Impulsion_Bordure = Impulsion_Bordure;
    d.Registre_Selectionne = Registre_Selectionne;
    // The 18 bytes are R0 to R15 plus the light pen pair R16 and R17.
    std::memcpy(d.R, R, 18);
    d.VCC = VCC;
    d.HCC = HCC;
    d.RC = RC;
    d.Compteur_HSYNC = Compteur_HSYNC;
    d.Compteur_VSYNC = Compteur_VSYNC;
    d.Compteur_Ajustement = Compteur_Ajustement;
    d.Terme_Sortie = Terme_Sortie;
    d.Terme_R8 = Terme_R8;
    d.Terme_Vertical = Terme_Vertical;
    d.Terme_Origine = Terme_Origine;
    d.Terme_Horizontal = Terme_Horizontal;
    d.Terme_Dernier_Caractere = Terme_Dernier_Caractere;
    d.Terme_R6_Zero = Terme_R6_Zero;
    d.Demande_R6_Zero = Demande_R6_Zero;
    d.R9_Latch = R9_Latch;
    d.R4_Latch = R4_Latch;
    d.R0_Latch = R0_Latch;
    const bool t34 = G_CORE_CRTC_TYPE == 3 || G_CORE_CRTC_TYPE == 4;
    // Another shared slot: the R1 latch for types 3 and 4, and the low byte of
    // Valeur_Avance_Rangee for the others.
    d.Avance_Rangee_R1_Latch = t34 ? R1_Latch : (u8)Valeur_Avance_Rangee;
    d.R2_Latch = R2_Latch;
    d.R3_Latch = R3_Latch;
    d.R8_Latch = R8_Latch;
    // The 16-bit latch is stored as two bytes: 0x3012 becomes 0x30 and 0x12, and loading joins
    // them again.
    d.R12_Latch = (u8)(R12R13_Latch >> 8);
    d.R13_Latch = (u8)R12R13_Latch;
    // A derived value, written for readers of the record; loading ignores it and restores
    // Ligne_Supplementaire itself.
    d.Fin_Ajustement = (u8)(R[5] + Ligne_Supplementaire);
    d.R6_Latch = R6_Latch;
    d.R7_Latch = R7_Latch;
    d.Position_Demi_Ligne = Position_Demi_Ligne;
    // Despite the matching name, this slot holds Valeur_Avance_Rangee_1. The member
    // Valeur_Avance_Rangee goes in the slot shared with the R1 latch.
    d.Valeur_Avance_Rangee = Valeur_Avance_Rangee_1;
    d.Adresse_Debut_Rangee = Adresse_Debut_Rangee;
    d.Decalage_Rangee = Decalage_Rangee;
    d.Sortie_MA = Sortie_MA;
    d.Adresse_Rangee_Suivante = Adresse_Rangee_Suivante;
    d.Decalage_Rangee_Suivante = Decalage_Rangee_Suivante;
    d.Nouvelle_Ligne = Nouvelle_Ligne;
    d.Demi_Ligne = Demi_Ligne;
    d.Affichage_Termine = Affichage_Termine;
    d.Rangee_Changee = Rangee_Changee;
    d.Avance_Rangee_Armee = Avance_Rangee_Armee;
    d.Fin_Trame = Fin_Trame;
    d.Marqueur_Nouvelle_Trame = (u8)Marqueur_Nouvelle_Trame;
    d.En_Ajustement = (u8)En_Ajustement;
    d.Ligne_Supplementaire_Entrelace = Ligne_Supplementaire_Entrelace;
    d.Bascule_Ligne_Supplementaire = Bascule_Ligne_Supplementaire;
    // Only the low 16 bits of the line count are kept, as in Lecture_Registre(21).
    d.Compteur_Lignes = (u16)Compteur_Lignes;
    d.Hauteur_VSYNC = (u8)Hauteur_VSYNC;
    // Read through the debugger view, so types 3 and 4 store the width their engine holds and the
    // others the one that follows from R3.
    d.Largeur_HSYNC = (u8)Lecture_Registre(25);
    d.Largeur_HSYNC_Precedente = Largeur_HSYNC_Precedente;
    d.Statut_A = Statut_A;
    d.Statut_B = Statut_B;
    d.Decalage = (u8)Decalage;
    d.Compteur_Decalage_Debut = (u8)Compteur_Decalage_Debut;
    d.Debut_Affichage_Attente = Debut_Affichage_Attente;
    d.Compteur_Decalage_Fin = (u8)Compteur_Decalage_Fin;
    d.Fin_Affichage_Attente = Fin_Affichage_Attente;
    d.Acces_Arme = Acces_Arme;
    d.Mode_Entrelace = (u8)Mode_Entrelace;
    d.Mode_Entrelace_Latch = (u8)Mode_Entrelace_Latch;
    d.Parite_Trame = Parite_Trame;
    d.VSYNC_Demi_Ligne_Attente = VSYNC_Demi_Ligne_Attente;
    d.Retard_VSYNC_Entrelace = Retard_VSYNC_Entrelace;
    d.Compteur_Retard_VSYNC = (u8)Compteur_Retard_VSYNC;
    d.VSYNC_Immediate = VSYNC_Immediate;
    d.Largeur_HSYNC_Atteinte = Largeur_HSYNC_Atteinte;
    d.Mode_Entrelace_Precedent = (u8)Mode_Entrelace_Precedent;
    d.Demande_Ajustement = Demande_Ajustement;
    d.Ligne_Supplementaire = Ligne_Supplementaire;
    d.R0_Ecrit = R0_Ecrit;
    d.R0_A_1 = R0_A_1;
    d.R7_Ecrit = R7_Ecrit;
    d.Rangee_Incrementee = Rangee_Incrementee;
    d.Rangee_VSYNC = Rangee_VSYNC;
    d.VSYNC_Declenchee_Rangee = VSYNC_Declenchee_Rangee;
    d.Blocage_Ligne_Courte = Blocage_Ligne_Courte;
    d.HCC_2_Vu = HCC_2_Vu;
    d.Demande_Bascule_Parite = Demande_Bascule_Parite;
    d.Drapeau_R8_1 = Drapeau_R8[0];
    d.Drapeau_R8_2 = Drapeau_R8[1];
    d.Drapeau_R8_3 = Drapeau_R8[2];
    d.Drapeau_R8_4 = Drapeau_R8[3];
    d.Parite_Supplementaire = Parite_Supplementaire;
    d.Compteur_Raster_Entrelace = Compteur_Raster_Entrelace;
    d.Bit_Trame_Impaire = Bit_Trame_Impaire;
    // The type-0 engine's: it follows from R9, the odd-field bit and the last-row and adjust
    // flags, in interlace video only.
    d.Pas_Raster = (i16)(G_CORE_CRTC_TYPE == 0 && Mode_Entrelace_Latch == 2 ? Pas_Raster_0(R9_Latch) : 0);
    d.Avance_Rangee_Attente = Avance_Rangee_Attente;
    d.Derniere_Rangee = Derniere_Rangee;
    d.Fin_Ajustement_A_2 = Fin_Ajustement_A_2;
    d.Mode_Entrelace_Ligne = (u8)Mode_Entrelace_Ligne;
    d.R4_A_Fin = R4_A_Fin;
    d.R9_Ecrit = R9_Ecrit;
    d.T1_Demande_Rechargement = T1_Demande_Rechargement;
    d.T1_R5_16 = T1_R5_16;
    d.T1_R5_Ecrit = T1_R5_Ecrit;
    d.T1_R9_Raster = T1_R9_Raster;
    d.T1_Double_Avance_Armee = T1_Double_Avance_Armee;
    d.T1_Double_Avance_Demande = T1_Double_Avance_Demande;
    d.T1_Bascule_Entrelace_Attente = T1_Bascule_Entrelace_Attente;
    d.T1_Bit_Trame_Impaire = T1_Bit_Trame_Impaire;
    // The record gives this a T1 prefix but the member has none; the load below makes the same
    // change of name.
    d.T1_Statut_Bordure_Verticale = Statut_Bordure_Verticale;
    d.T1_Capture_Mode_2 = T1_Capture_Mode_2;
    d.T1_R6_Zero_Debut_Trame = T1_R6_Zero_Debut_Trame;
    d.T1_R6_Non_Zero = T1_R6_Non_Zero;
    d.T1_HSYNC_Precedente = T1_HSYNC_Precedente;
    d.T1_VSYNC_Precedente = T1_VSYNC_Precedente;
    d.T1_R0_Fin_Trame = T1_R0_Fin_Trame;
    d.T1_VCC_Debut = T1_VCC_Debut;
    d.T1_Ajustement_Fin_Rangee_1 = T1_Ajustement_Fin_Rangee[0];
    d.T1_Ajustement_Fin_Rangee_2 = T1_Ajustement_Fin_Rangee[1];
    d.T2_Dernier_Raster = T2_Dernier_Raster;
    d.T2_VSYNC_Perdue = T2_VSYNC_Perdue;
    d.T2_HSYNC_Fin_Derniere = T2_HSYNC_Fin_Derniere;
    d.T2_Maintien_Ajustement = T2_Maintien_Ajustement;
    d.T2_Demande_Bascule_Parite = T2_Demande_Bascule_Parite;
    d.T2_Compteur_Raster_Entrelace = T2_Compteur_Raster_Entrelace;
    // Element 1 goes to the slot named Seconde and element 0 to Premiere; the load must keep that
    // pairing.
    d.T2_Bascule_Mode_2_Seconde = T2_Bascule_Mode_2[1];
    d.T2_Bascule_Mode_2_Premiere = T2_Bascule_Mode_2[0];
    d.T2_Rangee_Atteinte = T2_Rangee_Atteinte;
    d.T2_R4_R9_Ecrit = T2_R4_R9_Ecrit;
    d.T2_VCC_Debut = T2_VCC_Debut;
    d.T2_R7_Ecrit = T2_R7_Ecrit;
    d.T2_Adresse_Trame_Drapeau = T2_Adresse_Trame_Drapeau;
    d.T2_Adresse_Trame = T2_Adresse_Trame;
    d.T34_Decalage_Debut = T34_Decalage_Debut;
    d.T34_Decalage_Fin = T34_Decalage_Fin;
    d.T34_R1_Zero = T34_R1_Zero;
    d.T34_R1_Sauve = T34_R1_Sauve;
    d.T34_Bit_Trame_Impaire = T34_Bit_Trame_Impaire;
    d.T34_Bascule_Mode_2 = T34_Bascule_Mode_2;
    d.T34_R9_Impair_Debut_Trame = T34_R9_Impair_Debut_Trame;
    d.T34_Compteur_Trames = T34_Compteur_Trames;
    d.T34_Parite_Champ = T34_Parite_Champ;
    d.T34_Accumulateur_Rangee = T34_Accumulateur_Rangee;
    d.T34_R7_Ecrit = T34_R7_Ecrit;
    d.T34_VCC_Sortie = T34_VCC_Sortie;
    d.T34_R8_Affichage_Coupe = T34_R8_Affichage_Coupe;
    d.T34_R8_Affichage_Coupe_Latch = T34_R8_Affichage_Coupe_Latch;
    d.T3_Index_Deverrouillage = T3_Index_Deverrouillage;
    d.T3_Numero_Ligne = T3_Numero_Ligne;
    d.T3_Split_Attente = T3_Split_Attente;
    d.T3_Adresse_Split = T3_Adresse_Split;
    d.T3_Ligne_Split = T3_Ligne_Split;
    d.T3_Defilement_Vertical = T3_Defilement_Vertical;
    d.T3_Extension_Bordure = T3_Extension_Bordure;
}

// Builds the byte address from the pins: MA13 and MA12 give bits 15 and 14, RA2 to RA0 bits 13 to
// 11, and MA9 to MA0 bits 10 to 1. Bit 0 stays 0, and MA10, MA11, RA3 and RA4 take no part.
u16 CRTC_6845::Adresse_Des_Broches() const {
    u32 a = (u32)(MA[13] & 1) << 15 | (u32)(MA[12] & 1) << 14 | (u32)(RA[2] & 1) << 13 | (u32)(RA[1] & 1) << 12 |
            (u32)(RA[0] & 1) << 11;
    // With MA = 0x3001 and RA = 1 the parts are 0xC000, 0x0800 and 0x0002, which make 0xC802.
    for (int i = 0; i < 10; i++) a |= (u32)(MA[i] & 1) << (i + 1);
    return (u16)a;
}

// Pins come back as 0 or 1 and the selected register as 0-31; the counters are used as found.
void CRTC_6845::Charge_Internal_Value(CRTC_INTERNAL_DATA d) {
    // The quiet limit is not in the record, and one left from the old state could skip events of
    // the new one.
    Invalider_Rapide();
    Invalider_Tick();  // the Gate Array looks again at the pins
    Broche_Reservee[2] = d.Broche_Reservee;
    for (int i = 0; i < 14; i++) MA[i] = Broche(d.MA[i]);
    Libre_1 = d.Reserve_03C;
    DISPEN = Broche(d.DISPEN);
    Cycle_IO_Vu = Broche(d.Cycle_IO_Vu);
    for (int i = 0; i < 5; i++) RA[i] = Broche(d.RA[i]);
    // The cached address is not saved either. It is rebuilt from the pins, so this line must
    // follow both the MA and the RA loops.
    Adresse_Broches = Adresse_Des_Broches();
    HSYNC = Broche(d.HSYNC);
    VSYNC = Broche(d.VSYNC);
    Requete_Debut_HSYNC = Broche(d.Requete_Debut_HSYNC);
    Requete_Fin_HSYNC = Broche(d.Requete_Fin_HSYNC);
    // The flag that the current type does not keep in the slot is cleared, so nothing remains from
    // the state before the load.
    if (G_CORE_CRTC_TYPE == 0) {
        VSYNC_Differee = Broche(d.Requete_Debut_VSYNC);
        Requete_Debut_VSYNC = 0;
    } else {
        Requete_Debut_VSYNC = Broche(d.Requete_Debut_VSYNC);
        VSYNC_Differee = 0;
    }
    VSYNC_Tenue = Broche(d.T1_VSYNC_Tenue);
    Retard_Bascule_HSYNC = Broche(d.Retard_Bascule_HSYNC);
    Retard_Debut_HSYNC = Broche(d.Retard_Debut_HSYNC);
    Retard_Debut_VSYNC = Broche(d.Retard_Debut_VSYNC);
    Impulsion_Bordure = Broche(d.Impulsion_Bordure);
    // The five-bit mask gives the same range as the debugger write to number 40.
    Registre_Selectionne = d.Registre_Selectionne & 0x1F;
    std::memcpy(R, d.R, 18);
    VCC = d.VCC;
    HCC = d.HCC;
    RC = d.RC;
    Compteur_HSYNC = d.Compteur_HSYNC;
    Compteur_VSYNC = d.Compteur_VSYNC;
    Compteur_Ajustement = d.Compteur_Ajustement;
    Terme_Sortie = Broche(d.Terme_Sortie);
    Terme_R8 = Broche(d.Terme_R8);
    Terme_Vertical = Broche(d.Terme_Vertical);
    Terme_Origine = Broche(d.Terme_Origine);
    Terme_Horizontal = Broche(d.Terme_Horizontal);
    Terme_Dernier_Caractere = Broche(d.Terme_Dernier_Caractere);
    Terme_R6_Zero = Broche(d.Terme_R6_Zero);
    Demande_R6_Zero = Broche(d.Demande_R6_Zero);
    R9_Latch = d.R9_Latch;
    R4_Latch = d.R4_Latch;
    R0_Latch = d.R0_Latch;
    // This uses the same choice as the save. Types 3 and 4 get their R1 latch back, and the other
    // types their row advance.
    if (G_CORE_CRTC_TYPE == 3 || G_CORE_CRTC_TYPE == 4)
        R1_Latch = d.Avance_Rangee_R1_Latch;
    else
        Valeur_Avance_Rangee = d.Avance_Rangee_R1_Latch;
    R2_Latch = d.R2_Latch;
    R3_Latch = d.R3_Latch;
    R8_Latch = d.R8_Latch;
    R12R13_Latch = (u16)(d.R12_Latch << 8 | d.R13_Latch);
    R6_Latch = d.R6_Latch;
    R7_Latch = d.R7_Latch;
    Position_Demi_Ligne = d.Position_Demi_Ligne;
    Valeur_Avance_Rangee_1 = d.Valeur_Avance_Rangee;
    Adresse_Debut_Rangee = d.Adresse_Debut_Rangee;
    Decalage_Rangee = d.Decalage_Rangee;
    Sortie_MA = d.Sortie_MA;
    Adresse_Rangee_Suivante = d.Adresse_Rangee_Suivante;
    Decalage_Rangee_Suivante = d.Decalage_Rangee_Suivante;
    Nouvelle_Ligne = Broche(d.Nouvelle_Ligne);
    Demi_Ligne = Broche(d.Demi_Ligne);
    Affichage_Termine = Broche(d.Affichage_Termine);
    Rangee_Changee = Broche(d.Rangee_Changee);
    Avance_Rangee_Armee = Broche(d.Avance_Rangee_Armee);
    Fin_Trame = Broche(d.Fin_Trame);
    // The remainder keeps the marker within 0 to 9, the cycle the engine steps it through.
    Marqueur_Nouvelle_Trame = d.Marqueur_Nouvelle_Trame % 10;
    En_Ajustement = Broche(d.En_Ajustement);
    Ligne_Supplementaire_Entrelace = Broche(d.Ligne_Supplementaire_Entrelace);
    Bascule_Ligne_Supplementaire = Broche(d.Bascule_Ligne_Supplementaire);
    Compteur_Lignes = d.Compteur_Lignes;
    Hauteur_VSYNC = d.Hauteur_VSYNC;
    // Stored in the type 3 and 4 member whatever the current type; Lecture_Registre(25) reads it
    // only for those two.
    Largeur_HSYNC_34 = d.Largeur_HSYNC;
    Largeur_HSYNC_Precedente = d.Largeur_HSYNC_Precedente;
    Statut_A = d.Statut_A;
    Statut_B = d.Statut_B;
    // Only 0, 1 and 2 are kept as skews; a value of 3 or more loads as 0.
    Decalage = d.Decalage <= 2 ? d.Decalage : 0;
    Compteur_Decalage_Debut = d.Compteur_Decalage_Debut;
    Debut_Affichage_Attente = Broche(d.Debut_Affichage_Attente);
    Compteur_Decalage_Fin = d.Compteur_Decalage_Fin;
    Fin_Affichage_Attente = Broche(d.Fin_Affichage_Attente);
    Acces_Arme = Broche(d.Acces_Arme);
    // The engine knows modes 0, 1 and 2, so anything larger loads as 0, that is, no interlace. The
    // latched, previous and per-line copies follow the same rule.
    Mode_Entrelace = d.Mode_Entrelace <= 2 ? d.Mode_Entrelace : 0;
    Mode_Entrelace_Latch = d.Mode_Entrelace_Latch <= 2 ? d.Mode_Entrelace_Latch : 0;
    // The frame start flips this with 1 - x, so it must be 0 or 1: a stored 2 would turn into -1
    // and match neither parity test.
    Parite_Trame = Broche(d.Parite_Trame);
    VSYNC_Demi_Ligne_Attente = Broche(d.VSYNC_Demi_Ligne_Attente);
    Retard_VSYNC_Entrelace = Broche(d.Retard_VSYNC_Entrelace);
    Compteur_Retard_VSYNC = d.Compteur_Retard_VSYNC;
    VSYNC_Immediate = Broche(d.VSYNC_Immediate);
    Largeur_HSYNC_Atteinte = Broche(d.Largeur_HSYNC_Atteinte);
    Mode_Entrelace_Precedent = d.Mode_Entrelace_Precedent <= 2 ? d.Mode_Entrelace_Precedent : 0;
    Demande_Ajustement = Broche(d.Demande_Ajustement);
    Ligne_Supplementaire = Broche(d.Ligne_Supplementaire);
    R0_Ecrit = Broche(d.R0_Ecrit);
    R0_A_1 = Broche(d.R0_A_1);
    R7_Ecrit = Broche(d.R7_Ecrit);
    Rangee_Incrementee = Broche(d.Rangee_Incrementee);
    Rangee_VSYNC = d.Rangee_VSYNC;
    VSYNC_Declenchee_Rangee = Broche(d.VSYNC_Declenchee_Rangee);
    Blocage_Ligne_Courte = Broche(d.Blocage_Ligne_Courte);
    HCC_2_Vu = Broche(d.HCC_2_Vu);
    Demande_Bascule_Parite = Broche(d.Demande_Bascule_Parite);
    Drapeau_R8[0] = Broche(d.Drapeau_R8_1);
    Drapeau_R8[1] = Broche(d.Drapeau_R8_2);
    Drapeau_R8[2] = Broche(d.Drapeau_R8_3);
    Drapeau_R8[3] = Broche(d.Drapeau_R8_4);
    Parite_Supplementaire = Broche(d.Parite_Supplementaire);
    Compteur_Raster_Entrelace = d.Compteur_Raster_Entrelace;
    Bit_Trame_Impaire = Broche(d.Bit_Trame_Impaire);
    Avance_Rangee_Attente = Broche(d.Avance_Rangee_Attente);
    Derniere_Rangee = Broche(d.Derniere_Rangee);
    Fin_Ajustement_A_2 = Broche(d.Fin_Ajustement_A_2);
    Mode_Entrelace_Ligne = d.Mode_Entrelace_Ligne <= 2 ? d.Mode_Entrelace_Ligne : 0;
    R4_A_Fin = Broche(d.R4_A_Fin);
    R9_Ecrit = Broche(d.R9_Ecrit);
    Statut_Bordure_Verticale = Broche(d.T1_Statut_Bordure_Verticale);
    T1_Demande_Rechargement = Broche(d.T1_Demande_Rechargement);
    T1_R5_16 = Broche(d.T1_R5_16);
    T1_R5_Ecrit = Broche(d.T1_R5_Ecrit);
    T1_R9_Raster = Broche(d.T1_R9_Raster);
    T1_Double_Avance_Armee = Broche(d.T1_Double_Avance_Armee);
    T1_Double_Avance_Demande = Broche(d.T1_Double_Avance_Demande);
    T1_Bascule_Entrelace_Attente = Broche(d.T1_Bascule_Entrelace_Attente);
    T1_Bit_Trame_Impaire = Broche(d.T1_Bit_Trame_Impaire);
    T1_Capture_Mode_2 = Broche(d.T1_Capture_Mode_2);
    T1_R6_Zero_Debut_Trame = Broche(d.T1_R6_Zero_Debut_Trame);
    T1_R6_Non_Zero = Broche(d.T1_R6_Non_Zero);
    T1_HSYNC_Precedente = Broche(d.T1_HSYNC_Precedente);
    T1_VSYNC_Precedente = Broche(d.T1_VSYNC_Precedente);
    T1_R0_Fin_Trame = Broche(d.T1_R0_Fin_Trame);
    T1_VCC_Debut = d.T1_VCC_Debut;
    T1_Ajustement_Fin_Rangee[0] = Broche(d.T1_Ajustement_Fin_Rangee_1);
    T1_Ajustement_Fin_Rangee[1] = Broche(d.T1_Ajustement_Fin_Rangee_2);
    T2_Dernier_Raster = Broche(d.T2_Dernier_Raster);
    T2_VSYNC_Perdue = Broche(d.T2_VSYNC_Perdue);
    T2_HSYNC_Fin_Derniere = Broche(d.T2_HSYNC_Fin_Derniere);
    T2_Maintien_Ajustement = Broche(d.T2_Maintien_Ajustement);
    T2_Demande_Bascule_Parite = Broche(d.T2_Demande_Bascule_Parite);
    T2_Compteur_Raster_Entrelace = d.T2_Compteur_Raster_Entrelace;
    T2_Bascule_Mode_2[1] = Broche(d.T2_Bascule_Mode_2_Seconde);
    T2_Bascule_Mode_2[0] = Broche(d.T2_Bascule_Mode_2_Premiere);
    T2_Rangee_Atteinte = Broche(d.T2_Rangee_Atteinte);
    T2_R4_R9_Ecrit = Broche(d.T2_R4_R9_Ecrit);
    T2_VCC_Debut = d.T2_VCC_Debut;
    T2_R7_Ecrit = Broche(d.T2_R7_Ecrit);
    T2_Adresse_Trame_Drapeau = Broche(d.T2_Adresse_Trame_Drapeau);
    T2_Adresse_Trame = d.T2_Adresse_Trame;
    T34_Decalage_Debut = d.T34_Decalage_Debut;
    T34_Decalage_Fin = d.T34_Decalage_Fin;
    T34_R1_Zero = Broche(d.T34_R1_Zero);
    T34_R1_Sauve = d.T34_R1_Sauve;
    T34_Bit_Trame_Impaire = Broche(d.T34_Bit_Trame_Impaire);
    T34_Bascule_Mode_2 = Broche(d.T34_Bascule_Mode_2);
    T34_R9_Impair_Debut_Trame = Broche(d.T34_R9_Impair_Debut_Trame);
    // The field parity flips when this count equals 15, so it must stay in four bits; a stored 20
    // becomes 4.
    T34_Compteur_Trames = d.T34_Compteur_Trames & 15;
    T34_Parite_Champ = Broche(d.T34_Parite_Champ);
    T34_Accumulateur_Rangee = d.T34_Accumulateur_Rangee;
    T34_R7_Ecrit = Broche(d.T34_R7_Ecrit);
    T34_VCC_Sortie = d.T34_VCC_Sortie;
    T34_R8_Affichage_Coupe = Broche(d.T34_R8_Affichage_Coupe);
    T34_R8_Affichage_Coupe_Latch = Broche(d.T34_R8_Affichage_Coupe_Latch);
    // The unlock index points into the 15-byte sequence.
    T3_Index_Deverrouillage = d.T3_Index_Deverrouillage > 15 ? 15 : d.T3_Index_Deverrouillage;
    // The line number has nine bits, the range the type-3 outputs produce.
    T3_Numero_Ligne = d.T3_Numero_Ligne & 0x1FF;
    T3_Split_Attente = Broche(d.T3_Split_Attente);
    // The next type-3 counting edge reads the split address and line again from the ASIC page. The
    // loaded values still matter if the display end falls on that very edge, since its test comes
    // before the refresh.
    T3_Adresse_Split = d.T3_Adresse_Split;
    T3_Ligne_Split = d.T3_Ligne_Split;
    // The scroll is kept to 0-7. If it differs from the Gate Array's value, the next quiet
    // character corrects the raster pins.
    T3_Defilement_Vertical = d.T3_Defilement_Vertical & 7;
    T3_Extension_Bordure = Broche(d.T3_Extension_Bordure);
}

// Numbers 0 to 17 are the registers as stored and 18 to 45 are internal state, some of it derived
// for the current type. Nothing is changed by a read, so a debugger may call it at any moment.
i32 CRTC_6845::Lecture_Registre(u8 n) const {
    if (n < 18) return R[n];
    const u8 type = G_CORE_CRTC_TYPE;
    switch (n) {
    case 18: return HCC;
    case 19: return VCC;
    case 20: return RC;
    case 21: return (i32)(Compteur_Lignes & 0xFFFF);
    // Packs the pins into one code: 4 for both syncs, 3 for HSYNC, 2 for VSYNC, 1 for border and 0
    // for display. The syncs are tested first, so they win over the display state.
    case 22: {
        // If one of the pins is neither 0 nor 1, the code is 0.
        if ((HSYNC | VSYNC | DISPEN) & ~1) return 0;
        if (HSYNC && VSYNC) return 4;
        if (HSYNC) return 3;
        if (VSYNC) return 2;
        return DISPEN ? 0 : 1;
    }
    case 23: return Adresse_Des_Broches();
    case 24: return Compteur_Ajustement;
    case 25:
        if (type == 3 || type == 4) return Largeur_HSYNC_34;
        // For type 2 a width nibble of 0 reads as 16, while types 0 and 1 report it as 0.
        return (type == 2 && (R[3] & 15) == 0) ? 16 : (R[3] & 15);
    case 26: return Hauteur_VSYNC;
    case 27: return Compteur_HSYNC;
    case 28: return Compteur_VSYNC;
    // Screen start as a byte address: bits 4-5 of R12 choose the 16K page, and bits 0-1 with R13
    // give the offset in words. R12 = 0x31 and R13 = 0x28 give 0xC000 + 0x200 + 0x50 = 0xC250.
    case 29: return ((R[12] >> 4) & 3) * 0x4000 + (R[12] & 3) * 0x200 + R[13] * 2;
    case 30: return Mode_Entrelace;
    case 31: return Parite_Trame;
    case 32: return Marqueur_Nouvelle_Trame != 0;
    case 33:
        // Types 1 and 2 have a fixed height of 16. For the others R3 = 0x8E gives 8, and a high
        // nibble of 0 gives 16. Number 26 instead returns the height the engine last stored.
        if (type == 1 || type == 2) return 16;
        return R[3] < 16 ? 16 : R[3] >> 4;
    case 34: return En_Ajustement;
    // Types that have no such flag answer 0, as in the cases that follow.
    case 35: return type == 0 ? Derniere_Rangee : (type == 2 ? T2_Dernier_Raster : 0);
    case 36:
        // The interlace raster count is reported only when the latched mode is 2, whatever the
        // counter holds.
        if (Mode_Entrelace_Latch != 2) return 0;
        return type == 0 ? Compteur_Raster_Entrelace : (type == 2 ? T2_Compteur_Raster_Entrelace : 0);
    case 37:
        if (Mode_Entrelace_Latch == 0) return 0;
        return type == 2 ? T2_Maintien_Ajustement : Bascule_Ligne_Supplementaire;
    case 39:
        if (type == 3 || type == 4) return T34_Bit_Trame_Impaire;
        return type == 0 ? Bit_Trame_Impaire : (type == 1 ? T1_Bit_Trame_Impaire : 0);
    case 40: return Registre_Selectionne;
    // The current row address is base plus offset, wrapped to 16 bits.
    case 41: return HSYNC;
    case 42: return VSYNC;
    case 43: return (u16)(Decalage_Rangee + Adresse_Debut_Rangee);
    case 44: return (u16)(Decalage_Rangee_Suivante + Adresse_Rangee_Suivante);
    case 45: return T3_Numero_Ligne;
    default: return 0;
    }
}

// Fills the debugger's record through Lecture_Registre for all but the registers themselves, so
// both views follow the same type rules.
void CRTC_6845::Lecture_Registres(Core_Info_Reg_CRTC& r) const {
    for (u8 i = 0; i < 16; i++) r.R[i] = R[i];
    // R16 is the low byte and R17 the high one: 0x12 and 0x34 give 0x3412.
    r.Crayon_Optique = (u16)(R[16] | R[17] << 8);
    r.Registre_Selectionne = (u8)Lecture_Registre(40);
    r.HCC = (u8)Lecture_Registre(18);
    r.Compteur_HSYNC = (u8)Lecture_Registre(27);
    r.Compteur_VSYNC = (u8)Lecture_Registre(28);
    r.VCC = (u8)Lecture_Registre(19);
    r.Compteur_Ajustement = (u8)Lecture_Registre(24);
    r.RC = (u8)Lecture_Registre(20);
    r.Compteur_Raster_Entrelace = (u8)Lecture_Registre(36);
    r.Compteur_Lignes = (u16)Lecture_Registre(21);
    r.Mode_Entrelace = (u8)Lecture_Registre(30);
    r.Parite_Trame = (u8)Lecture_Registre(31);
    r.Adresse_Video = (u16)Lecture_Registre(23);
    r.Etat_Sync = (u8)Lecture_Registre(22);
    r.En_Ajustement = Lecture_Registre(34) != 0;
    r.Derniere_Rangee = Lecture_Registre(35) != 0;
    // Uses number 33, the height that follows from R3 and the type, and not number 26, the
    // engine's stored height.
    r.Hauteur_VSYNC = (u8)Lecture_Registre(33);
    r.Debut_Ecran = (u16)Lecture_Registre(29);
    r.Bascule_Ligne_Supplementaire = Lecture_Registre(37) != 0;
    // Number 38 has no case in Lecture_Registre, so this is false.
    r.Reserve = Lecture_Registre(38) != 0;
    r.Bit_Trame_Impaire = Lecture_Registre(39) != 0;
    r.HSYNC = Lecture_Registre(41) != 0;
    r.VSYNC = Lecture_Registre(42) != 0;
    r.Adresse_Courante = (u16)Lecture_Registre(43);
    r.Adresse_Suivante = (u16)Lecture_Registre(44);
}

// Debugger write: stores the masked value and nothing else.
void CRTC_6845::Ecriture_Registre(u8 n, u8 v) {
    // The quiet limit depends on the registers and counters, so it is dropped before one of them
    // changes.
    Invalider_Rapide();
    Invalider_Tick();
    if (n < 16) {
        // Unlike a CPU write, this leaves derived state alone: a new R0 does not move
        // Position_Demi_Ligne, and a new R1 does not touch T34_R1_Zero. In types 3 and 4 the
        // latches pick the value up on the next complete output edge.
        R[n] = v & Masque_Registres[n];
        return;
    }
    // The numbers are those of Lecture_Registre, but only these can be set. Others, such as 19 for
    // VCC or the light pen pair 16 and 17, are ignored.
    switch (n) {
    case 18: HCC = v; break;
    case 20: RC = v; break;
    case 24: Compteur_Ajustement = v; break;
    case 27: Compteur_HSYNC = v; break;
    case 28: Compteur_VSYNC = v; break;
    case 40: Registre_Selectionne = v & 0x1F; break;
    // Pins are stored as 0 or 1, the form the engines and the sync code of number 22 rely on.
    case 41: HSYNC = v != 0; break;
    case 42: VSYNC = v != 0; break;
    default: break;
    }
}

}  // namespace Core
