// PPI 8255 as the CPC and the Plus ASIC use it.
#include "io/Core_PPI.h"

#include <cstring>
#include <string>

#include "io/Core_Keyboard.h"
#include "io/Core_PSG.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "z80/Core_z80.h"

// Serves the processor's I/O cycles on the 8255: each step decodes the address and control lines,
// then reads or writes the port they select and puts read results on the shared data bus. Every
// port line is a separate word holding 0 or 1, which the tape deck and the sound generator follow
// through pointers, so changing a line here is what drives them. Control words set the directions
// and modes that later port accesses obey, with separate rules for the classic machines and the
// Plus. The remaining code gives the debugger its view and copies the state to and from a fixed
// record.
i32* const G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE = &PPI.PC4;
i32* const G_CORE_TAPE_BIT_WRITE = &PPI.PC5;
i32* const G_CORE_TAPE_BIT_READ = &PPI.PB7;

namespace Core {

namespace {

// What a read of the control register gives on the classic machines after a mode word,
// by the high nibble (8-F) and the low nibble of the last control byte.
const u8 kControleMode[8][16] = {
    {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x02, 0x0A},  // 8_
    {0x00, 0x0F, 0x5E, 0x5F, 0x02, 0x0A, 0x5E, 0x5E, 0x20, 0x2F, 0x7E, 0x7F, 0x22, 0x2A, 0x7E, 0x7E},  // 9_
    {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02},  // A_
    {0x20, 0x27, 0x7E, 0x7F, 0x22, 0x22, 0x7E, 0x7E, 0x20, 0x27, 0x7E, 0x7F, 0x22, 0x22, 0x7E, 0x7E},  // B_
    {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02},  // C_
    {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02},  // D_
    {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02},  // E_
    {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x02, 0x02},  // F_
};

inline i32 Bit(u32 v, int n) { return (i32)((v >> n) & 1u); }
// Brings any non-zero value to 1. The port reads shift and OR the line words, so a line holding 2
// would spill into the next bit.
inline i32 Pin(i32 v) { return v != 0; }
// Tested on each access rather than stored, so the rules follow the current CRTC type.
inline bool Plus() { return G_CORE_CRTC_TYPE == 3; }

}  // namespace

// Binds the bus and VSYNC pointers once. Initialiser leaves them alone, so a later reset keeps the
// wiring.
PPI_8255A::PPI_8255A() {
    A11 = &z80.Bus_A[11];
    A9 = &z80.Bus_A[9];
    A8 = &z80.Bus_A[8];
    Bus_D = &z80.Bus_D;
    Ligne_VSYNC = &CRTC.VSYNC;
    Changements_Ecriture_Cassette = 0;
    // Initialiser does not touch PB0, so it gets its first value here; reads of port B as an input
    // then refresh it from VSYNC.
    PB0 = 0;
    Initialiser();
}

// Reloads the configuration inputs PB1 to PB6, which a classic mode word clears when it makes port
// B an output. The brand's low three bits go to PB1-PB3: 5 gives 1, 0, 1. PB0 and PB7 are left
// alone, as they belong to VSYNC and the tape deck.
void PPI_8255A::Recharger_Port_B() {
    const u8 marque = G_CORE_CONSTRUCTEUR;
    PB1 = Bit(marque, 0);
    PB2 = Bit(marque, 1);
    PB3 = Bit(marque, 2);
    PB4 = Pin((i32)G_CORE_FRQ_ECRAN);
    PB5 = Pin((i32)G_CORE_EXTENSION_PORT);
    PB6 = Pin(G_CORE_EXT_IMPRIMANTE);
}

void PPI_8255A::Initialiser() {
    PA0 = PA1 = PA2 = PA3 = PA4 = PA5 = PA6 = PA7 = 0;
    Etat_Lecture = Etat_Ecriture = 0;
    Reserve_0 = 0;
    Reserve_1 = 1;
    Reserve_Bus = 0;
    PC0 = PC1 = PC2 = PC3 = PC4 = PC5 = PC6 = PC7 = 0;
    Recharger_Port_B();
    PB7 = 0;
    Port_B_Ecrit = 0;
    Registre_Controle = 0;
    Port_A_Sortie = 0;
    Port_B_Sortie = 0;
    // Both halves of port C start as outputs, so port C writes and bit commands take effect before
    // any mode word; ports A and B start as inputs.
    Port_C_Haut_Sortie = 1;
    Port_C_Bas_Sortie = 1;
    Mode_Groupe_A = Mode_Groupe_B = 0;
    Selection_Port = 0;
    Port_A_Lit_PSG = 0;
    Selection_Registre_Vue = 0;
    Ecriture_Servie = 0;
    Lecture_Comptee = 0;
}

// Resets the global PPI, whatever object it is called on, and always returns 0.
int PPI_8255A::Initialiser_PPI() {
    PPI.Initialiser();
    return 0;
}

// ---- Port values ----

i32 PPI_8255A::Lecture_PORT_A() {
    // Outside mode 0 there is no port value; the callers here narrow -1 to a byte, which gives
    // 0xFF.
    if (Mode_Groupe_A != 0) return -1;
    bool psg;
    // On the Plus, port A as an output still shows the sound generator's bus while PC7 = 0 and PC6
    // = 1, the generator's read function when BC2 is 1. As an input it shows that bus only once
    // Ecriture_PORT_C has seen a register selection end. The classic machines go by direction
    // alone.
    if (Plus())
        psg = Port_A_Sortie ? (PC7 == 0 && PC6 == 1) : (Port_A_Lit_PSG == 1);
    else
        psg = Port_A_Sortie == 0;
    return psg ? PSG.Bus_Donnees() : Latch_Port_A();
}

i32 PPI_8255A::Lecture_PORT_B() {
    if (Mode_Groupe_B == 1) return 0;
    // VSYNC is sampled only at the moment of a read. Once a write has latched port B, PB0 keeps
    // the written value until the next mode word clears Port_B_Ecrit.
    if (Port_B_Sortie == 0 && Port_B_Ecrit == 0) PB0 = Pin(*Ligne_VSYNC);
    return Octet_Lignes(&PB0);
}

// Gives the lines as they stand, whatever the direction of each half.
u32 PPI_8255A::Lecture_PORT_C() {
    return (u32)(PC0 | (PC1 << 1) | (PC2 << 2) | (PC3 << 3) | (PC4 << 4) | (PC5 << 5) | (PC6 << 6) | (PC7 << 7));
}

u8 PPI_8255A::Lecture_REGISTRE_CONTROL() {
    const u8 c = Registre_Controle;
    if (Plus()) {
        const u8 h = c >> 4;
        // The Plus answers by the high nibble alone: after 0x82 it gives 0x00, after 0x92 or any
        // bit command 0xFF.
        return (h == 0x8 || h == 0xA || h == 0xC || h == 0xE) ? 0x00 : 0xFF;
    }
    // The last byte was a bit command, so the answer depends on its low nibble: after 0x0B, 0x7E.
    if (c < 0x80) {
        switch (c & 0x0F) {
        case 0x0B: return 0x7E;
        case 0x0F: return 0xDE;
        case 0x01: return 0x5F;
        default: return 0x5E;
        }
    }
    // Here c is at least 0x80, so the row stays within 0-7. For example 0x92 takes row 1, column
    // 2, which gives 0x5E.
    return kControleMode[(c >> 4) - 8][c & 0x0F];
}

// ---- Port writes ----

void PPI_8255A::Ecriture_PORT_A(u8 v, i32 force) {
    // force skips the mode and direction checks. Without it, a classic machine drops a write to
    // port A as an input.
    if (force || (Mode_Groupe_A == 0 && Port_A_Sortie)) {
        // The fields lie in the order PA3, PA2, PA1, PA0, so the masks run downwards; reordering
        // either one alone would swap bits.
        Poser_Quatre_Lignes(&PA3, v, 0x08, 0x04, 0x02, 0x01);
        Poser_Quatre_Lignes(&PA7, v, 0x80, 0x40, 0x20, 0x10);
    } else if (Mode_Groupe_A == 0 && Plus()) {
        // On the Plus a write to port A as an input does not store the byte but leaves all eight
        // lines high.
        PA0 = PA1 = PA2 = PA3 = PA4 = PA5 = PA6 = PA7 = 1;
    }
}

void PPI_8255A::Ecriture_PORT_B(u8 v, i32 force) {
    if (force || (Mode_Groupe_B == 0 && Port_B_Sortie && !Plus())) {
        Poser_Quatre_Lignes(&PB0, v, 0x01, 0x02, 0x04, 0x08);
        Poser_Quatre_Lignes(&PB4, v, 0x10, 0x20, 0x40, 0x80);
        // Stops Lecture_PORT_B from replacing the written PB0 with VSYNC.
        Port_B_Ecrit = 1;
    }
}

void PPI_8255A::Ecriture_PORT_C(u8 v, i32 force) {
    if (force) {
        Poser_Quatre_Lignes(&PC7, v, 0x80, 0x40, 0x20, 0x10);
        Poser_Quatre_Lignes(&PC0, v, 0x01, 0x02, 0x04, 0x08);
    } else {
        if (Port_C_Haut_Sortie) {
            // In mode 1 only two lines of the upper half follow the byte, PC7 and PC6 with port A
            // as an output, PC5 and PC4 with it as an input; the other two keep their level.
            if (Mode_Groupe_A == 1) {
                if (Port_A_Sortie) {
                    PC7 = Bit(v, 7);
                    PC6 = Bit(v, 6);
                } else {
                    PC5 = Bit(v, 5);
                    PC4 = Bit(v, 4);
                }
            } else {
                Poser_Quatre_Lignes(&PC7, v, 0x80, 0x40, 0x20, 0x10);
            }
        } else if (Mode_Groupe_A == 1 && Port_A_Sortie) {
            PC7 = 1; PC6 = 1; PC5 = 1; PC4 = 0;
        } else {
            // With the upper half as an input the written bits are ignored. PC7 and PC6 feed the
            // sound generator's BDIR and BC1, so both at 0 leave its bus inactive.
            PC7 = 0; PC6 = 0; PC5 = 1; PC4 = 1;
        }
        if (Port_C_Bas_Sortie) {
            Poser_Quatre_Lignes(&PC0, v, 0x01, 0x02, 0x04, 0x08);
        } else {
            // All four lines high make Ligne_Clavier return 15.
            PC3 = PC2 = PC1 = PC0 = 1;
        }
    }
    // One I/O cycle can be served over several steps, so only the first, with Ecriture_Servie
    // still 0, moves the selection state. Writing 0xC0 records a selection and clears
    // Port_A_Lit_PSG; a following 0x00 ends the selection and sets it. The test uses the written
    // byte, not the resulting lines.
    if (Plus() && Ecriture_Servie == 0) {
        const bool selection = (v & 0xC0) == 0xC0;
        if (Selection_Registre_Vue == 1 && !selection) {
            Port_A_Lit_PSG = 1;
            Selection_Registre_Vue = 0;
        } else if (Selection_Registre_Vue == 0 && selection) {
            Port_A_Lit_PSG = 0;
            Selection_Registre_Vue = 1;
        }
    }
}

void PPI_8255A::Ecriture_REGISTRE_CONTROL(u8 v) {
    // Kept for bit commands as well as mode words, since Lecture_REGISTRE_CONTROL answers
    // differently after each.
    Registre_Controle = v;
    if ((v & 0x80) == 0) {
        // Bit set/reset on port C, only on the halves that are outputs.
        if (G_CORE_MODE_DEBUG) Trace(L" -> PORT C : ACTIVE / DESACTIVE BIT \r\n");
        // The PC fields are not stored in numerical order, so this table maps a bit number to its
        // line.
        static i32 PPI_8255A::* const kLignes[8] = {&PPI_8255A::PC0, &PPI_8255A::PC1, &PPI_8255A::PC2, &PPI_8255A::PC3,
                                                    &PPI_8255A::PC4, &PPI_8255A::PC5, &PPI_8255A::PC6, &PPI_8255A::PC7};
        // Bits 1-3 choose the line and bit 0 is its new level: 0x0B sets PC5, 0x0A clears it. This
        // route bypasses Ecriture_PORT_C, so it never moves the Plus selection flags.
        const int n = (v >> 1) & 7;
        if ((n < 4 && Port_C_Bas_Sortie) || (n >= 4 && Port_C_Haut_Sortie)) this->*kLignes[n] = v & 1;
        return;
    }
    if (Plus())
        Mot_De_Mode_Plus(v);
    else
        Mot_De_Mode_Classique(v);
}

void PPI_8255A::Mot_De_Mode_Classique(u8 v) {
    const i32 a_sortie = (v & 0x10) == 0;
    // Must be worked out before Port_A_Sortie is overwritten; the trace needs it.
    const bool a_change = a_sortie != Port_A_Sortie;
    Port_A_Sortie = a_sortie;
    // Bit 6 wins over bit 5, so both 0x40 and 0x60 select mode 2.
    Mode_Groupe_A = (v & 0x40) ? 2 : ((v & 0x20) ? 1 : 0);
    if (v & 0x02) {
        Port_B_Sortie = 0;
        Recharger_Port_B();
    } else {
        Port_B_Sortie = 1;
        PB0 = PB1 = PB2 = PB3 = PB4 = PB5 = PB6 = PB7 = 0;
    }
    Port_B_Ecrit = 0;
    Mode_Groupe_B = (v & 0x04) ? 1 : 0;
    Port_C_Haut_Sortie = (v & 0x08) == 0;
    Port_C_Bas_Sortie = (v & 0x01) == 0;
    // Lines of the outputs low, of the inputs high; PC7 and PC6 low.
    const u32 entrees = (u32)(a_sortie ? 0x00 : 0xFF);
    // All four masks are 1, so every line copies bit 0 of entrees and the field order does not
    // matter here.
    Poser_Quatre_Lignes(&PA3, entrees, 1, 1, 1, 1);
    Poser_Quatre_Lignes(&PA7, entrees, 1, 1, 1, 1);
    // PC7 and PC6 fall to 0 in either direction, so a mode word also ends any function the sound
    // generator's bus was held in.
    Poser_Quatre_Lignes(&PC7, Port_C_Haut_Sortie ? 0x00 : 0x30, 0x80, 0x40, 0x20, 0x10);
    Poser_Quatre_Lignes(&PC0, Port_C_Bas_Sortie ? 0x00 : 0x0F, 0x01, 0x02, 0x04, 0x08);
    if (G_CORE_MODE_DEBUG != 0) Trace_Mot_De_Mode(v, a_change);
}

// The debugger's text of a mode word, once it is applied.
__attribute__((noinline)) void PPI_8255A::Trace_Mot_De_Mode(u8 v, bool a_change) {
    if (a_change) Trace(Port_A_Sortie ? L" -> PORT A  : ACCES EN ECRITURE - " : L" -> PORT A  : ACCES EN LECTURE - ");
    Trace(Mode_Groupe_A == 2 ? L"ACCES MODE 2 \r\n" : (Mode_Groupe_A == 1 ? L"ACCES MODE 1 \r\n" : L"ACCES MODE 0 \r\n"));
    Trace((v & 0x02) ? L" -> PORT B  : ACCES EN LECTURE - " : L" -> PORT B  : ACCES EN ECRITURE - ");
    Trace(Mode_Groupe_B ? L"ACCES MODE 1 \r\n" : L"ACCES MODE 0 \r\n");
    Trace(Port_C_Haut_Sortie ? L" -> PORT C1 : ACCES EN ECRITURE \r\n" : L" -> PORT C1 : ACCES EN LECTURE \r\n");
    Trace(Port_C_Bas_Sortie ? L" -> PORT C2 : ACCES EN ECRITURE \r\n" : L" -> PORT C2 : ACCES EN LECTURE \r\n");
}

// The Plus takes only part of a mode word: the direction of port A and a return of group A to mode
// 0. Port B stays an input whatever bit 1 says, and the port C directions and the group B mode are
// not touched.
void PPI_8255A::Mot_De_Mode_Plus(u8 v) {
    const bool debug = G_CORE_MODE_DEBUG != 0;
    const i32 a_sortie = (v & 0x10) == 0;
    if (a_sortie != Port_A_Sortie) {
        Port_A_Sortie = a_sortie;
        if (debug) Trace(a_sortie ? L" -> PORT A  : ACCES EN ECRITURE - " : L" -> PORT A  : ACCES EN LECTURE - ");
        PA0 = PA1 = PA2 = PA3 = PA4 = PA5 = PA6 = PA7 = 1;
        if (a_sortie) PC0 = PC1 = PC2 = PC3 = PC4 = PC5 = PC6 = PC7 = 0;
        // A selection begun before the direction changed no longer counts; Port_A_Lit_PSG keeps
        // its value.
        Selection_Registre_Vue = 0;
        PSG.Bus_Inactif();
    }
    // Words asking for mode 1 or 2 leave the current mode of group A in place.
    if ((v & 0x60) == 0) {
        Mode_Groupe_A = 0;
        if (debug) Trace(L"ACCES MODE 0 \r\n");
    }
    Port_B_Sortie = 0;
    Recharger_Port_B();
    Port_B_Ecrit = 0;
}

// ---- Bus service ----

void PPI_8255A::Trace(const wchar_t* text) { G_CORE_sInfo_DEBUG += text; }

void PPI_8255A::Trace_Octet_Hexa(const wchar_t* text, u8 value) {
    wchar_t hexa[8];
    Fct.Convertir_decimal_hexa(value, hexa, 1, 0, 0);
    G_CORE_sInfo_DEBUG += text;
    G_CORE_sInfo_DEBUG += hexa;
    G_CORE_sInfo_DEBUG += L"\r\n";
}

void PPI_8255A::Executer_PPI_8255A() {
    if (*A11 == 1) return;
    // IORQ, RD and WR are active low, so the OR is 0 only when both signals are asserted.
    Etat_Lecture = (z80.IORQ | z80.RD) != 0;
    Etat_Ecriture = (z80.IORQ | z80.WR) != 0;
    // A8 and A9 form the port number: address 0xF600 has A11 = 0, A9 = 1, A8 = 0 and selects 2,
    // port C.
    Selection_Port = (u8)((*A8 & 1) + 2 * (*A9 & 1));
    // IORQ can be low with neither RD nor WR, as in a Z80 interrupt acknowledge; the data bus must
    // then stay untouched.
    if (Etat_Lecture && Etat_Ecriture) return;
    if (G_CORE_MODE_DEBUG != 0)
        Servir_Acces_Trace();
    else
        Servir_Acces<false>();
}

__attribute__((noinline)) void PPI_8255A::Servir_Acces_Trace() { Servir_Acces<true>(); }

// One read or write of the selected port; TRACE: with the debugger's text (out of line).
template <bool TRACE>
void PPI_8255A::Servir_Acces() {
    if constexpr (TRACE) G_CORE_sInfo_DEBUG = L"ACCES REGISTRE PPI 8255A \r\n";

    static const wchar_t* const kTexteLecture[4] = {
        L" -> LECTURE DATA PORT A : Donnée lue : ", L" -> LECTURE DATA PORT B : Donnée lue : ",
        L" -> LECTURE DATA PORT C : Donnée lue : ", L" -> LECTURE DATA Reg.Ctrl : Donnée lue : "};

    if (Etat_Lecture == 0) {
        u8 d;
        switch (Selection_Port) {
        case 0:
            d = (u8)Lecture_PORT_A();
            if (!Lecture_Comptee) {
                Lecture_Comptee = 1;
                G_CORE_bKeyLineReads[Ligne_Clavier()]++;
            }
            break;
        case 1: d = (u8)Lecture_PORT_B(); break;
        case 2: d = (u8)Lecture_PORT_C(); break;
        default: d = Lecture_REGISTRE_CONTROL(); break;
        }
        *Bus_D = d;
        if constexpr (TRACE) G_CORE_sInfo_DEBUG += kTexteLecture[Selection_Port] + std::to_wstring(d) + L"\r\n";
    }
    if (Etat_Ecriture == 0) {
        const u8 d = *Bus_D;
        // Taken before the write because a port C byte, a bit command and a classic mode word can
        // all move PC5; the comparison after the switch catches each route.
        const i32 ecriture_cassette = PC5;
        switch (Selection_Port) {
        case 0:
            Ecriture_PORT_A(d, 0);
            if constexpr (TRACE) Trace_Octet_Hexa(L" -> ECRITURE DATA PORT A (PSG) : Donnée : #", d);
            break;
        case 1:
            if (!Plus()) {
                Ecriture_PORT_B(d, 0);
                if constexpr (TRACE) Trace_Octet_Hexa(L" -> ECRITURE DATA PORT B : Donnée : #", d);
            } else {
                // The Plus never latches port B here: an OUT to it puts the port's input value on
                // the data bus instead.
                const u8 b = (u8)Lecture_PORT_B();
                *Bus_D = b;
                if constexpr (TRACE) G_CORE_sInfo_DEBUG += kTexteLecture[1] + std::to_wstring(b) + L"\r\n";
            }
            break;
        case 2:
            Ecriture_PORT_C(d, 0);
            if constexpr (TRACE) {
                static const wchar_t* const kFonction[4] = {
                    L"    Validation registre AY \r\n", L"    Read Data registre AY \r\n",
                    L"    Write Data registre AY \r\n", L"    Selection registre AY \r\n"};
                Trace_Octet_Hexa(L" -> ECRITURE DATA PORT C : Donnée : #", d);
                G_CORE_sInfo_DEBUG += L"    Sélection Ligne Clavier : " + std::to_wstring(d & 0x0F) + L"\r\n";
                G_CORE_sInfo_DEBUG += (d & 0x10) ? L"    Moteur cassette : ON \r\n" : L"    Moteur cassette : OFF \r\n";
                G_CORE_sInfo_DEBUG += L"    Data Cassette Write : " + std::to_wstring(d & 0x20) + L"\r\n";
                G_CORE_sInfo_DEBUG += kFonction[d >> 6];
            }
            break;
        default:
            if constexpr (TRACE) Trace(L" -> ECRITURE REGISTRE CONTROLE \r\n");
            Ecriture_REGISTRE_CONTROL(d);
            break;
        }
        Changements_Ecriture_Cassette += (u32)(PC5 != ecriture_cassette);
        // Set only after the write is done, because Ecriture_PORT_C needs to see 0 during the
        // first step.
        Ecriture_Servie = 1;
    }
}

// ---- Debugger view and state record ----

void PPI_8255A::Recuperer_Info_PPI(Core_Info_Reg_PPI& o) {
    const u32 c = Lecture_PORT_C();
    o.Registre_Controle = Registre_Controle;
    o.Mode_Groupe_A = Mode_Groupe_A;
    o.Mode_Groupe_B = Mode_Groupe_B;
    o.Port_A_Sortie = (u8)Port_A_Sortie;
    o.Port_B_Sortie = (u8)Port_B_Sortie;
    o.Port_C_Haut_Sortie = (u8)Port_C_Haut_Sortie;
    o.Port_C_Bas_Sortie = (u8)Port_C_Bas_Sortie;
    o.Port_A = (u8)Lecture_PORT_A();
    // This read may refresh PB0 from VSYNC, so it must come before PB0 is copied below; taking the
    // view can therefore change that line.
    o.Port_B = (u8)Lecture_PORT_B();
    o.Port_C_Haut = (u8)(c >> 4);
    o.Port_C_Bas = (u8)(c & 0x0F);
    // Matches Lecture_PORT_B, which gives 0 for the whole port in mode 1.
    if (Mode_Groupe_B == 1) {
        o.Cassette_Lecture = o.Imprimante = o.Extension = o.Frequence_Ecran = o.Constructeur = o.VSYNC = 0;
    } else {
        o.Cassette_Lecture = (u8)PB7;
        o.Imprimante = (u8)PB6;
        o.Extension = (u8)PB5;
        o.Frequence_Ecran = (u8)PB4;
        o.Constructeur = (u8)(PB1 | (PB2 << 1) | (PB3 << 2));
        o.VSYNC = (u8)PB0;
    }
    o.Moteur_Cassette = (u8)PC4;
    o.Cassette_Ecriture = (u8)PC5;
    o.Ligne_Clavier = (u8)(c & 0x0F);
    o.Fonction_PSG = (u8)(c >> 6);
}

void PPI_8255A::Sauve_Internal_Value(PPI_INTERNAL_DATA& r) {
    // Clears the reserved bytes too, so equal states give identical records.
    std::memset(&r, 0, sizeof r);
    r.PA3 = PA3; r.PA2 = PA2; r.PA1 = PA1; r.PA0 = PA0;
    r.Etat_Lecture = Etat_Lecture;
    r.PC7 = PC7;
    r.PC6 = PC6;
    r.PC4 = PC4;
    r.PC0 = PC0; r.PC1 = PC1; r.PC2 = PC2; r.PC3 = PC3;
    r.PB[0] = PB0; r.PB[1] = PB1; r.PB[2] = PB2; r.PB[3] = PB3; r.PB[4] = PB4; r.PB[5] = PB5; r.PB[6] = PB6;
    r.Reserve_Bus = Reserve_Bus;
    r.Etat_Ecriture = Etat_Ecriture;
    r.PA7 = PA7; r.PA6 = PA6; r.PA5 = PA5; r.PA4 = PA4;
    r.Port_B_Ecrit = Port_B_Ecrit;
    r.Registre_Controle = Registre_Controle;
    r.Port_A_Sortie = Port_A_Sortie;
    r.Port_B_Sortie = Port_B_Sortie;
    r.Port_C_Haut_Sortie = Port_C_Haut_Sortie;
    r.Port_C_Bas_Sortie = Port_C_Bas_Sortie;
    r.Mode_Groupe_A = Mode_Groupe_A;
    r.Mode_Groupe_B = Mode_Groupe_B;
    r.Selection_Port = Selection_Port;
    r.Port_A_Lit_PSG = Port_A_Lit_PSG;
}

// Lines and flags come back as 0 or 1 and modes and the port select within what the chip can
// hold, so that a damaged record cannot put other values on the bus.
void PPI_8255A::Charge_Internal_Value(PPI_INTERNAL_DATA r) {
    // Lines and flags without a field in the record, such as PC5, PB7 and Selection_Registre_Vue,
    // keep their present values. The pointers are not part of it either, so the wiring survives a
    // load.
    PA3 = Pin(r.PA3); PA2 = Pin(r.PA2); PA1 = Pin(r.PA1); PA0 = Pin(r.PA0);
    Etat_Lecture = Pin(r.Etat_Lecture);
    PC7 = Pin(r.PC7);
    PC6 = Pin(r.PC6);
    PC4 = Pin(r.PC4);
    PC0 = Pin(r.PC0); PC1 = Pin(r.PC1); PC2 = Pin(r.PC2); PC3 = Pin(r.PC3);
    PB0 = Pin(r.PB[0]); PB1 = Pin(r.PB[1]); PB2 = Pin(r.PB[2]); PB3 = Pin(r.PB[3]);
    PB4 = Pin(r.PB[4]); PB5 = Pin(r.PB[5]); PB6 = Pin(r.PB[6]);
    Reserve_Bus = r.Reserve_Bus;
    Etat_Ecriture = Pin(r.Etat_Ecriture);
    PA7 = Pin(r.PA7); PA6 = Pin(r.PA6); PA5 = Pin(r.PA5); PA4 = Pin(r.PA4);
    Port_B_Ecrit = Pin(r.Port_B_Ecrit);
    // Needs no limit, since Lecture_REGISTRE_CONTROL has an answer for every byte value.
    Registre_Controle = r.Registre_Controle;
    Port_A_Sortie = Pin(r.Port_A_Sortie);
    Port_B_Sortie = Pin(r.Port_B_Sortie);
    Port_C_Haut_Sortie = Pin(r.Port_C_Haut_Sortie);
    Port_C_Bas_Sortie = Pin(r.Port_C_Bas_Sortie);
    // Too large a mode is cut to the highest one, so 7 becomes 2, while the port select below is
    // masked, so 5 becomes 1.
    Mode_Groupe_A = r.Mode_Groupe_A <= 2 ? r.Mode_Groupe_A : 2;
    Mode_Groupe_B = r.Mode_Groupe_B <= 1 ? r.Mode_Groupe_B : 1;
    Selection_Port = r.Selection_Port & 3;
    Port_A_Lit_PSG = Pin(r.Port_A_Lit_PSG);
}

}  // namespace Core
