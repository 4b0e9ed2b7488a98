// Gate Array: master tick, memory mapping, pens and inks, interrupt counter, pixel sequencer.
#pragma once

#include "Core_Quorvale_DLL.h"

extern u8 G_CORE_CRTC_TYPE;

namespace Core {

class GateArray {
public:
    // ---- Master tick ----
    i32 CLK_PSG;    // 1 MHz square wave: 1 during phases 0-7, 0 during 8-15
    i32 WAIT_Z80;   // CPU WAIT input, 1 = no wait
    i32 INT_Z80;    // CPU INT input, 0 = interrupt requested
    i32* HSYNC_CRTC;
    i32* VSYNC_CRTC;
    i32* DISPEN_CRTC;
    i32* IORQ_Z80;
    i32* M1_Z80;
    i32* MREQ_Z80;
    i32* RD_Z80;
    i32* A15_Z80;
    i32* A14_Z80;
    u8* Bus_D_Z80;
    i32 CLK_Z80;    // CPU clock line, toggled before every CPU edge
    i32 CLK_CRTC;   // 0 during phases 0-7, 1 during 8-15
    i32 Phase;      // position within the microsecond, 0-15
    i32 Cycle_IO_Servi;
    i32 Cycle_Memoire_Servi;
    i32 Acquittement_Interruption;
    u32 Couleur_Courante;
    u32 Couleur_Precedente;
    i32 Derniere_Sync;

    // ---- Memory mapping ----
    i32 ROM_Basse_Active;
    i32 ROM_Haute_Active;
    u8 Dernier_Registre_Stylo;
    u8 Dernier_Registre_Mode_ROM;
    u8 Dernier_Registre_RMR2;
    u8 Numero_ROM_Haute;
    u8 Banque_Etendue;
    u8 Configuration_RAM;
    u8 Dernier_Registre_MMR;
    u8* ROM_Haute_Mappee;
    i32 Page_ASIC_Active;
    u16 Bloc_ROM_Basse;
    u16 Page_Cartouche_ROM_Basse;

    // ---- Registers and video outputs ----
    u8 Dernier_Registre_GA;
    u8 Stylo;
    i32 Bordure_Selectionnee;
    u8 Encres[16];
    u8 Encre_Bordure;
    u8 Mode_Demande;
    u8 Mode_Courant;
    i32 Compteur_R52;
    i32 Demande_RAZ_Compteur;
    i32 HSYNC_GA;            // composite sync to the monitor
    i32 VSYNC_GA;
    i32 Blanking_Vertical;
    i32 Lignes_Blanking;
    i32 Derniere_Ligne_Blanking;
    i32 Compteur_HSYNC_GA;
    u8 Couleur_Sortie;       // hardware colour of the pixel being sent
    u32 Table_Couleurs[32];
    u32 Table_Verte[32];

    GateArray();
    void Initialiser();
    void Initialisation_Gate_Array();

    // One master-clock tick (1/16 microsecond) of the classic machines (CRTC 0-2).
    void Emulation_Gate_Array(bool& done, u16& code);
    void Emulation_Gate_Array_ASIC(bool& done, u16& code);
    void Emulation_Gate_Array_PRE_ASIC(bool& done, u16& code);

    // Memory map.
    u8 Lecture_memoire(u16 adresse) const;
    u8 Lecture_memoire_ASIC(u16 adresse, int force_page) const;
    int Ecriture_memoire(u16 adresse, u8 valeur, int force_ram, int force_page);
    void Acces_Registre_MMR(u8 valeur, u16 flag);
    u8* Active_UPPER_ROM(u8 numero) const;
    u8* Active_UPPER_ROM_ASIC(u8 numero) const;
    void Selection_ROM_Haute(u8 numero);
    void Active_ROM_BASSE();
    u8* Lecture_Adresse_UPPER_ROM() const { return ROM_Haute_Mappee; }
    u8 Actual_UPPER_ROM() const { return Numero_ROM_Haute; }
    int Actual_PAGE_RAM(u16 adresse) const;
    u8* Adresse_Memoire(u16 adresse, u16& location) const;
    int Memoire_Active(u16 adresse, u8& rom) const;

    // Gate Array port and video.
    void Acces_Registre_GA(u8 valeur);
    void Traitement_registre_R52();
    void Traitement_buffer_video();
    u8 Pixel_Suivant();
    void Affichage_Moniteur();

    // Served once per bus cycle, after each CPU edge of the classic ticks.
    void Decoder_Bus();
};

}  // namespace Core

extern Core::GateArray GA;

namespace Core {
using Fonction_Tick = void (*)(bool& done, u16& code);
// Tick bodies by CRTC type 0-4 (entry 5 serves any other type, no CRTC clocked) and by phase.
extern const Fonction_Tick G_TABLE_TICK[6][16];
}  // namespace Core

// One tick of the machine for the CRTC type in force, read afresh on each call.
inline void Core_Tick_Machine(bool& done, u16& code) {
    const u8 type = G_CORE_CRTC_TYPE;
    Core::G_TABLE_TICK[type < 5 ? type : 5][GA.Phase & 15](done, code);
}
