// CRTC types 3 (inside the Plus ASIC) and 4 (Pre-ASIC): one engine split over the two edges of
// the microsecond. The output edge (clock line 1) latches the registers, serves selects and
// writes, watches the type-3 unlock sequence and runs HSYNC; the counting edge (clock line 0)
// steps the counters, computes the outputs and serves reads.
#pragma once

#include <string>

#include "machine/Core_Globals.h"
#include "video/Core_CRTC_Interne.h"
#include "video/Core_GateArray.h"

namespace Core {

// Display skew of R8 bits 4-5; 3 (display off) counts as 0.
inline u8 Decalage_R8_34(u8 r8) {
    // R8 = 0x10 gives 1 and 0x20 gives 2, while 0x30 gives 0 because its blanking is done
    // elsewhere, by T34_R8_Affichage_Coupe_Latch in Terme_Sortie.
    const u8 s = (r8 >> 4) & 3;
    return s == 3 ? 0 : s;
}

// Read with T3_Index_Deverrouillage from 0 to 14. An index of 15 means that the bytes have all
// matched, so the code must test for it before it reads the table.
inline constexpr u8 SEQUENCE_UNLOCK_ASIC[15] = {0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62,
                                                0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD};

// Output edge: inside a quiet run nothing but the latches would be taken again, and they hold
// what they held (registers change only through a write, which ends the run); an HSYNC in
// progress only counts, up to the character where it ends.
template <bool T3>
__attribute__((always_inline)) inline void CRTC_6845::Front_Sortie_34(int& asic_deverrouille) {
    // A limit of 0 can never be above HCC, so clearing Limite_Rapide_34 is enough to force
    // complete edges. IORQ is active low: non-zero means no I/O request.
    if (__builtin_expect(HCC < Limite_Rapide_34 && z80.IORQ, 1)) {
        if (!HSYNC) {
            // These are the values the complete edge leaves when it sees no I/O cycle; both paths
            // must agree on them.
            Cycle_IO_Vu = 0;
            Acces_Arme = 1;
            return;
        }
        // When the count equals the width, the pulse either ends or restarts, and only the
        // complete edge can decide which.
        if (Compteur_HSYNC != Largeur_HSYNC_Precedente) {
            Cycle_IO_Vu = 0;
            Acces_Arme = 1;
            Compteur_HSYNC = Compteur_HSYNC >= 16 ? 1 : (u8)(Compteur_HSYNC + 1);
            return;
        }
    }
    Front_Sortie_34_Complet<T3>(asic_deverrouille);
}

// The order matters: latches first, then the CPU access, then HSYNC, and the quiet limit last. The
// bodies stay in this header and are instantiated explicitly, once for each type.
template <bool T3>
void CRTC_6845::Front_Sortie_34_Complet(int& asic_deverrouille) {
    // ---- Latches, before the CPU write of this edge ----
    T34_Bascule_Mode_2 = 0;
    // The latches are taken before Acces_registre_CRTC, so a register written on this edge reaches
    // the latched comparisons one microsecond later.
    R2_Latch = R[2];
    R12R13_Latch = (u16)(R[12] << 8 | R[13]);
    R3_Latch = R[3];
    // This takes the width worked out on an earlier edge, so a change of R3 during a pulse moves
    // the end test one character later.
    Largeur_HSYNC_Precedente = Largeur_HSYNC_34;
    R6_Latch = R[6];
    R7_Latch = R[7];
    R8_Latch = R[8];
    R0_Latch = R[0];
    R1_Latch = R[1];
    R4_Latch = R[4];
    R9_Latch = R[9];
    Mode_Entrelace_Latch = Mode_Entrelace;
    T34_VCC_Sortie = VCC;
    T34_R8_Affichage_Coupe_Latch = T34_R8_Affichage_Coupe;

    // ---- Selects and writes are served here, reads at the counting edge ----
    const i32 io = z80.IORQ == 0 && (z80.RD == 0 || z80.WR == 0);
    Cycle_IO_Vu = io;
    bool selection = false;
    if (io && *A9 == 0) {
        // Acces_Arme drops with the access and rises again on an edge that has no I/O, or whose A9
        // level leaves the access to the other edge.
        if (Acces_Arme) {
            Acces_Arme = 0;
            Acces_registre_CRTC();
            selection = *A14 == 0 && *A8 == 0;
        }
    } else {
        Acces_Arme = 1;
    }

    // ---- Type 3: the byte sequence written to the select port that unlocks the ASIC ----
    if constexpr (T3) {
        if (selection) {
            const u8 b = *Bus_D;
            const u16 i = T3_Index_Deverrouillage;
            const bool debug = G_CORE_MODE_DEBUG != 0;
            // The full sequence takes sixteen selects. After the fifteen table bytes, the next
            // select unlocks whatever its value, and the index starts again from 0.
            if (i >= 15) {
                T3_Index_Deverrouillage = 0;
                asic_deverrouille = 1;
                if (debug) G_CORE_sInfo_DEBUG += L"-> ASIC UNLOCK \r\n";
            } else if (b == SEQUENCE_UNLOCK_ASIC[i]) {
                // The fifteenth byte locks first, and only one more select sets the flag to 1. A
                // program that stops here leaves the ASIC locked.
                if (i == 14) asic_deverrouille = 0;
                // From the third byte on, a select made with A13 low loses the progress even
                // though its byte matches.
                if (i >= 2 && z80.Bus_A[13] == 0) {
                    T3_Index_Deverrouillage = b == 0 ? 1 : 0;
                } else {
                    T3_Index_Deverrouillage = (u16)(i + 1);
                    if (debug)
                        G_CORE_sInfo_DEBUG +=
                            L"-> CRTC Sequence LOCK/UNLOCK ASIC " + std::to_wstring(i + 1) + L" / 16\r\n";
                }
            } else {
                if (i == 14) {
                    asic_deverrouille = 0;
                    if (debug) G_CORE_sInfo_DEBUG += L"-> ASIC LOCK!\r\n";
                }
                // A wrong byte of 0x00 may itself open a new sequence. For 0x00, 0x00, 0xFF the
                // second zero fails at index 1 but keeps the index at 1, and 0xFF then moves it to
                // 2.
                T3_Index_Deverrouillage = b == 0 ? 1 : 0;
            }
        }
    }

    // ---- HSYNC, from latched R2 ----
    const int h = HCC;
    const int r2 = R2_Latch;
    // The count is set to 0 here and stepped to 1 by the block below on the same edge. With a
    // latched width of 4 it then goes 2, 3, 4, and the end is requested four characters after the
    // start.
    if (HSYNC == 0 && h == r2) {
        Requete_Debut_HSYNC = 1;
        HSYNC = 1;
        Compteur_HSYNC = 0;
    }
    if (HSYNC) {
        Largeur_HSYNC_34 = (R[3] & 15) ? (R[3] & 15) : 16;
        const u8 suivant = Compteur_HSYNC >= 16 ? 1 : (u8)(Compteur_HSYNC + 1);
        if (Compteur_HSYNC == Largeur_HSYNC_Precedente) {
            Requete_Fin_HSYNC = 1;
            // If the end falls on R2 again, the pulse carries on with no end request. The count
            // goes past the width, wraps from 16 to 1, and meets the same width 16 characters
            // later.
            if (h == r2) {
                HSYNC = 1;
                Requete_Fin_HSYNC = 0;
                Compteur_HSYNC = suivant;
            } else {
                Compteur_HSYNC = 1;
            }
        } else {
            Compteur_HSYNC = suivant;
        }
    }
    // The tick raises the pin later in the microsecond.
    if (Requete_Debut_HSYNC) HSYNC = 0;

    // ---- Border pulse: the last character of the row before the VSYNC row ----
    if (VSYNC == 0 && VCC + 1 == R7_Latch && !Ligne_Supplementaire_Entrelace && R9_Latch == RC && h == R0_Latch &&
        (VCC != R4_Latch || R[5] != 0) &&
        (Mode_Entrelace_Latch == 0 ||
         (Parite_Trame == 1 && (Mode_Entrelace_Latch == 1 || (VCC & 1) == 0 || (R9_Latch & 1) == 0))))
        Impulsion_Bordure = 1;

    // This must stay last: it compares the registers, latches and flags as this edge leaves them,
    // including a write just served.
    Calculer_Limite_Rapide_34(T3);
}

// The quiet step may skip the comparisons because the limit stops before the first character where
// one of them could succeed. What it does update must match the complete edge.
template <bool T3>
__attribute__((always_inline)) inline void CRTC_6845::Front_Comptage_34(int& reference_horizontale) {
    if (__builtin_expect(HCC < Limite_Rapide_34 && z80.IORQ, 1)) {
        // Quiet character: the counters step and MA follows.
        Cycle_IO_Vu = 0;
        Acces_Arme = 1;
        if constexpr (T3) reference_horizontale = 0;
        HCC = (u8)(HCC + 1);
        // A frame start sets the marker to 1; it then climbs by one per counting edge and falls
        // from 9 back to 0.
        if (__builtin_expect(Marqueur_Nouvelle_Trame != 0, 0))
            Marqueur_Nouvelle_Trame = (Marqueur_Nouvelle_Trame + 1) % 10;
        const u16 ma = (u16)(Sortie_MA + 1);
        Sortie_MA = ma;
        // Only the low eight MA pins are copied here, from a row that holds one i32 per bit; the
        // upper six change only on a carry out of the low byte.
        std::memcpy(&MA[0], Bits.Broches[ma & 0xFF], 8 * sizeof(i32));
        // As in the quiet step of types 0-2: the pins show Sortie_MA.
        if (__builtin_expect((ma & 0xFF) != 0, 1)) {
            // MA0 drives address bit 1, so one step of MA adds 2 to the address as long as the low
            // byte does not wrap.
            Adresse_Broches = (u16)(Adresse_Broches + 2);
        } else {
            // On a wrap such as 0x00FF to 0x0100 the address is rebuilt from MA. The mask 0x3800
            // keeps the three raster bits, which do not change within a line.
            std::memcpy(&MA[8], Bits.Broches[(ma >> 8) & 0x3F], 6 * sizeof(i32));
            Adresse_Broches = (u16)((Adresse_Broches & 0x3800) | Adresse_MA(ma));
        }
        if constexpr (T3) {
            // The ASIC may move the vertical scroll at any time.
            const u8 v = GA.Defilement_Vertical;
            if (__builtin_expect(v != T3_Defilement_Vertical, 0)) {
                std::memcpy(&RA[0], Bits.Broches[(u8)(RC + v) & 0x1F], 5 * sizeof(i32));
                Adresse_Broches = (u16)((Adresse_Broches & ~0x3800) | Adresse_RA((u8)(RC + v)));
                T3_Defilement_Vertical = v;
            }
            // The split registers are read on each counting edge, and the display-end test of a
            // later edge uses these copies.
            T3_Adresse_Split = (u16)(G_PAGE_ASIC[0x2802] << 8 | G_PAGE_ASIC[0x2803]);
            T3_Ligne_Split = G_PAGE_ASIC[0x2801];
        }
        return;
    }
    Front_Comptage_34_Complet<T3>(reference_horizontale);
}

// The numbered steps depend on their order: the display end still sees the old RC, the vertical
// step then changes it, and the outputs come after both.
template <bool T3>
void CRTC_6845::Front_Comptage_34_Complet(int& reference_horizontale) {
    const bool mode2 = Mode_Entrelace_Latch == 2;

    // ---- 1. Per-clock flags ----
    Nouvelle_Ligne = Demi_Ligne = Rangee_Changee = Fin_Trame = 0;
    // The HSYNC requests raised by the output edge last until this edge clears them.
    Requete_Debut_HSYNC = Requete_Fin_HSYNC = Requete_Debut_VSYNC = 0;
    Impulsion_Bordure = 0;
    if constexpr (T3) reference_horizontale = 0;
    const int t = HCC;
    HCC = (u8)(t + 1);
    if (Marqueur_Nouvelle_Trame) Marqueur_Nouvelle_Trame = (Marqueur_Nouvelle_Trame + 1) % 10;

    // ---- 2. Line end ----
    if (t == R0_Latch) {
        // R0 = 63 gives lines of 64 characters. The test is for equality, so if R0 drops below the
        // count, HCC runs on to 255 and wraps to 0 without a line end.
        HCC = 0;
        Debut_Affichage_Attente = 1;
        Compteur_Decalage_Debut = 0;
        Nouvelle_Ligne = 1;
        Compteur_Lignes++;
        T34_Decalage_Debut = Decalage_R8_34(R8_Latch);
        if constexpr (T3) reference_horizontale = 1;
    } else if constexpr (T3) {
        // On long lines the reference also fires when HCC reaches 64, 128 or 192.
        if ((HCC & 63) == 0) reference_horizontale = 1;
    }

    // ---- 3. Display end ----
    bool fin = false;
    if (HCC == R1_Latch) {
        Compteur_Decalage_Fin = 0;
        Fin_Affichage_Attente = 1;
        T34_Decalage_Fin = Decalage_R8_34(R8_Latch);
        // Without skew the display ends at once. With a skew of 2 the count starts at 1, goes to 2
        // on the next edge and ends the display on the one after, two characters late.
        if (T34_Decalage_Fin == 0)
            fin = true;
        else
            Compteur_Decalage_Fin = 1;
    } else if (Fin_Affichage_Attente) {
        if (Compteur_Decalage_Fin == T34_Decalage_Fin)
            fin = true;
        else
            Compteur_Decalage_Fin++;
    }
    if (fin) {
        Terme_Horizontal = 0;
        Fin_Affichage_Attente = 0;
        if constexpr (!T3) {
            Affichage_Termine = 1;
            if (R1_Latch != 0) {
                if (RC == R9_Latch) {
                    // If R1 was cleared just before the line end, the row still advances by the
                    // old R1, which the register write kept in T34_R1_Sauve.
                    Valeur_Avance_Rangee_1 = T34_R1_Zero ? T34_R1_Sauve : R1_Latch;
                    if (!mode2) T34_Accumulateur_Rangee = (u16)(T34_Accumulateur_Rangee + Valeur_Avance_Rangee_1);
                }
                if (mode2 && Raster_Mode_2(RC))
                    T34_Accumulateur_Rangee = (u16)(T34_Accumulateur_Rangee + Valeur_Avance_Rangee_1);
            } else {
                // With R1 = 0 and no skew the display end falls on the line-end edge, before step
                // 6 moves RC, so the test looks one raster ahead, or two in interlace mode 2.
                if (((RC + 1) & 0x1F) == R9_Latch) {
                    Valeur_Avance_Rangee_1 = T34_R1_Zero ? T34_R1_Sauve : 0;
                    if (!mode2) T34_Accumulateur_Rangee = (u16)(T34_Accumulateur_Rangee + Valeur_Avance_Rangee_1);
                }
                // Step 4 reads this flag and keeps Terme_Horizontal at 0, so a line with R1 = 0
                // shows no display.
                T34_R1_Zero = 1;
                if (mode2 && Raster_Mode_2((RC + 2) & 0x1F))
                    T34_Accumulateur_Rangee = (u16)(T34_Accumulateur_Rangee + Valeur_Avance_Rangee_1);
            }
        } else {
            const int x = RC + T3_Defilement_Vertical;
            bool derniere;
            // The scroll wraps inside the low three raster bits. With R9 = 7 and a scroll of 2 the
            // row advance is armed at RC = 5, since 5 + 2 = 7; RC 6 and 7 then show rasters 0 and
            // 1 of the next row.
            if (mode2)
                derniere = R1_Latch != 0 ? Raster_Mode_2(x & 0x1F) : Raster_Mode_2((x + 2) & 0x1F);
            else
                derniere = ((RC & 0x18) | (x & 7)) >= R9_Latch;
            if (R1_Latch != 0) {
                if (derniere) {
                    Avance_Rangee_Armee = 1;
                    // An armed row advance cancels a split still waiting; the line test below may
                    // set it again on the same edge.
                    T3_Split_Attente = 0;
                    Valeur_Avance_Rangee_1 = T34_R1_Zero ? T34_R1_Sauve : R1_Latch;
                    T34_Accumulateur_Rangee = (u16)(T34_Accumulateur_Rangee + Valeur_Avance_Rangee_1);
                }
            } else {
                if (derniere) {
                    if (T34_R1_Zero) {
                        Valeur_Avance_Rangee_1 = T34_R1_Sauve;
                        T34_Accumulateur_Rangee = (u16)(T34_Accumulateur_Rangee + Valeur_Avance_Rangee_1);
                    } else {
                        Avance_Rangee_Armee = 1;
                        T3_Split_Attente = 0;
                        Valeur_Avance_Rangee_1 = 0;
                    }
                }
                T34_R1_Zero = 1;
            }
            // Split screen: the line number met at the display end.
            if (T3_Ligne_Split != 0 && T3_Ligne_Split == (T3_Numero_Ligne & 0xFF)) {
                T3_Split_Attente = 1;
                Adresse_Rangee_Suivante = T3_Adresse_Split;
            }
        }
    }

    // ---- 4. Display start ----
    if (Debut_Affichage_Attente) {
        if (Compteur_Decalage_Debut != T34_Decalage_Debut) {
            Compteur_Decalage_Debut++;
        } else if (T3 && GA.Extension_Bordure && !T3_Extension_Bordure) {
            // Border extension: one more character of border.
            T3_Extension_Bordure = 1;
            // Count and delay are made equal, so the display starts on the next edge.
            // T3_Extension_Bordure stops a second extension on the same line.
            Compteur_Decalage_Debut = (u8)(Compteur_Decalage_Debut + 1);
            T34_Decalage_Debut = Compteur_Decalage_Debut;
            // An R8 written but not yet latched sets the delay here. The count is lowered with it
            // because it only goes up: a count of 1 would never equal a delay of 0.
            if (HCC == 0 && R[8] != R8_Latch) {
                T34_Decalage_Debut = Decalage_R8_34(R[8]);
                if (T34_Decalage_Debut < Compteur_Decalage_Debut) Compteur_Decalage_Debut = T34_Decalage_Debut;
            }
        } else {
            if constexpr (T3) T3_Extension_Bordure = 0;
            Terme_Horizontal = T34_R1_Zero ? 0 : 1;
            Debut_Affichage_Attente = 0;
            T34_R1_Zero = 0;
        }
    }

    // ---- 5. Half line ----
    Demi_Ligne = HCC == Position_Demi_Ligne;

    // ---- 6. Vertical step, once per line ----
    bool debut_trame = false;
    if (Nouvelle_Ligne) {
        if constexpr (T3) {
            // The split replaces the row base and clears the offset. The advance is zeroed as
            // well, or one armed for this line end would be added to the new address.
            if (T3_Split_Attente) {
                T3_Split_Attente = 0;
                Decalage_Rangee = 0;
                Adresse_Debut_Rangee = Adresse_Rangee_Suivante;
                Valeur_Avance_Rangee_1 = 0;
            }
        }
        if (Retard_VSYNC_Entrelace) Compteur_Retard_VSYNC++;
        if (En_Ajustement) {
            RC = (u8)((RC + 1) & 0x1F);
            // RC counts the adjustment lines from 0: with R5 = 4 it shows 0 to 3 and the frame
            // ends on reaching 4. R5 is read live, so lowering it ends the adjustment at the next
            // line end.
            if (RC >= R[5]) Fin_Trame = 1;
        } else {
            // Row advance.
            if constexpr (T3) {
                if (Avance_Rangee_Armee) Decalage_Rangee = (u16)(Decalage_Rangee + Valeur_Avance_Rangee_1);
            } else {
                if (Affichage_Termine && (mode2 ? Raster_Mode_2(RC) : RC == R9_Latch))
                    Decalage_Rangee = (u16)(Decalage_Rangee + Valeur_Avance_Rangee_1);
            }
            // Raster advance. The sum is compared before it is masked, so that R9 = 30 or 31
            // still ends its rows in interlace mode 2.
            bool fin_rangee;
            if (!mode2) {
                const u8 ancien = RC;
                RC = (u8)((RC + 1) & 0x1F);
                if (T34_Bascule_Mode_2) T34_Bit_Trame_Impaire = 1 - (ancien & 1);
                // A plain comparison would never end a row with R9 = 31, because RC wraps from 31
                // to 0; the second test covers that case.
                fin_rangee = R9_Latch < RC || (R9_Latch == 31 && RC == 0);
                if (fin_rangee) RC = 0;
            } else {
                const int ancien = RC;
                const int somme = ancien + 2;
                if ((R9_Latch & 1) == 0) {
                    // With R9 = 6 the even field shows rasters 0, 2, 4, 6 and the odd field 1, 3,
                    // 5, 7.
                    fin_rangee = R9_Latch + T34_Bit_Trame_Impaire < somme;
                    RC = fin_rangee ? (u8)T34_Bit_Trame_Impaire : (u8)somme;
                } else {
                    // With an odd R9 the parity changes at each row. For R9 = 7, rasters 0, 2, 4,
                    // 6, 8 are followed by a row of 1, 3, 5, 7.
                    fin_rangee = (ancien & 1) ? R9_Latch < somme : R9_Latch + 1 < somme;
                    if (fin_rangee) {
                        T34_Bit_Trame_Impaire = 1 - T34_Bit_Trame_Impaire;
                        RC = (u8)T34_Bit_Trame_Impaire;
                    } else {
                        // With R9 = 31 the raster after 30 is 32, shown as raster 0.
                        RC = (u8)somme;
                    }
                }
            }
            if (fin_rangee) {
                Rangee_Changee = 1;
                if (VCC == R4_Latch) {
                    if (R[5] != 0) {
                        RC = 0;
                        En_Ajustement = 1;
                    } else {
                        Fin_Trame = 1;
                    }
                } else {
                    VCC = (u8)((VCC + 1) & 0x7F);
                }
            }
        }
        // The flag serves a single line end; left raised, it would advance the row address again
        // on the next line.
        if constexpr (T3)
            Avance_Rangee_Armee = 0;
        else
            Affichage_Termine = 0;

        // Interlace: the field with parity 0 gets one more line.
        if (Mode_Entrelace_Latch != 0 && Parite_Trame == 0 && Fin_Trame) {
            Ligne_Supplementaire_Entrelace = 1;
            RC = 0;
        }
        // The first pass withdraws the frame end and the second, one line later, gives it back,
        // which makes the extra line.
        if (Ligne_Supplementaire_Entrelace) {
            if (Bascule_Ligne_Supplementaire == 0) {
                Bascule_Ligne_Supplementaire = 1;
                Fin_Trame = 0;
            } else {
                Bascule_Ligne_Supplementaire = 0;
                Fin_Trame = 1;
            }
        }

        // Frame start.
        if (Fin_Trame) {
            debut_trame = true;
            Marqueur_Nouvelle_Trame++;
            Compteur_Lignes = 0;
            VCC = HCC = RC = 0;
            Terme_Vertical = 1;
            // The field parity flips once every 16 frames.
            if (T34_Compteur_Trames == 15) T34_Parite_Champ ^= 1;
            T34_Compteur_Trames = (u8)((T34_Compteur_Trames + 1) & 15);
            En_Ajustement = 0;
            Ligne_Supplementaire_Entrelace = 0;
            Decalage_Rangee = 0;
            // R12 and R13 are taken only here, so a change made during the frame shows from the
            // next frame start.
            Adresse_Debut_Rangee = T34_Accumulateur_Rangee = R12R13_Latch;
            if constexpr (T3) {
                Valeur_Avance_Rangee_1 = 0;
                if (T3_Ligne_Split != 0 && T3_Ligne_Split == (T3_Numero_Ligne & 0xFF)) {
                    T3_Split_Attente = 1;
                    Adresse_Rangee_Suivante = T3_Adresse_Split;
                }
            }
            // Step 7 skips the frame-start edge, so R7 = 0 is handled here. The parity is tested
            // before it flips below, so it is that of the frame just ended.
            if (VSYNC == 0 && R7_Latch == 0) {
                if (Mode_Entrelace_Latch == 0 || Parite_Trame == 1) {
                    VSYNC = 1;
                    Compteur_VSYNC = 0;
                    T34_R7_Ecrit = 0;
                } else {
                    VSYNC_Demi_Ligne_Attente = 1;
                }
            }
            Parite_Trame = 1 - Parite_Trame;
            if (mode2) {
                T34_Bit_Trame_Impaire = Parite_Trame;
                RC = (u8)Parite_Trame;
            }
            T34_R9_Impair_Debut_Trame = R9_Latch & 1;
        }
    }

    // ---- 7. VSYNC start at the row R7 ----
    if (VSYNC == 0 && Rangee_Changee && !debut_trame && VCC == R7_Latch && !Ligne_Supplementaire_Entrelace) {
        if (Mode_Entrelace_Latch == 0) {
            VSYNC = 1;
            Compteur_VSYNC = 0;
            T34_R7_Ecrit = 0;
        } else if (Parite_Trame == 0) {
            VSYNC_Demi_Ligne_Attente = 1;
        } else if (mode2 && (R7_Latch & 1) && (R9_Latch & 1)) {
            // Step 6 has already run on this edge, so the delay count reaches 1 at the next line
            // end, and step 8 then starts VSYNC.
            Retard_VSYNC_Entrelace = 1;
            Compteur_Retard_VSYNC = 0;
        } else {
            VSYNC = 1;
            Compteur_VSYNC = 0;
            T34_R7_Ecrit = 0;
        }
    }

    // ---- 8. Delayed VSYNC starts: at the half line, or the line after the row end ----
    if (VSYNC == 0) {
        if (VSYNC_Demi_Ligne_Attente && Demi_Ligne) {
            VSYNC = 1;
            Requete_Debut_VSYNC = 1;
            VSYNC_Demi_Ligne_Attente = 0;
            Compteur_VSYNC = 0;
        } else if (Retard_VSYNC_Entrelace && Compteur_Retard_VSYNC == 1) {
            VSYNC = 1;
            Requete_Debut_VSYNC = 1;
            Retard_VSYNC_Entrelace = 0;
            Compteur_Retard_VSYNC = 0;
            Compteur_VSYNC = 0;
        }
    }

    // ---- 9. VSYNC height ----
    if (Nouvelle_Ligne && R0_Latch != 0 && VSYNC == 1) {
        const u8 ancien = Compteur_VSYNC;
        Compteur_VSYNC = (u8)(ancien + 1);
        // A high nibble of 0 means 16 lines. A VSYNC that starts at a line end is counted as 1 on
        // that same edge, so the height is exact.
        Hauteur_VSYNC = R[3] < 16 ? 16 : R[3] >> 4;
        if (ancien == Hauteur_VSYNC) {
            Compteur_VSYNC = 1;
            const bool relance =
                (VCC == R[7] && !Ligne_Supplementaire_Entrelace && (Rangee_Changee || debut_trame)) ||
                (VCC == 0 && RC == 0 && R4_Latch == 0 && R7_Latch == 0 && T34_R7_Ecrit == 0);
            if (!relance) {
                VSYNC = 0;
                Compteur_VSYNC = 0;
            }
        } else if (ancien == 16) {
            // If R3 is lowered below the count, the count runs to 16, restarts at 1 and ends when
            // it meets the new height.
            Compteur_VSYNC = 1;
        }
    }

    // ---- 10. Vertical display ----
    if (HCC == 0 && VCC == R6_Latch) Terme_Vertical = 0;
    // The XORs act as NOT only while each term is 0 or 1.
    Terme_Sortie = (VSYNC ^ 1) & (T34_R8_Affichage_Coupe_Latch ^ 1) & Terme_Vertical;

    // ---- 11. Outputs ----
    if constexpr (T3) {
        const u8 v = GA.Defilement_Vertical;
        Sortir_Adresses((u8)(RC + v));
        // Nine bits, eight lines per row: VCC = 37 and RC = 4 give 300.
        T3_Numero_Ligne = (u16)(((VCC * 8) & 0x1F8) | (RC & 7));
        T3_Adresse_Split = (u16)(G_PAGE_ASIC[0x2802] << 8 | G_PAGE_ASIC[0x2803]);
        T3_Ligne_Split = G_PAGE_ASIC[0x2801];
        T3_Defilement_Vertical = v;
    } else {
        Sortir_Adresses(RC);
    }
    DISPEN = Terme_Sortie & Terme_Horizontal;

    // ---- 12. Reads are served here ----
    const i32 io = z80.IORQ == 0 && (z80.RD == 0 || z80.WR == 0);
    Cycle_IO_Vu = io;
    if (io && *A9 == 1) {
        if (Acces_Arme) {
            Acces_Arme = 0;
            Acces_registre_CRTC();
        }
    } else {
        Acces_Arme = 1;
    }

    Calculer_Limite_Rapide_34(T3);
}

}  // namespace Core
