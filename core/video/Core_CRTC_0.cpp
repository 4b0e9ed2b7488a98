// CRTC type 0: clock engine and register writes.
#include <cstddef>
#include <cstring>

#include "video/Core_CRTC.h"
#include "video/Core_CRTC_Interne.h"
#include "z80/Core_z80.h"

namespace Core {

// The last-row test: the current raster is the one on which the row of R4 ends, for the given
// R9 and interlace mode. In interlace video that is (R9 AND &FE) + the odd-field bit.
bool CRTC_6845::Derniere_Ligne_Rangee_0(u8 r9, i32 mode) const {
    // With R9 = 7 the row ends on raster 6 when the odd-field bit is 0 and on raster 7 when it is
    // 1.
    if (mode == 2) return (u8)((r9 & 0xFE) + Bit_Trame_Impaire) == Compteur_Raster_Entrelace;
    return r9 == RC;
}

// Interlace video: the raster that ends the row. The raster counter steps by 2 from the
// odd-field bit; with an odd R9 the rows alternate that bit, so a row of bit 0 runs to R9 + 1
// and a row of bit 1 to R9 (the step is +1 or -1), and with an even R9 it runs to R9 + the bit.
// The last row ends on the raster of the last-row test: with no adjust the frame ends there,
// and an adjust that follows starts there, so the adjust adds R5 lines to either field.
u8 CRTC_6845::Raster_Fin_Rangee_0(u8 r9) const { return (u8)(r9 + Pas_Raster_0(r9) + Bit_Trame_Impaire); }

// When an R7 write served in this same edge has set VSYNC_Immediate, the pin stays low and
// VSYNC_Differee asks the next full counting edge to raise it. The height counter is not touched
// here; the VSYNC block of the caller counts the lines.
void CRTC_6845::Demarrer_VSYNC_0() {
    if (VSYNC_Immediate) {
        VSYNC = 0;
        VSYNC_Differee = 1;
    } else {
        VSYNC = 1;
    }
}

i32 CRTC_6845::Executer_CRTC_6845_0() { return *CLK ? Front_Sortie_0() : Front_Comptage_0(); }

// The order of the tests matters: an I/O cycle still to be served may change any register, so it
// goes to the full edge before either short cut is tried.
i32 CRTC_6845::Front_Comptage_0() {
    i32 io = 0;
    if (__builtin_expect(z80.IORQ == 0, 0)) {
        // IORQ low alone is not enough: an interrupt acknowledge cycle has neither RD nor WR low
        // and must not count as a register access.
        io = z80.RD == 0 || z80.WR == 0;
        // An I/O cycle to serve takes the full edge.
        if (io & Acces_Arme) return Front_Comptage_0_Complet();
    }
    // Quiet character: the counters step and MA follows; character 2 is noted for the next line.
    if (__builtin_expect(HCC < Limite_Rapide, 1)) {
        const i32 d = Pas_Rapide(io);
        // Quiet edges skip the VSYNC block, which normally keeps this note. If it were lost, the
        // next line start would take the line for a short one and block VSYNC.
        HCC_2_Vu |= HCC == 2;
        return d;
    }
    if (Repos) return Pas_Repos(io);
    return Front_Comptage_0_Complet();
}

namespace {
// The snapshot covers each field declared before Limite_Rapide. Type 0 state added after that
// field would not be compared, and a changing state could then pass for a standing one.
constexpr size_t Taille_Etat = offsetof(CRTC_6845, Limite_Rapide);
static_assert(Taille_Etat <= sizeof(CRTC_6845::Instantane), "the snapshot holds the whole state");
}  // namespace

// The state equals the snapshot but for the fields a standing counting edge rewrites.
bool CRTC_6845::Etat_Comme_Instantane() {
    // Copies the live value of a field into the snapshot so that the comparison ignores it. The
    // five fields treated this way are exactly those Pas_Repos sets itself, so the two lists must
    // stay in step.
    auto aligner = [&](const void* champ, size_t n) {
        const size_t o = (size_t)(static_cast<const u8*>(champ) - reinterpret_cast<const u8*>(this));
        std::memcpy(Instantane + o, champ, n);
    };
    aligner(&Cycle_IO_Vu, sizeof Cycle_IO_Vu);
    aligner(&Acces_Arme, sizeof Acces_Arme);
    aligner(&Terme_Origine, sizeof Terme_Origine);
    aligner(&DISPEN, sizeof DISPEN);
    aligner(&Compteur_Lignes, sizeof Compteur_Lignes);
    return std::memcmp(Instantane, static_cast<const void*>(this), Taille_Etat) == 0;
}

// The state the full edge leaves decides how far the next edges can stay quiet.
void CRTC_6845::Calculer_Limite_Rapide() {
    // Each of these is work left for the next edge, or a one-edge flag that it has to clear. A
    // quiet edge would do neither.
    const i32 drapeaux = Nouvelle_Ligne | Demi_Ligne | Rangee_Changee | Fin_Trame | Requete_Debut_HSYNC |
                         Requete_Fin_HSYNC | VSYNC_Differee | R7_Ecrit | R0_Ecrit | R0_A_1 | VSYNC_Immediate |
                         Largeur_HSYNC_Atteinte | Marqueur_Nouvelle_Trame | Debut_Affichage_Attente |
                         Fin_Affichage_Attente;
    // A register that differs from its latch, a VSYNC row mark to drop or a VSYNC count at its end
    // would also make the next full edge change something, so the run of quiet characters cannot
    // start yet.
    const bool calme = drapeaux == 0 && Terme_Origine == 1 && R0_Latch == R[0] && R9_Latch == R[9] &&
                       R6_Latch == R[6] && R12R13_Latch == (u16)(R[12] << 8 | R[13]) &&
                       Mode_Entrelace_Latch == Mode_Entrelace && !(VSYNC_Declenchee_Rangee && VCC != Rangee_VSYNC) &&
                       !(Retard_VSYNC_Entrelace && Compteur_Retard_VSYNC == 1) &&
                       !(VSYNC == 1 && (Compteur_VSYNC == Hauteur_VSYNC + 1 || Compteur_VSYNC >= 17)) &&
                       (HSYNC == 0 || HSYNC == 1);
    if (!calme || !Raccourcis_Actifs) {
        Limite_Rapide = 0;
        return;
    }
    // Type 0 also works at character 1, in the last row and in the vertical adjustment.
    Limite_Evenements(R[3] & 15, 15);
    // A limit of 1 sends the edge that leaves character 1 to the full engine. That edge samples R5
    // for the adjust in the last row, and checks at character 2 whether this adjust line is the
    // last.
    if (HCC <= 1 && Limite_Rapide > 1 && (Derniere_Rangee | En_Ajustement)) Limite_Rapide = 1;
}

// The steps depend on each other: work on the character being left, counter step, CPU access,
// horizontal events, then vertical ones. The latches are taken before the CPU access, so a write
// served in this edge reaches the R0, R6 and R12/R13 comparisons and loads one edge later, while
// R1 to R5 and R7 are read live.
__attribute__((noinline)) i32 CRTC_6845::Front_Comptage_0_Complet() {
    // ---- Standing state with R0 = 0 ----
    Repos = 0;
    bool instantane = false;
    if (__builtin_expect(R[0] == 0, 0) && Raccourcis_Actifs) {
        const i32 io = z80.IORQ == 0 && (z80.RD == 0 || z80.WR == 0);
        if (!(io & Acces_Arme)) {
            // Repos_Candidat says the last edge left the state as it found it. If the state is
            // still the same at this entry, nothing moved in between, output edge included, and
            // the step can be repeated without the full engine.
            if (Repos_Candidat && Etat_Comme_Instantane()) {
                // Found as the last edge found it: it does what the last edge did.
                Repos = 1;
                Repos_Candidat = 0;
                return Pas_Repos(io);
            }
            std::memcpy(Instantane, static_cast<const void*>(this), Taille_Etat);
            Repos_Lignes = Compteur_Lignes;
            instantane = true;
        }
    }
    Repos_Candidat = 0;

    // ---- Counting edge ----
    const int n = HCC;
    R0_Latch = R[0];
    R12R13_Latch = (u16)(R[12] << 8 | R[13]);
    R9_Latch = R[9];
    R6_Latch = R[6];
    Mode_Entrelace_Latch = Mode_Entrelace;
    const bool mode2 = Mode_Entrelace_Latch == 2;
    const bool r9_impair = (R9_Latch & 1) != 0;

    // The deferred VSYNC rises one character after the write that caused it, except on the last
    // character of the last raster of the R7 row, where it is dropped.
    if (VSYNC_Differee && !(HCC == R[0] && R[9] == RC && VCC == R[7])) VSYNC = 1;

    // VCC has 7 bits and wraps from 127 to 0. In interlace video with an odd R9 the odd-field bit
    // becomes (new VCC AND 1) XOR Parite_Trame: going from row 4 to row 5 with parity 0 gives 1.
    auto pas_vcc = [&]() {
        const u8 ancien = VCC;
        VCC = (VCC + 1) & 0x7F;
        Rangee_Incrementee = 1;
        Blocage_Ligne_Courte = 0;
        if (mode2 && r9_impair) Bit_Trame_Impaire = ((~ancien) & 1) ^ Parite_Trame;
    };

    if (n == 0) {
        // The last row is decided on leaving character 0. Ligne_Supplementaire is set in advance
        // and withdrawn on leaving character 1, which needs R0 above 1. With R0 = 1 and R5 = 0 it
        // stays set, so the adjust ends at 0 + 1 and one more line is shown before the new frame.
        if (Derniere_Ligne_Rangee_0(R9_Latch, Mode_Entrelace_Latch) && R[4] == VCC) {
            Derniere_Rangee = 1;
            Demande_Ajustement = 0;
            Ligne_Supplementaire = 1;
        }
        if (Demande_R6_Zero) {
            Terme_R6_Zero = 1;
            Demande_R6_Zero = 0;
        }
        // With R0 now 0 no line start will come to step the row, so a row on its last raster is
        // ended here.
        if (R0_Ecrit && R[0] == 0 && Derniere_Ligne_Rangee_0(R9_Latch, Mode_Entrelace_Latch)) {
            pas_vcc();
            if (Derniere_Rangee) {
                Derniere_Rangee = 0;
                En_Ajustement = 1;
                Ligne_Supplementaire = 0;
            }
        }
    } else if (n == 1 && R0_Latch > 1) {
        // This is where R5 is sampled for the adjust. An R5 write served later in this edge, at
        // character 2, can still ask for one.
        if (Derniere_Rangee && !R0_A_1) {
            Ligne_Supplementaire = 0;
            Demande_Ajustement = R[5] != 0;
        }
        const bool fin = mode2 ? Raster_Fin_Rangee_0(R9_Latch) == Compteur_Raster_Entrelace : R9_Latch == RC;
        if (R0_A_1 && fin) {
            pas_vcc();
            if (Derniere_Rangee) {
                Derniere_Rangee = 0;
                En_Ajustement = 1;
                Ligne_Supplementaire = 0;
            }
        }
    }

    // Kept as an int so that R0 = 255 matches at 256. If HCC has already passed R0, it runs on to
    // 255 and returns to 0 without starting a line.
    int h = n + 1;
    HCC = (u8)h;
    // These flags are cleared before the CPU access, so those a register write raises there last
    // through this edge and are still seen at the start of the next, as R0_Ecrit is at character
    // 0.
    Nouvelle_Ligne = Demi_Ligne = Rangee_Changee = Fin_Trame = 0;
    Requete_Debut_HSYNC = Requete_Fin_HSYNC = 0;
    VSYNC_Differee = R7_Ecrit = R0_Ecrit = R0_A_1 = VSYNC_Immediate = Largeur_HSYNC_Atteinte = 0;
    // Set to 1 at a new frame, it counts up to 9 and falls back to 0 nine edges later; until then
    // the quiet run is refused.
    if (Marqueur_Nouvelle_Trame) Marqueur_Nouvelle_Trame = (Marqueur_Nouvelle_Trame + 1) % 10;

    // A write is served with HCC already stepped but not yet wrapped: at the end of a line the
    // handlers see R0 + 1, not 0.
    Servir_Acces_CPU();
    const int r0 = R0_Latch;

    // ---- Horizontal ----
    if (h == r0 + 1) {
        HCC = 0;
        // When R1 is above R0 the display end is never met in the line. With a skew of 1 the
        // display is cut here and comes back on the next edge, which leaves one blank character at
        // the line start.
        if (Decalage == 1 && r0 < R[1]) Terme_Horizontal = 0;
        Debut_Affichage_Attente = 1;
        Compteur_Decalage_Debut = 0;
        // With R0 = 0 the line counter moves but the vertical logic is never run.
        Nouvelle_Ligne = r0 != 0;
        Compteur_Lignes++;
        Mode_Entrelace_Ligne = Mode_Entrelace;
        if (Position_Demi_Ligne == 0) Demi_Ligne = 1;
    } else {
        if (HCC == Position_Demi_Ligne) Demi_Ligne = 1;
        // Marks the last adjust line as soon as character 2 is reached, for example RC = 2 with R5
        // = 3. An R5 write later in the line no longer keeps the adjust from ending.
        if (HCC == 2 && En_Ajustement && ((RC + 1) & 0x1F) == R[5]) Fin_Ajustement_A_2 = 1;
    }
    if (R[1] == HCC) {
        Fin_Affichage_Attente = 1;
        Compteur_Decalage_Fin = 0;
    }
    if (Debut_Affichage_Attente) {
        if (Compteur_Decalage_Debut == Decalage) {
            Terme_Horizontal = 1;
            Debut_Affichage_Attente = 0;
        } else {
            Compteur_Decalage_Debut++;
        }
    }
    // Handled after the display start, so R1 = 0 with no skew turns the display on and off again
    // within the same edge.
    if (Fin_Affichage_Attente) {
        if (Compteur_Decalage_Fin == Decalage) {
            Terme_Horizontal = 0;
            Affichage_Termine = 1;
            Fin_Affichage_Attente = 0;
            bool fin;
            if (mode2) {
                const u8 cible = Raster_Fin_Rangee_0(R9_Latch);
                // At HCC = 0 the raster counters have not yet stepped for the new line, so the
                // test looks one raster ahead, or two in interlace video.
                fin = HCC != 0 ? cible == Compteur_Raster_Entrelace : cible == (u8)(Compteur_Raster_Entrelace + 2);
            } else {
                fin = HCC != 0 ? R9_Latch == RC : ((RC + 1) & 0x1F) == R9_Latch;
            }
            if (fin) {
                // The row advance is R1 as it stands at the display end; a later R1 write in the
                // line does not alter it. If R1 is never reached, no advance is armed and the next
                // row shows the same addresses again.
                Valeur_Avance_Rangee = R[1];
                Avance_Rangee_Attente = 1;
            }
        } else {
            Compteur_Decalage_Fin++;
        }
    }

    // ---- HSYNC ----
    {
        const i32 hs = HSYNC;
        // Holds the next width count, or -1 when the counter must not move in this edge.
        int c = -1;
        if (HCC == R[2]) {
            if (Largeur_HSYNC_Atteinte) {
                c = Compteur_HSYNC + 1;
                Requete_Debut_HSYNC = 1;
                HSYNC = 0;
            } else if (hs == 0) {
                HSYNC = 1;
                Compteur_HSYNC = 0;
                c = 1;
            } else {
                c = Compteur_HSYNC + 1;
            }
        } else if (hs == 1 || Largeur_HSYNC_Atteinte) {
            c = Compteur_HSYNC + 1;
        }
        if (c >= 0) {
            // The count is compared before it steps. With a width of 14 the start edge sees 0 and
            // the fourteenth edge after it sees 14, so HSYNC lasts 14 characters. A width of 0
            // starts and ends it in the same edge and also cancels a pending start request.
            if (Compteur_HSYNC == (R[3] & 15) && Requete_Fin_HSYNC == 0) {
                HSYNC = 0;
                Requete_Debut_HSYNC = 0;
            } else if (Requete_Debut_HSYNC) {
                HSYNC = 0;
            }
            Compteur_HSYNC = (u8)(c == 16 ? 0 : c);
        }
    }

    // ---- Vertical, once per line ----
    if (Nouvelle_Ligne) {
        const u8 rc_avant = RC;
        bool fin_rangee;
        if (mode2) {
            fin_rangee = Raster_Fin_Rangee_0(R9_Latch) == Compteur_Raster_Entrelace;
        } else {
            fin_rangee = R9_Latch == rc_avant;
        }
        fin_rangee = fin_rangee || Drapeau_R8[3];

        // Moves the row offset only if the display ended in this line, and drops the request so
        // that the offset cannot be advanced twice.
        auto avance = [&]() {
            if (Affichage_Termine && (Avance_Rangee_Attente || Drapeau_R8[3])) {
                Decalage_Rangee = (u16)(Decalage_Rangee + Valeur_Avance_Rangee);
                Avance_Rangee_Attente = 0;
            }
        };
        // The interlaced raster starts from the odd-field bit, so when the row changes pas_vcc
        // must run first to set that bit for the new row.
        auto redemarrage = [&]() {
            RC = 0;
            Drapeau_R8[3] = 0;
            Compteur_Raster_Entrelace = (u8)Bit_Trame_Impaire;
            Rangee_Changee = 1;
        };
        // The last row has ended: adjust lines or a new frame. The adjust entered here is tested
        // for its end in this same edge (true returned): with R5 = 0 and no extra line, the
        // interlace extra line alone follows.
        auto fin_derniere_rangee = [&]() {
            Derniere_Rangee = 0;
            if (Demande_Bascule_Parite) Parite_Supplementaire = Parite_Trame == 0;
            if ((Mode_Entrelace_Latch == 1 || mode2) && Parite_Supplementaire) Ligne_Supplementaire_Entrelace = 1;
            if (Demande_Ajustement || Ligne_Supplementaire || Ligne_Supplementaire_Entrelace) {
                En_Ajustement = 1;
                return true;
            }
            Fin_Trame = 1;
            return false;
        };
        bool bascule_faite = false;
        // The adjust lines are numbered from 0 when the raster was restarted: with R5 = 2 they are
        // rasters 0 and 1, and the frame ends when the value reaches 2.
        auto test_fin_ajustement = [&](int valeur_raster) {
            const int fin = R[5] + Ligne_Supplementaire;
            if (valeur_raster == fin || Fin_Ajustement_A_2) {
                if (Mode_Entrelace_Latch != 0 && Parite_Supplementaire) {
                    Ligne_Supplementaire_Entrelace = 1;
                    En_Ajustement = 0;
                    // Without this mark the state just set, extra line on and adjust off, would
                    // meet the test further down and call Basculer_Ligne_Supplementaire a second
                    // time in this edge.
                    bascule_faite = true;
                    Basculer_Ligne_Supplementaire();
                } else {
                    Fin_Trame = 1;
                }
            }
        };

        RC = (RC + 1) & 0x1F;
        if (Retard_VSYNC_Entrelace) Compteur_Retard_VSYNC++;
        if (mode2) {
            const int s = Bit_Trame_Impaire + 2 * RC;
            Compteur_Raster_Entrelace = (u8)(s & 0x1F);
            if ((s & 0x1E) == 0) Drapeau_R8[1] = 0;
        }

        bool traite = false;
        bool test_ajustement = false;
        // R9 was changed on the last character of a row's last raster. VCC and the row address
        // still move on, but RC is cleared only if this was the last row; otherwise it keeps
        // counting from its old value.
        if (R9_Ecrit && !En_Ajustement) {
            if (!Demande_Ajustement) {
                R9_Ecrit = 0;
                pas_vcc();
                avance();
                if (Derniere_Rangee) {
                    redemarrage();
                    test_ajustement = fin_derniere_rangee();
                }
                traite = true;
            } else if (VCC == R[4] && Derniere_Rangee) {
                R9_Ecrit = 0;
                pas_vcc();
                Rangee_Changee = 1;
                Derniere_Rangee = 0;
                En_Ajustement = 1;
                test_ajustement = true;
                traite = true;
            }
        }
        if (!traite && Derniere_Rangee && Demande_Ajustement && !En_Ajustement && !R9_Ecrit) {
            if (!fin_rangee || (R[4] != VCC && !R4_A_Fin)) {
                // R9 or R4 changed after the last row was decided, so its end no longer matches.
                // The adjust starts all the same, without restarting RC or stepping VCC.
                Derniere_Rangee = 0;
                En_Ajustement = 1;
                avance();
                test_ajustement = true;
                traite = true;
            }
        }
        if (!traite && !En_Ajustement) {
            traite = true;
            if (fin_rangee) {
                const bool derniere_avant = Derniere_Rangee != 0;
                avance();
                pas_vcc();
                if (VCC == 0 && R[4] == 0 && R[9] == 0 && R9_Latch != 0) Derniere_Rangee = 1;
                redemarrage();
                if (R[4] == 0 && R[9] == 0 && !derniere_avant) Ligne_Supplementaire = 1;
                if (Derniere_Rangee) test_ajustement = fin_derniere_rangee();
            } else if (Derniere_Rangee && !Demande_Ajustement) {
                // The decision taken at character 0 stands: the last row ends after this line even
                // if R9 no longer matches the raster.
                redemarrage();
                test_ajustement = fin_derniere_rangee();
            } else {
                avance();
            }
        }
        if (!traite || test_ajustement) {
            // Vertical total adjust.
            if (!test_ajustement) avance();
            int valeur = RC;
            // The row of R4 was matched again during the adjust, so the row steps and the adjust
            // raster starts over from 0.
            if (!test_ajustement && Derniere_Rangee) {
                Derniere_Rangee = 0;
                Rangee_Changee = 1;
                pas_vcc();
                valeur = 0;
                redemarrage();
            }
            test_fin_ajustement(valeur);
        }
        if (Ligne_Supplementaire_Entrelace && !En_Ajustement && !Fin_Trame && !bascule_faite) {
            Basculer_Ligne_Supplementaire();
        }
        if (Fin_Trame) {
            Marqueur_Nouvelle_Trame += 1;
            VCC = 0;
            RC = 0;
            // This is the value latched at the start of the edge; an R12 or R13 write served in
            // this very edge waits for the next frame.
            Adresse_Debut_Rangee = R12R13_Latch;
            En_Ajustement = Ligne_Supplementaire_Entrelace = Derniere_Rangee = 0;
            Fin_Ajustement_A_2 = R4_A_Fin = R9_Ecrit = 0;
            Compteur_Lignes = 0;
            Decalage_Rangee = 0;
            Terme_Vertical = 1;
            Blocage_Ligne_Courte = 0;
            Terme_R6_Zero = 0;
            // The parity flips only if the R6 row was reached during the frame, since that is what
            // raises the request.
            if (Demande_Bascule_Parite) {
                Parite_Trame ^= 1;
                Bit_Trame_Impaire = Parite_Trame;
            }
            Compteur_Raster_Entrelace = (u8)Parite_Trame;
            Demande_Bascule_Parite = 0;
            Drapeau_R8[1] = 0;
        }
        // Each line has to reach its own display end again before it can advance the row address.
        Affichage_Termine = 0;
        Drapeau_R8[0] = Drapeau_R8[3] = 0;
        Avance_Rangee_Attente = 0;
    }

    // ---- VSYNC ----
    {
        const u8 m = VCC;
        const u8 o = R[7];
        const int hc = HCC;
        const bool entrelace = Mode_Entrelace_Latch != 0;
        if (hc == 0) {
            // Character 2 was not seen since the last line start. With R0 = 1 this happens on
            // every line, and the lock set here, after pas_vcc has cleared it, keeps a row match
            // from starting VSYNC. An R7 write lifts it.
            if (!HCC_2_Vu) Blocage_Ligne_Courte = 1;
            HCC_2_Vu = 0;
        } else if (hc == 2) {
            HCC_2_Vu = 1;
        }
        if (VSYNC_Declenchee_Rangee && m != Rangee_VSYNC) VSYNC_Declenchee_Rangee = 0;
        const bool rangee_nouvelle = Rangee_Changee || Fin_Trame;
        if (R7_Ecrit) {
            Blocage_Ligne_Courte = 0;
            if (m == o && (!VSYNC_Declenchee_Rangee || Rangee_Incrementee)) {
                Rangee_Incrementee = 0;
                VSYNC_Declenchee_Rangee = 1;
                Rangee_VSYNC = o;
                // A write that matches at character 0 or 1 marks the row as already triggered but
                // starts no pulse, so the row match cannot start one later in the same row either.
                if (hc > 1) {
                    if (!entrelace || Parite_Trame == 1) {
                        Demarrer_VSYNC_0();
                    } else {
                        VSYNC_Demi_Ligne_Attente = 1;
                    }
                }
            }
        } else if (m == o && rangee_nouvelle && VSYNC == 0 && !VSYNC_Declenchee_Rangee && !Blocage_Ligne_Courte) {
            // In interlace a frame of parity 0 waits for the half-line position, R0 / 2, for
            // example character 31 with R0 = 63. In interlace video with parity 1, an odd row and
            // an odd R9, the pulse waits for the next line instead.
            if (entrelace && Parite_Trame == 0) {
                VSYNC_Demi_Ligne_Attente = 1;
            } else if (mode2 && Parite_Trame == 1 && (m & 1) && r9_impair) {
                Retard_VSYNC_Entrelace = 1;
                Compteur_Retard_VSYNC = 0;
            } else {
                VSYNC_Declenchee_Rangee = 1;
                Rangee_VSYNC = m;
                Demarrer_VSYNC_0();
            }
        }
        bool hauteur_prise = false;
        if (VSYNC_Demi_Ligne_Attente && Demi_Ligne) {
            VSYNC_Declenchee_Rangee = 1;
            Rangee_VSYNC = m;
            VSYNC_Demi_Ligne_Attente = 0;
            Compteur_VSYNC = 0;
            VSYNC = 1;
        }
        if (Retard_VSYNC_Entrelace && Compteur_Retard_VSYNC == 1) {
            VSYNC_Declenchee_Rangee = 1;
            Rangee_VSYNC = m;
            Retard_VSYNC_Entrelace = 0;
            Compteur_Retard_VSYNC = 0;
            Compteur_VSYNC = 0;
            VSYNC = 1;
            if (Nouvelle_Ligne) {
                Hauteur_VSYNC = (R[3] >> 4) ? (R[3] >> 4) : 16;
                Compteur_VSYNC = 1;
                // The first line is already counted, so the common step below must not count it
                // again.
                hauteur_prise = true;
            }
        }
        if (VSYNC == 1) {
            if (Nouvelle_Ligne && !hauteur_prise) {
                // The height is read again on each line, and 0 stands for 16. With a height of 8 a
                // pulse that starts with a line counts 1 on it and ends when the count reaches 9,
                // after 8 lines.
                Hauteur_VSYNC = (R[3] >> 4) ? (R[3] >> 4) : 16;
                Compteur_VSYNC++;
            }
            if (Compteur_VSYNC == Hauteur_VSYNC + 1) {
                if (m == R[7] && R[4] != 0 && rangee_nouvelle) {
                    // The pulse ends just as a new row equal to R7 begins: it is prolonged by
                    // another full height instead of dropping.
                    Compteur_VSYNC = 1;
                } else {
                    Compteur_VSYNC = 0;
                    VSYNC = 0;
                }
            }
            // Reached when the height was lowered below the current count. Going from 8 to 4 at
            // count 6, the counter runs on to 17, restarts at 1 and ends the pulse at 5.
            if (Compteur_VSYNC >= 17) Compteur_VSYNC = 1;
        }
    }

    // ---- Vertical display ----
    if ((VCC != 0 || RC != 0) && VCC == R6_Latch) {
        // The first raster of row 0 is left out of the match, so with R6 = 0 the vertical display
        // stops from raster 1 on.
        Terme_Vertical = 0;
        Demande_Bascule_Parite = 1;
    }

    // ---- Address outputs ----
    Sortir_Adresses(Mode_Entrelace_Ligne == 2 ? Compteur_Raster_Entrelace : RC);

    // Blanks the first raster when R6 is 0, but only until the output edge, which sets the term
    // back to 1.
    Terme_Origine = (VCC == 0 && RC == 0 && R6_Latch == 0) ? 0 : 1;
    DISPEN = Terme_Horizontal & Terme_Vertical & Terme_R8 & (VSYNC ^ 1) & (Terme_R6_Zero ^ 1) & Terme_Origine;
    Calculer_Limite_Rapide();
    // The line count is checked on its own because Etat_Comme_Instantane ignores it: an edge that
    // did not count exactly one line cannot be repeated by Pas_Repos.
    if (instantane && Cycle_IO_Vu == 0 && Compteur_Lignes == Repos_Lignes + 1 && Etat_Comme_Instantane()) {
        Repos_Candidat = 1;
        Repos_Origine = Terme_Origine;
        Repos_DISPEN = DISPEN;
    }
    return DISPEN;
}

void CRTC_6845::Ecriture_R3_0(u8 ancien, u8 v, i32 attente) {
    // The HSYNC block of this edge has not run yet, so a start due at this character is made here,
    // before the old width is tested.
    if (HCC == R[2] && HSYNC == 0) {
        HSYNC = 1;
        Compteur_HSYNC = 0;
    }
    if (Compteur_HSYNC == (ancien & 15)) {
        // Also makes the HSYNC block of this edge step the width counter although HSYNC is already
        // low.
        Largeur_HSYNC_Atteinte = 1;
        HSYNC = 0;
    }
    if (HCC == R[2] + Compteur_HSYNC && Compteur_HSYNC == v && !attente) Requete_Fin_HSYNC = 1;
    R[3] = v;
}

void CRTC_6845::Ecriture_Registre_Interne_0() {
    Invalider_Rapide();
    const u8 reg = Registre_Selectionne;
    if (reg > 15) return;
    const u8 v = *Bus_D & Masque_Registres[reg];
    const u8 ancien = R[reg];
    // Rewriting the same value in R0 to R9 must not raise the write flags below, which alter the
    // row, frame and sync logic.
    if (reg <= 9 && v == ancien) return;
    const i32 attente = Sortie_Pendant_Attente();
    switch (reg) {
    case 0:
        R[0] = v;
        Position_Demi_Ligne = v >> 1;
        R0_Ecrit = 1;
        if (HCC == 1 && ancien == 1) R0_A_1 = 1;
        break;
    case 1:
        // The edge will compare HCC with the new R1, so a display end due on the old value is
        // raised here or it would be missed.
        if (ancien == HCC) {
            Fin_Affichage_Attente = 1;
            Compteur_Decalage_Fin = 0;
        }
        R[1] = v;
        break;
    case 2:
        if (ancien == HCC && HSYNC == 0) {
            HSYNC = 1;
            Compteur_HSYNC = 0;
        }
        R[2] = v;
        // HSYNC is not raised at once but asked for through the request, and the edge then keeps
        // the pin low. The second case is a move to R2 = 0 while HCC stands one past R0, about to
        // wrap.
        if (HCC == v && !attente && HSYNC == 0) {
            Requete_Debut_HSYNC = 1;
        } else if (HCC == R0_Latch + 1 && v == 0 && !attente && HSYNC == 0) {
            Requete_Debut_HSYNC = 1;
        }
        break;
    case 3: Ecriture_R3_0(ancien, v, attente); break;
    case 4:
        R[4] = v;
        // The last-row test made on leaving character 0 has already run in this edge with the old
        // R4, so it is done again with the new one.
        if (HCC == 1) {
            Derniere_Rangee = 0;
            if (Derniere_Ligne_Rangee_0(R[9], Mode_Entrelace) && VCC == v) {
                Derniere_Rangee = 1;
                Demande_Ajustement = 0;
                Ligne_Supplementaire = 1;
            }
        }
        // An R4 write on the last character comes too late to turn the end of the last row into an
        // adjust without restart.
        if (HCC == R0_Latch) R4_A_Fin = 1;
        break;
    case 5:
        R[5] = v;
        // R5 was sampled earlier in this edge with its old value. A nonzero write still obtains
        // the adjust, but writing 0 does not withdraw one.
        if (HCC == 2 && v != 0) Demande_Ajustement = 1;
        break;
    case 6:
        if (VCC == 0 && RC == 0) {
            if (v == 0) {
                Demande_R6_Zero = 1;
            } else if (ancien == 0) {
                Demande_R6_Zero = 0;
            }
        }
        R[6] = v;
        break;
    case 7:
        R[7] = v;
        R7_Ecrit = 1;
        if (v == VCC && VSYNC == 0 && !(attente && HCC == R[0] + 1)) VSYNC_Immediate = 1;
        break;
    case 8: {
        Mode_Entrelace_Precedent = Mode_Entrelace;
        R[8] = v;
        // Pending display starts and ends take one step against the old skew before it is
        // replaced; the edge then goes on with the new one.
        if (Debut_Affichage_Attente) {
            if (Compteur_Decalage_Debut == Decalage) {
                Terme_Horizontal = 1;
                Debut_Affichage_Attente = 0;
            } else {
                Compteur_Decalage_Debut++;
            }
        }
        if (Fin_Affichage_Attente) {
            if (Compteur_Decalage_Fin == Decalage) {
                Terme_Horizontal = 0;
                Affichage_Termine = 1;
                Fin_Affichage_Attente = 0;
                const bool fin = Mode_Entrelace_Latch == 2 ? Raster_Fin_Rangee_0(R9_Latch) == Compteur_Raster_Entrelace
                                                           : R9_Latch == RC;
                if (fin) {
                    Valeur_Avance_Rangee = R[1];
                    Avance_Rangee_Attente = 1;
                }
            } else {
                Compteur_Decalage_Fin++;
            }
        }
        if (R0_Latch == 0 && Decalage == 1 && R[1] != 0) Terme_Horizontal = 0;
        Decalage = (v >> 4) & 3;
        // A skew of 3 turns the display off through Terme_R8, and the counters then work as with
        // no skew.
        if (Decalage == 3) {
            Decalage = 0;
            Terme_R8 = 0;
        } else {
            Terme_R8 = 1;
        }
        // The interlace bits are taken only when bits 4 and up are 0; otherwise the previous mode
        // stays. Of the low two bits, 3 gives mode 2, 1 gives mode 1, and 0 or 2 gives none.
        if (v <= 15) {
            const i32 p = Mode_Entrelace;
            Mode_Entrelace = (v & 3) == 3 ? 2 : ((v & 3) == 1 ? 1 : 0);
            const bool r9_impair = (R9_Latch & 1) != 0;
            if (Mode_Entrelace == 2 && p != 2) {
                Bit_Trame_Impaire = (VCC & 1) ^ Parite_Trame;
                // The interlaced raster is rebuilt from RC: in row 5 with parity 0 the field bit
                // is 1, so RC = 3 gives raster 7.
                Compteur_Raster_Entrelace = (u8)(2 * RC + Bit_Trame_Impaire);
                if (r9_impair) {
                    Drapeau_R8[0] = 1;
                    Drapeau_R8[1] = 0;
                    if (Parite_Trame == (VCC & 1)) {
                        Drapeau_R8[1] = (u8)(Compteur_Raster_Entrelace + 1) == R9_Latch;
                        Drapeau_R8[2] = RC + 1 == R9_Latch;
                    } else {
                        Drapeau_R8[2] = Bit_Trame_Impaire == 1 && RC == R9_Latch;
                    }
                } else {
                    if (Parite_Trame + R9_Latch == RC) {
                        // Drapeau_R8[3] makes the next line start end the row whatever the raster
                        // comparison says.
                        Drapeau_R8[3] = 1;
                    } else {
                        Drapeau_R8[0] = 1;
                    }
                    Drapeau_R8[1] = Drapeau_R8[2] = 0;
                }
            } else if (Mode_Entrelace != 2 && p == 2) {
                // The raster the row of this field would have ended on, counted from R9.
                const int pas = (r9_impair && Bit_Trame_Impaire == 0) ? 1 : 0;
                if (Compteur_Raster_Entrelace == R9_Latch + pas) {
                    Drapeau_R8[3] = 1;
                } else {
                    Drapeau_R8[0] = 1;
                }
            }
        }
        break;
    }
    case 9:
        R[9] = v;
        if (HCC == 1) {
            Derniere_Rangee = 0;
            if (Derniere_Ligne_Rangee_0(v, Mode_Entrelace) && R[4] == VCC) {
                Derniere_Rangee = 1;
                Demande_Ajustement = 0;
                Ligne_Supplementaire = 1;
            }
        }
        // R9_Latch still holds the old R9, so this notes that the row was ending on this line
        // before the write changed the limit.
        if (HCC == R0_Latch && R9_Latch == RC) R9_Ecrit = 1;
        break;
    default: R[reg] = v; break;
    }
}

}  // namespace Core
