// Gate Array: state record, debugger reads and side-effect-free writes.
#include <cstring>

#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_ASIC.h"
#include "video/Core_GateArray.h"

namespace Core {

namespace {

// Collapses a nonzero value to 1, so 4 and 1 both give 1. The XOR that rebuilds Sync_Moniteur in
// Charge_Internal_Value relies on its operands being exactly 0 or 1.
inline i32 Drapeau(i32 v) { return v != 0; }

// Bank number as the RAM-configuration port leaves it: one of the banks installed, else 0.
inline u8 Banque_Valide(unsigned banque) {
    // Indexed by G_CORE_EXTENDED_RAM minus 2: setting 3 gives 4 banks and setting 7 gives 64. A
    // setting outside 2 to 7 never reaches the table and counts as a single bank, so only bank 0
    // is then accepted.
    static constexpr u8 Nombre_Banques[6] = {2, 4, 8, 16, 32, 64};
    const unsigned r = G_CORE_EXTENDED_RAM;
    const unsigned total = (r >= 2 && r <= 7) ? Nombre_Banques[r - 2] : 1;
    // The mask comes before the range test, so with 8 banks 70 becomes 6 and is kept, while with 4
    // banks the same 6 is refused and becomes 0. An absent bank falls back to 0 and does not wrap
    // onto an installed one.
    banque &= 63;
    return (u8)(banque < total ? banque : 0);
}

// Low byte first, then high byte. Each of the two addresses is rebased from 0x4000 and masked on
// its own, so a word read at 0x7FFF takes its high byte from offset 0 instead of running past the
// 16 KB page.
inline u16 Mot_Page_ASIC(u32 adresse) {
    return (u16)(G_PAGE_ASIC[(adresse - 0x4000) & 0x3FFF] | G_PAGE_ASIC[(adresse + 1 - 0x4000) & 0x3FFF] << 8);
}
inline u8 Octet_Page_ASIC(u32 adresse) { return G_PAGE_ASIC[(adresse - 0x4000) & 0x3FFF]; }

}  // namespace

void GateArray::Sauve_Internal_Value(GA_INTERNAL_DATA& d) const {
    // Clears the whole record first, so that bytes no assignment below touches, padding included,
    // do not carry leftover memory into a saved state.
    std::memset(&d, 0, sizeof d);
    d.CLK_PSG = CLK_PSG;
    d.WAIT_Z80 = WAIT_Z80;
    // The nine auxiliary pins are split over two record arrays, 0 to 5 here and 6 to 8 after
    // INT_Z80. Charge_Internal_Value must use the same split and offset.
    for (int i = 0; i < 6; i++) d.Broches_Auxiliaires_1[i] = Broches_Auxiliaires[i];
    d.INT_Z80 = INT_Z80;
    for (int i = 0; i < 3; i++) d.Broches_Auxiliaires_2[i] = Broches_Auxiliaires[6 + i];
    d.CLK_Z80 = CLK_Z80;
    d.CLK_CRTC = CLK_CRTC;
    d.Encre_Bordure = Encre_Bordure;
    std::memcpy(d.Encres, Encres, 16);
    d.Encre_Bordure_Latch = Encre_Bordure_Latch;
    std::memcpy(d.Encres_Latch, Encres_Latch, 16);
    d.Stylo = Stylo;
    d.Bordure_Selectionnee = Bordure_Selectionnee;
    d.Mode_Courant = Mode_Courant;
    d.Mode_Demande = Mode_Demande;
    d.ROM_Basse_Active = ROM_Basse_Active;
    d.ROM_Haute_Active = ROM_Haute_Active;
    d.Numero_ROM_Haute = Numero_ROM_Haute;
    d.Banque_Etendue = Banque_Etendue;
    d.Configuration_RAM = Configuration_RAM;
    d.Dernier_Registre_Stylo = Dernier_Registre_Stylo;
    d.Dernier_Registre_Mode_ROM = Dernier_Registre_Mode_ROM;
    d.Dernier_Registre_MMR = Dernier_Registre_MMR;
    d.Phase = Phase;
    d.HSYNC_Vue = HSYNC_Vue;
    d.Etat_Auxiliaire_10 = Etats_Auxiliaires[0];
    d.VSYNC_GA = VSYNC_GA;
    d.HSYNC_GA = HSYNC_GA;
    d.Derniere_Sync = Derniere_Sync;
    d.Blanking_Vertical = Blanking_Vertical;
    // The cast keeps only the low 8 bits, so 0x1FF would be stored as 0xFF. The other narrowing
    // casts on the auxiliary states work the same way, at 8 or 16 bits.
    d.Etat_Auxiliaire_11 = (u8)Etats_Auxiliaires[1];
    d.Lignes_Blanking = Lignes_Blanking;
    d.Etat_Auxiliaire_12 = Etats_Auxiliaires[2];
    d.Compteur_HSYNC_GA = Compteur_HSYNC_GA;
    d.Etat_Auxiliaire_13 = (u8)Etats_Auxiliaires[3];
    d.Fins_HSYNC_Depuis_VSYNC = (u8)Fins_HSYNC_Depuis_VSYNC;
    d.Compteur_R52 = Compteur_R52;
    d.Acquittement_Interruption = Acquittement_Interruption;
    d.Etat_Auxiliaire_14 = Etats_Auxiliaires[4];
    d.Cycle_Memoire_Servi = Cycle_Memoire_Servi;
    d.Cycle_IO_Servi = Cycle_IO_Servi;
    d.VSYNC_Changee = VSYNC_Changee;
    d.VSYNC_Precedente = VSYNC_Precedente;
    d.VSYNC_Etait_Basse = VSYNC_Etait_Basse;
    d.Etat_Auxiliaire_15 = (u16)Etats_Auxiliaires[5];
    d.Adresse_Video = Adresse_Video;
    d.Octet_Video = Octet_Video;
    d.Etat_Auxiliaire_16 = (u8)Etats_Auxiliaires[6];
    d.Stylo_Partiel = Stylo_Partiel;
    std::memcpy(d.Ligne_Sortie, Ligne_Sortie, 8);
    std::memcpy(d.Ligne_Decodee, Ligne_Decodee, 8);
    // With Decodage_Octet set, the decoding steps are replayed into the record's own copies, which
    // leaves this const object untouched. It must follow the copies of Stylo_Partiel and
    // Ligne_Decodee, since the steps start from them. A Phase_Pixel of 3 replays steps 1 and 2; a
    // phase of 0 stands for a finished byte and replays steps 1 to 7.
    if (Decodage_Octet) {
        // The record holds the step-by-step decoder's state.
        const i32 fin = Phase_Pixel == 0 ? 8 : Phase_Pixel;
        if (G_CORE_CRTC_TYPE == 4) {
            for (i32 q = 1; q < fin; q++) Pas_Decodage<true>(q, d.Ligne_Decodee, d.Stylo_Partiel);
        } else {
            for (i32 q = 1; q < fin; q++) Pas_Decodage<false>(q, d.Ligne_Decodee, d.Stylo_Partiel);
        }
    }
    d.Phase_Pixel = (u8)Phase_Pixel;
    d.Couleur_Sortie = Couleur_Sortie;
    d.Couleur_Courante = Couleur_Courante;
    d.Couleur_Precedente = Couleur_Precedente;
    d.Octet_Charge = Octet_Charge;
    d.Etat_Auxiliaire_17 = (u8)Etats_Auxiliaires[7];
    d.Etat_Auxiliaire_18 = (u16)Etats_Auxiliaires[8];
    d.DISPEN_Latch = DISPEN_Latch;
    d.Demande_RAZ_Compteur = Demande_RAZ_Compteur;
    d.Code_Hybride = Code_Hybride;
    d.Derniere_Ligne_Blanking = Derniere_Ligne_Blanking;
    std::memcpy(d.Stylos_Octet_Plus, Stylos_Octet_Plus, 8);
}

// Every value that indexes a table, a row or the memory image is brought back into range
// (masked as the ports mask it); flags and pins are stored as 0 or 1.
void GateArray::Charge_Internal_Value(GA_INTERNAL_DATA d) {
    CLK_PSG = Drapeau(d.CLK_PSG);
    WAIT_Z80 = Drapeau(d.WAIT_Z80);
    for (int i = 0; i < 6; i++) Broches_Auxiliaires[i] = d.Broches_Auxiliaires_1[i];
    INT_Z80 = Drapeau(d.INT_Z80);
    for (int i = 0; i < 3; i++) Broches_Auxiliaires[6 + i] = d.Broches_Auxiliaires_2[i];
    CLK_Z80 = Drapeau(d.CLK_Z80);
    CLK_CRTC = Drapeau(d.CLK_CRTC);
    // Ink numbers are kept to 5 bits because they index Table_Couleurs: 0x54 becomes 20.
    Encre_Bordure = d.Encre_Bordure & 31;
    Encre_Bordure_Latch = d.Encre_Bordure_Latch & 31;
    for (int i = 0; i < 16; i++) {
        Encres[i] = d.Encres[i] & 31;
        Encres_Latch[i] = d.Encres_Latch[i] & 31;
    }
    Stylo = d.Stylo & 15;
    Bordure_Selectionnee = Drapeau(d.Bordure_Selectionnee);
    Mode_Courant = d.Mode_Courant & 3;
    // Cached from the mode and not stored in the record, so it has to be refreshed wherever
    // Mode_Courant is set; Ecrire_Registre does the same.
    Avance_Mode2 = Mode_Courant == 2;
    Mode_Demande = d.Mode_Demande & 3;
    ROM_Basse_Active = Drapeau(d.ROM_Basse_Active);
    ROM_Haute_Active = Drapeau(d.ROM_Haute_Active);
    // A state saved with more memory can name a bank this machine lacks: bank 5 with only 4
    // installed is restored as 0.
    Banque_Etendue = Banque_Valide(d.Banque_Etendue);
    Configuration_RAM = d.Configuration_RAM & 7;
    Dernier_Registre_Stylo = d.Dernier_Registre_Stylo;
    Dernier_Registre_Mode_ROM = d.Dernier_Registre_Mode_ROM;
    Dernier_Registre_MMR = d.Dernier_Registre_MMR;
    Phase = d.Phase & 15;
    Invalider_Tick();
    HSYNC_Vue = Drapeau(d.HSYNC_Vue);
    Etats_Auxiliaires[0] = d.Etat_Auxiliaire_10;
    VSYNC_GA = Drapeau(d.VSYNC_GA);
    HSYNC_GA = Drapeau(d.HSYNC_GA);
    Derniere_Sync = Drapeau(d.Derniere_Sync);
    Blanking_Vertical = Drapeau(d.Blanking_Vertical);
    Etats_Auxiliaires[1] = d.Etat_Auxiliaire_11;
    // Clamped to 0 to 26, so -3 becomes 0 and 40 becomes 26. Compteur_HSYNC_GA below is clamped
    // the same way to 0 to 255.
    Lignes_Blanking = d.Lignes_Blanking < 0 ? 0 : (d.Lignes_Blanking > 26 ? 26 : d.Lignes_Blanking);
    Etats_Auxiliaires[2] = d.Etat_Auxiliaire_12;
    Compteur_HSYNC_GA = d.Compteur_HSYNC_GA < 0 ? 0 : (d.Compteur_HSYNC_GA > 255 ? 255 : d.Compteur_HSYNC_GA);
    Etats_Auxiliaires[3] = d.Etat_Auxiliaire_13;
    Fins_HSYNC_Depuis_VSYNC = d.Fins_HSYNC_Depuis_VSYNC;
    // The counter runs from 0 to 51. An out-of-range value restarts at 0 and is not clamped to the
    // nearest end, so 52 gives 0, not 51.
    Compteur_R52 = (d.Compteur_R52 >= 0 && d.Compteur_R52 <= 51) ? d.Compteur_R52 : 0;
    Acquittement_Interruption = Drapeau(d.Acquittement_Interruption);
    Etats_Auxiliaires[4] = d.Etat_Auxiliaire_14;
    Cycle_Memoire_Servi = Drapeau(d.Cycle_Memoire_Servi);
    Cycle_IO_Servi = Drapeau(d.Cycle_IO_Servi);
    VSYNC_Changee = Drapeau(d.VSYNC_Changee);
    VSYNC_Precedente = Drapeau(d.VSYNC_Precedente);
    VSYNC_Etait_Basse = Drapeau(d.VSYNC_Etait_Basse);
    Etats_Auxiliaires[5] = d.Etat_Auxiliaire_15;
    Adresse_Video = d.Adresse_Video;
    Octet_Video = d.Octet_Video;
    Etats_Auxiliaires[6] = d.Etat_Auxiliaire_16;
    Stylo_Partiel = d.Stylo_Partiel & 15;
    for (int i = 0; i < 8; i++) {
        Ligne_Sortie[i] = d.Ligne_Sortie[i] & 31;
        Ligne_Decodee[i] = d.Ligne_Decodee[i] & 31;
    }
    // A stored 8 wraps to 0, which Sauve_Internal_Value treats as the end of a byte.
    Phase_Pixel = d.Phase_Pixel & 7;
    Couleur_Sortie = d.Couleur_Sortie & 31;
    Couleur_Courante = d.Couleur_Courante & 0xFFFFFF;
    Couleur_Precedente = d.Couleur_Precedente & 0xFFFFFF;
    Octet_Charge = Drapeau(d.Octet_Charge);
    Etats_Auxiliaires[7] = d.Etat_Auxiliaire_17;
    Etats_Auxiliaires[8] = d.Etat_Auxiliaire_18;
    DISPEN_Latch = Drapeau(d.DISPEN_Latch);
    Demande_RAZ_Compteur = Drapeau(d.Demande_RAZ_Compteur);
    Code_Hybride = d.Code_Hybride;
    // The record already holds the pixels as the step-by-step decoder leaves them. If this flag
    // stayed set, the next save would run the steps again over a line that is already decoded.
    Decodage_Octet = 0;
    Sequenceur_Decale = 1;
    // Gives 1 when the two sync signals are equal and 0 when they differ: 0 and 0 give 1, 1 and 0
    // give 0, 1 and 1 give 1. It must come after HSYNC_GA and VSYNC_GA are restored.
    Sync_Moniteur = (HSYNC_GA ^ VSYNC_GA) ^ 1;
    Derniere_Ligne_Blanking = Drapeau(d.Derniere_Ligne_Blanking);
    // Pens of the Plus pixel path: 0-15, 254 border, 255 black.
    for (int i = 0; i < 8; i++) {
        const u8 stylo = d.Stylos_Octet_Plus[i];
        // The two special pens must escape the mask, or 254 would turn into pen 14 and 255 into
        // pen 15. Anything else is reduced to 4 bits, so 200 becomes 8.
        Stylos_Octet_Plus[i] = stylo >= 254 ? stylo : (u8)(stylo & 15);
    }
    // Hybride, the pixel path and the hybrid table are not in the record, so they go back to fixed
    // starting values; only Code_Hybride is restored as saved.
    Hybride = 0;
    // Sprites_Actifs is not read from the record: the value the object already holds is used.
    Pixel_Special = Sprites_Actifs;
    Chemin_Pixel = 3;
    Table_Hybride = Table_Hybrides.v[0];
    // The mapped upper ROM follows from the restored number.
    if (G_CORE_CRTC_TYPE == 3)
        Selection_ROM_Haute_ASIC(d.Numero_ROM_Haute);
    else
        Selection_ROM_Haute(d.Numero_ROM_Haute);
}

// Register numbers are shared with Ecrire_Registre, but 27 to 30 and 32 to 46 can only be read;
// writing them changes no register. An unknown number reads as 0.
u16 GateArray::Lecture_Registre_GA(u8 n) const {
    switch (n) {
    case 0: return Mode_Courant;
    case 1: return (u16)ROM_Basse_Active;
    case 2: return (u16)ROM_Haute_Active;
    case 3: return Numero_ROM_Haute;
    case 4: return Banque_Etendue;
    case 5: return Configuration_RAM;
    case 6: return Encre_Bordure;
    case 7: return (u16)Compteur_R52;
    case 24: return Dernier_Registre_Stylo;
    case 25: return Dernier_Registre_Mode_ROM;
    case 26: return Dernier_Registre_MMR;
    case 27: return (u16)VSYNC_GA;
    case 28: return (u16)HSYNC_GA;
    case 29: return CTM.Ligne_Courante;
    case 30: return Dernier_Registre_RMR2;
    case 31: return (u16)ASIC_Deverrouille;
    case 32: return (u16)Page_ASIC_Active;
    case 33: return (u16)CRTC.Lecture_Registre(45);
    case 34: return (u16)Compteur_Position_Horizontale;
    case 35: return Octet_Page_ASIC(0x6800);
    case 36: return Octet_Page_ASIC(0x6804);
    case 37: return Octet_Page_ASIC(0x6801);
    // The split address is stored high byte first, the reverse of Mot_Page_ASIC: 0x30 at 0x6802
    // and 0x10 at 0x6803 give 0x3010.
    case 38: return (u16)(Octet_Page_ASIC(0x6802) << 8 | Octet_Page_ASIC(0x6803));
    case 39: return Octet_Page_ASIC(0x6805);
    case 40:
    case 41:
    // Each DMA channel takes 4 bytes, an address word followed by a prescaler word. Register 41
    // therefore reads 0x6C04, and register 44 below reads 0x6C06.
    case 42: return Mot_Page_ASIC(0x6C00 + 4u * (n - 40));
    case 43:
    case 44:
    case 45: return Mot_Page_ASIC(0x6C02 + 4u * (n - 43));
    case 46: return Octet_Page_ASIC(0x6C0F);
    case 47: return Dernier_Registre_GA;
    default:
        // Registers 8 to 23 are the inks of pens 0 to 15.
        if (n >= 8 && n <= 23) return Encres[n - 8];
        return 0;
    }
}

// Debugger write: the value goes straight into the field; mode, RAM configuration and bank
// are masked as their ports mask them.
void GateArray::Ecrire_Registre(u16 n, u16 valeur) {
    // Some cases use this low byte and others the full word. A value of 0x100 gives ink 0 through
    // v, yet turns a ROM flag on because valeur is tested whole.
    const u8 v = (u8)valeur;
    Invalider_Tick();
    switch (n) {
    case 0:
        // Must run before Mode_Courant changes, while the old mode still applies to the byte being
        // decoded.
        if (Decodage_Octet) Decodage_Pas_A_Pas();
        Mode_Courant = v & 3;
        Avance_Mode2 = Mode_Courant == 2;
        // Comes last so that the choice is made with the new mode and Avance_Mode2 already in
        // place.
        Choisir_Pixels_Sortie();
        break;
    case 1: ROM_Basse_Active = valeur != 0; break;
    case 2: ROM_Haute_Active = valeur != 0; break;
    // Changes the number alone; the ROM selection calls used by Charge_Internal_Value are not made
    // here.
    case 3: Numero_ROM_Haute = v; break;
    case 4: Banque_Etendue = Banque_Valide(valeur); break;
    case 5: Configuration_RAM = v & 7; break;
    case 6: Encre_Bordure = v & 31; break;
    // Same rule as on restore: 51 is kept and 52 becomes 0. The value is unsigned, so no lower
    // bound is needed.
    case 7: Compteur_R52 = valeur > 51 ? 0 : valeur; break;
    // Registers 24 to 26 and 47 go through the port handlers instead of setting a field. The Gate
    // Array picks its function from the top two bits, so they are forced here: 00 selects a pen or
    // the border.
    case 24: Acces_Registre_GA(v & 31); break;
    // Forces the top bits to 10, the mode and ROM function: 0x4D is sent as 0x8D.
    case 25: Acces_Registre_GA((u8)((v & 63) | 0x80)); break;
    // Forces the top bits to 11, the RAM configuration function: 0x04 is sent as 0xC4.
    case 26: Acces_Registre_MMR((u8)(v | 0xC0), 0); break;
    case 31: ASIC_Deverrouille = valeur != 0; break;
    // The byte is passed unchanged, so its own top bits decide which function is reached.
    case 47: Acces_Registre_GA(v); break;
    default:
        if (n >= 8 && n <= 23) Encres[n - 8] = v & 31;
        break;
    }
}

// Fills the whole debugger view in one call, turning the integer flags into true or false.
// Changing a page address here means changing it in Lecture_Registre_GA too, since both read the
// same ASIC registers.
void GateArray::Lecture_Registres_GA(Core_Info_Reg_GA& r) const {
    r.Mode = Mode_Courant;
    r.Dernier_Registre_GA = Dernier_Registre_GA;
    r.ROM_Basse_Active = ROM_Basse_Active != 0;
    r.ROM_Haute_Active = ROM_Haute_Active != 0;
    r.Banque_Etendue = Banque_Etendue;
    r.Configuration_RAM = Configuration_RAM;
    r.Numero_ROM_Haute = Numero_ROM_Haute;
    r.Encre_Bordure = Encre_Bordure;
    std::memcpy(r.Encres, Encres, 16);
    r.Dernier_Registre_Stylo = Dernier_Registre_Stylo;
    r.Ligne_Moniteur = CTM.Ligne_Courante;
    r.Adresse_Video = Adresse_Video;
    r.HSYNC_GA = HSYNC_GA != 0;
    r.VSYNC_GA = VSYNC_GA != 0;
    r.Derniere_Sync = Derniere_Sync != 0;
    r.Compteur_R52 = (u32)Compteur_R52;
    r.Dernier_Registre_Mode_ROM = Dernier_Registre_Mode_ROM;
    r.Dernier_Registre_MMR = Dernier_Registre_MMR;
    r.Dernier_Registre_RMR2 = Dernier_Registre_RMR2;
    r.ASIC_Deverrouille = ASIC_Deverrouille != 0;
    r.Page_ASIC_Active = Page_ASIC_Active != 0;
    for (int i = 0; i < 16; i++) r.Couleurs_12[i] = Couleurs_12[i];
    r.Couleur_Bordure_12 = Couleur_Bordure_12;
    // Pen colours as the colour monitor shows them, never the green ones.
    if (G_CORE_CRTC_TYPE == 3) {
        auto palette = [](u32 adresse) {
            // Builds a 12-bit index from a colour's two bytes: the first supplies the upper 8 bits
            // and the low nibble of the second the last 4. Bytes 0xF0 and 0x06 give 0xF06.
            return (u32)(Octet_Page_ASIC(adresse) * 16 + (Octet_Page_ASIC(adresse + 1) & 15)) & 0xFFF;
        };
        // Each pen takes two bytes, so the 16 pens fill 0x6400 to 0x641F and the border colour
        // follows at 0x6420.
        for (u32 i = 0; i < 16; i++) r.Couleurs_RGB[i] = Table_Couleurs_4096[palette(0x6400 + 2 * i)];
        r.Couleur_Bordure_RGB = Table_Couleurs_4096[palette(0x6420)];
    } else {
        for (int i = 0; i < 16; i++) r.Couleurs_RGB[i] = Table_Couleurs[Encres[i] & 31];
        r.Couleur_Bordure_RGB = Table_Couleurs[Encre_Bordure & 31];
    }
    r.INT_Z80 = INT_Z80 != 0;
    r.CRTC_Valeur_45 = (u8)CRTC.Lecture_Registre(45);
    r.Position_Horizontale = (u16)Compteur_Position_Horizontale;
    r.PRI = Octet_Page_ASIC(0x6800);
    r.Defilement = Octet_Page_ASIC(0x6804);
    r.Ligne_Split = Octet_Page_ASIC(0x6801);
    r.Adresse_Split = (u32)(Octet_Page_ASIC(0x6802) << 8 | Octet_Page_ASIC(0x6803));
    r.IVR = Octet_Page_ASIC(0x6805);
    for (int i = 0; i < 3; i++) {
        // These are the words held in the ASIC page, at 0x6C08 and 0x6C0A for channel 2. The
        // channel's running values come from DMA below and can differ from them.
        r.DMA_Registre_Adresse[i] = Mot_Page_ASIC(0x6C00 + 4u * i);
        r.DMA_Registre_Prescaler[i] = Mot_Page_ASIC(0x6C02 + 4u * i);
    }
    r.DCSR = Octet_Page_ASIC(0x6C0F);
    r.Interruption_Raster = Interruption_Raster != 0;
    r.Interruption_52_Lignes = Interruption_52 != 0;
    for (int i = 0; i < 3; i++) {
        const GA_DMA_CANAL& c = DMA[i];
        r.Interruption_DMA[i] = c.Interruption != 0;
        r.DMA_Actif[i] = c.Actif != 0;
        r.DMA_Adresse[i] = c.Adresse;
        r.DMA_Boucles[i] = c.Boucles;
        // The two counters are combined into one figure: a prescaler count of 3 and a pause of 10
        // show as 30, and the result is 0 as soon as either is 0.
        r.DMA_Pause[i] = c.Compteur_Prescaler * c.Pause;
        r.DMA_Debut_Boucle[i] = c.Debut_Boucle;
        r.DMA_Instruction[i] = c.Instruction;
        r.DMA_Pas_LOAD[i] = c.Pas_LOAD;
    }
}

}  // namespace Core
