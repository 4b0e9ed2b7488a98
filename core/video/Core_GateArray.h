// Gate Array: master tick, memory mapping, pens and inks, interrupt counter, pixel sequencer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
// The byte decoder's shuffle needs SSSE3, which not every x86-64 has: the tick bodies come in a
// second set compiled for it, chosen at run time (Choisir_Tick). Everything else keeps to the
// baseline.
#define QV_TICK_SSSE3 1
#define QV_CIBLE_SSSE3 __attribute__((target("ssse3")))
#else
#define QV_TICK_SSSE3 0
#define QV_CIBLE_SSSE3
#endif

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"

namespace Core {

// Pens of the eight slots of a byte in each mode, slot 0 first.
struct Stylos_Par_Octet {
    u8 v[4][256][8];
    constexpr Stylos_Par_Octet() : v() {
        for (u32 b = 0; b < 256; b++) {
            auto bit = [b](u32 n) { return (u8)((b >> n) & 1u); };
            const u8 m0[2] = {(u8)(bit(7) + 8 * bit(1) + 2 * bit(3) + 4 * bit(5)),
                              (u8)(bit(6) + 8 * bit(0) + 2 * bit(2) + 4 * bit(4))};
            const u8 m1[4] = {(u8)(bit(7) + 2 * bit(3)), (u8)(bit(6) + 2 * bit(2)), (u8)(bit(5) + 2 * bit(1)),
                              (u8)(bit(4) + 2 * bit(0))};
            const u8 m3[2] = {(u8)(bit(7) + 2 * bit(3)), (u8)(bit(6) + 2 * bit(2))};
            for (u32 s = 0; s < 8; s++) {
                v[0][b][s] = m0[s / 4];
                v[1][b][s] = m1[s / 2];
                v[2][b][s] = bit(7 - s);
                v[3][b][s] = m3[s / 4];
            }
        }
    }
};
inline constexpr Stylos_Par_Octet Table_Stylos{};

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
    i32 Sync_Moniteur;        // !(HSYNC_GA ^ VSYNC_GA), refreshed where those change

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

    // ---- Gate Array port: pens, inks, mode ----
    u8 Dernier_Registre_GA;
    u8 Stylo;                 // pen selected, 0-15
    i32 Bordure_Selectionnee;
    u8 Encres[16];            // hardware colours 0-31
    u8 Encre_Bordure;
    u8 Encres_Latch[16];      // copies taken by the sequencer at pixel phase 1
    u8 Encre_Bordure_Latch;
    u8 Mode_Demande;
    u8 Mode_Courant;          // every write also sets Avance_Mode2
    u8 Avance_Mode2;          // 1 in mode 2, whose pixels show one slot ahead
    u16 Couleurs_12[16];      // Plus: the same inks as 12-bit colours
    u16 Couleur_Bordure_12;
    i32 ASIC_Deverrouille;
    i32 Compteur_Position_Horizontale;

    // ---- Interrupt counter ----
    i32 Compteur_R52;         // 0-51
    i32 Demande_RAZ_Compteur;
    i32 VSYNC_Precedente;
    i32 VSYNC_Changee;
    i32 Fins_HSYNC_Depuis_VSYNC;

    // ---- Video fetch ----
    u16 Adresse_Video;
    u8 Octet_Video;
    i32 Octet_Charge;
    i32 DISPEN_Latch;

    // ---- Sync generation ----
    i32 HSYNC_Vue;
    i32 Compteur_HSYNC_GA;    // microseconds since the CRTC's HSYNC began
    i32 HSYNC_GA;             // composite sync to the monitor
    i32 VSYNC_GA;
    i32 Blanking_Vertical;
    i32 Lignes_Blanking;
    i32 Derniere_Ligne_Blanking;
    i32 VSYNC_Etait_Basse;

    // ---- Pixel sequencer ----
    i32 Phase_Pixel;          // 0-7
    u8 Stylo_Partiel;
    u8 Couleur_Sortie;        // hardware colour of the pixel being sent
    i32 Code_Hybride;         // old mode x 16 + new mode after a change inside a byte
    u8 Ligne_Sortie[8];       // hardware colours being shifted out
    u8 Ligne_Decodee[8];      // hardware colours built from the byte latch (right after
                              // Ligne_Sortie: mode 2's last slot, one ahead, is its first)
    u8 Ligne_Noire[16];       // colour 20 in every slot
    // Where the steady pixel step reads slot P: Ligne_Sortie + Avance_Mode2, or Ligne_Noire while
    // the CRTC's HSYNC or VSYNC is high. Chosen again by the ticks at the phases where those
    // change, by the sequencer's rare steps and on every new choice of tick body.
    const u8* Pixels_Sortie;
    inline void Choisir_Pixels_Sortie();
    u8 Stylos_Octet_Plus[8];
    // Whole-byte decode: set from pixel phase 1 to the next byte while Ligne_Octet holds what
    // the step-by-step decoder would have built by phase 7 (its own state is not advanced).
    i32 Decodage_Octet;
    // The sequencer is out of step with the master clock (after a reset or a restored record)
    // until the fetch loads a byte at master phase 5 or 13. Kept right after Decodage_Octet:
    // the tick tests both at once.
    i32 Sequenceur_Decale;
    u8 Ligne_Octet[8];

    // Values carried by the state record that no behaviour reads.
    i32 Broches_Auxiliaires[9];
    i32 Etats_Auxiliaires[9];

    // ---- Plus ASIC: interrupts and the values the type-3 CRTC takes ----
    i32 Raster_Pris;              // raster interrupt already taken on this line
    i32 Interruption_Raster;      // raster interrupt pending
    i32 Interruption_52;          // 52-line interrupt pending
    i32 Acquittement_En_Cours;    // acknowledge bookkeeping
    i32 Source_Acquittement;      // DMA channel of the last acknowledge (0-2)
    u16 Ligne_Raster;             // CRTC line number latched at phase 4 (9 bits)
    i32 Reference_Horizontale;    // set by the type-3 CRTC at a line start and every 64 characters
    u8 Defilement_Horizontal;     // 0-15
    u8 Defilement_Vertical;       // 0-7
    i32 Extension_Bordure;

    // ---- Plus ASIC: pixel path (12-bit colours) ----
    u16 Couleur_Pixel_12;         // colour of the pixel being sent
    u16 Bordure_Latch_12;         // border taken at pixel phase 0
    u16 Palette_Latch_12[16];     // pens taken at pixel phase 0 (Couleurs_12 holds the previous ones)
    u16 Ligne_Decodee_12[8];
    u16 Ligne_Sortie_12[8];
    u8 Stylos_Montres[8];         // pen of each tick of the byte, after soft scroll
    u8 Historique[4][8];          // unscrolled pens of the four previous bytes, H1 first
    u16 Couleur_Sprite[8];
    i32 Sprite_Touche[8];
    i32 Palette_A_Relire;         // the page's palette changed since the latches were taken
    // Sprites: derived from the attribute bytes of the page.
    i32 Sprite_X[16], Sprite_Y[16], Sprite_Visible[16];
    i32 Sprite_Largeur[16], Sprite_Hauteur[16], Sprite_Decalage_X[16], Sprite_Decalage_Y[16];
    i32 Sprite_Min, Sprite_Max, Sprite_Index;  // visible range; 255 none
    i32 Sprite_Visible_Sauve, Sprite_Grossissement_Ecrit, Sprite_Chevauchement, Sprite_Decalage_Ligne;
    i32 Sprite_Dernier_Grossissement[4], Sprite_Ecriture_Attente;
    // The sprites of the raster line latched (visible, covering it, lowest number first) and
    // the positions they cover; rebuilt when the line, an attribute or a visibility changes.
    i32 Sprites_Ligne_N;
    u8 Sprites_Ligne[16];
    u16 Sprites_Ligne_Cle;        // raster line they were built for, 0xFFFF none
    u64 Sprites_Masque[16];       // 1024 horizontal positions, bit set where a listed sprite lies
    i32 Sprites_Actifs;           // sprites on this line, a first-pixel test or a hidden sprite pending
    i32 Sprites_Touches;          // some sprite-hit flag of the byte is set
    i32 Hybride;                  // the mode changed at phase 0 of this byte
    i32 Pixel_Special;            // Hybride or Sprites_Actifs: the pixel takes the long path
    // Path of the pixel step until the next fetch: 0 display, 1 border, 2 blanking, 3 the long
    // path (set whenever Pixel_Special is, and after a record or a reset).
    u8 Chemin_Pixel;
    u8 Noir_ASIC;                 // CRTC HSYNC, VSYNC or border pulse: the pixel goes out black
    inline void Sorties_ASIC();
    void Special(i32 v) {
        Pixel_Special = v;
        if (v) Chemin_Pixel = 3;
    }
    const u8 (*Table_Hybride)[8]; // pens by byte value and position of the change in force
    u8 Sprite_Valeur;
    u8 Octet_Auxiliaire_ASIC;
    i32 Etat_Auxiliaire_ASIC;

    // ---- Plus ASIC: DMA sound channels ----
    GA_DMA_CANAL DMA[3];
    GA_DMA_CANAL DMA_Sauvegarde[3];  // taken at phase 6 while the engine runs
    i32 DMA_Actif, DMA_Demande_Depart, DMA_Delai_Depart;
    u16 DMA_Canal_Courant, DMA_Canal_Lu;
    i32 DMA_Demande_Lecture, DMA_Second_Octet;
    u8 DMA_Octet_Haut;
    i32 DMA_Maintien_Bus, DMA_LOAD_Termine, DMA_Sortie_CPU;
    i32 DMA_Interruption_A_Lever, DCSR_Latch;
    i32 HSYNC_DMA_Vue, HSYNC_DMA_Changee;

    // ---- Colour tables ----
    u32 Table_Couleurs[32];
    u32 Table_Verte[32];
    const u32* Palette;  // Table_Couleurs, or Table_Verte on a green screen
    u32 Palette_Pixel[256];   // Palette by any byte, modulo 32: the pixel path needs no mask
    u8 Table_12bits[32][2];
    u32 Table_Couleurs_4096[4096];
    u32 Table_Verte_4096[4096];
    const u32* Table_4096;    // the one in use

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
    u8 Lecture_Page_ASIC_Debug(u16 adresse) const;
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
    // Rising edges of VSYNC_GA (for the host), modulo 2^32.
    static u32 Debuts_VSYNC;
    inline void Traitement_registre_R52();
    // One video fetch; ASIC: the Plus fetch (DMA words in the slot, the pens of the byte).
    template <bool ASIC = false>
    inline void Traitement_buffer_video();
    __attribute__((noinline)) u8 Pixel_Suivant();
    __attribute__((noinline)) u8 Pixel_Suivant_Pre_ASIC();
    template <bool PRE>
    inline u8 Pixel_Suivant_T();
    // The sequencer at pixel phase P; PRE: the Pre-ASIC's (mode change at phase 2, its
    // hybrid pixels, black on the border pulse).
    // RAPIDE: the tick has checked Pixel_Lent<P, PRE>() is false (the byte decoded whole, no
    // mode change due): only the output is left.
    // SSSE3: a body of the SSSE3 set (the byte decoded in one shuffle).
    template <int P, bool PRE = false, bool RAPIDE = false, bool CHOISIR = true, bool SSSE3 = false>
    inline u8 Pixel_Cadence();
    // The sequencer at pixel phase P needs more than its steady steps: out of step, decoding
    // step by step, or the first microsecond of the monitor's HSYNC at the mode change phase.
    template <int P, bool PRE = false>
    inline bool Pixel_Lent() const;
    // After the step of pixel phase P the sequencer is in its steady steps: in step, the byte
    // decoded whole (from phase 1 on), and no mode change due inside the coming byte.
    template <int P>
    inline bool Sequenceur_Stable() const;
    template <bool PRE = false>
    inline void Pas_Decodage(i32 p, u8* ligne, u8& P) const;
    template <bool SSSE3 = false>
    inline void Decodage_Octet_Entier();
    __attribute__((noinline)) void Decodage_Pas_A_Pas();
    __attribute__((noinline)) void Changement_Mode_Dans_Octet();
    __attribute__((noinline)) void Pas_Decodage_Isole(i32 p);
    __attribute__((noinline)) void Pas_Decodage_Isole_Pre_ASIC(i32 p);
    void Affichage_Moniteur();
    void Choisir_Palette();

    // State record and debugger view.
    void Sauve_Internal_Value(GA_INTERNAL_DATA& out) const;
    void Charge_Internal_Value(GA_INTERNAL_DATA in);
    u16 Lecture_Registre_GA(u8 numero) const;
    void Ecrire_Registre(u16 numero, u16 valeur);
    void Lecture_Registres_GA(Core_Info_Reg_GA& info) const;

    // Served once per bus cycle, after each CPU edge of the classic ticks.
    void Decoder_Bus();

    // ---- Plus ASIC (CRTC type 3) ----
    u8 Lecture_Page_ASIC(u16 adresse) const;
    void Ecriture_Page_ASIC(u16 adresse, u8 valeur);
    void Ecriture_DCSR(u8 valeur);
    void Recalculer_INT_ASIC();
    void Calculer_Sprite(int n);
    void Compter_Sprites_Visibles();
    void Preparer_Sprites_Ligne();
    __attribute__((noinline)) void Test_Sprites(i32 p);
    __attribute__((noinline)) u16 Pixel_ASIC_Special(i32 p);
    bool Sprites_Octet() const;
    inline u16 Sortie_Pixel_ASIC(i32 p);
    __attribute__((noinline)) void Changement_Mode_ASIC();
    __attribute__((noinline)) void Defilement_Octet(const u8* rang);
    void Ecriture_Palette_ASIC(u32 stylo);
    __attribute__((noinline, cold)) void Acces_Donnees_Sprite(u16 adresse, bool lecture);
    __attribute__((noinline, cold)) void Fin_Acces_Donnees_Sprite();
    void Grossissement_Sprite(int n);
    inline void Traitement_registre_R52_ASIC();
    void Traitement_Interruption_PRI();
    void Traitement_interruptions_ASIC();
    // Pixel path of the Plus: the pens of the byte just fetched, then one pixel per tick.
    inline void Traitement_Video_ASIC();
    inline void Charger_Octet_ASIC();
    inline u16 Pixel_ASIC_Corps(i32 p);
    template <int PHASE>
    inline u16 Pixel_ASIC_Phase();
    __attribute__((noinline, cold)) u16 Pixel_ASIC_General();
    u16 Pixel_ASIC();
    // DMA: one engine step with the CPU's OUT kind; the phase-6 service; a CPU OUT that meets
    // a running transfer; the HSYNC edge of phase 8; the interrupt raise of phases 9, 10, 14.
    void Traitement_Canaux_DMA(unsigned sortie_cpu);
    void Pas_DMA(unsigned sortie_cpu);
    void Selection_ROM_Haute_ASIC(u8 numero);
    void Service_DMA();
    void Sortie_CPU_DMA(unsigned sortie_cpu);
    void Executer_Instruction_DMA(int c, unsigned sortie_cpu);
    void Sauve_Internal_Value_ASIC(GA_INTERNAL_DATA_ASIC& out) const;
    void Charge_Internal_Value_ASIC(GA_INTERNAL_DATA_ASIC in);
    void Ecriture_Data_Interne_ASIC();
    // Power-on state of the ASIC's own fields.
    void Initialiser_ASIC();
};

}  // namespace Core

extern Core::GateArray GA;

namespace Core {
// A tick body: runs one master tick, then writes the frame flag through `trame`
// and returns 0.
using Fonction_Tick = int (*)(bool& done, u8* trame, u16& code);
// Tick bodies by CRTC type 0-4 (entry 5 serves any other type, no CRTC clocked) and by phase.
extern const Fonction_Tick G_TABLE_TICK[6][16];
extern const Fonction_Tick G_TABLE_TICK_GENERAL[6][16];
// The same bodies compiled for SSSE3 (types 3 and 5, which decode no classic byte, are the ones
// above).
extern const Fonction_Tick G_TABLE_TICK_SSSE3[6][16];
extern const Fonction_Tick G_TABLE_TICK_GENERAL_SSSE3[6][16];
// The processor runs SSSE3 instructions.
bool Processeur_SSSE3();
// The set of bodies Choisir_Tick takes: 1 the SSSE3 set, 0 the baseline one; the processor's
// choice until a test sets it (then Invalider_Tick).
extern u8 G_Tick_SSSE3;
// Body of the next tick: each body leaves its successor here. G_Tick_Type is the CRTC type the
// successor was chosen for. Invalider_Tick puts Tick_Choix in its place, which chooses again from
// the type and GA.Phase and serves the host's requests at an instruction boundary (after a
// reset, a record load, a type change, a request, the pause, a published frame, or a body run
// outside the main sequence): the entry calls G_Tick_Suivant and tests nothing.
extern Fonction_Tick G_Tick_Suivant;
extern u8 G_Tick_Type;
__attribute__((noinline, cold)) void Choisir_Tick();
__attribute__((noinline, cold)) int Tick_Choix(bool& done, u8* trame, u16& code);
inline void Invalider_Tick() {
    G_Tick_Type = 0xFF;
    G_Tick_Suivant = Tick_Choix;
}
}  // namespace Core

// One tick of the machine for the CRTC type in force, read afresh on each call.
// `trame` receives the frame flag and is never null.
inline int Core_Tick_Machine(bool& done, u16& code, u8* trame) {
    if (__builtin_expect(G_CORE_CRTC_TYPE != Core::G_Tick_Type, 0)) Core::Choisir_Tick();
    return Core::G_Tick_Suivant(done, trame, code);
}

// ---- Video path, inline: called from the tick bodies ----
namespace Core {

// Interrupt counter: one step after the CRTC's HSYNC may have ended.
inline void GateArray::Traitement_registre_R52() {
    const i32 vsync = *VSYNC_CRTC;
    VSYNC_Changee = vsync != VSYNC_Precedente;
    VSYNC_Precedente = vsync;
    // One branch, taken once a line: HSYNC alone turns twice a line and was mispredicted there.
    if ((*HSYNC_CRTC == 0) & (HSYNC_Vue != 0)) {
        bool resynchro = false;
        if (vsync == 1) {
            if (VSYNC_Changee) {
                Fins_HSYNC_Depuis_VSYNC = 0;
            } else {
                if (Fins_HSYNC_Depuis_VSYNC < 255) Fins_HSYNC_Depuis_VSYNC++;
                if (Fins_HSYNC_Depuis_VSYNC == 2) {
                    // Two lines into the vertical sync: realign, interrupting when past 31.
                    if (Compteur_R52 + 1 > 31) INT_Z80 = 0;
                    Compteur_R52 = 0;
                    resynchro = true;
                }
            }
        } else {
            Fins_HSYNC_Depuis_VSYNC = 0;
        }
        if (!resynchro) {
            Compteur_R52 = (Compteur_R52 + 1) % 52;
            if (Compteur_R52 == 0) {
                INT_Z80 = 0;
                goto raz;
            }
        }
    }
    if (Acquittement_Interruption && INT_Z80 == 1) {
        Compteur_R52 &= 31;
        Acquittement_Interruption = 0;
    }
raz:
    if (Demande_RAZ_Compteur) {
        Compteur_R52 = 0;
        INT_Z80 = 1;
        Demande_RAZ_Compteur = 0;
    }
}

// Video fetch: the first call of the microsecond (CRTC clock 0) also runs the sync logic.
template <bool ASIC>
inline void GateArray::Traitement_buffer_video() {
    const CRTC_6845& c = CRTC;
    if constexpr (!ASIC) {
        if (__builtin_expect(Phase_Pixel != 0 && Decodage_Octet, 0)) Decodage_Pas_A_Pas();
    }
    u32 adresse;
    if (CLK_CRTC == 0) {
        if (c.VSYNC) {
            Blanking_Vertical = 1;
        } else {
            VSYNC_Etait_Basse = 1;
        }
        if (c.HSYNC) {
            HSYNC_Vue = 1;
            const i32 ancien = Compteur_HSYNC_GA;
            if (ancien < 255) Compteur_HSYNC_GA = ancien + 1;
            // A mode change inside a byte may come in this microsecond when a request is pending:
            // general bodies. A request written later in it (OUTI writes at phase 8) asks for
            // them itself.
            if constexpr (!ASIC) {
                if ((ancien == 1) & (Mode_Demande != Mode_Courant)) Invalider_Tick();
            }
            if (Lignes_Blanking == 25) Derniere_Ligne_Blanking = 1;
            if (c.VSYNC && VSYNC_Etait_Basse) {
                VSYNC_Etait_Basse = 0;
                Lignes_Blanking = 0;
            }
            // The monitor's HSYNC runs 2 us behind the CRTC's, for at most 4 us; the mode
            // requested takes effect there.
            if ((u32)(ancien - 2) < 4u) {
                Mode_Courant = Mode_Demande;
                Avance_Mode2 = Mode_Courant == 2;
                HSYNC_GA = 1;
            } else {
                HSYNC_GA = 0;
            }
        } else {
            Compteur_HSYNC_GA = 0;
            HSYNC_GA = 0;
            if (HSYNC_Vue) {
                HSYNC_Vue = 0;
                if (Blanking_Vertical) Lignes_Blanking++;
            }
        }
        if (Blanking_Vertical) {
            if (Lignes_Blanking == 2) {
                if ((G_CORE_CRTC_TYPE != 3 && G_CORE_CRTC_TYPE != 4) || c.VSYNC == 1) {
                    Debuts_VSYNC += (u32)(VSYNC_GA ^ 1);
                    VSYNC_GA = 1;
                }
            } else if (Lignes_Blanking == 6) {
                VSYNC_GA = 0;
            } else if (Lignes_Blanking >= 26) {
                VSYNC_GA = Blanking_Vertical = Lignes_Blanking = Derniere_Ligne_Blanking = 0;
            }
        }
        // MA13 MA12 RA2 RA1 RA0 MA9..MA0, then the CRTC clock line as bit 0.
        adresse = c.Adresse_Broches;
    } else {
        adresse = (u32)Adresse_Video | 1u;
    }
    Adresse_Video = (u16)adresse;
    Octet_Video = G_CORE_CPC_MEM[Adresse_Video];
    Octet_Charge = 1;
    DISPEN_Latch = c.DISPEN;
    if constexpr (ASIC) {
        // A DMA instruction word takes the place of the two bytes of this fetch pair.
        if (__builtin_expect(DMA_Demande_Lecture | DMA_Second_Octet, 0)) {
            if (CLK_CRTC == 0) {
                if (DMA_Demande_Lecture) {
                    GA_DMA_CANAL& canal = DMA[DMA_Canal_Lu % 3];
                    const u16 a = (u16)canal.Adresse;
                    const u8 bas = G_CORE_CPC_MEM[a];
                    DMA_Octet_Haut = G_CORE_CPC_MEM[(u16)(a + 1)];
                    canal.Instruction = bas | DMA_Octet_Haut << 8;
                    Octet_Video = bas;
                    DMA_Second_Octet = 1;
                }
            } else if (DMA_Second_Octet) {
                Octet_Video = DMA_Octet_Haut;
                DMA_Second_Octet = 0;
            }
        }
        Traitement_Video_ASIC();
    }
}

// One step of the byte decoder, as the sequencer runs it at pixel phase p: builds `ligne`
// (hardware colours) and the partial pen `P` from the byte latch, the mode and the latched inks.
template <bool PRE>
__attribute__((always_inline)) inline void GateArray::Pas_Decodage(i32 p, u8* ligne, u8& P) const {
    if (DISPEN_Latch && !Blanking_Vertical) {
        const u32 b = Octet_Video;
        const u8* encre = Encres_Latch;
#define QV_BIT(n) ((b >> (n)) & 1u)
        switch ((Mode_Courant & 3) * 8 + p) {
        // Mode 0: two pixels of four ticks, pens from bits 7 5 3 1 and 6 4 2 0.
        case 0: P = (u8)(8 * QV_BIT(1)); break;
        case 1:
            P = (u8)(P + 2 * QV_BIT(3));
            if constexpr (PRE) std::memset(ligne, encre[P & 15], 2);
            break;
        case 2: P = (u8)(P + 4 * QV_BIT(5)); break;
        case 3:
            if (PRE && (Code_Hybride == 32 || Code_Hybride == 16 || Code_Hybride == 48)) {
                // Changed to mode 0 at phase 2: pixels 0-1 keep the old mode's.
                const u32 pen = Code_Hybride == 32   ? QV_BIT(4) + 2 * QV_BIT(0) + 4 * QV_BIT(2)
                                : Code_Hybride == 16 ? QV_BIT(6) + 2 * QV_BIT(2) + 4 * QV_BIT(4) + 8 * QV_BIT(0)
                                                     : QV_BIT(7) + 2 * QV_BIT(3) + 4 * QV_BIT(5) + 8 * QV_BIT(1);
                ligne[2] = ligne[3] = encre[pen];
            } else {
                std::memset(ligne, encre[(QV_BIT(7) + P) & 15], 4);
            }
            break;
        case 4: P = (u8)(8 * QV_BIT(0)); break;
        case 5: P = (u8)(P + 2 * QV_BIT(2)); break;
        case 6: P = (u8)(P + 4 * QV_BIT(4)); break;
        case 7: std::memset(ligne + 4, encre[(QV_BIT(6) + P) & 15], 4); break;
        // Mode 1: four pixels of two ticks, pens from bits 7/3, 6/2, 5/1, 4/0.
        case 8: P = (u8)(2 * QV_BIT(3)); break;
        case 9: std::memset(ligne, encre[(QV_BIT(7) + P) & 15], 2); break;
        case 10: P = (u8)(2 * QV_BIT(2)); break;
        case 11: std::memset(ligne + 2, encre[(QV_BIT(6) + P) & 15], 2); break;
        case 12: P = (u8)(2 * QV_BIT(1)); break;
        case 13: std::memset(ligne + 4, encre[(QV_BIT(5) + P) & 15], 2); break;
        case 14: P = (u8)(2 * QV_BIT(0)); break;
        case 15: std::memset(ligne + 6, encre[(QV_BIT(4) + P) & 15], 2); break;
        // Mode 2: one pixel a tick, bit 7 first.
        case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
            ligne[p] = encre[QV_BIT(7 - p)];
            break;
        // Mode 3: two pixels of four ticks, pens 0-3 from bits 7/3 and 6/2.
        case 24: case 28: case 29: P = 0; break;
        case 25:
            P = 0;
            if constexpr (PRE) std::memset(ligne, encre[0], 2);
            break;
        case 26: P = (u8)(P + 2 * QV_BIT(3)); break;
        case 27: std::memset(ligne, encre[(QV_BIT(7) + P) & 15], 4); break;
        case 30: P = (u8)(P + 2 * QV_BIT(2)); break;
        default: std::memset(ligne + 4, encre[(QV_BIT(6) + P) & 15], 4); break;
        }
        if (PRE && p == 7 && Code_Hybride != 0) {
            // Pre-ASIC: the mode changed at phase 2 of the byte.
            switch (Code_Hybride) {
            case 32: std::memset(ligne + 4, encre[QV_BIT(3) + 4 * QV_BIT(1)], 4); break;
            case 16: std::memset(ligne + 4, encre[QV_BIT(5) + 2 * QV_BIT(0) + 4 * QV_BIT(3)], 4); break;
            case 1:
            case 49:
                ligne[2] = ligne[3] = encre[QV_BIT(7) + 2 * QV_BIT(3)];
                ligne[4] = ligne[5] = encre[QV_BIT(6) + 2 * QV_BIT(2)];
                ligne[6] = ligne[7] = encre[QV_BIT(5) + 2 * QV_BIT(1)];
                break;
            case 33:
                ligne[2] = ligne[3] = encre[QV_BIT(4) + 2 * QV_BIT(0)];
                ligne[4] = ligne[5] = encre[QV_BIT(3)];
                ligne[6] = ligne[7] = encre[QV_BIT(2)];
                break;
            case 2:
            case 50:
                ligne[3] = encre[QV_BIT(7)];
                ligne[4] = encre[QV_BIT(6)];
                ligne[5] = encre[QV_BIT(5)];
                ligne[6] = encre[QV_BIT(4)];
                ligne[7] = encre[QV_BIT(3)];
                break;
            case 18:
                ligne[3] = encre[QV_BIT(6)];
                ligne[4] = encre[QV_BIT(5)];
                ligne[5] = encre[QV_BIT(4)];
                ligne[6] = encre[QV_BIT(3)];
                ligne[7] = encre[QV_BIT(2)];
                break;
            case 35:
                ligne[2] = ligne[3] = encre[QV_BIT(4) + 2 * QV_BIT(0)];
                std::memset(ligne + 4, encre[QV_BIT(3)], 4);
                break;
            case 19:
                ligne[2] = ligne[3] = encre[QV_BIT(6) + 2 * QV_BIT(2)];
                std::memset(ligne + 4, encre[QV_BIT(5) + 2 * QV_BIT(0)], 4);
                break;
            default: break;
            }
        } else if (!PRE && p == 7 && Code_Hybride != 0) {
            // A mode change inside the byte: the byte shown next mixes both modes.
            const bool ga1 = G_CORE_GA_MODEL == 1;
            switch (Code_Hybride) {
            case 2:
            case 50:
                ligne[4] = encre[QV_BIT(7)];
                ligne[5] = encre[QV_BIT(6)];
                ligne[6] = encre[QV_BIT(5)];
                ligne[7] = encre[QV_BIT(4)];
                break;
            case 18:
                ligne[4] = encre[QV_BIT(6)];
                ligne[5] = encre[QV_BIT(5)];
                ligne[6] = encre[QV_BIT(4)];
                ligne[7] = encre[QV_BIT(3)];
                break;
            case 1:
            case 49:
                ligne[4] = ligne[5] = encre[QV_BIT(6) + 2 * QV_BIT(2)];
                ligne[6] = ligne[7] = encre[QV_BIT(5) + 2 * QV_BIT(1)];
                break;
            case 33:
                ligne[4] = ligne[5] = encre[ga1 ? 2 + QV_BIT(3) : QV_BIT(2)];
                ligne[6] = ligne[7] = encre[ga1 ? 2 + 2 * QV_BIT(2) : QV_BIT(1)];
                break;
            case 32: std::memset(ligne + 4, encre[QV_BIT(2) + 4 * QV_BIT(0) + (ga1 ? 10 : 0)], 4); break;
            case 16:
                std::memset(ligne + 4, encre[QV_BIT(5) + 2 * QV_BIT(1) + 4 * QV_BIT(3) + (ga1 ? 8 : 0)], 4);
                break;
            case 35: std::memset(ligne + 4, encre[ga1 ? 2 + QV_BIT(3) : QV_BIT(2)], 4); break;
            case 19: std::memset(ligne + 4, encre[QV_BIT(5) + 2 * QV_BIT(1)], 4); break;
            default: break;
            }
        }
#undef QV_BIT
    } else {
        ligne[p] = Blanking_Vertical ? 20 : Encre_Bordure_Latch;
    }
}

#if QV_TICK_SSSE3
// The sixteen inks indexed by the eight pens in one shuffle. Inlined into the SSSE3 bodies only.
QV_CIBLE_SSSE3 inline void Encres_Stylos_SSSE3(u8* l, const u8* encres, const u8* stylos) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(encres));
    const __m128i rang = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(stylos));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(l), _mm_shuffle_epi8(e, rang));
}
#endif

// Whole byte at pixel phase 1: slot 0 was written at phase 0, the other slots are what
// phases 1-7 will write with the inks just latched.
template <bool SSSE3>
__attribute__((always_inline)) inline void GateArray::Decodage_Octet_Entier() {
    u8* l = Ligne_Octet;
    if (DISPEN_Latch && !Blanking_Vertical) {
        const u8* stylos = Table_Stylos.v[Mode_Courant & 3][Octet_Video];
#if QV_TICK_SSSE3
        if constexpr (SSSE3) {
            Encres_Stylos_SSSE3(l, Encres_Latch, stylos);
        } else
#endif
        {
            const u8* encre = Encres_Latch;
            for (int s = 0; s < 8; s++) l[s] = encre[stylos[s]];
        }
        if ((Mode_Courant & 3) == 2) l[0] = Ligne_Decodee[0];
    } else {
        std::memset(l, Blanking_Vertical ? 20 : Encre_Bordure_Latch, 8);
        l[0] = Ligne_Decodee[0];
    }
    Decodage_Octet = 1;
}

// The same sequencer at pixel phase P, when it is in step with the master clock (the fetch
// loads a byte at master phases 5 and 13, so P is the master phase minus 5, modulo 8; the tick
// has already advanced Phase).
template <int P, bool PRE>
__attribute__((always_inline)) inline bool GateArray::Pixel_Lent() const {
    if constexpr (P < 2) {
        return Sequenceur_Decale != 0;
    } else {
        static_assert(offsetof(GateArray, Sequenceur_Decale) == offsetof(GateArray, Decodage_Octet) + 4, "layout");
        // Decodage_Octet 1 and Sequenceur_Decale 0, in one load.
        u64 drapeaux;
        std::memcpy(&drapeaux, &Decodage_Octet, sizeof drapeaux);
        if constexpr (P == (PRE ? 2 : 6))
            return (drapeaux != 1) | (Compteur_HSYNC_GA == 2);
        else
            return drapeaux != 1;
    }
}

__attribute__((always_inline)) inline void GateArray::Choisir_Pixels_Sortie() {
    // A select without a branch: the syncs turn a few times a line, each turn a misprediction.
    const uintptr_t noir = (uintptr_t)0 - (uintptr_t)((CRTC.HSYNC | CRTC.VSYNC) != 0);
    Pixels_Sortie = reinterpret_cast<const u8*>(((uintptr_t)Ligne_Noire & noir) |
                                                ((uintptr_t)(Ligne_Sortie + Avance_Mode2) & ~noir));
}

// CHOISIR: the CRTC's syncs or the mode may have changed since the last tick (classic only).
template <int P>
__attribute__((always_inline)) inline bool GateArray::Sequenceur_Stable() const {
    u64 drapeaux;
    std::memcpy(&drapeaux, &Decodage_Octet, sizeof drapeaux);
    const bool en_pas = P == 0 ? Sequenceur_Decale == 0 : drapeaux == 1;
    return en_pas & (Compteur_HSYNC_GA != 2);
}

template <int P, bool PRE, bool RAPIDE, bool CHOISIR, bool SSSE3>
__attribute__((always_inline)) inline u8 GateArray::Pixel_Cadence() {
    if constexpr (P == 0) {
        // The fetch of this tick has loaded a byte.
        if (Decodage_Octet) std::memcpy(Ligne_Decodee, Ligne_Octet, 8);
        std::memcpy(Ligne_Sortie, Ligne_Decodee, 8);
        Decodage_Octet = 0;
        Stylo_Partiel = 0;
        Octet_Charge = 0;
        Code_Hybride = 0;
        Pas_Decodage<PRE>(0, Ligne_Decodee, Stylo_Partiel);
    } else if constexpr (P == 1) {
        std::memcpy(Encres_Latch, Encres, 16);
        Encre_Bordure_Latch = Encre_Bordure;
        Decodage_Octet_Entier<SSSE3>();
    } else if constexpr (!RAPIDE) {
        if constexpr (P == (PRE ? 2 : 6)) {
            if (__builtin_expect(Compteur_HSYNC_GA == 2, 0) && CLK_CRTC == (PRE ? 0 : 1) && Mode_Demande != Mode_Courant)
                Changement_Mode_Dans_Octet();
        }
        if (__builtin_expect(!Decodage_Octet, 0)) {
            if constexpr (PRE)
                Pas_Decodage_Isole_Pre_ASIC(P);
            else
                Pas_Decodage_Isole(P);
        }
    }
    u8 sortie;
    if constexpr (PRE) {
        if constexpr (P == 7)
            sortie = Mode_Courant == 2 ? Ligne_Decodee[0] : Ligne_Sortie[7];
        else
            sortie = Ligne_Sortie[P + Avance_Mode2];
        if (CRTC.HSYNC | CRTC.VSYNC | CRTC.Impulsion_Bordure) sortie = 20;
    } else {
        if constexpr (CHOISIR) Choisir_Pixels_Sortie();
        sortie = Pixels_Sortie[P];
    }
    Couleur_Sortie = sortie;
    Phase_Pixel = (P + 1) & 7;
    return sortie;
}

}  // namespace Core
