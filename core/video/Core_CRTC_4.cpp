// CRTC type 4 (Pre-ASIC): clock engine, register writes, status bytes and the quiet characters
// shared with type 3.
#include "video/Core_CRTC_34.h"

namespace Core {

template void CRTC_6845::Front_Comptage_34_Complet<false>(int&);
template void CRTC_6845::Front_Sortie_34_Complet<false>(int&);

void CRTC_6845::Executer_CRTC_6845_4() {
    // The type-4 instances never touch this reference; it only fills the shared signature.
    int inutilise = 0;
    if (*CLK)
        Front_Sortie_34<false>(inutilise);
    else
        Front_Comptage_34<false>(inutilise);
}

void CRTC_6845::Ecriture_Registre_Interne_4() { Ecriture_Registre_Interne_34(false); }

// Tells whether x is the last raster of its row in interlace mode 2. R9 = 6 ends on 6 or 7
// depending on the field; R9 = 7 ends odd rasters on 7 and even ones on 8.
bool CRTC_6845::Raster_Mode_2(int x) const {
    const int r9 = R9_Latch;
    if ((r9 & 1) == 0) return x == r9 + T34_Bit_Trame_Impaire;
    return (x & 1) ? x == r9 : x == r9 + 1;
}

void CRTC_6845::Ecriture_Registre_Interne_34(bool t3) {
    // The quiet limit was worked out from the old registers, so it must go before anything
    // changes.
    Invalider_Rapide();
    const u8 reg = Registre_Selectionne;
    if (reg > 15) return;
    const u8 v = *Bus_D & Masque_Registres[reg];
    const u8 ancien = R[reg];
    switch (reg) {
    case 0:
        // R0 = 63 puts the half line at character 31.
        if (v != ancien) Position_Demi_Ligne = v >> 1;
        break;
    case 1:
        if (v != ancien) {
            T34_R1_Zero = 0;
            // Clearing R1 one character before the line end keeps the old value for the row
            // advance.
            if (HCC + 1 == R[0] && v == 0) {
                T34_R1_Zero = 1;
                T34_R1_Sauve = ancien;
            }
        }
        break;
    case 4:
        // Written straight to the latch, the new R4 already counts at the line end that follows on
        // the next counting edge.
        if (t3 && v != ancien && HCC == R[0] && z80.Bus_A[13] == 0) R4_Latch = v;
        break;
    case 7:
        if (v != ancien) T34_R7_Ecrit = 1;
        break;
    case 8:
        if (v != ancien) {
            T34_R8_Affichage_Coupe = (v & 0x30) == 0x30;
            if ((v & 3) == 3) {
                Mode_Entrelace = 2;
                if (Mode_Entrelace_Precedent != 2) {
                    Mode_Entrelace_Precedent = 2;
                    T34_Bit_Trame_Impaire = RC & 1;
                    // The mode latch is still old at the coming line end, so this flag tells the
                    // raster step to flip the odd-field bit.
                    if (HCC == R[0]) T34_Bascule_Mode_2 = 1;
                }
            } else {
                Mode_Entrelace = (v & 3) == 1 ? 1 : 0;
                if (Mode_Entrelace != Mode_Entrelace_Precedent) {
                    Mode_Entrelace_Precedent = Mode_Entrelace;
                    // A raster above R9, such as 8 with R9 = 7, is pulled back when the mode
                    // changes.
                    if (R9_Latch < RC) RC = R9_Latch;
                }
            }
        }
        break;
    default: break;
    }
    R[reg] = v;
}

// How far the next edges stay quiet: up to the first character that starts or ends something.
// Any flag of the last edge still raised, or a register not yet latched, keeps every edge full.
void CRTC_6845::Calculer_Limite_Rapide_34(bool t3) {
    Limite_Rapide_34 = 0;
    if (!Raccourcis_Actifs) return;
    if (Nouvelle_Ligne | Fin_Trame | Rangee_Changee | Demi_Ligne | Requete_Debut_HSYNC | Requete_Fin_HSYNC |
        Requete_Debut_VSYNC | Impulsion_Bordure | Debut_Affichage_Attente | Fin_Affichage_Attente | T34_Bascule_Mode_2)
        return;
    if (Retard_VSYNC_Entrelace && VSYNC == 0 && Compteur_Retard_VSYNC == 1) return;
    if (R0_Latch != R[0] || R1_Latch != R[1] || R2_Latch != R[2] || R3_Latch != R[3] || R4_Latch != R[4] ||
        R6_Latch != R[6] || R7_Latch != R[7] || R8_Latch != R[8] || R9_Latch != R[9] ||
        R12R13_Latch != (u16)(R[12] << 8 | R[13]) || Mode_Entrelace_Latch != Mode_Entrelace ||
        T34_R8_Affichage_Coupe_Latch != T34_R8_Affichage_Coupe || T34_VCC_Sortie != VCC ||
        Largeur_HSYNC_Precedente != Largeur_HSYNC_34)
        return;
    const int h = HCC;
    int limite = 255;
    auto evenement = [&](int n) {
        if (n >= h && n < limite) limite = n;
    };
    evenement(R0_Latch);
    // The counting edge compares HCC after its step, hence the minus 1. With R0 = 63, R1 = 40, R2
    // = 46 and HCC = 5, the candidates are 63, 39, 30 and 46, and the limit is 30.
    evenement((R1_Latch - 1) & 0xFF);
    evenement((Position_Demi_Ligne - 1) & 0xFF);
    evenement(R2_Latch);
    if (t3) {
        evenement(63);
        evenement(127);
        evenement(191);
    }
    Limite_Rapide_34 = limite;
}

}  // namespace Core
