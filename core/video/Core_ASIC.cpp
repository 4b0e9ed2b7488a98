// Plus ASIC: the register page as the CPU reads and writes it, the raster interrupt and the
// prioritised acknowledge with its IM 2 vector.
#include "video/Core_ASIC.h"

#include "z80/Core_z80.h"

namespace Core {

namespace {

// DCSR interrupt bit of a DMA channel: channel 0 bit 6, 1 bit 5, 2 bit 4.
constexpr u8 Bit_Interruption(int canal) { return (u8)(0x40 >> canal); }

// Width or height of a sprite and its shift from a 2-bit magnification factor.
constexpr i32 Taille_Sprite[4] = {16, 16, 32, 64};
constexpr i32 Decalage_Sprite[4] = {0, 0, 1, 2};

}  // namespace

// ---- Reads of the page (&4000-&7FFF) ----

u8 GateArray::Lecture_Page_ASIC(u16 adresse) const {
    const u32 o = adresse & 0x3FFF;
    const u8* page = G_PAGE_ASIC;
    if (o < 0x1000) return page[o] & 15;  // sprite pixels
    if (o >= 0x2000 && o < 0x2080) {
        // Sprite attributes; the magnification bytes read as the position bytes.
        const u32 base = o & ~7u;
        switch (o & 3) {
        case 0: return page[base];
        case 1: return (page[base + 1] & 3) == 3 ? 0xFF : (page[base + 1] & 3);
        case 2: return page[base + 2];
        default: return (page[base + 3] & 1) ? 0xFF : 0;
        }
    }
    if (o >= ASIC_PALETTE && o < ASIC_PALETTE + 0x40) return page[o];
    if (o >= ASIC_ANALOGIQUE && o < ASIC_ANALOGIQUE + 8) {
        const u32 k = o - ASIC_ANALOGIQUE;
        if (G_CORE_JOYSTICK_ON == 2) {
            if (k < 4) return page[o] & 63;
            return (k == 4 || k == 6) ? 0x3F : 0;
        }
        return (k == 5 || k == 7) ? 0 : 0x3F;
    }
    if (o == ASIC_DCSR) return page[o];
    // Write-only registers and holes read as the data bus.
    return z80.Bus_D;
}

// ---- Writes of the page ----

void GateArray::Ecriture_Page_ASIC(u16 adresse, u8 v) {
    const u32 o = adresse & 0x3FFF;
    u8* page = G_PAGE_ASIC;
    if (o < 0x1000) {
        page[o] = v & 15;
        return;
    }
    if (o < 0x2000) return;
    if (o < 0x2080) {
        const int n = (int)((o >> 3) & 15);
        const u32 base = 0x2000 + 8u * (u32)n;
        switch (o & 7) {
        case 0: page[base] = v; break;
        case 1: page[base + 1] = v & 3; break;
        case 2: page[base + 2] = v; break;
        case 3: page[base + 3] = v & 1; break;
        default: {
            const u8 avant = page[base + 4];
            if (v == avant) return;
            std::memset(page + base + 4, v, 4);
            Grossissement_Sprite(n);
            return;
        }
        }
        Calculer_Sprite(n);
        Compter_Sprites_Visibles();
        Preparer_Sprites_Ligne();
        return;
    }
    if (o >= ASIC_PALETTE && o < ASIC_PALETTE + 0x40) {
        page[o] = (o & 1) ? (v & 15) : v;
        if (o < ASIC_BORDURE) Ecriture_Palette_ASIC((o - ASIC_PALETTE) >> 1);
        if (o < ASIC_BORDURE + 2) Palette_A_Relire = 1;
        return;
    }
    switch (o) {
    case ASIC_PRI: {
        if (v != page[o]) {
            Raster_Pris = 0;
            INT_Z80 = 1;
            const bool dma = DMA[0].Interruption || DMA[1].Interruption || DMA[2].Interruption;
            if ((v != 0 && Interruption_Raster) || (v == 0 && Interruption_52) || dma) INT_Z80 = 0;
        }
        page[o] = v;
        return;
    }
    case ASIC_LIGNE_SPLIT:
    case ASIC_ADRESSE_SPLIT:
    case ASIC_ADRESSE_SPLIT + 1:
    case ASIC_IVR: page[o] = v; return;
    case ASIC_DEFILEMENT:
        page[o] = v;
        Defilement_Horizontal = v & 15;
        Defilement_Vertical = (v >> 4) & 7;
        Extension_Bordure = v >> 7;
        return;
    case ASIC_DCSR: Ecriture_DCSR(v); return;
    default: break;
    }
    if (o >= ASIC_ANALOGIQUE && o < ASIC_ANALOGIQUE + 8) {
        page[o] = v & 63;
        return;
    }
    if (o >= ASIC_DMA && o < ASIC_DMA + 12) {
        GA_DMA_CANAL& canal = DMA[(o - ASIC_DMA) / 4];
        switch (o & 3) {
        case 0:
            page[o] = v & 0xFE;
            canal.Adresse = (canal.Adresse & 0xFF00) | (v & 0xFE);
            break;
        case 1:
            page[o] = v;
            canal.Adresse = (i32)(v << 8) | (canal.Adresse & 0xFE);
            break;
        case 2:
            page[o] = v;
            canal.Prescaler = v;
            canal.Prescaler_Ecrit = DMA_Demande_Depart ? 2 : 1;
            break;
        default: break;
        }
    }
}

// DCSR: enables, stop requests and the clearing of channel interrupts; INT follows.
void GateArray::Ecriture_DCSR(u8 v) {
    u8& d = DCSR();
    const u8 ancien = d;
    u8 nouveau = (u8)((ancien & 0x88) | (v & 7));
    for (int c = 0; c < 3; c++) {
        GA_DMA_CANAL& canal = DMA[c];
        const u8 actif = (u8)(1 << c);
        if (v & actif) {
            canal.Actif = 1;
            canal.Demande_Arret = 0;
        } else if (ancien & actif) {
            canal.Demande_Arret = 1;
        }
        if ((v & Bit_Interruption(c)) && canal.Interruption) canal.Interruption = 0;
        if (canal.Interruption) nouveau |= Bit_Interruption(c);
    }
    d = nouveau;
    Recalculer_INT_ASIC();
    if (!DMA_Actif && !DMA_Demande_Depart) {
        for (GA_DMA_CANAL& canal : DMA) {
            if (!canal.Demande_Arret) continue;
            canal.Actif = 0;
            canal.Demande_Arret = 0;
            if (canal.Etat != 3) canal.Etat = 0;
        }
    }
}

// INT after the interrupt sources changed outside an acknowledge.
void GateArray::Recalculer_INT_ASIC() {
    const u8 pri = PRI();
    if (!((Interruption_52 && pri == 0) || (Interruption_Raster && pri != 0))) INT_Z80 = 1;
    if (DMA[0].Interruption || DMA[1].Interruption || DMA[2].Interruption)
        INT_Z80 = 0;
    else if (!Interruption_Raster)
        DCSR() |= 0x80;
}

// ---- Sprites: position, size and visibility from the attribute bytes ----

void GateArray::Calculer_Sprite(int n) {
    const u8* a = G_PAGE_ASIC + 0x2000 + 8 * n;
    Sprite_X[n] = (a[1] & 3) == 3 ? 0xFF00 + a[0] : (a[1] & 3) * 256 + a[0];
    Sprite_Y[n] = (a[3] & 1) ? 0xFF00 + a[2] : a[2];
    const u8 m = a[4];
    Sprite_Visible[n] = (m & 3) != 0 && (m & 12) != 0;
    Sprite_Hauteur[n] = Taille_Sprite[m & 3];
    Sprite_Decalage_Y[n] = Decalage_Sprite[m & 3];
    Sprite_Largeur[n] = Taille_Sprite[(m >> 2) & 3];
    Sprite_Decalage_X[n] = Decalage_Sprite[(m >> 2) & 3];
}

void GateArray::Compter_Sprites_Visibles() {
    Sprite_Min = Sprite_Max = 255;
    for (int n = 0; n < 16; n++) {
        if (!Sprite_Visible[n]) continue;
        if (Sprite_Min == 255) Sprite_Min = n;
        Sprite_Max = n;
    }
}

// The visible sprites up to the highest one that cover the latched raster line, lowest number
// first, and the union of their horizontal ranges: outside it no pixel needs the sprite test.
// A sprite hidden while the CPU reaches its pixels stays listed (the test looks at its flag).
void GateArray::Preparer_Sprites_Ligne() {
    std::memset(Sprites_Masque, 0, sizeof Sprites_Masque);
    Sprites_Ligne_N = 0;
    Sprites_Ligne_Cle = Ligne_Raster;
    if (Sprite_Max != 255) {
        for (int n = 0; n <= Sprite_Max; n++) {
            const bool visible = Sprite_Visible[n] || (n == Sprite_Index && Sprite_Visible_Sauve);
            if (!visible || ((Ligne_Raster - Sprite_Y[n]) & 0x1FF) >= (u32)Sprite_Hauteur[n]) continue;
            Sprites_Ligne[Sprites_Ligne_N++] = (u8)n;
            const u32 x = (u32)Sprite_X[n] & 0x3FF;
            for (u32 k = 0; k < (u32)Sprite_Largeur[n]; k++) {
                const u32 b = (x + k) & 0x3FF;
                Sprites_Masque[b >> 6] |= 1ull << (b & 63);
            }
        }
    }
    Sprites_Actifs = Sprites_Ligne_N != 0 || Sprite_Grossissement_Ecrit != 255 || Sprite_Index != 255;
    Special(Hybride | Sprites_Actifs);
}

// Sprite test of display pixel p: the listed sprites in order, the first nonzero pixel wins.
// After a magnification write made a sprite visible under the beam, that sprite is tested
// once with its first pixel wherever the beam is.
void GateArray::Test_Sprites(i32 p) {
    const u32 x = (u32)Compteur_Position_Horizontale;
    const i32 force = Sprite_Grossissement_Ecrit;
    if (force != 255) {
        Sprite_Grossissement_Ecrit = 255;
        Sprites_Actifs = Sprites_Ligne_N != 0 || Sprite_Index != 255;
        Special(Hybride | Sprites_Actifs);
    }
    for (i32 k = 0, n_force = force; k < Sprites_Ligne_N || n_force != 255;) {
        i32 n;
        u32 dx, dy;
        if (n_force != 255 && (k == Sprites_Ligne_N || n_force <= Sprites_Ligne[k])) {
            n = n_force;
            if (k < Sprites_Ligne_N && Sprites_Ligne[k] == n) k++;
            n_force = 255;
            if (!Sprite_Visible[n]) continue;
            dx = dy = 0;
        } else {
            n = Sprites_Ligne[k++];
            if (!Sprite_Visible[n]) continue;
            dx = (x - (u32)Sprite_X[n]) & 0x3FF;
            if (dx >= (u32)Sprite_Largeur[n]) continue;
            dy = (Ligne_Raster - (u32)Sprite_Y[n]) & 0x1FF;
        }
        const u32 rang = (dy >> Sprite_Decalage_Y[n]) & 15, colonne = (dx >> Sprite_Decalage_X[n]) & 15;
        const u32 v = G_PAGE_ASIC[(u32)n * 256 + rang * 16 + colonne] & 15;
        if (v == 0) continue;
        Couleur_Sprite[p] = Couleur_Page(ASIC_BORDURE + 2 * v);
        Sprite_Touche[p] = 1;
        Sprites_Touches = 1;
        return;
    }
}

// A magnification write that changed the byte: new size and visibility at once. A hidden
// sprite made visible with the beam within 64 lines and 64 pixels past its position, and no
// lower sprite's nonzero pixel there, takes over the pixel just decoded with its first pixel.
void GateArray::Grossissement_Sprite(int n) {
    const bool cache = !Sprite_Visible[n];
    Calculer_Sprite(n);
    if (cache && Sprite_Visible[n]) {
        const u32 x = (u32)Compteur_Position_Horizontale;
        const u32 dy = (Ligne_Raster - (u32)Sprite_Y[n]) & 0x1FF, dx = (x - (u32)Sprite_X[n]) & 0x3FF;
        bool couvert = false;
        for (int m = 0; m < n && !couvert; m++) {
            if (!Sprite_Visible[m]) continue;
            const u32 my = (Ligne_Raster - (u32)Sprite_Y[m]) & 0x1FF, mx = (x - (u32)Sprite_X[m]) & 0x3FF;
            if (my >= (u32)Sprite_Hauteur[m] || mx >= (u32)Sprite_Largeur[m]) continue;
            couvert = (G_PAGE_ASIC[(u32)m * 256 + ((my >> Sprite_Decalage_Y[m]) & 15) * 16 +
                                   ((mx >> Sprite_Decalage_X[m]) & 15)] & 15) != 0;
        }
        if (dy < 64 && dx < 64 && !couvert) {
            const i32 p = Phase_Pixel & 7;
            const u32 v = G_PAGE_ASIC[(u32)n * 256] & 15;
            if (p != 0) {
                Sprite_Touche[p - 1] = 0;
                if (v != 0) {
                    Couleur_Sprite[p - 1] = Couleur_Page(ASIC_BORDURE + 2 * v);
                    Sprite_Touche[p - 1] = 1;
                    Sprites_Touches = 1;
                }
            }
            Sprite_Grossissement_Ecrit = n;
        }
    }
    Compter_Sprites_Visibles();
    Preparer_Sprites_Ligne();
}

// CPU access to a sprite's pixels: the sprite is hidden until the cycle ends; a read also
// takes the sprite off the pixel just decoded.
void GateArray::Acces_Donnees_Sprite(u16 adresse, bool lecture) {
    const i32 n = (adresse >> 8) & 15;
    if (Sprite_Index != 255) Fin_Acces_Donnees_Sprite();
    Sprite_Index = n;
    Sprite_Visible_Sauve = Sprite_Visible[n];
    Sprite_Visible[n] = 0;
    const i32 p = Phase_Pixel & 7;
    if (lecture && p != 0) Sprite_Touche[p - 1] = 0;
    // The pixel step gives the flag back once MREQ is inactive.
    Sprites_Actifs = 1;
    Special(1);
}

void GateArray::Fin_Acces_Donnees_Sprite() {
    if (Sprite_Index >= 0 && Sprite_Index < 16) Sprite_Visible[Sprite_Index] = Sprite_Visible_Sauve;
    Sprite_Index = 255;
    Sprites_Actifs = Sprites_Ligne_N != 0 || Sprite_Grossissement_Ecrit != 255;
    Special(Hybride | Sprites_Actifs);
}

// ---- Palette: a pen written while the beam runs ----

// The pen's latch takes the new value at once (the copy kept for the end of the byte too,
// except at pixel phase 7); in the display area the two pixels just decoded take it.
void GateArray::Ecriture_Palette_ASIC(u32 stylo) {
    const u16 v = Couleur_Page(ASIC_PALETTE + 2 * stylo);
    Palette_Latch_12[stylo] = v;
    const i32 p = Phase_Pixel & 7;
    if (p != 7) Couleurs_12[stylo] = v;
    if (DISPEN_Latch && !Blanking_Vertical && p >= 2 && !Hybride) {
        Ligne_Decodee_12[p - 1] = Palette_Latch_12[Stylos_Montres[p - 1] & 15];
        Ligne_Decodee_12[p - 2] = Palette_Latch_12[Stylos_Montres[p - 2] & 15];
    }
}

// ---- Pixel path: soft scroll and the mode change inside a byte ----

void GateArray::Defilement_Octet(const u8* rang) {
    const u32 m = Mode_Courant & 3, s = Defilement_Horizontal & 15;
    // The stream: H3 at 0-7 ... H0 at 24-31, the current byte at 32-39.
    u8 flux[40];
    std::memcpy(flux, Historique[3], 8);
    std::memcpy(flux + 8, Historique[2], 8);
    std::memcpy(flux + 16, Historique[1], 8);
    std::memcpy(flux + 24, Historique[0], 8);
    std::memcpy(flux + 32, rang, 8);
    if (m != 3) {
        const Fenetres_Defilement& f = Table_Fenetres.v[m][s];
        u64 montre = 0;
        for (u32 k = 0; k < f.n; k++) {
            u64 w;
            std::memcpy(&w, flux + 32 - f.retard[k], 8);
            montre |= w & f.masque[k];
        }
        std::memcpy(Stylos_Montres, &montre, 8);
        if (s >= 9) std::memcpy(Historique[2], Historique[1], 8);
    } else {
        const Source_Defilement* e = Table_Defilement.v[3][s];
        for (int j = 0; j < 8; j++) {
            const Source_Defilement& d = e[j];
            Stylos_Montres[j] = (u8)((flux[d.pos[0]] & 1) | (flux[d.pos[1]] & 2));
        }
        std::memcpy(Historique[3], Historique[2], 8);
        std::memcpy(Historique[2], Historique[1], 8);
    }
    std::memcpy(Historique[1], Historique[0], 8);
    std::memcpy(Historique[0], rang, 8);
}

// The pixel step at any pixel phase.
u16 GateArray::Pixel_ASIC_General() {
    if (Octet_Charge) Charger_Octet_ASIC();
    return Pixel_ASIC_Corps(Phase_Pixel & 7);
}

u16 GateArray::Pixel_ASIC() {
    Sorties_ASIC();
    return Pixel_ASIC_General();
}

// The mode requested, taken at pixel phase 0: the byte shown mixes both modes.
void GateArray::Changement_Mode_ASIC() {
    const int table = (Mode_Courant == 2 && Mode_Demande == 1) ? 1 : (Mode_Courant == 0 && Mode_Demande == 2) ? 2 : 0;
    Table_Hybride = Table_Hybrides.v[table];
    Mode_Courant = Mode_Demande;
    Avance_Mode2 = Mode_Courant == 2;
    Hybride = 1;
    Special(1);
    // The end of this byte is recoloured from the pen numbers at the next phase 0.
    Palette_A_Relire = 1;
}

// The rest of a pixel step with the hybrid pens of a mode change, or with sprites on the line.
u16 GateArray::Pixel_ASIC_Special(i32 p) {
    // A CPU access to sprite pixels has ended: the sprite shows again.
    if (Sprite_Index != 255 && z80.MREQ) Fin_Acces_Donnees_Sprite();
    if (!DISPEN_Latch || Blanking_Vertical) {
        Ligne_Decodee_12[p] = Blanking_Vertical ? 0 : Bordure_Latch_12;
        Stylos_Octet_Plus[p] = Blanking_Vertical ? 255 : 254;
        if (Sprite_Grossissement_Ecrit != 255) {
            Sprite_Grossissement_Ecrit = 255;
            Sprites_Actifs = Sprites_Ligne_N != 0 || Sprite_Index != 255;
            Special(Hybride | Sprites_Actifs);
        }
        return Sortie_Pixel_ASIC(p);
    }
    if (Hybride) {
        // Colour from the pen two positions on, pen number from this one; in mode 2 the first
        // four pixels both from position 5.
        const u8* t = Table_Hybride[Octet_Video];
        const bool mode2 = (Mode_Courant & 3) == 2 && p < 4;
        Ligne_Decodee_12[p] = Palette_Latch_12[(mode2 ? t[5] : t[(p + 2) & 7]) & 15];
        Stylos_Octet_Plus[p] = mode2 ? t[5] : t[p];
    } else {
        const u8 stylo = Stylos_Montres[p];
        Ligne_Decodee_12[p] = Palette_Latch_12[stylo & 15];
        Stylos_Octet_Plus[p] = stylo;
    }
    if (Sprites_Actifs) {
        const u32 x = (u32)Compteur_Position_Horizontale & 0x3FF;
        if (((Sprites_Masque[x >> 6] >> (x & 63)) & 1) || Sprite_Grossissement_Ecrit != 255) Test_Sprites(p);
    }
    return Sortie_Pixel_ASIC(p);
}

// ---- Raster interrupt ----

void GateArray::Traitement_Interruption_PRI() {
    const u8 pri = PRI();
    if (pri == 0 || Raster_Pris || pri != CRTC.T3_Numero_Ligne) return;
    INT_Z80 = 0;
    Raster_Pris = 1;
    Interruption_Raster = 1;
    if (Acquittement_En_Cours) {
        // An acknowledge in progress is completed with the raster's vector.
        z80.Bus_D = (u8)((G_PAGE_ASIC[ASIC_IVR] & 0xF8) + 6);
        if (!(Phase <= 3 && Compteur_R52 == 51)) Compteur_R52 &= ~32;
        DCSR() |= 0x80;
        Interruption_Raster = Interruption_52 = 0;
        if (Source_Acquittement != 0) {
            DCSR() |= 0x40;
            DMA[0].Interruption = 1;
        }
    }
}

// ---- Acknowledge: the vector of the highest source, raster first ----

void GateArray::Traitement_interruptions_ASIC() {
    u8& d = DCSR();
    const u8 ivr = G_PAGE_ASIC[ASIC_IVR];
    const u8 base = ivr & 0xF8;
    const bool sans_effacement = (ivr & 1) != 0;
    const bool a13_bas = z80.Bus_A[13] == 0;
    if (a13_bas) {
        const bool int_canal_2 = DMA[2].Etat == 1 && (DMA[2].Instruction & 0x4010) == 0x4010;
        if ((int_canal_2 || (DMA_Interruption_A_Lever && (d & 0x10))) && DMA[1].Interruption && DMA[0].Interruption &&
            DMA_Actif) {
            DMA[2].Interruption = 1;
            d |= 0x10;
        }
        if (!sans_effacement && WAIT_Z80 == 1 && !DMA_Actif) {
            const int c = DMA[2].Interruption ? 2 : (DMA[1].Interruption ? 1 : -1);
            if (c >= 0) {
                DMA[c].Interruption = 0;
                d &= (u8)~(Bit_Interruption(c) | 0x80);
                Source_Acquittement = c;
                if (!DMA[1].Interruption && !DMA[0].Interruption) {
                    DMA[0].Interruption = 1;
                    d |= 0x40;
                }
            }
        }
    }
    const u8 pri = PRI();
    if ((Interruption_52 && pri == 0) || (Interruption_Raster && pri != 0)) {
        z80.Bus_D = (u8)(base + 6);
        if (WAIT_Z80 == 1 && a13_bas) {
            const int s = Source_Acquittement % 3;
            z80.Bus_D = (u8)(base + 4 - 2 * s);
            if (!sans_effacement) {
                d &= (u8)~(0x80 | Bit_Interruption(s));
                DMA[s].Interruption = 0;
            }
        }
        if (Interruption_Raster && !(Phase <= 3 && Compteur_R52 == 51)) Compteur_R52 &= ~32;
        d |= 0x80;
        Interruption_Raster = Interruption_52 = 0;
    } else if (DMA[2].Interruption) {
        z80.Bus_D = base;
        if (!sans_effacement) {
            DMA[2].Interruption = 0;
            d &= (u8)~0x90;
        }
    } else if (DMA[1].Interruption) {
        z80.Bus_D = (u8)(base + 2);
        if (!sans_effacement) {
            DMA[1].Interruption = 0;
            d &= (u8)~0xA0;
        }
        if (WAIT_Z80 == 1 && a13_bas) Acquittement_En_Cours = 1;
    } else if (DMA[0].Interruption) {
        z80.Bus_D = (u8)(base + 4);
        if (!sans_effacement) {
            DMA[0].Interruption = 0;
            d &= (u8)~0xC0;
        }
        if (a13_bas) {
            if (WAIT_Z80 == 1) {
                Acquittement_En_Cours = 1;
            } else if (Phase == 2) {
                Acquittement_En_Cours = 1;
                Source_Acquittement = 1;
            }
        }
    }
    if (DMA[0].Interruption || DMA[1].Interruption || DMA[2].Interruption) d &= 0x7F;
    G_CORE_iCompteur_Interruption_GA++;
}

}  // namespace Core
