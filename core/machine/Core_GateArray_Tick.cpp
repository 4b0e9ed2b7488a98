// Master tick: one call is one 16 MHz master-clock period, sixteen calls one microsecond.
// Each CRTC type has its own tick bodies, one per phase, picked through a table on every call.
// The bodies come in two sets: the x86-64 baseline, and the same compiled for SSSE3 (the byte
// decoder's shuffle); Choisir_Tick takes the SSSE3 set where the processor has it.
#include <cstddef>
#include <cstring>

#include "disc/Core_FDC.h"
#include "disc/Core_Format_File.h"
#include "io/Core_Keyboard.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"
#include "tape/Core_Tape_Extract_Data.h"
#include "video/Core_ASIC.h"
#include "video/Core_CRTC.h"
#include "video/Core_CRTC_34.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace Core {

namespace {

// I/O cycle of the classic bus, served once on the first edge that shows it: out of line, so
// that the steady edges keep nothing across it.
__attribute__((noinline, cold)) void Decoder_IO_Classique(GateArray& ga) {
    Z80A& cpu = z80;
    ga.Cycle_IO_Servi = 1;
    PPI.Lecture_Comptee = 0;
    if (cpu.M1 == 0) {
        // Interrupt acknowledge: the classic Gate Array leaves &FF on the bus.
        ga.Acquittement_Interruption = 1;
        cpu.Bus_D = 0xFF;
        G_CORE_iCompteur_Interruption_GA++;
    } else {
        const u16 port = cpu.Bus_Adresse;
        if (!(port & 0x8000) && cpu.RD) {
            ga.Acces_Registre_MMR(cpu.Bus_D, 0);
            if (port & 0x4000) ga.Acces_Registre_GA(cpu.Bus_D);
        }
        // Upper-ROM select, IN and OUT alike, with the byte on the bus before the cycle.
        if (!(port & 0x2000)) ga.Selection_ROM_Haute(cpu.Bus_D);
        if (cpu.RD == 0) cpu.Bus_D = (G_CORE_ID_EMULATOR && port == 0xFEFE) ? 0x78 : 0xFF;
    }
}

// Bus decode after a CPU edge: each I/O or memory cycle is served once, on the first edge
// that shows it; the served flags fall when the strobe goes inactive.
__attribute__((always_inline)) inline void Decoder_Bus_Classique(GateArray& ga) {
    Z80A& cpu = z80;
    if (cpu.IORQ) {
        ga.Cycle_IO_Servi = 0;
        if (ga.Acquittement_Interruption) ga.INT_Z80 = 1;
    } else if (!ga.Cycle_IO_Servi) {
        Decoder_IO_Classique(ga);
    }
    if (cpu.MREQ) {
        ga.Cycle_Memoire_Servi = 0;
    } else if (!ga.Cycle_Memoire_Servi) {
        if (cpu.RD == 0) {
            cpu.Bus_D = ga.Lecture_memoire(cpu.Bus_Adresse);
            ga.Cycle_Memoire_Servi = 1;
        }
        if (cpu.Requete_Ecriture_Memoire) {
            ga.Ecriture_memoire(cpu.Bus_Adresse, cpu.Bus_D, 0, 0);
            ga.Cycle_Memoire_Servi = 1;
        }
    }
}

inline u32 Couleur_Materielle(const GateArray& ga, u8 numero) {
    return ga.Palette_Pixel[numero];
}

// CRTC clock edge of the given type: the counting edge (0) at phase 0, the output edge (1) at phase 8.
template <int TYPE, int FRONT>
inline void Horloge_CRTC() {
    if constexpr (TYPE == 0) {
        if constexpr (FRONT == 0)
            CRTC.Front_Comptage_0();
        else
            CRTC.Front_Sortie_0();
    } else if constexpr (TYPE == 1) {
        if constexpr (FRONT == 0)
            CRTC.Front_Comptage_1();
        else
            CRTC.Front_Sortie_1();
    } else if constexpr (TYPE == 2) {
        if constexpr (FRONT == 0)
            CRTC.Front_Comptage_2();
        else
            CRTC.Front_Sortie_2();
    } else if constexpr (TYPE == 3) {
        if constexpr (FRONT == 0)
            CRTC.Front_Comptage_34<true>(GA.Reference_Horizontale);
        else
            CRTC.Front_Sortie_34<true>(GA.ASIC_Deverrouille);
    } else if constexpr (TYPE == 4) {
        int inutilise = 0;
        if constexpr (FRONT == 0)
            CRTC.Front_Comptage_34<false>(inutilise);
        else
            CRTC.Front_Sortie_34<false>(inutilise);
    }
}

// Requests of the host taken at an instruction boundary. Returns true when the pause is taken:
// that call does nothing else. The Plus and Pre-ASIC ticks take any nonzero request.
bool Services_Limite_Instruction(bool non_nul) {
    const bool pause = non_nul ? G_CORE_HALT_REQUEST != 0 : G_CORE_HALT_REQUEST == 1;
    const bool export_ = non_nul ? G_CORE_EXPORT_DATA_REQUEST != 0 : G_CORE_EXPORT_DATA_REQUEST == 1;
    if (pause && CTM.Ligne_Courante == 0) {
        G_CORE_HALT_REQUEST = 0;
        G_CORE_HALT_ACTIVE = 1;
        Invalider_Tick();
        return true;
    }
    if (export_) {
        G_CORE_EXPORT_DATA_REQUEST = 0;
        File.Lecture_Data_Interne(G_CORE_DATA_EXPORT, G_CORE_LENGTH_DATA_EXPORT, false);
    }
    return false;
}

// The successor a body chose while a request waits: Tick_Choix runs it next.
Fonction_Tick G_Tick_Reprise = nullptr;

// The steady bodies of a set (S: the SSSE3 one), or its general ones.
using Table_Corps = const Fonction_Tick (*)[16];
template <bool S, bool GENERAL = false>
__attribute__((always_inline)) inline Table_Corps Corps() {
    if constexpr (S)
        return GENERAL ? G_TABLE_TICK_GENERAL_SSSE3 : G_TABLE_TICK_SSSE3;
    else
        return GENERAL ? G_TABLE_TICK_GENERAL : G_TABLE_TICK;
}

// The CPU edge of an even phase: rising at phases 0, 4, 8 and 12, falling at 2, 6, 10 and 14.
template <int PHASE>
__attribute__((always_inline)) inline void Front_Z80(GateArray& ga, u16& code, bool& done) {
    constexpr int FRONT_Z80 = (PHASE & 2) ? 0 : 1;
    ga.CLK_Z80 = FRONT_Z80;
    G_CORE_iCompteur_cycle_CPU++;
    z80.Executer_Z80A_Front<FRONT_Z80>(code, done);
}

// Phase 0 of every tick body: the clock lines and WAIT at the start of the microsecond.
__attribute__((always_inline)) inline void Debut_Microseconde(GateArray& ga) {
    ga.CLK_CRTC = 0;
    G_CORE_iCompteur_cycle_1Mhz++;
    ga.CLK_PSG = 1;
    ga.WAIT_Z80 = 0;
}

template <int TYPE, int PHASE, bool LENT, bool GENERAL, bool S>
__attribute__((always_inline)) inline int Fin_Tick(u8* trame);
template <int PHASE, bool LENT, bool GENERAL, bool S>
__attribute__((always_inline)) inline int Fin_Tick_Pre_ASIC(u8* trame);
template <int TYPE, int PHASE>
__attribute__((noinline)) int Fin_Tick_Lente(u8* trame) {
    return Fin_Tick<TYPE, PHASE, true, true, false>(trame);
}
template <int TYPE, int PHASE>
__attribute__((noinline)) QV_CIBLE_SSSE3 int Fin_Tick_Lente_SSSE3(u8* trame) {
    return Fin_Tick<TYPE, PHASE, true, true, QV_TICK_SSSE3>(trame);
}
template <int TYPE, int PHASE, bool S>
__attribute__((always_inline)) inline int Fin_Lente(u8* trame) {
    if constexpr (S)
        return Fin_Tick_Lente_SSSE3<TYPE, PHASE>(trame);
    else
        return Fin_Tick_Lente<TYPE, PHASE>(trame);
}

// After a general or LENT end: the steady bodies take over once the sequencer is back in its
// steady steps. P: the pixel phase this tick has just sent.
template <int TYPE, int PHASE, int P, bool S>
__attribute__((always_inline)) inline void Choisir_Suivant(const GateArray& ga) {
    G_Tick_Suivant = (ga.Sequenceur_Stable<P>() ? Corps<S>() : Corps<S, true>())[TYPE][(PHASE + 1) & 15];
}

// The steady bodies test for the sequencer's rare steps only where the body itself may start
// them: the end of the vertical blanking at phase 0 (classic). Any other way in (the fetch that
// finds the monitor's HSYNC at its mode change, a record, a reset, a debugger write) asks for a
// new choice of body, which gives the general ones.
template <int TYPE, int PHASE, bool GENERAL>
constexpr bool Verifier_Sequenceur() {
    return GENERAL || (TYPE != 4 && PHASE == 0);
}

// One tick at one phase of the microsecond: the phase work is chosen at compile time, so the
// table of ticks is also the phase schedule's jump table. GENERAL: the body chosen after any
// new choice (the tick that follows a published frame, which rebuilds the keyboard matrix, a
// reset, a record) and while the pixel sequencer is out of its steady steps. S: the SSSE3 set.
template <int TYPE, int PHASE, bool GENERAL, bool S>
__attribute__((always_inline)) inline int Tick_Corps(bool& done, u8* trame, u16& code) {
    GateArray& ga = GA;
    // Anything during the tick that asks for a new choice (Invalider_Tick) comes after this.
    G_Tick_Suivant = Corps<S>()[TYPE][(PHASE + 1) & 15];
    done = false;

    if constexpr ((PHASE & 1) == 0) {
        // The PPI sees the pins as the previous edge left them. A11 is read from the packed
        // address: the pin array is written by vector stores, which a 4-byte load of one
        // element cannot take its value from until they reach the cache.
        if (z80.IORQ == 0 && (z80.Bus_Adresse & 0x0800) == 0) PPI.Executer_PPI_8255A();
        Front_Z80<PHASE>(ga, code, done);
        Decoder_Bus_Classique(ga);
    }

    if constexpr (GENERAL) {
        if (G_CORE_bTop_Affichage_GA) Core_Read_Keyboard_CPC(G_CORE_BKeyState_CPC);
    }

    if constexpr (PHASE == 0) {
        Debut_Microseconde(ga);
        FDC.Executer_FDC_765(1);
        PSG.Executer_AY_3_8912();
        if (G_CORE_TAPE_ACTIVE) Tape.Read_Write_File_TAPE(Tape.iRedemarrage);
        Horloge_CRTC<TYPE, 0>();
        if constexpr (TYPE == 0 || TYPE == 2) ga.Traitement_registre_R52();
        // End of the vertical blanking and of the Gate Array HSYNC. One branch, taken once a
        // frame: the CRTC's HSYNC alone turns twice a line.
        if ((ga.Blanking_Vertical != 0) & (ga.Derniere_Ligne_Blanking != 0) & (CRTC.HSYNC == 0)) {
            if (ga.Decodage_Octet) ga.Decodage_Pas_A_Pas();
            ga.VSYNC_GA = ga.Blanking_Vertical = ga.Lignes_Blanking = ga.Derniere_Ligne_Blanking = 0;
        }
        if (CRTC.HSYNC == 0) ga.HSYNC_GA = 0;
        if constexpr (TYPE == 2) {
            if (CRTC.HSYNC == 1) ga.Couleur_Precedente = Couleur_Materielle(ga, 20);
        }
    } else if constexpr (PHASE == 1 && TYPE == 1) {
        if (CRTC.Retard_Debut_VSYNC == 1) CRTC.VSYNC = 1;
        if (CRTC.Retard_Bascule_HSYNC == 1) CRTC.HSYNC ^= 1;
        if (CRTC.HSYNC == 0) ga.HSYNC_GA = 0;
    } else if constexpr (PHASE == 2 && TYPE == 1) {
        if (CRTC.Retard_Debut_HSYNC == 1) {
            CRTC.HSYNC = 1;
            ga.Compteur_HSYNC_GA = 0;
            ga.HSYNC_GA = 1;
        }
        ga.Traitement_registre_R52();
    } else if constexpr (PHASE == 4) {
        // HSYNC and VSYNC edges the CRTC asked for a quarter of a microsecond into the character.
        if constexpr (TYPE == 1 || TYPE == 2) {
            if (CRTC.Requete_Debut_VSYNC == 1) CRTC.VSYNC = 1;
        }
        if (CRTC.Requete_Debut_HSYNC == 1) {
            CRTC.HSYNC = 1;
            if constexpr (TYPE == 2) ga.Couleur_Precedente = Couleur_Materielle(ga, 20);
        }
        if (CRTC.Requete_Fin_HSYNC == 1) {
            CRTC.HSYNC = 0;
            ga.HSYNC_GA = 0;
            ga.Traitement_registre_R52();
        }
        FDC.Executer_FDC_765(0);
    } else if constexpr (PHASE == 5 || PHASE == 13) {
        ga.Traitement_buffer_video();
    } else if constexpr (PHASE == 8) {
        ga.CLK_PSG = 0;
        ga.CLK_CRTC = 1;
        Horloge_CRTC<TYPE, 1>();
        FDC.Executer_FDC_765(1);
    } else if constexpr (PHASE == 12) {
        FDC.Executer_FDC_765(0);
        ga.WAIT_Z80 = 1;
    }
    ga.Phase = (PHASE + 1) & 15;
    if constexpr (Verifier_Sequenceur<TYPE, PHASE, GENERAL>()) {
        if (__builtin_expect(ga.Pixel_Lent<(PHASE + 3) & 7>(), 0)) return Fin_Lente<TYPE, PHASE, S>(trame);
    }
    return Fin_Tick<TYPE, PHASE, false, GENERAL, S>(trame);
}

// End of a classic tick: one pixel to the monitor; the colour lags the sync by one tick.
// LENT: the sequencer's rare steps, out of line, so that the steady body makes no call of its own.
template <int TYPE, int PHASE, bool LENT, bool GENERAL, bool S>
__attribute__((always_inline)) inline int Fin_Tick(u8* trame) {
    if constexpr (TYPE == 4) return Fin_Tick_Pre_ASIC<PHASE, LENT, GENERAL, S>(trame);
    GateArray& ga = GA;
    constexpr int P = (PHASE + 3) & 7;
    // The CRTC's syncs change only at its edges and at the phases that apply its requests;
    // the mode at the fetch (5) and inside a byte (a LENT end).
    constexpr bool CHOISIR = PHASE == 0 || PHASE == 4 || PHASE == 5 || PHASE == 8 || PHASE == 13 ||
                             (TYPE == 1 && (PHASE == 1 || PHASE == 2));
    u8 numero;
    if constexpr (LENT)
        numero = ga.Sequenceur_Decale ? ga.Pixel_Suivant() : ga.Pixel_Cadence<P, false, false, true, S>();
    else
        numero = ga.Pixel_Cadence<P, false, true, CHOISIR, S>();
    if constexpr (LENT || GENERAL) Choisir_Suivant<TYPE, PHASE, P, S>(ga);
    // The sync outputs only change at the phases that run the sync logic. Every tick body
    // leaves Derniere_Sync equal to Sync_Moniteur, and whatever sets them apart (a reset, a
    // restored record) also puts the sequencer out of step, whose ticks take the LENT end:
    // the steady ticks between two of those phases need not store it again.
    constexpr bool PHASE_SYNC = PHASE == 0 || PHASE == 1 || PHASE == 2 || PHASE == 4 || PHASE == 5 || PHASE == 13;
    i32 sync;
    if constexpr (PHASE_SYNC) {
        sync = (ga.HSYNC_GA ^ ga.VSYNC_GA) ^ 1;
        ga.Sync_Moniteur = ga.Derniere_Sync = sync;
    } else {
        sync = ga.Sync_Moniteur;
        if constexpr (LENT) ga.Derniere_Sync = sync;
    }
    // The monitor does not look at the Gate Array: its colours move on before it runs.
    const u32 couleur = Couleur_Materielle(ga, numero);
    const u32 precedente = ga.Couleur_Precedente;
    ga.Couleur_Courante = ga.Couleur_Precedente = couleur;
    // A steady body between the sync phases sends the sync the previous tick sent.
    if constexpr (!PHASE_SYNC && !LENT && !GENERAL)
        return CTM.Envoyer_Signal_Trame_Sync_Tenue(&ga.Sync_Moniteur, precedente, trame);
    return CTM.Envoyer_Signal_Trame(sync, precedente, trame);
}

// ---- Pre-ASIC tick (CRTC type 4) ----
// The classic bus; video bytes fetched at phases 4 and 12; the CRTC's HSYNC edges applied at
// phases 12 and 13; black on the border pulse; the colour is not delayed.
template <int PHASE, bool GENERAL, bool S>
__attribute__((always_inline)) inline int Tick_Corps_Pre_ASIC(bool& done, u8* trame, u16& code) {
    GateArray& ga = GA;
    // Anything during the tick that asks for a new choice (Invalider_Tick) comes after this.
    G_Tick_Suivant = Corps<S>()[4][(PHASE + 1) & 15];
    done = false;

    if constexpr ((PHASE & 1) == 0) {
        if (z80.IORQ == 0 && (z80.Bus_Adresse & 0x0800) == 0) PPI.Executer_PPI_8255A();
        Front_Z80<PHASE>(ga, code, done);
        Decoder_Bus_Classique(ga);
    }

    if constexpr (GENERAL) {
        if (G_CORE_bTop_Affichage_GA) Core_Read_Keyboard_CPC(G_CORE_BKeyState_CPC);
    }

    if constexpr (PHASE == 0) {
        Debut_Microseconde(ga);
        FDC.Executer_FDC_765(1);
        PSG.Executer_AY_3_8912();
        if (G_CORE_TAPE_ACTIVE) Tape.Read_Write_File_TAPE(Tape.iRedemarrage);
        Horloge_CRTC<4, 0>();
    } else if constexpr (PHASE == 4) {
        FDC.Executer_FDC_765(0);
        ga.Traitement_buffer_video();
    } else if constexpr (PHASE == 8) {
        ga.CLK_PSG = 0;
        ga.CLK_CRTC = 1;
        Horloge_CRTC<4, 1>();
        ga.Traitement_registre_R52();
        FDC.Executer_FDC_765(1);
    } else if constexpr (PHASE == 12) {
        if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
        ga.WAIT_Z80 = 1;
        ga.Traitement_buffer_video();
        FDC.Executer_FDC_765(0);
    } else if constexpr (PHASE == 13) {
        if (CRTC.Requete_Fin_HSYNC) {
            CRTC.HSYNC = 0;
            ga.Traitement_registre_R52();
        }
    }
    ga.Phase = (PHASE + 1) & 15;
    if constexpr (Verifier_Sequenceur<4, PHASE, GENERAL>()) {
        if (__builtin_expect(ga.Pixel_Lent<(PHASE + 4) & 7, true>(), 0)) return Fin_Lente<4, PHASE, S>(trame);
    }
    return Fin_Tick<4, PHASE, false, GENERAL, S>(trame);
}

// End of a Pre-ASIC tick, as Fin_Tick.
template <int PHASE, bool LENT, bool GENERAL, bool S>
__attribute__((always_inline)) inline int Fin_Tick_Pre_ASIC(u8* trame) {
    GateArray& ga = GA;
    constexpr int P = (PHASE + 4) & 7;
    u8 numero;
    if constexpr (LENT)
        numero = ga.Sequenceur_Decale ? ga.Pixel_Suivant_Pre_ASIC() : ga.Pixel_Cadence<P, true, false, true, S>();
    else
        numero = ga.Pixel_Cadence<P, true, true, true, S>();
    if constexpr (LENT || GENERAL) Choisir_Suivant<4, PHASE, P, S>(ga);
    if (CRTC.HSYNC == 0) ga.HSYNC_GA = 0;
    const i32 sync = (ga.HSYNC_GA ^ ga.VSYNC_GA) ^ 1;
    ga.Sync_Moniteur = ga.Derniere_Sync = sync;
    const u32 couleur = Couleur_Materielle(ga, numero);
    ga.Couleur_Courante = ga.Couleur_Precedente = couleur;
    return CTM.Envoyer_Signal_Trame(sync, couleur, trame);
}

// ---- Plus ASIC tick (CRTC type 3) ----

// I/O side of the Plus bus after a CPU edge: the vectored acknowledge, the Gate Array port also
// on an IN with A11 high, no byte put on the bus by an IN.
__attribute__((always_inline)) inline void Decoder_IO_ASIC(GateArray& ga) {
    Z80A& cpu = z80;
    if (cpu.IORQ) {
        ga.Cycle_IO_Servi = 0;
        ga.DMA_Maintien_Bus = 0;
        ga.Acquittement_En_Cours = 0;
        PPI.Ecriture_Servie = 0;
        if (ga.Acquittement_Interruption && ga.INT_Z80 == 0) {
            // INT stays low while a DMA or raster interrupt still waits.
            ga.INT_Z80 = 1;
            if (ga.DMA[0].Interruption | ga.DMA[1].Interruption | ga.DMA[2].Interruption | ga.Interruption_Raster) {
                ga.INT_Z80 = 0;
                ga.Acquittement_Interruption = 0;
            }
        }
    } else if (!ga.Cycle_IO_Servi) {
        ga.Cycle_IO_Servi = 1;
        PPI.Lecture_Comptee = 0;
        if (cpu.M1 == 0) {
            ga.Acquittement_Interruption = 1;
            ga.Traitement_interruptions_ASIC();
        } else {
            const u16 port = cpu.Bus_Adresse;
            if (!(port & 0x8000)) {
                ga.Acces_Registre_MMR(cpu.Bus_D, 0);
                if ((port & 0x4000) && (cpu.RD || (port & 0x0800))) ga.Acces_Registre_GA(cpu.Bus_D);
            }
            if (!(port & 0x2000)) ga.Selection_ROM_Haute_ASIC(cpu.Bus_D);
            if (cpu.RD == 0 && G_CORE_ID_EMULATOR == 1 && port == 0xFEFE) cpu.Bus_D = 0x78;
        }
    }
}

// Memory side of the Plus bus, on every tick. A write into the mapped register page is done on
// the first odd phase of the cycle, before the CPU raises its write request (the split line
// waits for the normal write; the soft scroll is written at both).
template <int PHASE>
__attribute__((always_inline)) inline void Decoder_Memoire_ASIC(GateArray& ga) {
    Z80A& cpu = z80;
    if (cpu.MREQ) {
        ga.Cycle_Memoire_Servi = 0;
        return;
    }
    if (ga.Cycle_Memoire_Servi) return;
    const u16 adresse = cpu.Bus_Adresse;
    // Sprite pixels read or written by the CPU: that sprite is hidden until the cycle ends.
    auto sprite = [&]() { return __builtin_expect((adresse & 0xF000) == 0x4000, 0) && ga.Page_ASIC_Active; };
    if (cpu.RD == 0 || cpu.Strobe_Lecture_Memoire) {
        if (sprite()) ga.Acces_Donnees_Sprite(adresse, true);
        cpu.Bus_D = ga.Lecture_memoire_ASIC(adresse, 0);
        ga.Cycle_Memoire_Servi = 1;
        return;
    }
    if constexpr (PHASE & 1) {
        if (ga.Page_ASIC_Active && (adresse >> 14) == 1 && cpu.RFSH && cpu.M1 && adresse != 0x6801) {
            if (sprite()) ga.Acces_Donnees_Sprite(adresse, false);
            ga.Ecriture_memoire(adresse, cpu.Bus_D, 0, 0);
            if (adresse != 0x6804) ga.Cycle_Memoire_Servi = 1;
            return;
        }
    }
    if (cpu.Requete_Ecriture_Memoire) {
        if (sprite()) ga.Acces_Donnees_Sprite(adresse, false);
        ga.Ecriture_memoire(adresse, cpu.Bus_D, 0, 0);
        ga.Cycle_Memoire_Servi = 1;
    }
}

template <int PHASE, bool GENERAL>
__attribute__((always_inline)) inline int Tick_Corps_ASIC(bool& done, u8* trame, u16& code) {
    GateArray& ga = GA;
    // Anything during the tick that asks for a new choice (Invalider_Tick) comes after this.
    G_Tick_Suivant = G_TABLE_TICK[3][(PHASE + 1) & 15];
    done = false;

    if constexpr ((PHASE & 1) == 0) {
        if (z80.IORQ == 0 && (z80.Bus_Adresse & 0x0800) == 0) {
            if (z80.Strobe_IO) PPI.Executer_PPI_8255A();
            if (z80.OUT_Pendant_Wait) {
                z80.OUT_Pendant_Wait = 0;
                ga.Sortie_CPU_DMA(z80.Prefixe == PREFIXE_AUCUN ? 1u : 2u);
            }
        }
        Front_Z80<PHASE>(ga, code, done);
        Decoder_IO_ASIC(ga);
    }
    Decoder_Memoire_ASIC<PHASE>(ga);

    if constexpr (GENERAL) {
        if (G_CORE_bTop_Affichage_GA) Core_Read_Keyboard_CPC(G_CORE_BKeyState_CPC);
    }

    if constexpr (PHASE == 0) {
        Debut_Microseconde(ga);
        if (G_CORE_ACTIVE_DRIVE) FDC.Executer_FDC_765(1);
        if (G_CORE_MODELE_CPC == 5) Tape.Read_Write_File_TAPE(Tape.iRedemarrage);
        Horloge_CRTC<3, 0>();
    } else if constexpr (PHASE == 4) {
        if (G_CORE_ACTIVE_DRIVE) FDC.Executer_FDC_765(0);
        ga.Traitement_buffer_video<true>();
        ga.Traitement_registre_R52_ASIC();
        // Horizontal reference and the raster line for the raster interrupt and the sprites.
        if (ga.Reference_Horizontale) ga.Compteur_Position_Horizontale = 0;
        ga.Ligne_Raster = CRTC.T3_Numero_Ligne & 0x1FF;
        if (ga.Ligne_Raster != ga.Sprites_Ligne_Cle) ga.Preparer_Sprites_Ligne();
    } else if constexpr (PHASE == 6) {
        if (CRTC.HSYNC == 1) ga.Traitement_Interruption_PRI();
        ga.Service_DMA();
    } else if constexpr (PHASE == 8) {
        ga.CLK_PSG = 0;
        ga.CLK_CRTC = 1;
        if (G_CORE_ACTIVE_DRIVE) FDC.Executer_FDC_765(1);
        PSG.Executer_AY_3_8912();
        Horloge_CRTC<3, 1>();
        // HSYNC edge: the DMA transfer of the line starts.
        ga.HSYNC_DMA_Changee = CRTC.HSYNC != ga.HSYNC_DMA_Vue;
        ga.HSYNC_DMA_Vue = CRTC.HSYNC;
        if (CRTC.HSYNC == 1 && ga.HSYNC_DMA_Changee && ga.DMA_Delai_Depart == 0) ga.DMA_Demande_Depart = 1;
        if (CRTC.Requete_Debut_HSYNC && PRI() != 0 && (DCSR() & 0x70)) ga.Traitement_Interruption_PRI();
    } else if constexpr (PHASE == 9) {
        if (ga.DMA_Interruption_A_Lever) ga.DCSR_Latch = DCSR();
    } else if constexpr (PHASE == 10) {
        if (ga.DMA_Interruption_A_Lever && z80.Bus_A[13] == 0) {
            const u8 d = (u8)ga.DCSR_Latch;
            DCSR() = d;
            for (int c = 0; c < 3; c++)
                if (d & (0x40 >> c)) ga.DMA[c].Interruption = 1;
        }
    } else if constexpr (PHASE == 11) {
        if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
        if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        if (CRTC.HSYNC == 1 && PRI() != 0) ga.Traitement_Interruption_PRI();
    } else if constexpr (PHASE == 12) {
        ga.WAIT_Z80 = ga.DMA_Maintien_Bus ^ 1;
        if (G_CORE_ACTIVE_DRIVE) FDC.Executer_FDC_765(0);
        ga.Traitement_buffer_video<true>();
        ga.Traitement_registre_R52_ASIC();
    } else if constexpr (PHASE == 14) {
        if (ga.DMA_Interruption_A_Lever) {
            if (DCSR() & 0x70) ga.INT_Z80 = 0;
            ga.DMA_Interruption_A_Lever = 0;
        }
    }
    ga.Phase = (PHASE + 1) & 15;

    const u16 valeur = ga.Pixel_ASIC_Phase<PHASE>();
    const i32 sync = ga.Sync_Moniteur;
    if constexpr (Phase_Sorties_ASIC(PHASE)) ga.Derniere_Sync = sync;
    const u32 couleur = ga.Table_4096[valeur & 0xFFF];
    ga.Couleur_Courante = ga.Couleur_Precedente = couleur;
    return CTM.Envoyer_Signal_Trame(sync, couleur, trame);
}

template <int TYPE, int PHASE, bool GENERAL, bool S>
__attribute__((always_inline)) inline int Tick_Type(bool& done, u8* trame, u16& code) {
    if constexpr (TYPE == 3)
        return Tick_Corps_ASIC<PHASE, GENERAL>(done, trame, code);
    else if constexpr (TYPE == 4)
        return Tick_Corps_Pre_ASIC<PHASE, GENERAL, S>(done, trame, code);
    else
        return Tick_Corps<TYPE, PHASE, GENERAL, S>(done, trame, code);
}

template <int TYPE, int PHASE>
int Tick(bool& done, u8* trame, u16& code) {
    return Tick_Type<TYPE, PHASE, false, false>(done, trame, code);
}

template <int TYPE, int PHASE>
__attribute__((cold)) int Tick_General(bool& done, u8* trame, u16& code) {
    return Tick_Type<TYPE, PHASE, true, false>(done, trame, code);
}

template <int TYPE, int PHASE>
QV_CIBLE_SSSE3 int Tick_SSSE3(bool& done, u8* trame, u16& code) {
    return Tick_Type<TYPE, PHASE, false, QV_TICK_SSSE3>(done, trame, code);
}

template <int TYPE, int PHASE>
__attribute__((cold)) QV_CIBLE_SSSE3 int Tick_General_SSSE3(bool& done, u8* trame, u16& code) {
    return Tick_Type<TYPE, PHASE, true, QV_TICK_SSSE3>(done, trame, code);
}

// Type 5 and above: no CRTC is clocked.
constexpr int TYPE_SANS_CRTC = 5;

}  // namespace

#define QV_TICKS_TYPE(F, T)                                                                             \
    {F<T, 0>, F<T, 1>, F<T, 2>,  F<T, 3>,  F<T, 4>,  F<T, 5>,  F<T, 6>,  F<T, 7>, \
     F<T, 8>, F<T, 9>, F<T, 10>, F<T, 11>, F<T, 12>, F<T, 13>, F<T, 14>, F<T, 15>}

const Fonction_Tick G_TABLE_TICK[6][16] = {QV_TICKS_TYPE(Tick, 0), QV_TICKS_TYPE(Tick, 1),
                                           QV_TICKS_TYPE(Tick, 2), QV_TICKS_TYPE(Tick, 3),
                                           QV_TICKS_TYPE(Tick, 4), QV_TICKS_TYPE(Tick, TYPE_SANS_CRTC)};
// The same bodies for the tick after a published frame.
const Fonction_Tick G_TABLE_TICK_GENERAL[6][16] = {
    QV_TICKS_TYPE(Tick_General, 0), QV_TICKS_TYPE(Tick_General, 1), QV_TICKS_TYPE(Tick_General, 2),
    QV_TICKS_TYPE(Tick_General, 3), QV_TICKS_TYPE(Tick_General, 4), QV_TICKS_TYPE(Tick_General, TYPE_SANS_CRTC)};
const Fonction_Tick G_TABLE_TICK_SSSE3[6][16] = {
    QV_TICKS_TYPE(Tick_SSSE3, 0), QV_TICKS_TYPE(Tick_SSSE3, 1), QV_TICKS_TYPE(Tick_SSSE3, 2),
    QV_TICKS_TYPE(Tick, 3),       QV_TICKS_TYPE(Tick_SSSE3, 4), QV_TICKS_TYPE(Tick, TYPE_SANS_CRTC)};
const Fonction_Tick G_TABLE_TICK_GENERAL_SSSE3[6][16] = {
    QV_TICKS_TYPE(Tick_General_SSSE3, 0), QV_TICKS_TYPE(Tick_General_SSSE3, 1),
    QV_TICKS_TYPE(Tick_General_SSSE3, 2), QV_TICKS_TYPE(Tick_General, 3),
    QV_TICKS_TYPE(Tick_General_SSSE3, 4), QV_TICKS_TYPE(Tick_General, TYPE_SANS_CRTC)};
#undef QV_TICKS_TYPE

bool Processeur_SSSE3() {
#if QV_TICK_SSSE3
    __builtin_cpu_init();  // may run before the run-time library's own constructors
    return __builtin_cpu_supports("ssse3") != 0;
#else
    return false;
#endif
}

// 0xFF: not chosen yet.
u8 G_Tick_SSSE3 = 0xFF;

Fonction_Tick G_Tick_Suivant = Tick_Choix;
u8 G_Tick_Type = 0xFF;

// Chosen again after Invalider_Tick (or while a request of the host waits). The requests are
// served at an instruction boundary: on the call after the one that ended an instruction.
int Tick_Choix(bool& done, u8* trame, u16& code) {
    if (G_CORE_HALT_ACTIVE) return (int)G_CORE_HALT_ACTIVE;
    if (G_CORE_CRTC_TYPE != G_Tick_Type || G_Tick_Reprise == nullptr)
        Choisir_Tick();
    else
        G_Tick_Suivant = G_Tick_Reprise;
    G_Tick_Reprise = nullptr;
    const Fonction_Tick corps = G_Tick_Suivant;
    if (!(G_CORE_HALT_REQUEST | G_CORE_EXPORT_DATA_REQUEST | z80.Ecritures_Hote)) return corps(done, trame, code);
    // Registers written by the host land before the next fetch puts PC on the bus.
    if (z80.Ecritures_Hote && z80.A_Limite_Instruction()) z80.Appliquer_Ecritures_Hote();
    if (done && Services_Limite_Instruction(G_CORE_CRTC_TYPE == 3 || G_CORE_CRTC_TYPE == 4)) {
        *trame = G_CORE_bTop_Affichage_GA;
        return 0;
    }
    const int r = corps(done, trame, code);
    // Still waiting: the next tick comes back here, then runs the successor the body chose.
    if ((G_CORE_HALT_REQUEST | G_CORE_EXPORT_DATA_REQUEST | z80.Ecritures_Hote) && G_Tick_Suivant != Tick_Choix) {
        G_Tick_Reprise = G_Tick_Suivant;
        G_Tick_Suivant = Tick_Choix;
    }
    return r;
}

// The general bodies of the set in force: the SSSE3 one where the processor has it.
static Table_Corps Corps_Generaux() {
    if (G_Tick_SSSE3 > 1) G_Tick_SSSE3 = Processeur_SSSE3();
    return G_Tick_SSSE3 ? Corps<true, true>() : Corps<false, true>();
}

void Choisir_Tick() {
    const u8 type = G_CORE_CRTC_TYPE;
    // The CRTC's short cuts belong to the type that computed them.
    static u8 type_precedent = 0xFF;
    if (type != type_precedent) {
        CRTC.Invalider_Rapide();
        type_precedent = type;
    }
    G_Tick_Suivant = Corps_Generaux()[type < TYPE_SANS_CRTC ? type : TYPE_SANS_CRTC][GA.Phase & 15];
    GA.Choisir_Pixels_Sortie();
    // The Plus tick keeps its output levels between the phases that change them.
    if (type == 3) {
        if (GA.Octet_Charge) GA.Phase_Pixel = 8;
        GA.Sorties_ASIC();
        GA.Derniere_Sync = GA.Sync_Moniteur;
    }
    G_Tick_Type = type;
}

void GateArray::Decoder_Bus() { Decoder_Bus_Classique(*this); }

void GateArray::Emulation_Gate_Array(bool& done, u16& code) {
    const u8 type = G_CORE_CRTC_TYPE;
    u8 trame;
    Corps_Generaux()[type <= 2 ? type : TYPE_SANS_CRTC][Phase & 15](done, &trame, code);
    Invalider_Tick();
}

void GateArray::Emulation_Gate_Array_ASIC(bool& done, u16& code) {
    u8 trame;
    Corps_Generaux()[3][Phase & 15](done, &trame, code);
    Invalider_Tick();
}

void GateArray::Emulation_Gate_Array_PRE_ASIC(bool& done, u16& code) {
    u8 trame;
    Corps_Generaux()[4][Phase & 15](done, &trame, code);
    Invalider_Tick();
}

}  // namespace Core
