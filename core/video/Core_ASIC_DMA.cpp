// Plus ASIC DMA sound channels: three channels read instruction words from RAM through the
// video fetch slots and, once per scan line, write the sound generator, pause, loop, raise
// interrupts or stop. One engine step per microsecond while a transfer runs.
#include <cstring>

#include "io/Core_PSG.h"
#include "video/Core_ASIC.h"
#include "z80/Core_z80.h"

namespace Core {

namespace {

constexpr u8 Bit_Interruption(int canal) { return (u8)(0x40 >> canal); }

// The CPU is in an I/O cycle to the PPI (not an acknowledge).
inline bool Cycle_PPI() { return z80.IORQ == 0 && (z80.Bus_Adresse & 0x0800) == 0 && z80.M1 == 1; }

}  // namespace

// Phase 6: the save area is taken while the engine runs, then one step.
void GateArray::Service_DMA() {
    if (DMA_Sortie_CPU == 0 && (DMA_Actif | DMA_Demande_Depart)) std::memcpy(DMA_Sauvegarde, DMA, sizeof DMA);
    if (DMA_Delai_Depart != 0 && !DMA_Actif) {
        DMA_Delai_Depart--;
        if (DMA_Demande_Depart) {
            DMA_Canal_Courant = 0;
            Traitement_Canaux_DMA(0);
        }
    } else if (DMA_Actif || DMA_Demande_Depart) {
        Traitement_Canaux_DMA(0);
    }
}

// Start when asked, then one engine step with the CPU's OUT kind.
void GateArray::Traitement_Canaux_DMA(unsigned sortie_cpu) {
    if (DMA_Demande_Depart) {
        DMA_Actif = 1;
        DMA_Demande_Depart = 0;
        DMA_Delai_Depart = 2;
    }
    if (DMA_LOAD_Termine) {
        DMA_Maintien_Bus = 0;
        DMA_LOAD_Termine = 0;
    }
    Pas_DMA(sortie_cpu);
}

// A CPU OUT to the PPI held by WAIT: this microsecond's step is undone and run again knowing it.
void GateArray::Sortie_CPU_DMA(unsigned sortie_cpu) {
    DMA_Sortie_CPU = (i32)sortie_cpu;
    if (!DMA_Actif) return;
    std::memcpy(DMA, DMA_Sauvegarde, sizeof DMA);
    Traitement_Canaux_DMA(sortie_cpu);
}

void GateArray::Pas_DMA(unsigned sortie_cpu) {
    u8& d = DCSR();
    DMA_Demande_Lecture = 0;

    // Pauses count once per line.
    for (GA_DMA_CANAL& canal : DMA) {
        if (canal.Etat != 3 || !canal.Actif || canal.Compte) continue;
        canal.Compte = 1;
        if (canal.Prescaler_Ecrit) {
            canal.Prescaler_Ecrit = 0;
            if (!canal.Prescaler_Zero && canal.Pause != 1) canal.Pause--;
            canal.Compteur_Prescaler = canal.Prescaler;
        } else {
            canal.Compteur_Prescaler--;
        }
        if (canal.Compteur_Prescaler == 0) {
            canal.Pause--;
            if (canal.Pause == 0)
                canal.Etat = 5;
            else
                canal.Compteur_Prescaler = canal.Prescaler + 1;
        }
    }

    // The channel served: the first in turn that is enabled and has work on this line.
    int c = -1;
    for (int k = 0; k < 3; k++) {
        const int i = (DMA_Canal_Courant + k) % 3;
        const GA_DMA_CANAL& canal = DMA[i];
        if (canal.Actif && canal.Etat != 5 && !canal.Compte) {
            c = i;
            break;
        }
    }
    if (c < 0) {
        // Nothing left for this line: the engine stops until the next HSYNC.
        DMA_Actif = 0;
        for (GA_DMA_CANAL& canal : DMA) {
            canal.Compte = 0;
            if (canal.Etat == 5) canal.Etat = 0;
            if (canal.Demande_Arret) {
                canal.Actif = 0;
                if (canal.Etat != 3) canal.Etat = 0;
                canal.Demande_Arret = 0;
            }
        }
        DMA_Canal_Courant = 0;
        d &= (u8)~0x08;
        DMA_Sortie_CPU = 0;
        return;
    }

    GA_DMA_CANAL& canal = DMA[c];
    switch (canal.Etat) {
    case 0:
        // The next video fetch pair brings the instruction word.
        canal.Etat = 1;
        DMA_Canal_Lu = (u16)c;
        DMA_Demande_Lecture = 1;
        DMA_Canal_Courant = (u16)((c + 1) % 3);
        return;
    case 1:
    case 2: break;
    default: return;
    }
    d |= 0x08;
    const bool chargement = (canal.Instruction & 0xF000) == 0;
    Executer_Instruction_DMA(c, sortie_cpu);
    if (chargement && canal.Etat != 5) return;
    const i32 e = canal.Etat;
    if (e == 3 || e == 5) canal.Adresse = (canal.Adresse + 2) & 0xFFFF;
    if (e == 5 || e == 6) {
        DMA_Canal_Courant = (u16)((c + 1) % 3);
        if (e == 6) canal.Etat = 5;
    }
    if (e == 6 || e == 7) {
        canal.Adresse = canal.Debut_Boucle & 0xFFFF;
        if (e == 7) canal.Etat = 3;
    }
}

void GateArray::Executer_Instruction_DMA(int c, unsigned sortie_cpu) {
    GA_DMA_CANAL& canal = DMA[c];
    u8& d = DCSR();
    const u32 instruction = (u32)canal.Instruction & 0xFFFF;

    if ((instruction & 0xF000) == 0) {
        // LOAD: the PSG register is written on the fifth step; CPU accesses to the PPI put it off.
        const bool ppi = Cycle_PPI();
        const bool ecriture_psg = ppi && (z80.Bus_D & 0xC0) == 0x80 && sortie_cpu != 1;
        DMA_Maintien_Bus = 0;
        if (ppi && sortie_cpu != 1 && canal.Etat == 2) DMA_Maintien_Bus = 1;
        if (canal.Pas_LOAD == 0) {
            canal.Pas_LOAD = ecriture_psg ? 8 : 7;
            return;
        }
        canal.Etat = 2;
        if (canal.Pas_LOAD == 7 && ppi) canal.Pas_LOAD = ecriture_psg ? 9 : 8;
        canal.Pas_LOAD--;
        if (canal.Pas_LOAD == 3) PSG.Ecrire_Registre((u16)((instruction >> 8) & 15), (u8)instruction);
        if (canal.Pas_LOAD == 0) {
            canal.Etat = 5;
            DMA_LOAD_Termine = 1;
        }
        return;
    }

    if (instruction & 0x4000) {
        if (instruction & 0x20) {
            // STOP.
            canal.Demande_Arret = 1;
            d &= (u8)~(1 << c);
            canal.Etat = 5;
        }
        if (instruction & 0x10) {
            // INT.
            d |= Bit_Interruption(c);
            DMA_Interruption_A_Lever = 1;
            canal.Etat = 5;
        }
        if (instruction & 0x01) {
            // LOOP: back to the loop start until the count is exhausted.
            canal.Etat = 6;
            if (canal.Boucles != 0) canal.Boucles--;
            if (canal.Boucles == 0 && !(instruction & 0x2000)) canal.Etat = 5;
        } else {
            canal.Etat = 5;
        }
    } else if ((instruction & 0x3000) == 0) {
        // Any other word: a NOP.
        canal.Etat = 5;
    }

    if (instruction & 0x2000) {
        // REPEAT.
        canal.Debut_Boucle = (canal.Adresse + 2) & 0xFFFF;
        canal.Boucles = (i32)(instruction & 0xFFF);
        if (canal.Etat != 6) canal.Etat = 5;
    }
    if (instruction & 0x1000) {
        // PAUSE n: n times (prescaler + 1) lines; PAUSE 0 pauses nothing.
        canal.Pause = (i32)(instruction & 0xFFF);
        canal.Prescaler_Ecrit = 0;
        canal.Compte = 0;
        canal.Compteur_Prescaler = canal.Prescaler + 1;
        canal.Prescaler_Zero = canal.Prescaler == 0;
        if (canal.Pause != 0) {
            canal.Etat = canal.Etat == 6 ? 7 : 3;
        } else {
            canal.Prescaler_Zero = 0;
            if (canal.Etat != 6) canal.Etat = 5;
        }
    }
}

}  // namespace Core
