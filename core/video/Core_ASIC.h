// Plus ASIC, the parts the tick runs inline: the 52-line counter of the Plus, the pens of each
// fetched byte and the pixel of each tick (12-bit colours).
#pragma once

#include <cstring>

#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"

namespace Core {

// ASIC page offsets (CPU address - &4000) of the registers the tick reads.
enum : u32 {
    ASIC_PALETTE = 0x2400,
    ASIC_BORDURE = 0x2420,
    ASIC_PRI = 0x2800,
    ASIC_LIGNE_SPLIT = 0x2801,
    ASIC_ADRESSE_SPLIT = 0x2802,
    ASIC_DEFILEMENT = 0x2804,
    ASIC_IVR = 0x2805,
    ASIC_ANALOGIQUE = 0x2808,
    ASIC_DMA = 0x2C00,
    ASIC_DCSR = 0x2C0F,
};

inline u8& DCSR() { return G_PAGE_ASIC[ASIC_DCSR]; }
inline u8 PRI() { return G_PAGE_ASIC[ASIC_PRI]; }
inline u16 Couleur_Page(u32 offset) {
    return (u16)((G_PAGE_ASIC[offset] << 4 | (G_PAGE_ASIC[offset + 1] & 15)) & 0xFFF);
}

// The classic counter with the Plus interrupt sources: a wrap or the VSYNC resynchronisation
// raises the 52-line interrupt, which pulls INT only while no raster line is programmed.
inline void GateArray::Traitement_registre_R52_ASIC() {
    const i32 vsync = *VSYNC_CRTC;
    VSYNC_Changee = vsync != VSYNC_Precedente;
    VSYNC_Precedente = vsync;
    if (*HSYNC_CRTC == 0 && HSYNC_Vue) {
        Raster_Pris = 0;
        bool resynchro = false;
        if (vsync == 1) {
            if (VSYNC_Changee) {
                Fins_HSYNC_Depuis_VSYNC = 0;
            } else {
                if (Fins_HSYNC_Depuis_VSYNC < 255) Fins_HSYNC_Depuis_VSYNC++;
                if (Fins_HSYNC_Depuis_VSYNC == 2) {
                    if (Compteur_R52 + 1 > 31) {
                        Interruption_52 = 1;
                        if (PRI() == 0) INT_Z80 = 0;
                    }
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
                Interruption_52 = 1;
                if (PRI() == 0) INT_Z80 = 0;
                goto raz;
            }
        }
    }
    if (Acquittement_Interruption && INT_Z80 == 1) {
        Compteur_R52 &= 31;
        Acquittement_Interruption = 0;
        Interruption_52 = 0;
    }
raz:
    if (Demande_RAZ_Compteur) {
        Compteur_R52 = 0;
        INT_Z80 = 1;
        Demande_RAZ_Compteur = 0;
        Interruption_52 = 0;
    }
}

// The pens of the byte just fetched, one per tick, in the current mode; the history of the
// previous bytes moves on by one.
inline void GateArray::Traitement_Video_ASIC() {
    std::memcpy(Historique[1], Historique[0], 8);
    std::memcpy(Historique[0], Table_Stylos.v[Mode_Courant & 3][Octet_Video], 8);
    std::memcpy(Stylos_Montres, Historique[0], 8);
}

// One pixel of the Plus: this tick's 12-bit colour.
inline u16 GateArray::Pixel_ASIC() {
    const CRTC_6845& c = CRTC;
    if (c.HSYNC == 0) HSYNC_GA = 0;
    Compteur_Position_Horizontale++;
    if (Octet_Charge) {
        Phase_Pixel = 0;
        Stylo_Partiel = 0;
        std::memcpy(Ligne_Sortie_12, Ligne_Decodee_12, sizeof Ligne_Sortie_12);
        Octet_Charge = 0;
    }
    const i32 p = Phase_Pixel & 7;
    if (p == 0) {
        // The mode requested takes effect here in the first microsecond of the monitor's HSYNC.
        if (__builtin_expect(Compteur_HSYNC_GA == 2, 0) && CLK_CRTC == 0 && Mode_Demande != Mode_Courant)
            Mode_Courant = Mode_Demande;
        if (__builtin_expect(Palette_A_Relire, 0)) {
            // Palette and border latched from the page: the end of the byte shown takes them.
            Bordure_Latch_12 = Couleur_Page(ASIC_BORDURE);
            for (u32 i = 0; i < 16; i++) Palette_Latch_12[i] = Couleur_Page(ASIC_PALETTE + 2 * i);
            for (int i = 4; i < 8; i++) {
                const u8 stylo = Stylos_Octet_Plus[i];
                if (Sprite_Touche[i]) continue;
                const u16* source = i == 4 ? Couleurs_12 : Palette_Latch_12;
                Ligne_Sortie_12[i] = stylo == 254 ? Bordure_Latch_12 : stylo == 255 ? 0 : source[stylo & 15];
            }
            std::memcpy(Couleurs_12, Palette_Latch_12, sizeof Couleurs_12);
            Palette_A_Relire = 0;
        }
    }
    if (DISPEN_Latch && !Blanking_Vertical) {
        const u8 stylo = Stylos_Montres[p];
        Ligne_Decodee_12[p] = Palette_Latch_12[stylo & 15];
        Stylos_Octet_Plus[p] = stylo;
    } else if (Blanking_Vertical) {
        Ligne_Decodee_12[p] = 0;
        Stylos_Octet_Plus[p] = 255;
    } else {
        Ligne_Decodee_12[p] = Bordure_Latch_12;
        Stylos_Octet_Plus[p] = 254;
    }
    u16 sortie = Ligne_Sortie_12[p];
    if (c.HSYNC | c.VSYNC | c.Impulsion_Bordure) sortie = 0;
    Couleur_Pixel_12 = sortie;
    Phase_Pixel = (p + 1) & 7;
    return sortie;
}

}  // namespace Core
