// CRTC type 2: clock engine and register writes. VSYNC always lasts 16 lines and is lost for
// the frame when it would start during HSYNC; a frame can start from the address the
// previous one reached.
#include "video/Core_CRTC_Interne.h"

namespace Core {

namespace {
// HSYNC width: R3's low nibble, 0 meaning 16.
inline int Largeur_HSYNC_2(u8 r3) { return (r3 & 15) ? (r3 & 15) : 16; }
}  // namespace

i32 CRTC_6845::Executer_CRTC_6845_2() { return *CLK ? Front_Sortie_2() : Front_Comptage_2(); }

// An armed CPU access or an HCC at or past Limite_Rapide needs the full step; otherwise the short
// one is enough. A limit of 0 therefore disables the short step.
i32 CRTC_6845::Front_Comptage_2() {
    i32 io = 0;
    if (__builtin_expect(z80.IORQ == 0, 0)) {
        io = z80.RD == 0 || z80.WR == 0;
        if (io & Acces_Arme) return Front_Comptage_2_Complet();
    }
    if (__builtin_expect(HCC < Limite_Rapide, 1)) return Pas_Rapide(io);
    return Front_Comptage_2_Complet();
}

// Recomputes DISPEN on the output edge. If R1 was not reached by the last character, the display
// is cut for that half character; the next counting step sets the term back to 1.
i32 CRTC_6845::Front_Sortie_2_Complet() {
    Terme_Origine = 1;
    Terme_Dernier_Caractere = (HCC == R[0] && !Affichage_Termine) ? 0 : 1;
    DISPEN = Terme_Dernier_Caractere & Terme_Horizontal & Terme_Vertical & (VSYNC ^ 1) & Terme_Origine;
    return DISPEN;
}

// Does one full counting step and returns DISPEN. The last raster is judged at the line start and
// acted on at the line end, so T2_Dernier_Raster carries the decision across the line.
__attribute__((noinline)) i32 CRTC_6845::Front_Comptage_2_Complet() {
    const int n = HCC;
    // Taken before the CPU access, so a write to R12 or R13 in this step is not used until the
    // next one.
    const u16 r12r13 = (u16)(R[12] << 8 | R[13]);
    R12R13_Latch = r12r13;
    R6_Latch = R[6];
    R0_Latch = R[0];
    R9_Latch = R[9];
    R4_Latch = R[4];
    Mode_Entrelace_Latch = Mode_Entrelace;

    // ---- Line start: is this the last raster of the last row? ----
    if (n == 0) {
        // The frame can end only if this flag gets set. An HSYNC still on at the line start, or
        // one that last ended on the final raster, blocks it here; with R4 = R9 = 0 the second
        // case can bar the following line.
        T2_Dernier_Raster = 0;
        T2_Rangee_Atteinte = VCC != 0 || RC != 0;
        const bool derniere = R[9] == RC && R[4] == VCC;
        if (HSYNC == 1 && derniere) T2_Rangee_Atteinte = 0;
        if (HSYNC == 0 && derniere && !T2_HSYNC_Fin_Derniere) T2_Dernier_Raster = 1;
        // Must run before the flags are cleared below: entry [0] is raised by an R8 write in the
        // step that wraps the line, and this is the next step.
        if (T2_Bascule_Mode_2[0] && VCC == 0 && RC == 0 && Parite_Trame == 1) T2_Bascule_Mode_2[1] = 1;
    }

    // ---- Early VSYNC: on the last character of the row before R7 ----
    if (VSYNC == 0 && !T2_VSYNC_Perdue && n == R[0] && R[9] == RC && VCC + 1 == R[7] && R[4] != VCC) {
        // The count is set to 0 because the line start in this same step raises it to 1. If HSYNC
        // is on, the pulse is marked lost but still timed.
        if (Mode_Entrelace_Latch == 0 || Parite_Trame == 1) {
            if (HSYNC)
                T2_VSYNC_Perdue = 1;
            else
                VSYNC = 1;
        } else {
            VSYNC_Demi_Ligne_Attente = 1;
        }
        Compteur_VSYNC = 0;
    }

    // ---- Per-clock flags ----
    Nouvelle_Ligne = Demi_Ligne = Rangee_Changee = Fin_Trame = 0;
    Requete_Debut_HSYNC = Requete_Fin_HSYNC = Requete_Debut_VSYNC = 0;
    // Cleared before the CPU access, whose writes raise them again for the tests further down.
    T2_Bascule_Mode_2[0] = T2_R4_R9_Ecrit = T2_R7_Ecrit = 0;
    VSYNC_Immediate = Largeur_HSYNC_Atteinte = 0;
    T2_VCC_Debut = VCC;
    const int h = n + 1;
    HCC = (u8)h;

    Servir_Acces_CPU();
    const bool r4_r9_ecrit = T2_R4_R9_Ecrit != 0;
    if (Marqueur_Nouvelle_Trame) Marqueur_Nouvelle_Trame = (Marqueur_Nouvelle_Trame + 1) % 10;

    // ---- Horizontal ----
    if (h == R0_Latch + 1) {
        Compteur_Lignes++;
        Terme_Horizontal = 1;
        HCC = 0;
        Nouvelle_Ligne = 1;
        // Cleared at each line start, before the R1 test. With R1 = 0 that test sets it again in
        // the same step, in time for the frame reset.
        T2_Adresse_Trame_Drapeau = 0;
    }
    const bool mode2 = Mode_Entrelace_Latch == 2;
    if (HCC == R[1]) {
        Terme_Horizontal = 0;
        Affichage_Termine = 1;
        bool derniere;
        // At character 0 RC has not advanced yet, so the raster to come is compared: with R9 = 7,
        // RC = 6 matches there and RC = 7 elsewhere.
        if (mode2)
            derniere = ((T2_Compteur_Raster_Entrelace ^ R9_Latch) & 0x1E) == 0;
        else
            derniere = HCC != 0 ? RC == R9_Latch : RC + 1 == R9_Latch;
        if (derniere || T2_Dernier_Raster) {
            // R12/R13 are sampled here, at the display end of a last raster, and the frame reset
            // uses this copy. A change made after the final sample waits for another frame.
            if (HCC != 0) {
                Valeur_Avance_Rangee = HCC;
                Decalage_Rangee_Suivante = (u16)(HCC + Decalage_Rangee);
                Adresse_Rangee_Suivante = r12r13;
            } else {
                T2_Adresse_Trame_Drapeau = 1;
                T2_Adresse_Trame = (u16)((Decalage_Rangee_Suivante + Adresse_Rangee_Suivante) & r12r13);
            }
        }
    }
    if (HCC == Position_Demi_Ligne) Demi_Ligne = 1;

    // ---- HSYNC ----
    {
        bool compte;
        if (HCC == R[2]) {
            if (HSYNC == 0 && !Largeur_HSYNC_Atteinte) {
                HSYNC = 1;
                Compteur_HSYNC = 0;
            } else if (Largeur_HSYNC_Atteinte) {
                HSYNC = 1;
            }
            compte = true;
        } else {
            compte = HSYNC || Largeur_HSYNC_Atteinte;
        }
        if (compte) {
            // With R2 = 46 and width 14, the counter is 0 at 46 and 14 at 60, which ends the
            // pulse. A pending Requete_Fin_HSYNC leaves the level alone so that the edge can come
            // later.
            if (Compteur_HSYNC == Largeur_HSYNC_2(R[3])) {
                // Remembers whether the pulse ended on the final raster, which the next line start
                // checks. An end anywhere else lets a later R4 or R9 write still mark the last
                // raster.
                T2_HSYNC_Fin_Derniere = R[4] == VCC && R[9] == RC;
                if (!T2_HSYNC_Fin_Derniere) T2_Rangee_Atteinte = 1;
                // A width expiring at R2 starts the next HSYNC at once.
                if (!Requete_Fin_HSYNC) HSYNC = HCC == R[2];
            } else {
                Requete_Fin_HSYNC = 0;
            }
            // The counter runs 1 to 16: width 0 lasts 16 characters.
            Compteur_HSYNC = (u8)(Compteur_HSYNC == 16 ? 1 : Compteur_HSYNC + 1);
            // The counter has started, but the level stays low because the start was left as a
            // request.
            if (Requete_Debut_HSYNC) HSYNC = 0;
        }
    }

    // ---- R4 or R9 written on the last raster ----
    if (r4_r9_ecrit && R[4] == VCC && R[9] == RC && T2_Rangee_Atteinte && HSYNC == 0 && HCC != 0) T2_Dernier_Raster = 1;

    // ---- Vertical, once per line ----
    if (Nouvelle_Ligne) {
        const bool entrelace = Mode_Entrelace_Latch != 0;
        // Interlace field out of step with the parity toggle asked at the display end.
        auto parite_decalee = [&]() { return entrelace && T2_Demande_Bascule_Parite != Parite_Trame; };

        // Copied on each line. The saved offset changes only at a display end on a last raster, so
        // the other lines repeat the same address.
        Decalage_Rangee = Decalage_Rangee_Suivante;
        const u8 rc_avant = RC;
        // After a switch to mode 2 on the first raster of a parity 1 field, both raster counters
        // are held for one line.
        const bool retenu = mode2 && T2_Bascule_Mode_2[1];
        if (!retenu) {
            T2_Compteur_Raster_Entrelace = (u8)(T2_Compteur_Raster_Entrelace + 2);
            RC = (u8)((RC + 1) & 0x1F);
        }
        T2_Bascule_Mode_2[1] = 0;
        // R9 = 31 ends its row too: the raster before the step is compared with R9.
        const bool fin_rangee = retenu ? RC == R9_Latch + 1 : rc_avant == R9_Latch;
        if (fin_rangee) {
            RC = 0;
            Rangee_Changee = 1;
            T2_Compteur_Raster_Entrelace = (u8)Parite_Trame;
            // In mode 2 RC counts lines while the second counter gives the raster shown. With R9 =
            // 7 and parity 0 it runs 0, 2, 4, 6, then 8 matches 7 + 2 without bit 0 and it returns
            // to 0.
            VCC = (VCC + 1) & 0x7F;
        } else if (mode2 && (((R9_Latch + 2) ^ T2_Compteur_Raster_Entrelace) & 0x1E) == 0) {
            T2_Compteur_Raster_Entrelace = (u8)Parite_Trame;
        }

        if (T2_Dernier_Raster) {
            // A field out of step with the requested parity cannot end here even with R5 = 0; it
            // goes through the adjustment to gain a line.
            if (parite_decalee()) {
                T2_Maintien_Ajustement = 1;
            } else if (R[5] == 0 && !T2_Maintien_Ajustement && !En_Ajustement) {
                Fin_Trame = 1;
            }
            if (!Fin_Trame && !En_Ajustement && !Ligne_Supplementaire_Entrelace) {
                En_Ajustement = 1;
                Compteur_Ajustement = 0;
            }
        }
        if (En_Ajustement) {
            const u8 avant = Compteur_Ajustement;
            Compteur_Ajustement = (u8)((Compteur_Ajustement + 1) & 0x1F);
            // With R5 = 3 the old count runs 0 to 3, giving three lines. With R5 = 0 it matches at
            // once and passes straight to the stage below.
            if (avant == R[5]) {
                Ligne_Supplementaire_Entrelace = 1;
                T2_Maintien_Ajustement = 0;
                En_Ajustement = 0;
                Compteur_Ajustement = 0;
            }
        }
        if (Ligne_Supplementaire_Entrelace) {
            // The count serves as a marker: 0 on the first pass, set to 1 if an extra line is
            // needed. The next line start finds it at 1 and ends the frame.
            if (Compteur_Ajustement != 0) {
                Compteur_Ajustement = 0;
                if (Mode_Entrelace_Latch == 0 && T2_Maintien_Ajustement) {
                    Ligne_Supplementaire_Entrelace = T2_Maintien_Ajustement = Fin_Trame = 0;
                } else {
                    Fin_Trame = 1;
                }
            } else {
                if (parite_decalee()) T2_Maintien_Ajustement = 1;
                if (T2_Maintien_Ajustement == 0)
                    Fin_Trame = 1;
                else
                    Compteur_Ajustement = 1;
            }
        }

        if (Fin_Trame) {
            Marqueur_Nouvelle_Trame += 1;
            Compteur_Lignes = 0;
            Terme_Vertical = 1;
            // The parity changes only if R6 was reached during the frame. This comes before the
            // raster counter is loaded from it.
            if (T2_Demande_Bascule_Parite) Parite_Trame ^= 1;
            RC = 0;
            VCC = 0;
            HCC = 0;
            Compteur_Ajustement = 0;
            T2_Compteur_Raster_Entrelace = (u8)Parite_Trame;
            En_Ajustement = T2_Dernier_Raster = T2_Maintien_Ajustement = T2_Demande_Bascule_Parite = 0;
            Ligne_Supplementaire_Entrelace = 0;
            if (T2_Adresse_Trame_Drapeau) {
                Adresse_Rangee_Suivante = T2_Adresse_Trame;
                T2_Adresse_Trame_Drapeau = 0;
            }
            Adresse_Debut_Rangee = Adresse_Rangee_Suivante;
            // If R1 was not reached on the last line, the offset is kept and the new frame goes on
            // from where the previous one stopped. Affichage_Termine is therefore cleared only
            // after this.
            if (Affichage_Termine) {
                Decalage_Rangee = Decalage_Rangee_Suivante = 0;
            } else {
                Decalage_Rangee = Decalage_Rangee_Suivante;
            }
        }
        Affichage_Termine = 0;
    }

    // ---- VSYNC, always 16 lines ----
    {
        const u8 m = VCC;
        bool demarree = false;
        // The early start above usually has VSYNC on by now. This covers the remaining cases, such
        // as R7 written with the current row or a row 0 match after the frame reset.
        if (m == R[7] && (VCC != T2_VCC_Debut || T2_R7_Ecrit) && VSYNC == 0 && !T2_VSYNC_Perdue) {
            if (Mode_Entrelace_Latch != 0 && Parite_Trame == 0) {
                VSYNC_Demi_Ligne_Attente = 1;
            } else {
                // An HSYNC still on at character 0 does not stop the start.
                if (HSYNC && HCC != 0)
                    T2_VSYNC_Perdue = 1;
                else
                    VSYNC = 1;
                Compteur_VSYNC = 1;
                demarree = true;
            }
        }
        if (VSYNC_Demi_Ligne_Attente && Demi_Ligne) {
            VSYNC = 1;
            VSYNC_Demi_Ligne_Attente = 0;
            Compteur_VSYNC = Nouvelle_Ligne ? 2 : 1;
            demarree = true;
        }
        // A lost pulse is counted like a real one, so T2_VSYNC_Perdue also blocks new starts until
        // the count reaches 17. The demarree flag stops the starting line from being counted
        // twice.
        if ((VSYNC || T2_VSYNC_Perdue) && Nouvelle_Ligne && !demarree) {
            Compteur_VSYNC = (u8)(Compteur_VSYNC + 1);
            if (Compteur_VSYNC >= 17) {
                if (m == R[7] && R[4] != 0 && m == 0 && (Fin_Trame || Rangee_Changee)) {
                    Compteur_VSYNC = 1;
                } else {
                    Compteur_VSYNC = 0;
                    VSYNC = T2_VSYNC_Perdue = 0;
                }
            }
        }
        // An R7 write should not raise the pin in this step: the level is taken back and a request
        // is left.
        if (VSYNC_Immediate && VSYNC == 1) {
            VSYNC = 0;
            Requete_Debut_VSYNC = 1;
        }
    }

    // ---- Vertical display ----
    if ((VCC != 0 || RC != 0) && VCC == R6_Latch) {
        Terme_Vertical = 0;
        T2_Demande_Bascule_Parite = 1;
    }

    Sortir_Adresses(mode2 ? T2_Compteur_Raster_Entrelace : RC);
    Terme_Origine = (VCC == 0 && RC == 0 && R6_Latch == 0) ? 0 : 1;
    Terme_Dernier_Caractere = 1;
    DISPEN = Terme_Horizontal & Terme_Vertical & (VSYNC ^ 1) & Terme_Origine;

    // ---- How long the next edges stay quiet ----
    const bool calme = Raccourcis_Actifs &&
                       (Nouvelle_Ligne | Demi_Ligne | Rangee_Changee | Fin_Trame | Requete_Debut_HSYNC |
                        Requete_Fin_HSYNC | Requete_Debut_VSYNC | T2_Bascule_Mode_2[0] | T2_R4_R9_Ecrit | T2_R7_Ecrit |
                        VSYNC_Immediate | Largeur_HSYNC_Atteinte | Marqueur_Nouvelle_Trame) == 0 &&
                       Terme_Origine == 1 && R0_Latch == R[0] && R4_Latch == R[4] && R6_Latch == R[6] &&
                       R9_Latch == R[9] && R12R13_Latch == r12r13 && Mode_Entrelace_Latch == Mode_Entrelace &&
                       T2_VCC_Debut == VCC && (HSYNC == 0 || HSYNC == 1);
    // Terme_Origine must be 1 as well, because its blanking has to be worked out again at each
    // character. The widest pulse is 16 here, matching the counter range.
    if (calme)
        Limite_Evenements(Largeur_HSYNC_2(R[3]), 16);
    else
        Limite_Rapide = 0;
    return DISPEN;
}

// Runs after HCC has moved but before it wraps, hence the comparison with R0_Latch + 1 for the
// line boundary. The short step is invalidated first, since a write can bring an event closer.
void CRTC_6845::Ecriture_Registre_Interne_2() {
    Invalider_Rapide();
    const u8 reg = Registre_Selectionne;
    if (reg > 15) return;
    const u8 v = *Bus_D & Masque_Registres[reg];
    const u8 ancien = R[reg];
    if (v == ancien) return;
    const i32 attente = Sortie_Pendant_Attente();
    const bool fin_ligne = HCC == R0_Latch + 1;
    switch (reg) {
    case 0:
        R[0] = v;
        Position_Demi_Ligne = v >> 1;
        break;
    case 1: {
        const u16 r12r13 = (u16)(R[12] << 8 | R[13]);
        // The clock step will compare HCC with the new R1, so a match on the old one is completed
        // here, including the saved address.
        if (ancien == HCC && !fin_ligne) {
            Terme_Horizontal = 0;
            Affichage_Termine = 1;
            if (ancien != 0 && (RC == R[9] || T2_Dernier_Raster)) {
                Valeur_Avance_Rangee = ancien;
                Decalage_Rangee_Suivante = (u16)(ancien + Decalage_Rangee);
                Adresse_Rangee_Suivante = r12r13;
            }
            if (ancien == 0 && (RC + 1 == R[9] || T2_Dernier_Raster)) {
                T2_Adresse_Trame_Drapeau = 1;
                T2_Adresse_Trame = (u16)((Decalage_Rangee_Suivante + Adresse_Rangee_Suivante) & r12r13);
            }
        } else if (HCC != 0 && ancien == 0 && T2_Adresse_Trame_Drapeau) {
            T2_Adresse_Trame_Drapeau = 0;
            Affichage_Termine = 0;
        }
        R[1] = v;
        break;
    }
    case 2:
        // The old position matches now but would be missed once R2 changes, so the pulse starts
        // here.
        if (ancien == HCC && HSYNC == 0) {
            HSYNC = 1;
            Compteur_HSYNC = 0;
        }
        R[2] = v;
        if ((HCC == v || (fin_ligne && v == 0)) && !attente && HSYNC == 0) Requete_Debut_HSYNC = 1;
        break;
    case 3:
        if (HCC == R[2] && HSYNC == 0) {
            HSYNC = 1;
            Compteur_HSYNC = 0;
        }
        // The pulse has lasted its old width, so it ends before the new one applies.
        // Largeur_HSYNC_Atteinte keeps the counter running for this step.
        if (Compteur_HSYNC == Largeur_HSYNC_2(ancien)) {
            HSYNC = 0;
            Requete_Debut_HSYNC = 0;
            Largeur_HSYNC_Atteinte = 1;
        }
        // With R2 = 46 and the width cut from 14 to 4 at character 50, the count is 4 and the end
        // becomes a request instead of an immediate drop.
        if (HCC == R[2] + Compteur_HSYNC && Compteur_HSYNC == v && !attente) Requete_Fin_HSYNC = 1;
        R[3] = v;
        break;
    case 4:
    case 9:
        R[reg] = v;
        T2_R4_R9_Ecrit = 1;
        break;
    case 7:
        R[7] = v;
        // Allows a start in the current row, where VCC has not changed during the step.
        T2_R7_Ecrit = 1;
        if (v == VCC && VSYNC == 0 && !attente) VSYNC_Immediate = 1;
        break;
    case 8:
        R[8] = v;
        if ((v & 3) == 1) {
            Mode_Entrelace = 1;
            // Away from the line boundary the new mode acts in this same step; on the boundary the
            // latch keeps the old mode until the next one.
            if (!fin_ligne) Mode_Entrelace_Latch = 1;
        } else if ((v & 3) == 3) {
            const bool deja = Mode_Entrelace == 2;
            Mode_Entrelace = 2;
            if (!deja) {
                if (fin_ligne) {
                    T2_Bascule_Mode_2[0] = 1;
                } else {
                    Mode_Entrelace_Latch = 2;
                    if (RC == 0 && VCC == 0 && Parite_Trame == 1) T2_Bascule_Mode_2[1] = 1;
                }
            }
        } else {
            Mode_Entrelace = 0;
            if (!fin_ligne) Mode_Entrelace_Latch = 0;
        }
        break;
    // R6 is tested through its latch, so a write counts from the next step, whereas R5 is read
    // directly at the line start.
    default: R[reg] = v; break;
    }
}

}  // namespace Core
