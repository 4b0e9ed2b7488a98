// Pieces shared by the CRTC engines: address pin patterns and the quiet character step.
#pragma once

#include <cstring>

#include "video/Core_CRTC.h"
#include "z80/Core_z80.h"

namespace Core {

// The eight bits of each byte as eight 0/1 pins, to set the address outputs by blocks.
struct Table_Bits {
    i32 Broches[256][8];
    constexpr Table_Bits() : Broches() {
        for (int v = 0; v < 256; v++)
            for (int b = 0; b < 8; b++) Broches[v][b] = (v >> b) & 1;
    }
};
inline constexpr Table_Bits Bits{};

// MA13, MA12 and MA9-MA0 of an address at their places in Adresse_Broches.
inline constexpr u16 Adresse_MA(u16 ma) { return (u16)((ma & 0x3000) << 2 | (ma & 0x3FF) << 1); }
// RA2-RA0 at theirs.
inline constexpr u16 Adresse_RA(u8 ra) { return (u16)((ra & 7) << 11); }

// Bits each register keeps.
inline constexpr u8 Masque_Registres[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,
                                            0xFF, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF};

// The OUT cycle on the bus was held by WAIT at its second T-state: the write reached the
// CRTC late in the microsecond.
inline i32 Sortie_Pendant_Attente() { return z80.OUT_Pendant_Wait; }

// Quiet character: the counters step and MA follows.
inline i32 CRTC_6845::Pas_Rapide(i32 io) {
    Cycle_IO_Vu = io;
    Acces_Arme = io ^ 1;
    HCC = (u8)(HCC + 1);
    // The half-line mark as a full edge sets it: a run crosses the middle of the line.
    Demi_Ligne = HCC == Position_Demi_Ligne;
    Compteur_HSYNC = (u8)(Compteur_HSYNC + HSYNC);
    const u16 ma = (u16)(Sortie_MA + 1);
    Sortie_MA = ma;
    std::memcpy(&MA[0], Bits.Broches[ma & 0xFF], 8 * sizeof(i32));
    // MA0-MA7 step without a carry out of MA7 but on the rare wrap of the low byte. The pins
    // show Sortie_MA here: only a full edge, which sets them all, leads to this step.
    if (__builtin_expect((ma & 0xFF) != 0, 1)) {
        Adresse_Broches = (u16)(Adresse_Broches + 2);
    } else {
        std::memcpy(&MA[8], Bits.Broches[(ma >> 8) & 0x3F], 6 * sizeof(i32));
        Adresse_Broches = (u16)((Adresse_Broches & 0x3800) | Adresse_MA(ma));
    }
    return DISPEN;
}

// Interlace: the extra line's toggle; its second pass ends the frame.
inline void CRTC_6845::Basculer_Ligne_Supplementaire() {
    if (Bascule_Ligne_Supplementaire == 0) {
        Bascule_Ligne_Supplementaire = 1;
    } else {
        Bascule_Ligne_Supplementaire = 0;
        Fin_Trame = 1;
    }
}

inline void CRTC_6845::Sortir_Adresses(u8 raster) {
    Sortie_MA = (u16)(Decalage_Rangee + Adresse_Debut_Rangee + HCC);
    std::memcpy(&MA[0], Bits.Broches[Sortie_MA & 0xFF], 8 * sizeof(i32));
    std::memcpy(&MA[8], Bits.Broches[(Sortie_MA >> 8) & 0x3F], 6 * sizeof(i32));
    std::memcpy(&RA[0], Bits.Broches[raster & 0x1F], 5 * sizeof(i32));
    Adresse_Broches = (u16)(Adresse_MA(Sortie_MA) | Adresse_RA(raster));
}

}  // namespace Core
