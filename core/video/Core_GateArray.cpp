// Gate Array: construction, reset, the Gate Array port and the video call points.
#include "video/Core_GateArray.h"

#include <cstring>
#include <string>

#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "z80/Core_z80.h"

namespace Core {

namespace {

constexpr u32 Couleurs_CPC[32] = {
    0x6E7D6B, 0x6E7F68, 0x00F36B, 0xF3F36D, 0x00026B, 0xF00268, 0x007868, 0xF37D6B,
    0xF30268, 0xF3F36B, 0xF3F30D, 0xFFF3F9, 0xF30506, 0xF302F4, 0xF37D0D, 0xFA80F9,
    0x000268, 0x02F568, 0x02F001, 0x0FF3F2, 0x000201, 0x0C02F4, 0x027801, 0x0C7BF4,
    0x690268, 0x71F36B, 0x71F504, 0x71F3F4, 0x6C0201, 0x6C02F2, 0x6E7B01, 0x6E7BF6,
};
constexpr u32 Couleurs_Vertes[32] = {
    0x1A9138, 0x1A9138, 0x26BE4E, 0x32EB65, 0x02360A, 0x0E6321, 0x147A2C, 0x20A743,
    0x0E6321, 0x32EB65, 0x30E461, 0x34F369, 0x0C5C1D, 0x106B25, 0x1EA03F, 0x22AF47,
    0x02360A, 0x26BE4E, 0x24B74B, 0x28C652, 0x002F07, 0x043E0E, 0x127329, 0x168230,
    0x084D16, 0x2CD55A, 0x2ACD56, 0x2EDC5D, 0x064512, 0x0A5419, 0x188934, 0x1C983B,
};

// 12-bit equivalents: red and blue nibbles, then green.
constexpr u8 Couleurs_12bits[32][2] = {
    {0x66, 0x06}, {0x66, 0x06}, {0x06, 0x0F}, {0xF6, 0x0F}, {0x06, 0x00}, {0xF6, 0x00}, {0x06, 0x06}, {0xF6, 0x06},
    {0xF6, 0x00}, {0xF6, 0x0F}, {0xF0, 0x0F}, {0xFF, 0x0F}, {0xF0, 0x00}, {0xFF, 0x00}, {0xF0, 0x06}, {0xFF, 0x06},
    {0x06, 0x00}, {0x06, 0x0F}, {0x00, 0x0F}, {0x0F, 0x0F}, {0x00, 0x00}, {0x0F, 0x00}, {0x00, 0x06}, {0x0F, 0x06},
    {0x66, 0x00}, {0x66, 0x0F}, {0x60, 0x0F}, {0x6F, 0x0F}, {0x60, 0x00}, {0x6F, 0x00}, {0x60, 0x06}, {0x6F, 0x06},
};

// 8-bit level of each 4-bit component of a Plus colour.
constexpr u32 Niveaux[16] = {5, 21, 37, 53, 69, 85, 101, 119, 133, 149, 165, 181, 197, 213, 229, 245};


}  // namespace

u32 GateArray::Debuts_VSYNC = 0;

GateArray::GateArray() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    HSYNC_CRTC = &CRTC.HSYNC;
    VSYNC_CRTC = &CRTC.VSYNC;
    DISPEN_CRTC = &CRTC.DISPEN;
    IORQ_Z80 = &z80.IORQ;
    M1_Z80 = &z80.M1;
    MREQ_Z80 = &z80.MREQ;
    RD_Z80 = &z80.RD;
    A15_Z80 = &z80.Bus_A[15];
    A14_Z80 = &z80.Bus_A[14];
    Bus_D_Z80 = &z80.Bus_D;
    std::memcpy(Table_Couleurs, Couleurs_CPC, sizeof Table_Couleurs);
    std::memcpy(Table_Verte, Couleurs_Vertes, sizeof Table_Verte);
    std::memcpy(Table_12bits, Couleurs_12bits, sizeof Table_12bits);
    // Plus palette, indexed by red x 256 + blue x 16 + green.
    for (u32 i = 0; i < 4096; i++) {
        const u32 r = Niveaux[i >> 8], b = Niveaux[(i >> 4) & 15], g = Niveaux[i & 15];
        Table_Couleurs_4096[i] = r << 16 | g << 8 | b;
        const u32 v = (21 * r + 72 * g + 7 * b) / 100;
        Table_Verte_4096[i] = v << 16 | v << 8 | v;
    }
    static constexpr struct {
        u16 index;
        u8 gris;
    } Gris_Corriges[6] = {{0xB43, 80}, {0xDF1, 76}, {0xCE0, 60}, {0xDB0, 60}, {0xE80, 60}, {0xF50, 60}};
    for (const auto& c : Gris_Corriges) Table_Verte_4096[c.index] = (u32)c.gris * 0x010101u;
    Table_4096 = Table_Couleurs_4096;
    Initialiser();
}

void GateArray::Initialiser() {
    Phase = 0;
    Choisir_Palette();
    Invalider_Tick();
    CLK_Z80 = 0;
    CLK_CRTC = 0;
    CLK_PSG = 1;
    WAIT_Z80 = 1;
    INT_Z80 = 1;
    Cycle_IO_Servi = Cycle_Memoire_Servi = Acquittement_Interruption = 0;
    Couleur_Courante = Couleur_Precedente = 0;
    Derniere_Sync = 1;
    ROM_Basse_Active = ROM_Haute_Active = 1;
    Numero_ROM_Haute = 0;
    Banque_Etendue = 0;
    Configuration_RAM = 0;
    Dernier_Registre_Stylo = Dernier_Registre_Mode_ROM = Dernier_Registre_RMR2 = Dernier_Registre_MMR = 0;
    ROM_Haute_Mappee = Core_Mem_Upper_ROM(0);
    Page_ASIC_Active = 0;
    Bloc_ROM_Basse = 0;
    Page_Cartouche_ROM_Basse = 0;

    Dernier_Registre_GA = 0;
    Stylo = 0;
    Bordure_Selectionnee = 0;
    std::memset(Encres, 0, sizeof Encres);
    std::memset(Encres_Latch, 0, sizeof Encres_Latch);
    Encre_Bordure = Encre_Bordure_Latch = 0;
    Mode_Demande = Mode_Courant = 1;
    Avance_Mode2 = 0;
    std::memset(Couleurs_12, 0, sizeof Couleurs_12);
    Couleur_Bordure_12 = 0;
    ASIC_Deverrouille = 0;
    Compteur_Position_Horizontale = 0;
    Initialiser_ASIC();

    Compteur_R52 = Demande_RAZ_Compteur = 0;
    VSYNC_Precedente = VSYNC_Changee = Fins_HSYNC_Depuis_VSYNC = 0;
    Adresse_Video = 0;
    Octet_Video = 0;
    Octet_Charge = DISPEN_Latch = 0;
    HSYNC_Vue = 0;
    HSYNC_GA = VSYNC_GA = Blanking_Vertical = Lignes_Blanking = Derniere_Ligne_Blanking = 0;
    Compteur_HSYNC_GA = 0;
    VSYNC_Etait_Basse = 1;
    Sync_Moniteur = 1;

    Phase_Pixel = 0;
    Stylo_Partiel = 0;
    Couleur_Sortie = 0;
    Code_Hybride = 0;
    Decodage_Octet = 0;
    Sequenceur_Decale = 1;
    std::memset(Ligne_Octet, 0, sizeof Ligne_Octet);
    std::memset(Ligne_Decodee, 0, sizeof Ligne_Decodee);
    std::memset(Ligne_Sortie, 0, sizeof Ligne_Sortie);
    std::memset(Ligne_Noire, 20, sizeof Ligne_Noire);
    Choisir_Pixels_Sortie();
    std::memset(Stylos_Octet_Plus, 0, sizeof Stylos_Octet_Plus);

    static constexpr i32 Broches_Depart[9] = {1, 1, 1, 1, 1, 0, 0, 1, 0};
    std::memcpy(Broches_Auxiliaires, Broches_Depart, sizeof Broches_Auxiliaires);
    std::memset(Etats_Auxiliaires, 0, sizeof Etats_Auxiliaires);
    if (G_CORE_CRTC_TYPE == 3) Affichage_Moniteur();
}

void GateArray::Initialisation_Gate_Array() {
    Initialiser();
    G_CORE_iCompteur_cycle_CPU = 0;
    G_CORE_iCompteur_cycle_1Mhz = 0;
    G_CORE_iCompteur_Interruption_GA = 0;
}

void GateArray::Acces_Registre_GA(u8 valeur) {
    const bool debug = G_CORE_MODE_DEBUG != 0;
    if (debug) G_CORE_sInfo_DEBUG = L"ECRITURE REGISTRE GATE ARRAY \r\n";
    Dernier_Registre_GA = valeur;
    switch (valeur >> 6) {
    case 0:
        Dernier_Registre_Stylo = valeur;
        if (valeur & 0x10) {
            Bordure_Selectionnee = 1;
            if (debug) G_CORE_sInfo_DEBUG += L"-> SEL. COULEUR BORDURE\r\n";
        } else {
            Bordure_Selectionnee = 0;
            Stylo = valeur & 15;
            if (debug) G_CORE_sInfo_DEBUG += L"-> SEL. COULEUR ENCRE n\u00B0" + std::to_wstring(Stylo) + L"\r\n";
        }
        break;
    case 1: {
        const u8 couleur = valeur & 31;
        if (Bordure_Selectionnee)
            Encre_Bordure = couleur;
        else
            Encres[Stylo & 15] = couleur;
        if (debug) G_CORE_sInfo_DEBUG += L"-> SET COLOR : " + std::to_wstring(couleur) + L"\r\n";
        if (G_CORE_CRTC_TYPE == 3) {
            // The ASIC keeps its 12-bit palette in step, in its register page too.
            const u16 c12 = (u16)(Table_12bits[couleur][0] * 16 + Table_12bits[couleur][1]);
            u32 offset;
            if (Bordure_Selectionnee) {
                Couleur_Bordure_12 = c12;
                offset = 0x2420;
            } else {
                Couleurs_12[Stylo & 15] = c12;
                offset = 0x2400 + 2u * (Stylo & 15);
            }
            G_PAGE_ASIC[offset] = (u8)(c12 >> 4);
            G_PAGE_ASIC[offset + 1] = (u8)(c12 & 15);
            Palette_A_Relire = 1;
            if (debug) G_CORE_sInfo_DEBUG += L"-> SET COLOR ASIC: " + std::to_wstring(c12);
        }
        break;
    }
    case 2:
        if (G_CORE_CRTC_TYPE == 3 && ASIC_Deverrouille && (valeur & 0xE0) == 0xA0) {
            // RMR2: lower-ROM page and position, ASIC register page.
            Dernier_Registre_RMR2 = valeur;
            Page_Cartouche_ROM_Basse = (u16)(valeur & (G_CARTRIDGE.Nb_Bank > 4 ? 7 : 3));
            Page_ASIC_Active = 0;
            const u8 bloc = (valeur >> 3) & 3;
            if (bloc == 3) {
                Bloc_ROM_Basse = 0;
                Page_ASIC_Active = 1;
            } else {
                Bloc_ROM_Basse = bloc;
            }
            if (debug) {
                static const wchar_t* const Blocs[3] = {L"-> RMR2 : Adr. Lower ROM #0000 -> #3FFF\r\n",
                                                        L"-> RMR2 : Adr. Lower ROM #4000 -> #7FFF\r\n",
                                                        L"-> RMR2 : Adr. Lower ROM #8000 -> #BFFF\r\n"};
                G_CORE_sInfo_DEBUG += L"-> RMR2 : Selection Lower ROM physique " +
                                      std::to_wstring(Page_Cartouche_ROM_Basse);
                G_CORE_sInfo_DEBUG += Blocs[Bloc_ROM_Basse < 3 ? Bloc_ROM_Basse : 0];
                G_CORE_sInfo_DEBUG += Page_ASIC_Active ? L"-> RMR2 : >>>> PAGE IO ASIC ACTIVEE <<<<\r\n"
                                                       : L"-> RMR2 : PAGE IO ASIC DESACTIVEE !\r\n";
            }
            break;
        }
        Dernier_Registre_Mode_ROM = valeur;
        Mode_Demande = valeur & 3;
        // Written inside the microsecond that may change the mode inside a byte, after its fetch
        // found no request pending: the classic ticks' general bodies look for the change.
        if (Compteur_HSYNC_GA == 2 && Mode_Demande != Mode_Courant && G_CORE_CRTC_TYPE != 3) Invalider_Tick();
        ROM_Basse_Active = (valeur & 4) ? 0 : 1;
        ROM_Haute_Active = (valeur & 8) ? 0 : 1;
        if (valeur & 0x10) Demande_RAZ_Compteur = 1;
        if (debug) {
            G_CORE_sInfo_DEBUG += L"-> ACTIVE MODE ECRAN " + std::to_wstring(Mode_Demande) + L"\r\n";
            G_CORE_sInfo_DEBUG += ROM_Basse_Active ? L"-> ACTIVE LECTURE ROM INFERIEURE 0 - #3FFF\r\n"
                                                   : L"-> DESACTIVE LECTURE ROM INFERIEURE 0 - #3FFF\r\n";
            G_CORE_sInfo_DEBUG += ROM_Haute_Active ? L"-> ACTIVE LECTURE ROM SUPERIEURE #C000 - #FFFF\r\n"
                                                   : L"-> DESACTIVE LECTURE ROM SUPERIEURE #C000 - #FFFF\r\n";
            if (valeur & 0x10) G_CORE_sInfo_DEBUG += L"-> INITIALISE COMPTEUR INTERRUPTION\r\n";
        }
        break;
    default: break;
    }
}

// The steps a whole-byte decode stood in for, run one by one into the decoder's own state
// (needed before anything that step-by-step decoding would see differently).
void GateArray::Decodage_Pas_A_Pas() {
    const i32 fin = Phase_Pixel == 0 ? 8 : Phase_Pixel;
    if (G_CORE_CRTC_TYPE == 4) {
        for (i32 q = 1; q < fin; q++) Pas_Decodage<true>(q, Ligne_Decodee, Stylo_Partiel);
    } else {
        for (i32 q = 1; q < fin; q++) Pas_Decodage<false>(q, Ligne_Decodee, Stylo_Partiel);
    }
    Decodage_Octet = 0;
}

// Pixel sequencer of the classic Gate Array: this tick's hardware colour number.
// Once the inks are latched (pixel phase 1) the rest of the byte is decoded at once from a
// table; the step-by-step decoder takes over for a mode change inside the byte, the end of
// the vertical blanking inside the byte, or any outside change of the decoder's inputs.
u8 GateArray::Pixel_Suivant() { return Pixel_Suivant_T<false>(); }
u8 GateArray::Pixel_Suivant_Pre_ASIC() { return Pixel_Suivant_T<true>(); }

template <bool PRE>
inline u8 GateArray::Pixel_Suivant_T() {
    if (Octet_Charge) {
        // The fetch has run the steps a whole-byte decode left out when the byte was cut short.
        if (Decodage_Octet) std::memcpy(Ligne_Decodee, Ligne_Octet, 8);
        std::memcpy(Ligne_Sortie, Ligne_Decodee, 8);
        Decodage_Octet = 0;
        Phase_Pixel = 0;
        Stylo_Partiel = 0;
        Octet_Charge = 0;
        Code_Hybride = 0;
    } else {
        if (Phase_Pixel == (PRE ? 2 : 6) && Compteur_HSYNC_GA == 2 && CLK_CRTC == (PRE ? 0 : 1) &&
            Mode_Demande != Mode_Courant)
            Changement_Mode_Dans_Octet();
        if (Phase_Pixel == 1) {
            std::memcpy(Encres_Latch, Encres, 16);
            Encre_Bordure_Latch = Encre_Bordure;
        }
    }
    const i32 p = Phase_Pixel & 7;
    if (Decodage_Octet) {
        if (__builtin_expect(p == 0, 0)) {
            // Phase 7 wrapped round without a new byte: step by step from here.
            Decodage_Pas_A_Pas();
            Pas_Decodage<PRE>(0, Ligne_Decodee, Stylo_Partiel);
        }
    } else {
        if (p == 1 && Code_Hybride == 0) {
            Decodage_Octet_Entier();
        } else {
            Pas_Decodage<PRE>(p, Ligne_Decodee, Stylo_Partiel);
        }
    }
    // Mode 2 shows its pixels one slot ahead.
    u8 sortie = Mode_Courant == 2 ? (p == 7 ? Ligne_Decodee[0] : Ligne_Sortie[p + 1]) : Ligne_Sortie[p];
    if (*HSYNC_CRTC | *VSYNC_CRTC | (PRE ? CRTC.Impulsion_Bordure : 0)) sortie = 20;
    Couleur_Sortie = sortie;
    Choisir_Pixels_Sortie();
    Phase_Pixel = (p + 1) & 7;
    // In step: the fetch loads a byte at master phases 5 and 13 (Pre-ASIC: 4 and 12).
    Sequenceur_Decale = Phase_Pixel != ((Phase + (PRE ? 4 : 3)) & 7);
    return sortie;
}

// The mode requested takes effect inside the byte (pixel phase 6 of the first microsecond of
// the monitor's HSYNC): the byte shown next mixes both modes.
void GateArray::Changement_Mode_Dans_Octet() {
    if (Decodage_Octet) Decodage_Pas_A_Pas();
    Code_Hybride = Mode_Courant * 16 + Mode_Demande;
    Mode_Courant = Mode_Demande;
    Avance_Mode2 = Mode_Courant == 2;
    Choisir_Pixels_Sortie();
    Stylo_Partiel = 0;
}

void GateArray::Pas_Decodage_Isole(i32 p) { Pas_Decodage<false>(p, Ligne_Decodee, Stylo_Partiel); }
void GateArray::Pas_Decodage_Isole_Pre_ASIC(i32 p) { Pas_Decodage<true>(p, Ligne_Decodee, Stylo_Partiel); }

// Picks the Plus palette table for the screen type: green on the green monitors.
void GateArray::Affichage_Moniteur() {
    Table_4096 = (G_CORE_TYPE_ECRAN & 0xFD) ? Table_Verte_4096 : Table_Couleurs_4096;
    Choisir_Palette();
}

void GateArray::Choisir_Palette() {
    Palette = (G_CORE_TYPE_ECRAN & 0xFD) ? Table_Verte : Table_Couleurs;
    for (u32 i = 0; i < 256; i++) Palette_Pixel[i] = Palette[i & 31];
}

}  // namespace Core
