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

// Horizontal soft scroll: where each pen bit of a shown position comes from. The stream is
// the four previous bytes' unscrolled pens (H4 at 0-7 ... H1 at 24-31) then the current byte's
// (32-39). A position whose listed bits all come from one place shows that pen whole.
struct Source_Defilement {
    u8 pos[4];   // stream position of pen bits 0-3
    u8 bits;     // bits taken
    u8 entier;   // 1: the pen at pos[0] whole
};
struct Tables_Defilement {
    Source_Defilement v[4][16][8];
    constexpr Tables_Defilement() : v() {
        // Mode 3, bit 1: the stream pixel (four ticks each, 0 the current byte's first) by scroll
        // and position.
        constexpr i8 pixel_bit1[16][8] = {
            {0, 0, 0, 0, 1, 1, 1, 1},         {0, 0, 0, 0, 1, 1, 1, 1},
            {-1, -1, -1, -1, 0, 0, 0, 0},     {-1, -1, -1, -1, 0, 0, 0, 0},
            {-2, -2, -2, -2, -1, -1, -1, -1}, {-2, -2, -2, -2, -1, -1, -1, -1},
            {-3, -3, -3, -3, -2, -2, -1, -1}, {-3, -3, -3, -3, -2, -2, -2, -1},
            {-4, -4, -4, -4, -3, -3, -3, -3}, {-4, -4, -4, -4, -3, -3, -3, -3},
            {-6, -6, -5, -5, -4, -4, -4, -4}, {-6, -6, -6, -5, -4, -4, -4, -4},
            {-6, -6, -6, -6, -5, -5, -5, -5}, {-6, -6, -6, -6, -6, -5, -5, -5},
            {-7, -7, -7, -7, -6, -6, -5, -5}, {-7, -7, -7, -7, -6, -6, -6, -5}};
        for (int m = 0; m < 4; m++)
            for (int s = 0; s < 16; s++)
                for (int j = 0; j < 8; j++) {
                    int d[4] = {s, s, s, s};
                    u8 bits = 1;
                    if (m == 1) {
                        d[1] = 2 * (s / 2);
                        bits = 3;
                    } else if (m == 0) {
                        d[1] = 4 * ((s + 2) / 4);
                        d[2] = d[3] = 4 * (s / 4);
                        bits = 15;
                    } else if (m == 3) {
                        bits = 3;
                    }
                    Source_Defilement& e = v[m][s][j];
                    for (int b = 0; b < 4; b++) e.pos[b] = (u8)(32 + j - d[b]);
                    if (m == 3) e.pos[1] = (u8)(32 + 4 * pixel_bit1[s][j]);
                    e.bits = bits;
                    bool un = m != 3;
                    for (int b = 1; b < 4; b++)
                        if ((bits >> b) & 1) un = un && e.pos[b] == e.pos[0];
                    e.entier = un;
                }
    }
};
inline constexpr Tables_Defilement Table_Defilement{};

// Modes 0-2 delay each pen bit by the same number of positions over the whole byte: the shown
// row is at most three 8-byte windows of the stream, each masked to the bits it gives.
struct Fenetres_Defilement {
    u8 n = 0;             // windows used
    u8 retard[3] = {};    // positions back from the current byte's first
    u64 masque[3] = {};   // bits taken in each of the eight pens (&FF: the pen whole)
};
struct Tables_Fenetres {
    Fenetres_Defilement v[3][16];
    constexpr Tables_Fenetres() : v() {
        for (int m = 0; m < 3; m++)
            for (int s = 0; s < 16; s++) {
                const Source_Defilement& e = Table_Defilement.v[m][s][0];
                Fenetres_Defilement& f = v[m][s];
                for (u32 b = 0; b < 4; b++) {
                    if (!((e.bits >> b) & 1)) continue;
                    const u8 r = (u8)(32 - e.pos[b]);
                    const u64 octet = e.entier ? 0xFF : (1u << b);
                    int k = 0;
                    while (k < f.n && f.retard[k] != r) k++;
                    if (k == f.n) {
                        f.retard[k] = r;
                        f.n++;
                    }
                    f.masque[k] |= octet * 0x0101010101010101ull;
                }
            }
    }
};
inline constexpr Tables_Fenetres Table_Fenetres{};

// Pens of a byte shown in the microsecond the mode changes at its first pixel: the default
// table, the change from mode 2 to 1 (1) and from mode 0 to 2 (2).
struct Tables_Hybrides {
    u8 v[3][256][8];
    constexpr Tables_Hybrides() : v() {
        for (u32 o = 0; o < 256; o++) {
            auto b = [o](u32 n) { return (u32)((o >> n) & 1u); };
            const u32 h = b(4) | b(5) | b(6) | b(7);
            const u32 l = b(7) | (1u ^ (b(4) | b(5) | b(6)));
            u8* t = v[0][o];
            t[2] = (u8)((b(5) & (b(4) | (1u ^ (b(0) | b(2))))) | (b(0) & b(5)) << 1 | (b(2) & b(5)) << 2);
            t[3] = (u8)(b(4) + 2 * b(0) + 4 * b(2));
            for (int k = 4; k < 8; k++) t[k] = (u8)(b(3) + 4 * b(1));
            t = v[1][o];
            t[2] = (u8)((b(4) | (b(5) & (1u ^ b(0)))) | b(0) << 1);
            t[3] = (u8)(b(4) + 2 * b(0));
            t[4] = t[5] = (u8)b(3);
            t[6] = t[7] = (u8)b(2);
            t = v[2][o];
            t[2] = (u8)(b(7) | (b(3) & h) << 1 |
                        (b(5) & (b(1) | b(3) | (1u ^ b(6)) | (b(4) & (1u ^ b(7))))) << 2 | (b(1) & h) << 3);
            t[3] = (u8)(b(7) | (b(3) & l) << 1 | (b(5) & b(7) & (b(1) | b(3) | (1u ^ b(6)))) << 2 | (b(1) & l) << 3);
            t[4] = (u8)b(6);
            t[5] = (u8)b(5);
            t[6] = (u8)b(4);
            t[7] = (u8)b(3);
        }
    }
};
inline constexpr Tables_Hybrides Table_Hybrides{};

// The pens of the byte just fetched, one per tick, in the current mode, after the soft scroll;
// the history of the previous bytes moves on by one.
inline void GateArray::Traitement_Video_ASIC() {
    const u8* rang = Table_Stylos.v[Mode_Courant & 3][Octet_Video];
    if (__builtin_expect(Defilement_Horizontal != 0, 0)) {
        Defilement_Octet(rang);
        return;
    }
    std::memcpy(Historique[1], Historique[0], 8);
    std::memcpy(Historique[0], rang, 8);
    std::memcpy(Stylos_Montres, rang, 8);
}

// Whether the byte starting at the beam needs the sprite test: a sprite being reached by the CPU
// or made visible under the beam, or a listed sprite over one of its eight positions.
inline bool GateArray::Sprites_Octet() const {
    if (Sprite_Index != 255 || Sprite_Grossissement_Ecrit != 255) return true;
    const u32 x = (u32)Compteur_Position_Horizontale & 0x3FF, b = x & 63;
    u64 bits = Sprites_Masque[x >> 6] >> b;
    if (b > 56) bits |= Sprites_Masque[((x >> 6) + 1) & 15] << (64 - b);
    return (bits & 0xFF) != 0;
}

// The byte just fetched starts: its path, and the row decoded from the previous one goes out.
__attribute__((always_inline)) inline void GateArray::Charger_Octet_ASIC() {
    Phase_Pixel = 0;
    Stylo_Partiel = 0;
    Hybride = 0;
    Pixel_Special = Sprites_Actifs;
    Chemin_Pixel = Pixel_Special && Sprites_Octet() ? 3 : Blanking_Vertical ? 2 : DISPEN_Latch ? 0 : 1;
    if (__builtin_expect(Sprites_Touches, 0)) {
        for (int i = 0; i < 8; i++)
            if (Sprite_Touche[i]) Ligne_Decodee_12[i] = Couleur_Sprite[i];
    }
    std::memcpy(Ligne_Sortie_12, Ligne_Decodee_12, sizeof Ligne_Sortie_12);
    Octet_Charge = 0;
}

// One pixel of the Plus: this tick's 12-bit colour, at pixel phase p of the byte.
__attribute__((always_inline)) inline u16 GateArray::Pixel_ASIC_Corps(i32 p) {
    if (p == 0) {
        // The mode requested takes effect here in the first microsecond of the monitor's HSYNC.
        if (__builtin_expect(Compteur_HSYNC_GA == 2, 0) && CLK_CRTC == 0 && Mode_Demande != Mode_Courant)
            Changement_Mode_ASIC();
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
            Palette_A_Relire = Hybride;
        }
        if (__builtin_expect(Sprites_Touches, 0)) {
            std::memset(Sprite_Touche, 0, sizeof Sprite_Touche);
            Sprites_Touches = 0;
        }
    }
    const u32 chemin = Chemin_Pixel;
    if (__builtin_expect(chemin == 0, 1)) {
        const u8 stylo = Stylos_Montres[p];
        Ligne_Decodee_12[p] = Palette_Latch_12[stylo & 15];
        Stylos_Octet_Plus[p] = stylo;
    } else if (chemin == 1) {
        Ligne_Decodee_12[p] = Bordure_Latch_12;
        Stylos_Octet_Plus[p] = 254;
    } else if (chemin == 2) {
        Ligne_Decodee_12[p] = 0;
        Stylos_Octet_Plus[p] = 255;
    } else {
        return Pixel_ASIC_Special(p);
    }
    return Sortie_Pixel_ASIC(p);
}

// The Gate Array HSYNC falls with the CRTC's; the black of the pixel output and the monitor's
// sync follow the CRTC pins. Those only change at phases 0, 4, 8, 11 and 12 of the Plus tick
// (the CRTC edges, the fetches, the delayed HSYNC edges): the other ticks keep these values.
inline void GateArray::Sorties_ASIC() {
    const CRTC_6845& c = CRTC;
    if (c.HSYNC == 0) HSYNC_GA = 0;
    Noir_ASIC = (c.HSYNC | c.VSYNC | c.Impulsion_Bordure) != 0;
    Sync_Moniteur = (HSYNC_GA ^ VSYNC_GA) ^ 1;
}
constexpr bool Phase_Sorties_ASIC(int phase) {
    return phase == 0 || phase == 4 || phase == 8 || phase == 11 || phase == 12;
}

// The pixel of the tick at phase PHASE of the microsecond. The fetches at phases 4 and 12 start
// a byte, so the pixel phase is known in advance; a restored record that left it elsewhere, or
// left a fetched byte waiting (the phase is then set past 7), takes the general step.
template <int PHASE>
__attribute__((always_inline)) inline u16 GateArray::Pixel_ASIC_Phase() {
    constexpr i32 P = (PHASE + 12) & 7;
    if constexpr (Phase_Sorties_ASIC(PHASE)) Sorties_ASIC();
    if constexpr (P == 0) {
        if (__builtin_expect(Octet_Charge, 1)) {
            Charger_Octet_ASIC();
            return Pixel_ASIC_Corps(0);
        }
        if (Phase_Pixel == 0) return Pixel_ASIC_Corps(0);
    } else {
        if (__builtin_expect(Phase_Pixel == P, 1)) return Pixel_ASIC_Corps(P);
    }
    return Pixel_ASIC_General();
}

// The end of the pixel step: the output row's pixel, black during the syncs and the CRTC's
// border pulse; the pixel phase and the beam position move on.
__attribute__((always_inline)) inline u16 GateArray::Sortie_Pixel_ASIC(i32 p) {
    u16 sortie = Ligne_Sortie_12[p];
    if (Noir_ASIC) sortie = 0;
    Couleur_Pixel_12 = sortie;
    Phase_Pixel = (p + 1) & 7;
    // The beam's position for the sprites: 0 on the first pixel of a line's first character.
    Compteur_Position_Horizontale = (i32)((u32)Compteur_Position_Horizontale + 1);
    return sortie;
}

}  // namespace Core
