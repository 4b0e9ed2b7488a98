// Gate Array: construction, reset, the Gate Array port and the video call points.
#include "Core_GateArray.h"

#include <cstring>

#include "Core_CRTC.h"
#include "Core_Globals.h"
#include "Core_z80.h"

namespace Core {

namespace {

// Indexed by the 5-bit hardware colour number, the value an ink write stores, not by the BASIC
// colour number.
constexpr u32 Couleurs_CPC[32] = {
    0x6E7D6B, 0x6E7F68, 0x00F36B, 0xF3F36D, 0x00026B, 0xF00268, 0x007868, 0xF37D6B,
    0xF30268, 0xF3F36B, 0xF3F30D, 0xFFF3F9, 0xF30506, 0xF302F4, 0xF37D0D, 0xFA80F9,
    0x000268, 0x02F568, 0x02F001, 0x0FF3F2, 0x000201, 0x0C02F4, 0x027801, 0x0C7BF4,
    0x690268, 0x71F36B, 0x71F504, 0x71F3F4, 0x6C0201, 0x6C02F2, 0x6E7B01, 0x6E7BF6,
};
// Same indexing as the colour table, so one colour number serves both screens.
constexpr u32 Couleurs_Vertes[32] = {
    0x1A9138, 0x1A9138, 0x26BE4E, 0x32EB65, 0x02360A, 0x0E6321, 0x147A2C, 0x20A743,
    0x0E6321, 0x32EB65, 0x30E461, 0x34F369, 0x0C5C1D, 0x106B25, 0x1EA03F, 0x22AF47,
    0x02360A, 0x26BE4E, 0x24B74B, 0x28C652, 0x002F07, 0x043E0E, 0x127329, 0x168230,
    0x084D16, 0x2CD55A, 0x2ACD56, 0x2EDC5D, 0x064512, 0x0A5419, 0x188934, 0x1C983B,
};

}  // namespace

GateArray::GateArray() {
    // Clears what Initialiser leaves alone, such as the inks and the selected pen. It must come
    // before the pins and palettes are set, or it would wipe them.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // Pins are bound by address, so later changes in the CRTC and the Z80 show up here without
    // copying.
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
    Initialiser();
}

// Returns to phase 0 with the clock lines at the levels that phase calls for. Pins, palettes, inks
// and the selected pen are kept.
void GateArray::Initialiser() {
    Phase = 0;
    CLK_Z80 = 0;
    CLK_CRTC = 0;
    CLK_PSG = 1;
    // WAIT and INT are active low: 1 means no wait and no interrupt requested.
    WAIT_Z80 = 1;
    INT_Z80 = 1;
    Cycle_IO_Servi = Cycle_Memoire_Servi = Acquittement_Interruption = 0;
    Couleur_Courante = Couleur_Precedente = 0;
    Derniere_Sync = 1;
    ROM_Basse_Active = ROM_Haute_Active = 1;
    Numero_ROM_Haute = 0;
    Banque_Etendue = 0;
    Configuration_RAM = 0;
    // Must stay in step with Numero_ROM_Haute, set to 0 above.
    ROM_Haute_Mappee = Core_Mem_Upper_ROM(0);
    Page_ASIC_Active = 0;
    Bloc_ROM_Basse = 0;
    Page_Cartouche_ROM_Basse = 0;
    Mode_Demande = Mode_Courant = 1;
    Compteur_R52 = Demande_RAZ_Compteur = 0;
    HSYNC_GA = VSYNC_GA = Blanking_Vertical = Lignes_Blanking = Derniere_Ligne_Blanking = 0;
    Compteur_HSYNC_GA = 0;
    // Entry 20 is the darkest colour of both palettes.
    Couleur_Sortie = 20;
}

// Adds the global cycle and interrupt counters to the reset; the constructor leaves those alone.
void GateArray::Initialisation_Gate_Array() {
    Initialiser();
    G_CORE_iCompteur_cycle_CPU = 0;
    G_CORE_iCompteur_cycle_1Mhz = 0;
    G_CORE_iCompteur_Interruption_GA = 0;
}

// The top two bits choose the register. Writing 0x04 then 0x54 selects pen 4 and stores colour 20
// in Encres[4]. Values from 0xC0 up are only recorded as the last write.
void GateArray::Acces_Registre_GA(u8 valeur) {
    Dernier_Registre_GA = valeur;
    switch (valeur >> 6) {
    case 0:
        Dernier_Registre_Stylo = valeur;
        // Selecting the border leaves Stylo as it was; the flag alone redirects the next ink
        // writes.
        if (valeur & 0x10) {
            Bordure_Selectionnee = 1;
        } else {
            Bordure_Selectionnee = 0;
            Stylo = valeur & 15;
        }
        break;
    case 1:
        if (Bordure_Selectionnee)
            Encre_Bordure = valeur & 31;
        else
            Encres[Stylo] = valeur & 31;
        break;
    case 2:
        Dernier_Registre_Mode_ROM = valeur;
        // Only the requested mode changes here; Mode_Courant keeps its value.
        Mode_Demande = valeur & 3;
        // The ROM bits are active low: 0x89 asks for mode 1 with the lower ROM on and the upper
        // ROM off.
        ROM_Basse_Active = (valeur & 4) ? 0 : 1;
        ROM_Haute_Active = (valeur & 8) ? 0 : 1;
        if (valeur & 0x10) Demande_RAZ_Compteur = 1;
        break;
    default: break;
    }
}

// Interrupt counter: one step at each CRTC HSYNC end.
void GateArray::Traitement_registre_R52() {}

// Video fetch: one byte of the pair at phases 5 and 13.
void GateArray::Traitement_buffer_video() {}

// Pixel sequencer: the hardware colour of this tick.
u8 GateArray::Pixel_Suivant() { return Couleur_Sortie; }

void GateArray::Affichage_Moniteur() {}

}  // namespace Core
