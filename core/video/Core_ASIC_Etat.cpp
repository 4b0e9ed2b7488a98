// Plus ASIC: power-on state, its state record and the rebuild of its derived values from a
// register page loaded from outside.
#include <cstring>

#include "video/Core_ASIC.h"

namespace Core {

namespace {

// Any non-zero value becomes 1, so a stored 2 or -1 still compares equal to 1 after loading.
inline i32 Drapeau(i32 v) { return v != 0; }
// A sprite number, or 255 for none.
inline i32 Index_Sprite(i32 v) { return (v >= 0 && v <= 15) ? v : 255; }
// A channel number 0-2, or 0. The parameter is unsigned, so a negative number cast by the caller
// turns into a huge one and also falls back to 0.
inline u16 Canal(u32 v) { return (u16)(v <= 2 ? v : 0); }
// Sprite width or height: 16, 32 or 64; magnification shift 0-2.
inline i32 Taille_Valide(i32 v) { return (v == 32 || v == 64) ? v : 16; }
inline i32 Decalage_Valide(i32 v) { return (v >= 0 && v <= 2) ? v : 0; }
// A count within lo-hi, or lo.
inline i32 Borne(i32 v, i32 lo, i32 hi) { return (v >= lo && v <= hi) ? v : lo; }
// A pen number of the pixel path: 0-15, or 254 (border) and 255 (black).
inline u8 Stylo_Valide(u8 v) { return v >= 254 ? v : (u8)(v & 15); }

}  // namespace

// Puts the working state at rest. The lock, the register page switch, the lower ROM choice,
// Couleurs_12, Couleur_Bordure_12 and the horizontal position counter are not touched here
// although the state record holds them, so they keep the values they had before the call.
void GateArray::Initialiser_ASIC() {
    Raster_Pris = Interruption_Raster = Interruption_52 = 0;
    Acquittement_En_Cours = Source_Acquittement = 0;
    Ligne_Raster = 0;
    Reference_Horizontale = 0;
    Defilement_Horizontal = Defilement_Vertical = 0;
    Extension_Bordure = 0;
    Couleur_Pixel_12 = Bordure_Latch_12 = 0;
    std::memset(Palette_Latch_12, 0, sizeof Palette_Latch_12);
    std::memset(Ligne_Decodee_12, 0, sizeof Ligne_Decodee_12);
    std::memset(Ligne_Sortie_12, 0, sizeof Ligne_Sortie_12);
    std::memset(Stylos_Montres, 0, sizeof Stylos_Montres);
    std::memset(Historique, 0, sizeof Historique);
    std::memset(Couleur_Sprite, 0, sizeof Couleur_Sprite);
    std::memset(Sprite_Touche, 0, sizeof Sprite_Touche);
    Palette_A_Relire = 1;
    for (int n = 0; n < 16; n++) {
        Sprite_X[n] = Sprite_Y[n] = Sprite_Visible[n] = 0;
        // The smallest size goes with shift 0; the same pair is what Taille_Valide() and
        // Decalage_Valide() fall back to for a bad value.
        Sprite_Largeur[n] = Sprite_Hauteur[n] = 16;
        Sprite_Decalage_X[n] = Sprite_Decalage_Y[n] = 0;
    }
    // 255 stands for no sprite, as in Index_Sprite(); 0 would name sprite 0.
    Sprite_Min = Sprite_Max = Sprite_Index = 255;
    Sprite_Visible_Sauve = 0;
    Sprite_Grossissement_Ecrit = 255;
    Sprite_Chevauchement = Sprite_Decalage_Ligne = Sprite_Ecriture_Attente = 0;
    std::memset(Sprite_Dernier_Grossissement, 0, sizeof Sprite_Dernier_Grossissement);
    Sprite_Valeur = 0;
    Sprites_Touches = Hybride = 0;
    Chemin_Pixel = 3;
    Table_Hybride = Table_Hybrides.v[0];
    Sprites_Ligne_Cle = 0xFFFF;
    // Runs after the sprite positions, sizes and visibility are set, because the line's sprites
    // are worked out from them.
    Preparer_Sprites_Ligne();
    Octet_Auxiliaire_ASIC = 0;
    Etat_Auxiliaire_ASIC = 0;
    // All zero leaves each channel inactive and in state 0, so Pas_DMA() finds nothing to serve.
    // The save area is cleared with it because Sortie_CPU_DMA() copies it back over the channels.
    std::memset(DMA, 0, sizeof DMA);
    std::memset(DMA_Sauvegarde, 0, sizeof DMA_Sauvegarde);
    DMA_Actif = DMA_Demande_Depart = DMA_Delai_Depart = 0;
    DMA_Canal_Courant = DMA_Canal_Lu = 0;
    DMA_Demande_Lecture = DMA_Second_Octet = 0;
    DMA_Octet_Haut = 0;
    DMA_Maintien_Bus = DMA_LOAD_Termine = DMA_Sortie_CPU = 0;
    DMA_Interruption_A_Lever = DCSR_Latch = 0;
    HSYNC_DMA_Vue = HSYNC_DMA_Changee = 0;
}

// Fills the record field by field without changing the running state. It is zeroed first so that
// bytes no assignment reaches have a fixed content. Values that can be worked out again, such as
// Sprites_Touches, the pixel path and the DMA save area, are left out and rebuilt by
// Charge_Internal_Value_ASIC(); a new state field has to be added to both methods.
void GateArray::Sauve_Internal_Value_ASIC(GA_INTERNAL_DATA_ASIC& d) const {
    std::memset(&d, 0, sizeof d);
    d.ASIC_Deverrouille = ASIC_Deverrouille;
    d.Page_ASIC_Active = Page_ASIC_Active;
    d.Bloc_ROM_Basse = Bloc_ROM_Basse;
    d.Page_Cartouche_ROM_Basse = Page_Cartouche_ROM_Basse;
    d.Couleur_Pixel_12 = Couleur_Pixel_12;
    // The array copies take their size from the record, so a record array must not be larger than
    // its live counterpart, or the copy would read past the end of it.
    std::memcpy(d.Couleurs_12, Couleurs_12, sizeof d.Couleurs_12);
    d.Couleur_Bordure_12 = Couleur_Bordure_12;
    d.Bordure_Latch_12 = Bordure_Latch_12;
    std::memcpy(d.Palette_Latch_12, Palette_Latch_12, sizeof d.Palette_Latch_12);
    std::memcpy(d.Ligne_Sortie_12, Ligne_Sortie_12, sizeof d.Ligne_Sortie_12);
    std::memcpy(d.Ligne_Decodee_12, Ligne_Decodee_12, sizeof d.Ligne_Decodee_12);
    std::memcpy(d.Couleur_Sprite, Couleur_Sprite, sizeof d.Couleur_Sprite);
    std::memcpy(d.Sprite_Touche, Sprite_Touche, sizeof d.Sprite_Touche);
    d.HSYNC_DMA_Vue = HSYNC_DMA_Vue;
    d.HSYNC_DMA_Changee = HSYNC_DMA_Changee;
    std::memcpy(d.Sprite_X, Sprite_X, sizeof d.Sprite_X);
    std::memcpy(d.Sprite_Y, Sprite_Y, sizeof d.Sprite_Y);
    std::memcpy(d.Sprite_Visible, Sprite_Visible, sizeof d.Sprite_Visible);
    d.Sprite_Visible_Sauve = Sprite_Visible_Sauve;
    d.Sprite_Grossissement_Ecrit = Sprite_Grossissement_Ecrit;
    std::memcpy(d.Sprite_Largeur, Sprite_Largeur, sizeof d.Sprite_Largeur);
    std::memcpy(d.Sprite_Hauteur, Sprite_Hauteur, sizeof d.Sprite_Hauteur);
    std::memcpy(d.Sprite_Decalage_X, Sprite_Decalage_X, sizeof d.Sprite_Decalage_X);
    std::memcpy(d.Sprite_Decalage_Y, Sprite_Decalage_Y, sizeof d.Sprite_Decalage_Y);
    d.Reference_Horizontale = Reference_Horizontale;
    d.Position_Horizontale = Compteur_Position_Horizontale;
    d.Sprite_Valeur = Sprite_Valeur;
    d.Sprite_Chevauchement = Sprite_Chevauchement;
    d.Sprite_Decalage_Ligne = Sprite_Decalage_Ligne;
    std::memcpy(d.Sprite_Dernier_Grossissement, Sprite_Dernier_Grossissement, sizeof d.Sprite_Dernier_Grossissement);
    d.Sprite_Ecriture_Attente = Sprite_Ecriture_Attente;
    d.Octet_Auxiliaire = Octet_Auxiliaire_ASIC;
    d.Defilement_Horizontal = Defilement_Horizontal;
    d.Defilement_Vertical = Defilement_Vertical;
    d.Extension_Bordure = Extension_Bordure;
    d.Etat_Auxiliaire = Etat_Auxiliaire_ASIC;
    d.Raster_Pris = Raster_Pris;
    d.Interruption_Raster = Interruption_Raster;
    d.Interruption_52 = Interruption_52;
    // A raw copy of the three channels: the layout of GA_DMA_CANAL is part of the record's layout,
    // and changing the structure changes the record.
    std::memcpy(d.DMA, DMA, sizeof d.DMA);
    d.Ligne_Raster = Ligne_Raster;
    d.DMA_Canal_Courant = DMA_Canal_Courant;
    d.DMA_Actif = DMA_Actif;
    d.DMA_Maintien_Bus = DMA_Maintien_Bus;
    d.DMA_LOAD_Termine = DMA_LOAD_Termine;
    d.DMA_Sortie_CPU = DMA_Sortie_CPU;
    d.Sprite_Min = Sprite_Min;
    d.Sprite_Max = Sprite_Max;
    d.Sprite_Index = Sprite_Index;
    std::memcpy(d.Stylos_Montres, Stylos_Montres, sizeof d.Stylos_Montres);
    // Stored H2, H1, H3, H4.
    std::memcpy(d.Historique[0], Historique[1], 8);
    // The first two rows change places here and change back on loading; altering the order on one
    // side only would swap them in a restored state.
    std::memcpy(d.Historique[1], Historique[0], 8);
    std::memcpy(d.Historique[2], Historique[2], 8);
    std::memcpy(d.Historique[3], Historique[3], 8);
    d.DMA_Demande_Depart = DMA_Demande_Depart;
    d.DMA_Delai_Depart = DMA_Delai_Depart;
    d.Acquittement_En_Cours = Acquittement_En_Cours;
    d.Source_Acquittement = Source_Acquittement;
    d.DMA_Interruption_A_Lever = DMA_Interruption_A_Lever;
    d.DCSR_Latch = DCSR_Latch;
    d.DMA_Demande_Lecture = DMA_Demande_Lecture;
    d.DMA_Second_Octet = DMA_Second_Octet;
    d.DMA_Canal_Lu = DMA_Canal_Lu;
    d.DMA_Octet_Haut = DMA_Octet_Haut;
}

// Every value that indexes a table comes back into range: pens 0-15, channels 0-2, sprites
// 0-15 or 255; flags as 0 or 1.
void GateArray::Charge_Internal_Value_ASIC(GA_INTERNAL_DATA_ASIC d) {
    // Masks and range checks treat bad values differently: a mask drops the extra bits, so colour
    // 0x1005 becomes 0x005, while a range check replaces the whole value, so a sprite width of 48
    // becomes 16. Numero_ROM_Haute is not in this record, yet the last call of this method selects
    // the upper ROM from it, so it must hold its final value on entry.
    ASIC_Deverrouille = Drapeau(d.ASIC_Deverrouille);
    Page_ASIC_Active = Drapeau(d.Page_ASIC_Active);
    Bloc_ROM_Basse = d.Bloc_ROM_Basse <= 2 ? d.Bloc_ROM_Basse : 0;
    Page_Cartouche_ROM_Basse = d.Page_Cartouche_ROM_Basse & 7;
    Couleur_Pixel_12 = d.Couleur_Pixel_12 & 0xFFF;
    for (int i = 0; i < 16; i++) {
        Couleurs_12[i] = d.Couleurs_12[i] & 0xFFF;
        Palette_Latch_12[i] = d.Palette_Latch_12[i] & 0xFFF;
    }
    Couleur_Bordure_12 = d.Couleur_Bordure_12 & 0xFFF;
    Bordure_Latch_12 = d.Bordure_Latch_12 & 0xFFF;
    for (int i = 0; i < 8; i++) {
        Ligne_Sortie_12[i] = d.Ligne_Sortie_12[i] & 0xFFF;
        Ligne_Decodee_12[i] = d.Ligne_Decodee_12[i] & 0xFFF;
        Couleur_Sprite[i] = d.Couleur_Sprite[i] & 0xFFF;
        Sprite_Touche[i] = Drapeau(d.Sprite_Touche[i]);
        // 254 and 255 pass unchanged because they mean border and black; other values keep their
        // low four bits, so 20 becomes 4.
        Stylos_Montres[i] = Stylo_Valide(d.Stylos_Montres[i]);
    }
    HSYNC_DMA_Vue = Drapeau(d.HSYNC_DMA_Vue);
    HSYNC_DMA_Changee = Drapeau(d.HSYNC_DMA_Changee);
    for (int n = 0; n < 16; n++) {
        Sprite_X[n] = d.Sprite_X[n] & 0xFFFF;
        Sprite_Y[n] = d.Sprite_Y[n] & 0xFFFF;
        Sprite_Visible[n] = Drapeau(d.Sprite_Visible[n]);
        // Sizes and shifts are each checked alone; that a width agrees with its shift is taken
        // from the record.
        Sprite_Largeur[n] = Taille_Valide(d.Sprite_Largeur[n]);
        Sprite_Hauteur[n] = Taille_Valide(d.Sprite_Hauteur[n]);
        Sprite_Decalage_X[n] = Decalage_Valide(d.Sprite_Decalage_X[n]);
        Sprite_Decalage_Y[n] = Decalage_Valide(d.Sprite_Decalage_Y[n]);
    }
    Sprite_Visible_Sauve = Drapeau(d.Sprite_Visible_Sauve);
    Sprite_Grossissement_Ecrit = Index_Sprite(d.Sprite_Grossissement_Ecrit);
    Reference_Horizontale = Drapeau(d.Reference_Horizontale);
    Compteur_Position_Horizontale = d.Position_Horizontale;
    Sprite_Valeur = d.Sprite_Valeur;
    Sprite_Chevauchement = Drapeau(d.Sprite_Chevauchement);
    Sprite_Decalage_Ligne = d.Sprite_Decalage_Ligne;
    std::memcpy(Sprite_Dernier_Grossissement, d.Sprite_Dernier_Grossissement, sizeof Sprite_Dernier_Grossissement);
    Sprite_Ecriture_Attente = Drapeau(d.Sprite_Ecriture_Attente);
    Octet_Auxiliaire_ASIC = d.Octet_Auxiliaire;
    // The same ranges that Ecriture_Data_Interne_ASIC() extracts from the scroll register: 0-15
    // across and 0-7 down.
    Defilement_Horizontal = d.Defilement_Horizontal & 15;
    Defilement_Vertical = d.Defilement_Vertical & 7;
    Extension_Bordure = Drapeau(d.Extension_Bordure);
    Etat_Auxiliaire_ASIC = d.Etat_Auxiliaire;
    Raster_Pris = Drapeau(d.Raster_Pris);
    Interruption_Raster = Drapeau(d.Interruption_Raster);
    Interruption_52 = Drapeau(d.Interruption_52);
    // The channels are copied raw, then corrected in place by the loop below, before the save area
    // is taken from them.
    std::memcpy(DMA, d.DMA, sizeof DMA);
    // The channels' states and counters within what the engine counts down from.
    for (GA_DMA_CANAL& c : DMA) {
        c.Actif = Drapeau(c.Actif);
        c.Interruption = Drapeau(c.Interruption);
        // State 0 asks for an instruction word, 1 and 2 execute it, 3 pauses, 5 is finished for
        // this line, 6 and 7 mark a loop without and with a pause. A value such as 9 becomes 0, so
        // the channel fetches again.
        c.Etat = Borne(c.Etat, 0, 7);
        c.Instruction &= 0xFFFF;
        // A LOAD counts down from 7, or from 8 or 9 when CPU accesses to the PPI put it off; the
        // PSG is written on reaching 3 and the instruction ends at 0.
        c.Pas_LOAD = Borne(c.Pas_LOAD, 0, 9);
        c.Adresse &= 0xFFFF;
        c.Debut_Boucle &= 0xFFFF;
        c.Compte = Drapeau(c.Compte);
        c.Prescaler &= 0xFF;
        // The engine reloads this counter with the prescaler plus one, so a prescaler of 255 gives
        // the largest value, 256.
        c.Compteur_Prescaler = Borne(c.Compteur_Prescaler, 0, 256);
        c.Pause = Borne(c.Pause, 0, 4096);
        c.Prescaler_Ecrit = Borne(c.Prescaler_Ecrit, 0, 2);
        // REPEAT takes its count from the low twelve bits of the instruction, hence 4095 at most.
        c.Boucles = Borne(c.Boucles, 0, 4095);
        c.Demande_Arret = Drapeau(c.Demande_Arret);
        c.Prescaler_Zero = Drapeau(c.Prescaler_Zero);
    }
    // The save area is not part of the record: it starts from the channels as loaded.
    std::memcpy(DMA_Sauvegarde, DMA, sizeof DMA_Sauvegarde);
    Ligne_Raster = d.Ligne_Raster & 0x1FF;
    DMA_Canal_Courant = Canal(d.DMA_Canal_Courant);
    DMA_Actif = Drapeau(d.DMA_Actif);
    DMA_Maintien_Bus = Drapeau(d.DMA_Maintien_Bus);
    DMA_LOAD_Termine = Drapeau(d.DMA_LOAD_Termine);
    // While this is non-zero Service_DMA() does not renew the save area, and Pas_DMA() clears it
    // only when no channel has work left on the line. An unknown kind therefore becomes 0, no OUT.
    DMA_Sortie_CPU = (d.DMA_Sortie_CPU >= 0 && d.DMA_Sortie_CPU <= 2) ? d.DMA_Sortie_CPU : 0;
    Sprite_Min = Index_Sprite(d.Sprite_Min);
    Sprite_Max = Index_Sprite(d.Sprite_Max);
    Sprite_Index = Index_Sprite(d.Sprite_Index);
    // Undoes the exchange made on saving: record row 0 returns to Historique[1] and row 1 to
    // Historique[0].
    std::memcpy(Historique[1], d.Historique[0], 8);
    std::memcpy(Historique[0], d.Historique[1], 8);
    std::memcpy(Historique[2], d.Historique[2], 8);
    std::memcpy(Historique[3], d.Historique[3], 8);
    for (auto& h : Historique)
        for (u8& stylo : h) stylo = Stylo_Valide(stylo);
    DMA_Demande_Depart = Drapeau(d.DMA_Demande_Depart);
    // A start sets the delay to 2 and Service_DMA() counts it down while the engine is idle, so
    // 0-2 is its whole range.
    DMA_Delai_Depart = (d.DMA_Delai_Depart >= 0 && d.DMA_Delai_Depart <= 2) ? d.DMA_Delai_Depart : 0;
    Acquittement_En_Cours = Drapeau(d.Acquittement_En_Cours);
    // The cast sends a negative source through the unsigned check: -1 becomes 0xFFFFFFFF and ends
    // as 0.
    Source_Acquittement = Canal((u32)d.Source_Acquittement);
    DMA_Interruption_A_Lever = Drapeau(d.DMA_Interruption_A_Lever);
    DCSR_Latch = d.DCSR_Latch & 0xFF;
    DMA_Demande_Lecture = Drapeau(d.DMA_Demande_Lecture);
    DMA_Second_Octet = Drapeau(d.DMA_Second_Octet);
    DMA_Canal_Lu = Canal(d.DMA_Canal_Lu);
    DMA_Octet_Haut = d.DMA_Octet_Haut;
    Palette_A_Relire = 1;
    // Not stored, because it is just the OR of the eight Sprite_Touche flags: one flag set among
    // them gives 1, none gives 0.
    Sprites_Touches = 0;
    for (i32 t : Sprite_Touche) Sprites_Touches |= t;
    Hybride = 0;
    // The pixel path and its hybrid table are not in the record either; they restart with the same
    // values as at power-on.
    Chemin_Pixel = 3;
    Table_Hybride = Table_Hybrides.v[0];
    // The line's sprites follow from the values restored.
    Preparer_Sprites_Ligne();
    // The upper ROM the number maps to on the Plus.
    Selection_ROM_Haute_ASIC(Numero_ROM_Haute);
}

// After a raw register page was put into G_PAGE_ASIC: sprites, palette latches, interrupts,
// soft scroll and DMA registers follow from it.
void GateArray::Ecriture_Data_Interne_ASIC() {
    // The order counts: each sprite is recalculated first, then the visible ones are counted and
    // the line is prepared from the results.
    for (int n = 0; n < 16; n++) Calculer_Sprite(n);
    Compter_Sprites_Visibles();
    Preparer_Sprites_Ligne();
    // An entry takes two bytes, so pen 3 is read at ASIC_PALETTE + 6. The colour and its latch get
    // the same value, leaving no older colour pending between them.
    for (u32 p = 0; p < 16; p++) Couleurs_12[p] = Palette_Latch_12[p] = Couleur_Page(ASIC_PALETTE + 2 * p);
    Palette_A_Relire = 1;
    Raster_Pris = 0;
    // INT is active low, so 1 releases it. Recalculer_INT_ASIC() then decides the line again once
    // the DCSR flags are rebuilt.
    INT_Z80 = 1;
    u8& d = DCSR();
    // Clears bits 6-4, the DMA interrupt flags, and keeps the rest; the flags are then set from
    // the channels and not from the loaded page. With 0xF1 in the page and only channel 1 pending,
    // 0x81 is left and 0x20 is added, giving 0xA1.
    d &= 0x8F;
    for (int c = 0; c < 3; c++)
        if (DMA[c].Interruption) d |= (u8)(0x40 >> c);
    Recalculer_INT_ASIC();
    // One byte holds three settings: 0xA5 gives a horizontal scroll of 5, a vertical scroll of 2
    // and the border extension on.
    const u8 v = G_PAGE_ASIC[ASIC_DEFILEMENT];
    Defilement_Horizontal = v & 15;
    Defilement_Vertical = (v >> 4) & 7;
    Extension_Bordure = v >> 7;
    for (int c = 0; c < 3; c++) {
        GA_DMA_CANAL& canal = DMA[c];
        // Four bytes per channel, so channel 2 starts at ASIC_DMA + 8: address low byte, address
        // high byte, prescaler. Bytes 0x34 and 0x12 give address 0x1234.
        const u32 o = ASIC_DMA + 4u * (u32)c;
        canal.Adresse = G_PAGE_ASIC[o] | G_PAGE_ASIC[o + 1] << 8;
        canal.Prescaler = G_PAGE_ASIC[o + 2];
        // A set enable bit switches the channel on and cancels a stop still waiting, which would
        // otherwise turn it off at the end of the line. A clear bit changes nothing here.
        if (d & (1 << c)) {
            canal.Actif = 1;
            canal.Demande_Arret = 0;
        }
    }
    // Pas_DMA() normally carries out waiting stops when it ends a line. With the engine neither
    // running nor about to start, they are applied now by the same rule: the channel goes off, and
    // a pausing one keeps state 3.
    if (!DMA_Actif && !DMA_Demande_Depart) {
        for (GA_DMA_CANAL& canal : DMA) {
            if (!canal.Demande_Arret) continue;
            canal.Actif = 0;
            canal.Demande_Arret = 0;
            if (canal.Etat != 3) canal.Etat = 0;
        }
    }
    Table_4096 = Table_Couleurs_4096;
}

}  // namespace Core
