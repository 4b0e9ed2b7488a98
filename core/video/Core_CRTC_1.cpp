// CRTC type 1: clock engine and register writes. Its HSYNC edges and the rising VSYNC reach
// the pins later in the microsecond, through the delayed-edge requests the tick applies.
#include <cstddef>

#include "machine/Core_Globals.h"
#include "video/Core_CRTC_Interne.h"

namespace Core {

// The level of CLK picks the half of the character: high runs the output edge, low the counting
// edge, where HCC moves.
i32 CRTC_6845::Executer_CRTC_6845_1() { return *CLK ? Front_Sortie_1() : Front_Comptage_1(); }

// Takes the short step only while HCC is below Limite_Rapide and no armed CPU access is under way.
// An armed access goes to the full step, which serves it between the latches and the counter
// tests.
i32 CRTC_6845::Front_Comptage_1() {
    i32 io = 0;
    if (__builtin_expect(z80.IORQ == 0, 0)) {
        io = z80.RD == 0 || z80.WR == 0;
        if (io & Acces_Arme) return Front_Comptage_1_Complet();
    }
    if (__builtin_expect(HCC < Limite_Rapide, 1)) return Pas_Rapide(io);
    return Front_Comptage_1_Complet();
}

// The raster is the last one of its row. At the line start (HCC 0, the raster not yet
// advanced) the test looks at the raster that follows.
bool CRTC_6845::Derniere_Ligne_Rangee_1(bool debut_ligne) const {
    const u8 r9 = R9_Latch;
    if (Mode_Entrelace_Latch == 2) {
        // Mode 2 moves two rasters per line, so bit 0 is masked out. With R9 = 7, raster 6 ends
        // the row, and at a line start raster 4 gives 4 + 2 = 6. An even R9 adds 1 first: with R9
        // = 6, rasters 5 and 6 both end the row.
        const int s = ((~r9) & 1) + RC;
        return debut_ligne ? (s & 0x1E) + 2 == (r9 & 0x1E) : ((s ^ r9) & 0x1E) == 0;
    }
    return debut_ligne ? ((RC + 1) & 0x1F) == r9 : RC == r9;
}

// Does one full counting step and returns DISPEN. The stages feed each other: the CPU access can
// change what the line test sees, the line end drives row and frame, and these drive VSYNC and the
// display terms, so their order matters.
__attribute__((noinline)) i32 CRTC_6845::Front_Comptage_1_Complet() {
    // ---- Latches ----
    const int n = HCC;
    // Copied before the CPU access, so a test on a latch still sees the value from before a write
    // in this step, unless the write handler changes the latch itself. R1, R2, R3 and R5 are read
    // directly.
    R0_Latch = R[0];
    R4_Latch = R[4];
    R6_Latch = R[6];
    R7_Latch = R[7];
    R9_Latch = R[9];
    R12R13_Latch = (u16)(R[12] << 8 | R[13]);
    Mode_Entrelace_Latch = Mode_Entrelace;
    T1_HSYNC_Precedente = HSYNC;
    T1_VSYNC_Precedente = VSYNC;

    // ---- Vertical border status (bit 5 of the status register) ----
    if (VCC + 1 == R[6] && n == R[0] && RC == R[9]) {
        // Decided on the last character of the row, before HCC moves. With R6 = 25 and R4 = 38,
        // the end of row 24 sets the bit and the end of row 38 clears it.
        Statut_Bordure_Verticale = VCC == R[4] ? 0 : 1;
    } else if (VCC + 1 != R[6] && VCC == R[4] && n == R[0] && RC == R[9]) {
        Statut_Bordure_Verticale = 0;
    }

    // ---- Interlace switch asked by an R8 write ----
    if (T1_Bascule_Entrelace_Attente) {
        T1_Bascule_Entrelace_Attente = 0;
        // The bit is 1 only for an even R9 and an odd VCC: R9 = 6 with VCC = 3 gives 1, R9 = 7
        // gives 0.
        const i32 bit = (~R9_Latch) & VCC & 1;
        i32 bas;
        if (Parite_Trame == 1) {
            Parite_Trame = Parite_Trame & (bit ^ T1_Bit_Trame_Impaire);
            bas = T1_Bit_Trame_Impaire;
        } else {
            T1_Bit_Trame_Impaire = bit;
            bas = bit;
        }
        RC = (u8)((RC & 0x1E) | bas);
        T1_R9_Raster = R9_Latch == RC;
    }

    if (Fin_Trame) {
        // Fin_Trame still holds the result of the previous step here, so this must run before the
        // flags are cleared below.
        T1_R6_Zero_Debut_Trame = R[6] == 0 && !(VCC + 1 == R[6] && (n != R[0] || RC == R[9]));
    }

    // ---- Per-clock flags ----
    Nouvelle_Ligne = Demi_Ligne = Rangee_Changee = Fin_Trame = 0;
    // Register writes raise several of these flags, so they are cleared before the access is
    // served, not after.
    VSYNC_Immediate = Largeur_HSYNC_Atteinte = 0;
    Retard_Bascule_HSYNC = Retard_Debut_HSYNC = Retard_Debut_VSYNC = 0;
    Requete_Debut_HSYNC = Requete_Fin_HSYNC = Requete_Debut_VSYNC = 0;
    VSYNC_Tenue = 0;
    T1_VCC_Debut = VCC;
    // Kept as an int because HCC wraps at 8 bits: with R0 = 255, h reaches 256 and still matches
    // R0 + 1.
    const int h = n + 1;
    HCC = (u8)h;
    // Once a frame end makes it 1, it climbs to 9 and then returns to 0. While it is not 0 the
    // short step stays disabled.
    if (Marqueur_Nouvelle_Trame) Marqueur_Nouvelle_Trame = (Marqueur_Nouvelle_Trame + 1) % 10;

    // HCC has moved but not wrapped yet, so a write on the line boundary sees HCC equal to R0 + 1
    // rather than 0.
    Servir_Acces_CPU();

    // ---- Horizontal ----
    if (h == R0_Latch + 1) {
        // The line ends on equality only. If R0 is lowered below HCC, the count runs on past 255
        // to 0 without a new line, then ends at the new R0.
        Compteur_Lignes++;
        Terme_Horizontal = 1;
        HCC = 0;
        Nouvelle_Ligne = 1;
        T1_R5_Ecrit = 0;
        T1_R0_Fin_Trame = 0;
    }
    const bool mode2 = Mode_Entrelace_Latch == 2;
    if (HCC == R[1]) {
        Terme_Horizontal = 0;
        Affichage_Termine = 1;
        if (Derniere_Ligne_Rangee_1(HCC == 0)) {
            Valeur_Avance_Rangee_1 = HCC;
            Adresse_Rangee_Suivante = Adresse_Debut_Rangee;
            // The next row's offset is fixed at the display end of the last raster: offset 80 with
            // R1 = 40 gives 120.
            Decalage_Rangee_Suivante = (u16)(Decalage_Rangee + HCC);
            if (mode2) T1_Capture_Mode_2 = 1;
        }
    }
    if (HCC == Position_Demi_Ligne) Demi_Ligne = 1;

    // ---- HSYNC ----
    {
        bool compte = false;
        if (HCC == R[2]) {
            if (HSYNC == 0 && !Largeur_HSYNC_Atteinte) Compteur_HSYNC = 0;
            HSYNC = 1;
            compte = true;
        } else {
            compte = HSYNC || Largeur_HSYNC_Atteinte;
        }
        if (compte) {
            // With R2 = 46 and width 14, the counter is 0 at character 46 and 14 at 60, so HSYNC
            // covers 46 to 59. Width 0 matches on the first character and cancels the pulse.
            if (Compteur_HSYNC == (R[3] & 15) && Requete_Fin_HSYNC == 0) {
                HSYNC = 0;
                Requete_Debut_HSYNC = 0;
                // A width expiring at R2 restarts HSYNC half a phase later.
                if (HCC == R[2] && Compteur_HSYNC > 0) Retard_Debut_HSYNC = 1;
            } else if (Requete_Debut_HSYNC) {
                HSYNC = 0;
            }
            Compteur_HSYNC = (u8)(Compteur_HSYNC == 15 ? 0 : Compteur_HSYNC + 1);
        }
    }

    // ---- Vertical, once per line ----
    if (Nouvelle_Ligne) {
        const u8 r9 = R9_Latch;
        // Start of the frame: the first row takes its address from R12/R13 on every line.
        if (VCC == 0 || (VCC == 1 && En_Ajustement && !T1_Ajustement_Fin_Rangee[1])) {
            // With R9 = 0 the raster already equals R9, so the address reload below is skipped and
            // the offset is cleared instead.
            if (mode2 ? (r9 & 0x1E) == 0 : r9 == 0) Decalage_Rangee = 0;
            if (mode2 ? ((RC ^ r9) & 0x1E) != 0 : RC != r9) Adresse_Debut_Rangee = R12R13_Latch;
        }
        const bool fin_rangee = Derniere_Ligne_Rangee_1(false);
        if (fin_rangee || T1_Capture_Mode_2) {
            if (Parite_Trame == 1 || T1_R5_16) T1_Demande_Rechargement = 0;
            // If R1 was not reached on this line, the saved address and offset are used. Otherwise
            // the row advance is added, unless a reload is pending.
            if (!Affichage_Termine) {
                Adresse_Debut_Rangee = Adresse_Rangee_Suivante;
                Decalage_Rangee = Decalage_Rangee_Suivante;
            } else if (!T1_Demande_Rechargement) {
                int avance = Valeur_Avance_Rangee_1;
                if (T1_Double_Avance_Demande) {
                    avance *= 2;
                    T1_Double_Avance_Demande = T1_Double_Avance_Armee = 0;
                }
                Decalage_Rangee = (u16)(Decalage_Rangee + avance);
            }
        }
        if (!fin_rangee) {
            // RC has 5 bits and is compared for equality, so an R9 lowered below RC lets the count
            // run to 31 and wrap.
            RC = (u8)((RC + (mode2 ? 2 : 1)) & 0x1F);
        } else {
            if (mode2) {
                // An even R9 gives an odd number of rasters, so rows start on alternate parities.
                // With R9 = 6, one row shows 0, 2, 4, 6 and the next 1, 3, 5.
                if ((r9 & 1) == 0) T1_Bit_Trame_Impaire ^= 1;
                RC = (u8)T1_Bit_Trame_Impaire;
            } else {
                RC = 0;
            }
            Rangee_Changee = 1;
        }
        Affichage_Termine = T1_Capture_Mode_2 = T1_R9_Raster = 0;
        // Placed after the normal advance so that a pending reload replaces its result.
        if (T1_Demande_Rechargement) {
            Decalage_Rangee = Decalage_Rangee_Suivante = 0;
            Adresse_Debut_Rangee = Adresse_Rangee_Suivante = R12R13_Latch;
        }

        auto debut_ajustement = [&]() {
            En_Ajustement = 1;
            Compteur_Ajustement = 0;
        };
        if (fin_rangee) {
            const u8 avant = VCC;
            VCC = (VCC + 1) & 0x7F;
            if (avant != R4_Latch) {
                // A write to R4 or R9 on the last character armed this, so the adjustment starts
                // even though VCC no longer matches R4.
                if (T1_Ajustement_Fin_Rangee[0] && !En_Ajustement) {
                    debut_ajustement();
                    T1_Ajustement_Fin_Rangee[0] = 0;
                }
            } else {
                if (T1_Ajustement_Fin_Rangee[0]) {
                    if (!En_Ajustement) {
                        debut_ajustement();
                        T1_Ajustement_Fin_Rangee[0] = 0;
                    }
                } else if (R[5] == 0) {
                    Fin_Trame = 1;
                } else if (!En_Ajustement) {
                    debut_ajustement();
                    // VCC has already stepped, so 1 here means a frame of a single row, with R4 =
                    // 0.
                    if (VCC == 1) {
                        Decalage_Rangee = 0;
                        Adresse_Debut_Rangee = R12R13_Latch;
                    }
                }
                if (Parite_Trame == 0 && Mode_Entrelace_Latch != 0) Ligne_Supplementaire_Entrelace = 1;
            }
        }

        // Vertical total adjust.
        if (En_Ajustement) {
            // The line that starts the adjustment is counted too. With R5 = 3 the old count goes
            // 0, 1, 2, 3 on successive line starts, and the match on 3 ends it after three lines.
            const u8 avant = Compteur_Ajustement;
            Compteur_Ajustement = (u8)((Compteur_Ajustement + 1) & 0x1F);
            if (avant == R[5] && R[5] != 0) {
                Compteur_Ajustement = 0;
                En_Ajustement = 0;
                if (Parite_Trame == 1 || Mode_Entrelace_Latch == 0)
                    Fin_Trame = 1;
                else
                    Ligne_Supplementaire_Entrelace = 1;
            }
        }
        // Interlace: the field with parity 0 gets one more line.
        if (Ligne_Supplementaire_Entrelace && Compteur_Ajustement == 0) {
            // The frame end is withdrawn before the call, so the reset below runs only if the call
            // raises it again.
            Fin_Trame = 0;
            Basculer_Ligne_Supplementaire();
        }

        if (Fin_Trame) {
            Marqueur_Nouvelle_Trame += 1;
            Compteur_Lignes = 0;
            Terme_Vertical = 1;
            // Needs VCC from before the reset on the next line.
            T1_R6_Zero_Debut_Trame = VCC == 1 && R6_Latch == 0;
            VCC = 0;
            HCC = 0;
            RC = 0;
            Compteur_Ajustement = 0;
            Parite_Trame ^= 1;
            T1_Bit_Trame_Impaire = Parite_Trame;
            if (mode2) RC = (u8)Parite_Trame;
            En_Ajustement = Ligne_Supplementaire_Entrelace = 0;
            T1_Ajustement_Fin_Rangee[0] = T1_Ajustement_Fin_Rangee[1] = 0;
            T1_Demande_Rechargement = T1_R5_16 = T1_R0_Fin_Trame = 0;
            Adresse_Debut_Rangee = R12R13_Latch;
            Decalage_Rangee = 0;
        }
    }

    // ---- VSYNC, always 16 lines ----
    {
        const bool entrelace = Mode_Entrelace_Latch != 0;
        const bool ligne_comptee = Nouvelle_Ligne && R0_Latch != 0;
        if (VSYNC == 0) {
            // Starts only when the row number really changes. A frame with R4 = 0 and R5 = 0 goes
            // from row 0 to row 0 and starts nothing.
            if (VCC == R7_Latch && (Rangee_Changee || Fin_Trame) && VCC != T1_VCC_Debut) {
                if (!entrelace || Parite_Trame == 1) {
                    VSYNC = 1;
                    Compteur_VSYNC = ligne_comptee ? 1 : 0;
                } else {
                    VSYNC_Demi_Ligne_Attente = 1;
                }
            }
            if (VSYNC_Demi_Ligne_Attente && Demi_Ligne) {
                VSYNC = 1;
                VSYNC_Demi_Ligne_Attente = 0;
                Compteur_VSYNC = ligne_comptee ? 2 : 1;
            }
        } else if (ligne_comptee) {
            Compteur_VSYNC = (u8)(Compteur_VSYNC + 1);
            if (Compteur_VSYNC >= 17) {
                // With R7 = 0, a pulse that runs out as row 0 begins is extended by restarting the
                // count instead of dropping.
                if (R[7] == 0 && VCC == 0 && R[4] != 0 && (Fin_Trame || Rangee_Changee)) {
                    Compteur_VSYNC = 1;
                } else {
                    Compteur_VSYNC = 0;
                    VSYNC = 0;
                }
            }
        }
        if (VSYNC_Immediate) {
            if (z80.OUT_Pendant_Wait) {
                VSYNC_Tenue = 1;
            } else {
                VSYNC = 0;
                Requete_Debut_VSYNC = 1;
            }
        }
        // A rise made in this step is taken back and flagged for later. VSYNC_Tenue exempts a
        // write made during a wait.
        if (VSYNC == 1 && T1_VSYNC_Precedente == 0 && !VSYNC_Tenue) {
            VSYNC = 0;
            Retard_Debut_VSYNC = 1;
        }
    }

    // ---- HSYNC edges reach the pin at phase 1 ----
    if (HSYNC != T1_HSYNC_Precedente) {
        // The pin goes back to its earlier level while Compteur_HSYNC keeps its progress. One
        // toggle flag serves both rising and falling edges.
        HSYNC = T1_HSYNC_Precedente;
        Retard_Bascule_HSYNC = 1;
    }

    // ---- Vertical display ----
    if (R[6] != 0) {
        T1_R6_Non_Zero = 1;
        // Terme_Vertical stays closed until a frame end reopens it, so moving R6 afterwards does
        // not bring the display back in the same frame.
        if (VCC == R[6]) {
            Terme_Vertical = 0;
            Terme_Sortie = 0;
        } else {
            Terme_Sortie = (VSYNC ^ 1) & Terme_Vertical;
        }
    } else {
        T1_R6_Non_Zero = 0;
        if (VCC == 0 && !T1_R6_Zero_Debut_Trame) Terme_Vertical = 0;
        Terme_Sortie = 0;
    }

    Sortir_Adresses(RC);
    DISPEN = Terme_Horizontal & Terme_Sortie;

    // ---- How long the next edges stay quiet ----
    const bool calme = Raccourcis_Actifs && (Nouvelle_Ligne | Demi_Ligne | Rangee_Changee | Fin_Trame |
                                             VSYNC_Immediate | Largeur_HSYNC_Atteinte | Retard_Bascule_HSYNC |
                                             Retard_Debut_HSYNC | Retard_Debut_VSYNC | Requete_Debut_HSYNC |
                                             Requete_Fin_HSYNC | Requete_Debut_VSYNC | VSYNC_Tenue |
                                             T1_Bascule_Entrelace_Attente | Marqueur_Nouvelle_Trame) == 0 &&
                       R0_Latch == R[0] && R4_Latch == R[4] && R6_Latch == R[6] && R7_Latch == R[7] &&
                       R9_Latch == R[9] && R12R13_Latch == (u16)(R[12] << 8 | R[13]) &&
                       Mode_Entrelace_Latch == Mode_Entrelace && T1_HSYNC_Precedente == HSYNC &&
                       T1_VSYNC_Precedente == VSYNC && T1_VCC_Debut == VCC && (HSYNC == 0 || HSYNC == 1);
    // The short step is allowed only when no flag is pending and each latch equals its register,
    // since it does not go through the stages above. A limit of 0 forces the full step, as HCC
    // cannot be below it.
    if (calme)
        Limite_Evenements(R[3] & 15, 15);
    else
        Limite_Rapide = 0;
    return DISPEN;
}

void CRTC_6845::Ecriture_Registre_Interne_1() {
    Invalider_Rapide();
    const u8 reg = Registre_Selectionne;
    if (reg > 15) return;
    const u8 v = *Bus_D & Masque_Registres[reg];
    const u8 ancien = R[reg];
    // Rewriting the same value must have no effect: in case 7, for example, it would start a
    // second VSYNC in the same row.
    if (reg <= 9 && reg != 6 && v == ancien) return;
    const i32 attente = Sortie_Pendant_Attente();
    switch (reg) {
    case 0:
        // Lets the new R0 decide the line end of this very step. Going from 63 to 80 at HCC 64
        // makes the test 64 against 81, and the line goes on.
        if (HCC == ancien + 1 && attente) R0_Latch = v;
        if (ancien == HCC && v != HCC + 1 && R9_Latch == RC && R4_Latch == VCC) T1_R0_Fin_Trame = 1;
        R[0] = v;
        Position_Demi_Ligne = v >> 1;
        break;
    case 1:
        // The display end test later in the step will use the new R1, so a match on the old value
        // is acted on here.
        if (ancien == HCC && ancien != R0_Latch + 1) {
            Terme_Horizontal = 0;
            if (Parite_Trame == 1 || T1_R5_16) T1_Demande_Rechargement = 0;
        }
        R[1] = v;
        break;
    case 2:
        if (ancien == HCC && HSYNC == 0) {
            HSYNC = 1;
            Compteur_HSYNC = 0;
        }
        R[2] = v;
        // A start on the current character is left as a request. A value of 0 also matches at R0 +
        // 1, because HCC is about to wrap to 0.
        if ((HCC == v || (HCC == R0_Latch + 1 && v == 0)) && !attente && HSYNC == 0) Requete_Debut_HSYNC = 1;
        break;
    case 3:
        Ecriture_R3_0(ancien, v, attente);
        // Width 0: no HSYNC at all.
        if ((v & 15) == 0) {
            HSYNC = 0;
            Requete_Debut_HSYNC = 0;
        }
        break;
    case 4:
        if (R4_Latch == VCC && RC == R9_Latch && T1_R0_Fin_Trame && Parite_Trame != 1) T1_Demande_Rechargement = 1;
        // The latches still hold the old values. If R4 goes from 38 to 50 on the last character of
        // row 38, the adjustment still begins at the row end.
        if (R[5] != 0 && R[0] == HCC && R9_Latch == RC && R4_Latch == VCC)
            T1_Ajustement_Fin_Rangee[0] = T1_Ajustement_Fin_Rangee[1] = 1;
        R[4] = v;
        break;
    case 5: {
        const bool fin_ligne = R[0] == HCC && ancien == 0 && RC != R9_Latch;
        if (fin_ligne) {
            T1_Demande_Rechargement = 1;
            T1_R5_Ecrit = 1;
        }
        // Depends on the selected CRTC version. The flag lets the end of a row drop the reload
        // demand in either field.
        if (v == 16 && T1_Demande_Rechargement && G_CORE_CRTC_VERSION == 1) T1_R5_16 = 1;
        R[5] = v;
        break;
    }
    case 7:
        R[7] = v;
        // Row changes start VSYNC in the clock step; this covers an R7 set to the row already in
        // progress. In the parity 0 field the start waits for mid-line.
        if (v == VCC && VSYNC == 0 && !(attente && HCC == R[0] + 1)) {
            if (Mode_Entrelace_Latch != 0 && Parite_Trame == 0) {
                VSYNC_Demi_Ligne_Attente = 1;
            } else {
                VSYNC = 1;
                Compteur_VSYNC = 1;
                VSYNC_Immediate = 1;
            }
        }
        break;
    case 8: {
        R[8] = v;
        const i32 p = Mode_Entrelace;
        Mode_Entrelace = (v & 3) == 3 ? 2 : ((v & 3) == 1 ? 1 : 0);
        if (Mode_Entrelace == p) break;
        // With an odd R9 the raster keeps its low bit. With R9 = 6, VCC = 3 and RC = 4 the bit is
        // 1 and RC becomes 5.
        const i32 bit = (((~R9_Latch) & VCC) ^ RC) & 1;
        T1_Bit_Trame_Impaire = bit;
        RC = (u8)((RC & 0x1E) | bit);
        // Entering mode 2 leaves a second correction to the next full step, while leaving it sets
        // the field parity now.
        if (Mode_Entrelace == 2) {
            T1_R9_Raster = R9_Latch == RC;
            T1_Bascule_Entrelace_Attente = 1;
        } else {
            Parite_Trame = bit;
            T1_Double_Avance_Armee = T1_R9_Raster;
        }
        break;
    }
    case 9: {
        const bool impaire = T1_R5_Ecrit && Parite_Trame == 1;
        auto armer = [&]() {
            if (Affichage_Termine && T1_Double_Avance_Armee) T1_Double_Avance_Demande = 1;
            if (T1_R0_Fin_Trame) T1_Demande_Rechargement = 1;
        };
        // The adjustment is armed only on the last character with R5 not 0. The raster tests use
        // R9_Latch, the value from before the write.
        if (R[5] == 0 || R[0] != HCC) {
            R[9] = v;
            if (!impaire) {
                if (R9_Latch == RC) armer();
                break;
            }
        } else if (RC == R9_Latch) {
            if (R4_Latch == VCC) T1_Ajustement_Fin_Rangee[0] = T1_Ajustement_Fin_Rangee[1] = 1;
            R[9] = v;
            if (!impaire) {
                armer();
                break;
            }
        } else {
            R[9] = v;
            if (!impaire) break;
        }
        // Reached only in the parity 1 field after an R5 write on this line. With RC = 5 and an
        // old R9 of 7, 4 + 2 = 6 matches and RC becomes 4.
        if ((RC & 0x1E) + 2 == (R9_Latch & 0x1E)) RC &= 0xFE;
        if (R9_Latch == RC) armer();
        break;
    }
    default: R[reg] = v; break;
    }
}

}  // namespace Core
