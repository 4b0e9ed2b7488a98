// PPI 8255: keyboard lines, sound generator bus, cassette lines, configuration inputs.
#pragma once

#include <cstddef>

#include "Core_Quorvale_DLL.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Core {

// The bits of v picked by four masks, as four adjacent line words 0 or 1.
inline void Poser_Quatre_Lignes(i32* l, u32 v, u32 m0, u32 m1, u32 m2, u32 m3) {
#if defined(__SSE2__)
    const __m128i m = _mm_setr_epi32((int)m0, (int)m1, (int)m2, (int)m3);
    const __m128i bits = _mm_and_si128(_mm_set1_epi32((int)v), m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l), _mm_srli_epi32(_mm_cmpeq_epi32(bits, m), 31));
#else
    l[0] = (v & m0) != 0;
    l[1] = (v & m1) != 0;
    l[2] = (v & m2) != 0;
    l[3] = (v & m3) != 0;
#endif
}

// Eight adjacent line words, each 0 or 1, as the bits of a byte (the first word in bit 0).
inline u8 Octet_Lignes(const i32* l) {
#if defined(__SSE2__)
    const __m128i bas = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l));
    const __m128i haut = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 4));
    const __m128i octets = _mm_packs_epi16(_mm_packs_epi32(bas, haut), _mm_setzero_si128());
    return (u8)_mm_movemask_epi8(_mm_slli_epi16(octets, 7));
#else
    return (u8)(l[0] | (l[1] << 1) | (l[2] << 2) | (l[3] << 3) | (l[4] << 4) | (l[5] << 5) | (l[6] << 6) |
                (l[7] << 7));
#endif
}

// State record of the PPI, 208 bytes, little-endian.
#pragma pack(push, 1)
struct PPI_INTERNAL_DATA {
    i32 PA3, PA2, PA1, PA0;        // 0x00
    i32 Etat_Lecture;              // 0x10
    i32 PC7;                       // 0x14
    i32 PC6;                       // 0x18
    i32 PC4;                       // 0x1C
    i32 PC0, PC1, PC2, PC3;        // 0x20
    i32 PB[7];                     // 0x30: PB0 to PB6
    i32 Reserve_Bus;               // 0x4C
    i32 Etat_Ecriture;             // 0x50
    i32 PA7, PA6, PA5, PA4;        // 0x54
    i32 Port_B_Ecrit;              // 0x64
    u8 Registre_Controle;          // 0x68
    u8 Reserve_1[3];               // 0x69
    i32 Port_A_Sortie;             // 0x6C
    i32 Port_B_Sortie;             // 0x70
    i32 Port_C_Haut_Sortie;        // 0x74
    i32 Port_C_Bas_Sortie;         // 0x78
    u8 Mode_Groupe_A;              // 0x7C
    u8 Mode_Groupe_B;              // 0x7D
    u8 Selection_Port;             // 0x7E
    u8 Reserve_2;                  // 0x7F
    i32 Port_A_Lit_PSG;            // 0x80
    u8 Reserve_3[76];              // 0x84
};
#pragma pack(pop)
static_assert(sizeof(PPI_INTERNAL_DATA) == 208, "PPI record is 208 bytes");
static_assert(offsetof(PPI_INTERNAL_DATA, Reserve_Bus) == 0x4C, "layout");
static_assert(offsetof(PPI_INTERNAL_DATA, Registre_Controle) == 0x68, "layout");
static_assert(offsetof(PPI_INTERNAL_DATA, Mode_Groupe_A) == 0x7C, "layout");
static_assert(offsetof(PPI_INTERNAL_DATA, Port_A_Lit_PSG) == 0x80, "layout");

class PPI_8255A {
public:
    // Field order as in the chip's state layout (line fields hold 0 or 1).
    i32 PA3, PA2, PA1, PA0;
    i32 Etat_Lecture;         // IORQ | RD at the last step (0 = an I/O read is open)
    i32* A11;                 // the processor's address line A11
    i32 Reserve_0;            // 0
    i32* A9;
    i32* A8;
    i32 PC7, PC6, PC5, PC4, PC0, PC1, PC2, PC3;
    i32 PB0, PB1, PB2, PB3, PB4, PB5, PB6, PB7;  // PB0 VSYNC, PB1-3 brand, PB4 50/60 Hz, PB5 expansion,
                                                 // PB6 printer, PB7 cassette input
    i32 Reserve_1;            // 1
    u8* Bus_D;                // the processor's data bus
    i32 Reserve_Bus;          // 0, recorded
    i32 Etat_Ecriture;        // IORQ | WR at the last step (0 = an I/O write is open)
    i32 PA7, PA6, PA5, PA4;
    i32 Port_B_Ecrit;         // a write latched port B since the last mode word
    u8 Registre_Controle;     // last byte written to the control register
    i32 Port_B_Sortie, Port_C_Haut_Sortie, Port_C_Bas_Sortie;
    u8 Mode_Groupe_A, Mode_Groupe_B;
    u8 Selection_Port;        // 0 port A, 1 port B, 2 port C, 3 control
    i32 Port_A_Lit_PSG;       // Plus: a read of port A as input gives the sound generator's bus
    i32 Selection_Registre_Vue;  // Plus: a register selection was seen on port C
    i32 Port_A_Sortie;
    // Set after every served CPU write. The Plus tick clears it when IORQ ends, so it means
    // "a write of this I/O cycle has been served".
    i32 Ecriture_Servie;
    // Set once a port A read of this I/O cycle was counted for its keyboard line; the bus
    // decode clears it when an I/O cycle opens, so each IN counts once however many steps see it.
    i32 Lecture_Comptee;
    // The CRTC's VSYNC output, shown on PB0 (bound at construction).
    const i32* Ligne_VSYNC;
    // Changes of the cassette write line (PC5) made by the processor's writes since the start;
    // not part of the machine's state, never reset, wraps.
    u32 Changements_Ecriture_Cassette;

    PPI_8255A();
    void Initialiser();
    int Initialiser_PPI();

    // One step of the bus service. The master tick calls it on every even phase, before the CPU
    // edge, while an I/O cycle with A11 low is open (IORQ = 0, A11 = 0); with A11 high it
    // returns at once.
    void Executer_PPI_8255A();

    i32 Lecture_PORT_A();
    i32 Lecture_PORT_B();
    u32 Lecture_PORT_C();
    u8 Lecture_REGISTRE_CONTROL();
    void Ecriture_PORT_A(u8 value, i32 force);
    void Ecriture_PORT_B(u8 value, i32 force);
    void Ecriture_PORT_C(u8 value, i32 force);
    void Ecriture_REGISTRE_CONTROL(u8 value);
    void Recuperer_Info_PPI(Core_Info_Reg_PPI& out);
    void Sauve_Internal_Value(PPI_INTERNAL_DATA& out);
    void Charge_Internal_Value(PPI_INTERNAL_DATA in);

    inline u8 Ligne_Clavier() const { return (u8)(PC3 * 8 + PC2 * 4 + PC1 * 2 + PC0); }
    inline u8 Latch_Port_A() const {
        return (u8)(PA0 | (PA1 << 1) | (PA2 << 2) | (PA3 << 3) | (PA4 << 4) | (PA5 << 5) | (PA6 << 6) | (PA7 << 7));
    }

private:
    template <bool TRACE>
    void Servir_Acces();
    void Servir_Acces_Trace();
    void Mot_De_Mode_Classique(u8 v);
    void Mot_De_Mode_Plus(u8 v);
    void Trace_Mot_De_Mode(u8 v, bool a_change);
    void Recharger_Port_B();
    void Trace(const wchar_t* text);
    void Trace_Octet_Hexa(const wchar_t* text, u8 value);
};

// Lines written or read four or eight at a time.
static_assert(offsetof(PPI_8255A, PB7) == offsetof(PPI_8255A, PB0) + 7 * sizeof(i32), "PB0-PB7 adjacent");
static_assert(offsetof(PPI_8255A, PA0) == offsetof(PPI_8255A, PA3) + 3 * sizeof(i32), "PA3-PA0 adjacent");
static_assert(offsetof(PPI_8255A, PA4) == offsetof(PPI_8255A, PA7) + 3 * sizeof(i32), "PA7-PA4 adjacent");
static_assert(offsetof(PPI_8255A, PC4) == offsetof(PPI_8255A, PC7) + 3 * sizeof(i32), "PC7-PC4 adjacent");
static_assert(offsetof(PPI_8255A, PC3) == offsetof(PPI_8255A, PC0) + 3 * sizeof(i32), "PC0-PC3 adjacent");

}  // namespace Core

extern Core::PPI_8255A PPI;

// The tape deck meets the PPI through these three lines.
extern i32* const G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE;  // PC4, cassette motor (read by the deck)
extern i32* const G_CORE_TAPE_BIT_WRITE;              // PC5, cassette write (read by the deck)
extern i32* const G_CORE_TAPE_BIT_READ;               // PB7, cassette input (written by the deck)
