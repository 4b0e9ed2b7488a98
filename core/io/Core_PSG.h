// AY-3-8912 sound generator and the sound sample rings.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "Core_Quorvale_DLL.h"
#include "io/Core_Keyboard.h"
#include "io/Core_PPI.h"
#include "machine/Core_Globals.h"

// State record of the sound generator, 264 bytes, little-endian.
#pragma pack(push, 1)
struct PSG_INTERNAL_DATA {
    i32 Reserve_A, Reserve_B, Reserve_D;  // 0x00
    u32 Reserve_64_Bas;                   // 0x0C
    u8 Octet_Clavier;                     // 0x10
    u8 Reserve_1[3];                      // 0x11
    i32 Reserve_E;                        // 0x14
    i32 Service_Bus;                      // 0x18
    i32 BC2;                              // 0x1C
    u8 Registres[16];                     // 0x20
    i32 Diviseur[4];                      // 0x30
    i32 Sortie_Tone[3];                   // 0x40
    u16 Periode_Tone[3];                  // 0x4C
    u16 Compteur_Tone[3];                 // 0x52
    float Facteur_Gain[3];                // 0x58
    u16 Gain_Gauche[3];                   // 0x64
    u16 Gain_Droite[3];                   // 0x6A
    i32 Voie_Coupee[3];                   // 0x70
    u16 Periode_Bruit;                    // 0x7C
    u16 Reserve_Bruit;                    // 0x7E
    u16 Compteur_Bruit;                   // 0x80
    u16 Reserve_2;                        // 0x82
    i32 Sortie_Bruit;                     // 0x84
    u32 Registre_Bruit;                   // 0x88
    u32 Periode_Enveloppe_x16;            // 0x8C
    u8 Forme_Enveloppe[16];               // 0x90
    u16 Niveau_Enveloppe;                 // 0xA0
    i16 Pas_Enveloppe;                    // 0xA2
    u32 Compteur_Enveloppe;               // 0xA4
    i16 Niveau_Voie[3];                   // 0xA8
    u16 Reserve_F;                        // 0xAE
    u8 Reserve_G, Reserve_H;              // 0xB0
    u8 Registre_Selectionne;              // 0xB2
    u8 Donnee_En_Attente;                 // 0xB3
    u8 Etat_Bus;                          // 0xB4
    u8 Ligne_Clavier;                     // 0xB5
    u8 Derniere_Ligne_Lue;                // 0xB6
    u8 Reserve_3;                         // 0xB7
    u32 Compte_Maintien;                  // 0xB8
    i32 Alteration_Active;                // 0xBC
    u8 Donnee_Alteration;                 // 0xC0
    u8 Etape_Alteration;                  // 0xC1
    u8 Masque_Alteration;                 // 0xC2
    u8 Reserve_4;                         // 0xC3
    u16 Index_Fonction_Bus;               // 0xC4
    u16 Index_Fonction_Bus_Precedent;     // 0xC6
    u16 Temps_Maintien;                   // 0xC8
    u16 Reserve_5;                        // 0xCA
    u32 Compteur_Repos;                   // 0xCC
    float Reserve_Flottant;               // 0xD0
    u32 Nb_Pas_Enveloppe;                 // 0xD4: envelope steps taken in the current ramp
    u8 Reserve_6[48];                     // 0xD8
};
#pragma pack(pop)
static_assert(sizeof(PSG_INTERNAL_DATA) == 264, "PSG record is 264 bytes");
static_assert(offsetof(PSG_INTERNAL_DATA, Registres) == 0x20, "layout");
static_assert(offsetof(PSG_INTERNAL_DATA, Facteur_Gain) == 0x58, "layout");
static_assert(offsetof(PSG_INTERNAL_DATA, Periode_Bruit) == 0x7C, "layout");
static_assert(offsetof(PSG_INTERNAL_DATA, Forme_Enveloppe) == 0x90, "layout");
static_assert(offsetof(PSG_INTERNAL_DATA, Niveau_Voie) == 0xA8, "layout");
static_assert(offsetof(PSG_INTERNAL_DATA, Compte_Maintien) == 0xB8, "layout");
static_assert(offsetof(PSG_INTERNAL_DATA, Compteur_Repos) == 0xCC, "layout");
static_assert(offsetof(PSG_INTERNAL_DATA, Nb_Pas_Enveloppe) == 0xD4, "layout");

// One row of the envelope shape table, 16 bytes.
#pragma pack(push, 1)
struct Forme_Enveloppe {
    u16 Depart;
    u16 Fin;
    i16 Pas;
    u16 Reserve;
    i32 Continuer;
    i32 Recommencer;
};
#pragma pack(pop)
static_assert(sizeof(Forme_Enveloppe) == 16, "envelope row is 16 bytes");

extern const Forme_Enveloppe iTableVolumeShape[16];
extern const u16 iEtat_Bus_Control[8];
extern const i16 iTableVolumeSon[16];
extern const u16 (&iTableVolumeSon_Mono)[4096];   // [c][b][a]: the three channels together
extern const u16 (&iTableVolumeSon_Stereo)[256];  // [b][x]: one side, x = channel A or C
extern const u8 iSeqAlteredRegisterbit[16];

extern u64 G_CORE_iCompteur_PSG_CLOCK;
extern u64 G_CORE_iCompteur_PSG_INTERNE;

namespace Core {

class AY38912 {
public:
    enum : u8 { BUS_LATCH = 0, BUS_ECRITURE = 1, BUS_INACTIF = 2, BUS_LECTURE = 3 };
    enum : u16 { FN_INACTIF = 0, FN_LECTURE = 1, FN_ECRITURE = 2, FN_SELECTION = 3 };

    i32 Reserve_A, Reserve_B, Reserve_C, Reserve_D;
    u64 Reserve_64;
    u8 Octet_Clavier;          // matrix byte of the selected keyboard line
    i32* CLK;                  // the Gate Array's sound-generator clock (not read by the step)
    i32 Reserve_E;
    i32 Service_Bus;           // 1: the step follows the PPI lines
    i32* BDIR;                 // PPI port C bit 7
    i32 BC2;                   // tied high
    i32* BC1;                  // PPI port C bit 6
    i32 D[8];                  // data lines D0-D7 driven by the chip
    u8 Etat_Bus;               // 0 latched, 1 writing, 2 inactive, 3 reading
    u8 R[16];
    i32 Diviseur[4];           // 2-4-8-16 prescaler
    i32 Sortie_Tone[3];
    u16 Periode_Tone[3];
    u16 Compteur_Tone[3];
    float Facteur_Gain[3];
    u16 Gain_Gauche[3], Gain_Droite[3];
    i32 Voie_Coupee[3];        // R7 disables both tone and noise of the channel
    u16 Periode_Bruit;
    u16 Reserve_Bruit;
    u16 Compteur_Bruit;
    i32 Sortie_Bruit;
    u32 Registre_Bruit;        // 17-bit shift register
    u32 Periode_Enveloppe_x16;
    u32 Periode_Enveloppe_Courante;
    Forme_Enveloppe Forme;     // copy of the shape row of R13
    u16 Niveau_Enveloppe;      // 0-15
    i16 Pas_Enveloppe;         // -1, 0, +1
    u32 Compteur_Enveloppe;
    u32 Nb_Pas_Enveloppe;      // steps of the current ramp, 0-15
    i16 Niveau_Voie[3];        // last output levels 0-15
    u16 Reserve_F;
    u8 Reserve_G, Reserve_H;
    u8 Registre_Selectionne;
    u8 Donnee_En_Attente;
    u8 Ligne_Clavier;
    u8 Derniere_Ligne_Lue;
    // Write decay: registers lose bits toward the bus data while a write is held too long.
    u32 Compte_Maintien;
    i32 Alteration_Active;
    u8 Donnee_Alteration;
    u8 Etape_Alteration;
    u8 Masque_Alteration;
    u16 Index_Fonction_Bus;
    u16 Index_Fonction_Bus_Precedent;
    u16 Temps_Maintien;
    u32 Compteur_Repos;
    float Reserve_Flottant;

    // Fast paths (not recorded). Cle_Repos: the pin key of the last step when it left the bus
    // steady (idle with no function pending, or a read held; no write decay; R14 as the keyboard
    // byte while the port is an input), or kPasDeRepos. Sortie_Sale: the levels must be
    // worked out again at the next output step. Masque_Sensible: the edges that can change a
    // level (bits 0-2 tone A-C, 3 noise, 4 envelope). Trames: the frames of the four rings for
    // the levels and stereo placement in Cle_Trames (kPasDeTrames: none).
    static constexpr u64 kPasDeRepos = ~0ull;
    static constexpr u32 kPasDeTrames = ~0u;
    u64 Cle_Repos;
    i32 Sortie_Sale;
    u32 Masque_Sensible;
    u32 Cle_Trames;
    u8 Trames[4][4];
    // Idle steps are counted in runs that end on the next output step or the next wrap of
    // Compteur_Repos: Pas_Planifies steps in the run, Pas_Avant_Evenement of them still to come.
    // The steps already done are not yet in Compteur_Repos (the record adds them). Prescaler: the
    // live count of D0-D2 as D0 + 2 D1 + 4 D2, as of the start of the run; Diviseur[0-2] are
    // brought up to date by the full step and the record.
    u32 Pas_Planifies;
    u32 Pas_Avant_Evenement;
    u32 Prescaler;

    AY38912();
    void Initialiser();
    void Initialisation_PSG();
    void Initialiser_Variables_Internes();

    // One step of one microsecond. The master tick calls it once per microsecond (phase 0 on
    // the classic and pre-ASIC ticks, phase 8 on the ASIC tick). Returns 1.
    inline int Executer_AY_3_8912();

    void Ecrire_Registre(u16 reg, u8 value);
    // The bus function forced to inactive from outside (the Plus PPI on a port A direction change).
    void Bus_Inactif() {
        Etat_Bus = BUS_INACTIF;
        Cle_Repos = kPasDeRepos;
    }
    void Ecrire_Registre_Selection(u8 reg) {
        Registre_Selectionne = reg;
        Cle_Repos = kPasDeRepos;
    }
    u32 Lire_Registre(u16 reg) const;
    void Lecture_Registre_AY(Core_Info_Reg_AY& out) const;
    void Sauve_Internal_Value(PSG_INTERNAL_DATA& out) const;
    void Charge_Internal_Value(PSG_INTERNAL_DATA in);

    i32 Etat_Voie(u16 channel) const;
    i32 Etat_Tone_Voie(u16 channel) const;
    i32 Etat_Noice_Voie(u16 channel) const;
    i32 Volume_Voie(u16 channel) const;
    i32 Volume_Voie_Fixe(u16 channel) const;
    i32 Periode_Voie(u16 channel) const;
    i32 Periode_Enveloppe() const;
    i32 Son_Actif() const;
    float Correction_Volume(u16 period) const;
    i32 Calcul_PseudoBruit();
    void Initialisation_Sortie_Son();

    // The byte the chip drives on its data lines (read by PPI port A).
    inline u8 Bus_Donnees() const { return Octet_Lignes(D); }

private:
    void Service_Du_Bus();
    void Etape_Alteration_Ecriture();
    void Appliquer_Alteration();
    void Tirer_Temps_Maintien();
    void Poser_Donnees(u8 v);
    void Fonction_Bus_Rare(u16 fonction, u8 data);
    void Etape_Sortie();
    void Calculer_Niveaux(bool stereo);
    void Invalider_Caches();
    u32 Pas_En_Attente() const { return Pas_Planifies - Pas_Avant_Evenement; }
    void Synchroniser();
    void Planifier();
    void Planifier(u32 s);
    void Pas_Complet();
    void Fin_De_Serie();
    inline static u64 Cle_Bus();
};

// BDIR, BC1 and the keyboard line as one key: PC7 and PC6, PC0 and PC1, PC2 and PC3 are
// neighbours in the PPI and hold 0 or 1, so three 64-bit reads give six distinct bits.
static_assert(std::is_standard_layout<PPI_8255A>::value, "PPI layout is read directly");
static_assert(offsetof(PPI_8255A, PC6) == offsetof(PPI_8255A, PC7) + 4, "PC7, PC6 adjacent");
static_assert(offsetof(PPI_8255A, PC1) == offsetof(PPI_8255A, PC0) + 4, "PC0, PC1 adjacent");
static_assert(offsetof(PPI_8255A, PC3) == offsetof(PPI_8255A, PC2) + 4, "PC2, PC3 adjacent");

inline u64 AY38912::Cle_Bus() {
    const char* ppi = reinterpret_cast<const char*>(&PPI);
    u64 bus, bas, haut;
    std::memcpy(&bus, ppi + offsetof(PPI_8255A, PC7), 8);
    std::memcpy(&bas, ppi + offsetof(PPI_8255A, PC0), 8);
    std::memcpy(&haut, ppi + offsetof(PPI_8255A, PC2), 8);
    return bus + 2 * bas + 4 * haut;
}

inline int AY38912::Executer_AY_3_8912() {
    G_CORE_iCompteur_PSG_CLOCK++;
    // Without the bus service Cle_Repos never matches, so every step is a full one.
    if (Cle_Bus() != Cle_Repos) {
        Pas_Complet();
        return 1;
    }
    // Steady bus, same pins, same keyboard byte: the step only counts; the rest counter waits
    // in the run.
    if (G_CORE_BKeyState_CPC[Ligne_Clavier & 0x0F] != Octet_Clavier) {
        Pas_Complet();
        return 1;
    }
    if (--Pas_Avant_Evenement == 0) Fin_De_Serie();
    return 1;
}

}  // namespace Core

extern Core::AY38912 PSG;
