// CRTC guard: scripted programs drive the chip through its ports and its two clock edges; a
// digest of every pin, the state record and the debugger view is taken after every edge.
#pragma once

#include <cstring>
#include <vector>

#include "helpers/chip_bus_util.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace crtcguard {

struct Empreinte {
    u64 h = 0xCBF29CE484222325ull;
    void Mot(u64 v) {
        h ^= v;
        h *= 0x100000001B3ull;
        h ^= h >> 29;
    }
    void Bloc(const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            u64 v;
            std::memcpy(&v, b + i, 8);
            Mot(v);
        }
        u64 reste = 0;
        std::memcpy(&reste, b + i, n - i);
        Mot(reste ^ (u64)n << 56);
    }
};

enum class Op : u8 {
    Port,       // an I/O cycle on the bus for this microsecond (a = port high byte, b =
                // byte)
    Lecture,    // an input cycle (a = port high byte)
    Debogueur,  // debugger write between two microseconds (a = number, b = value)
    Sauve,      // state record taken
    Charge,     // state record given back
    Type,       // CRTC type changed between two microseconds (a = type, b = version)
};

struct Action {
    u32 us;
    Op op;
    u8 a, b;
    u8 attente;  // bit 0: the OUT was held by WAIT; bit 1: the cycle lasts one more microsecond
};

struct Script {
    std::vector<Action> actions;
    // Select then write: the write reaches the CRTC in microsecond t + 1.
    Script& W(u32 t, u8 reg, u8 v, u8 attente = 0) {
        actions.push_back({t, Op::Port, 0xBC, reg, 0});
        actions.push_back({t + 1, Op::Port, 0xBD, v, attente});
        return *this;
    }
    // A cycle for another chip (A14 high): the CRTC sees the I/O cycle but is not addressed.
    Script& E(u32 t, u8 port, u8 v, bool long_ = false) {
        actions.push_back({t, Op::Port, port, v, (u8)(long_ ? 2 : 0)});
        return *this;
    }
    Script& I(u32 t, u8 port, bool long_ = false) {
        actions.push_back({t, Op::Lecture, port, 0, (u8)(long_ ? 2 : 0)});
        return *this;
    }
    Script& R(u32 t, u8 port, u8 reg) {
        actions.push_back({t, Op::Port, 0xBC, reg, 0});
        actions.push_back({t + 1, Op::Lecture, port, 0, 0});
        return *this;
    }
    Script& D(u32 t, u8 n, u8 v) {
        actions.push_back({t, Op::Debogueur, n, v, 0});
        return *this;
    }
    Script& S(u32 t) {
        actions.push_back({t, Op::Sauve, 0, 0, 0});
        return *this;
    }
    Script& C(u32 t) {
        actions.push_back({t, Op::Charge, 0, 0, 0});
        return *this;
    }
    Script& T(u32 t, u8 type, u8 version = 0) {
        actions.push_back({t, Op::Type, type, version, 0});
        return *this;
    }
};

inline void Bus(u16 port, bool lecture, u8 octet) { chipbus::Cycle_IO(port, lecture, octet); }

inline void Relacher() { z80.IORQ = z80.RD = z80.WR = 1; }

// Registers set before the clock runs, through the port outside any edge.
inline void Programmer(const u8 (&regs)[16]) {
    for (u8 r = 0; r < 16; r++) {
        Bus(0xBC00, false, r);
        CRTC.Servir_Acces_CPU();
        Relacher();
        CRTC.Servir_Acces_CPU();
        Bus(0xBD00, false, regs[r]);
        CRTC.Servir_Acces_CPU();
        Relacher();
        CRTC.Servir_Acces_CPU();
    }
}

inline void Prendre(Empreinte& e) {
    const i32 pins[] = {CRTC.HSYNC, CRTC.VSYNC, CRTC.DISPEN, CRTC.Requete_Debut_HSYNC, CRTC.Requete_Fin_HSYNC};
    e.Bloc(CRTC.MA, sizeof CRTC.MA);
    e.Bloc(CRTC.RA, sizeof CRTC.RA);
    e.Bloc(pins, sizeof pins);
    e.Mot(CRTC.Sortie_MA);
    CRTC_INTERNAL_DATA d;
    CRTC.Sauve_Internal_Value(d);
    e.Bloc(&d, sizeof d);
    Core_Info_Reg_CRTC v;
    std::memset(&v, 0, sizeof v);
    CRTC.Lecture_Registres(v);
    e.Bloc(&v, sizeof v);
}

// One edge of the engine of the type in force.
inline void Front(u8 type) {
    switch (type) {
    case 0: CRTC.Executer_CRTC_6845_0(); break;
    case 1: CRTC.Executer_CRTC_6845_1(); break;
    case 3: {
        int deverrouille = 0, reference = 0;
        CRTC.Executer_CRTC_6845_3(deverrouille, reference);
        break;
    }
    case 4: CRTC.Executer_CRTC_6845_4(); break;
    default: CRTC.Executer_CRTC_6845_2(); break;
    }
}

// Runs the script on the CRTC of the given type, microsecond by microsecond as the tick clocks
// it: counting edge, the delayed edges of phases 1 and 2 (type 1), the requests of phase 4,
// output edge. Returns the digest of everything seen after every edge; `apres_front`, when
// given, is called after each edge as well.
inline u64 Executer(u8 type, const u8 (&regs)[16], u32 duree, const Script& s, void (*apres_front)() = nullptr) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = type == 3 ? 4 : 2;  // the Plus ASIC's CRTC on a Plus
    p.CRTC_TYPE = type;
    Core_Initialize_Emulator(&p, nullptr);
    G_CORE_CRTC_TYPE = type;
    Relacher();
    z80.OUT_Pendant_Wait = 0;
    Programmer(regs);

    Empreinte e;
    CRTC_INTERNAL_DATA sauve;
    std::memset(&sauve, 0, sizeof sauve);
    size_t k = 0;
    bool bus = false;
    u32 fin_bus = 0;
    for (u32 t = 0; t < duree; t++) {
        bool lecture = false;
        for (; k < s.actions.size() && s.actions[k].us == t; k++) {
            const Action& a = s.actions[k];
            switch (a.op) {
            case Op::Port:
            case Op::Lecture:
                lecture = a.op == Op::Lecture;
                Bus((u16)(a.a << 8), lecture, a.b);
                z80.OUT_Pendant_Wait = a.attente & 1;
                bus = true;
                fin_bus = t + (a.attente >> 1);
                break;
            case Op::Debogueur: CRTC.Ecriture_Registre(a.a, a.b); break;
            case Op::Sauve: CRTC.Sauve_Internal_Value(sauve); break;
            case Op::Charge: CRTC.Charge_Internal_Value(sauve); break;
            case Op::Type: Core_Change_CRTC(a.a, a.b); break;
            }
        }
        const u8 type_t = G_CORE_CRTC_TYPE;
        GA.CLK_CRTC = 0;
        Front(type_t);
        if (lecture) e.Mot(0xB000u | z80.Bus_D);
        Prendre(e);
        if (apres_front) apres_front();
        if (type_t == 1) {
            // Phase 1, then phase 2.
            if (CRTC.Retard_Debut_VSYNC) CRTC.VSYNC = 1;
            if (CRTC.Retard_Bascule_HSYNC) CRTC.HSYNC ^= 1;
            if (CRTC.Retard_Debut_HSYNC) CRTC.HSYNC = 1;
        }
        // Phase 4: the requested edges.
        if (type_t <= 2) {
            if (type_t != 0 && CRTC.Requete_Debut_VSYNC) CRTC.VSYNC = 1;
            if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
            if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        }
        GA.CLK_CRTC = 1;
        Front(type_t);
        // Types 3 and 4 ask for their HSYNC edges at the output edge; the tick applies them later
        // in the microsecond.
        if (type_t >= 3) {
            if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
            if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        }
        Prendre(e);
        if (apres_front) apres_front();
        if (bus && t >= fin_bus) {
            bus = false;
            Relacher();
            z80.OUT_Pendant_Wait = 0;
        }
    }
    return e.h;
}

// Deterministic register writes at random places, values kept near working
// screens.
inline Script Aleatoire(u32 graine, u32 duree, u32 nombre, bool debogueur, bool autres = false) {
    u32 x = graine;
    auto suivant = [&]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    Script s;
    u32 t = 10;
    for (u32 i = 0; i < nombre && t + 3 < duree; i++) {
        const u8 reg = (u8)(suivant() % 16);
        u8 v = (u8)suivant();
        switch (reg) {
        case 0: v = (u8)(v % 8 ? 20 + v % 50 : v % 4); break;
        case 1: v = (u8)(v % 60); break;
        case 2: v = (u8)(v % 64); break;
        case 4: v = (u8)(v % 12); break;
        case 5: v = (u8)(v % 4 ? 0 : v); break;
        case 6: v = (u8)(v % 13); break;
        case 7: v = (u8)(v % 12); break;
        case 8: v = (u8)(v % 3 ? (v & 0x33) : 0); break;
        case 9: v = (u8)(v % 8); break;
        default: break;
        }
        if (debogueur && suivant() % 5 == 0) {
            static constexpr u8 Numeros[] = {2, 3, 18, 20, 27, 28, 41, 42};
            s.D(t, Numeros[suivant() % 8], (u8)(suivant() % 40));
        } else {
            s.W(t, reg, v, (u8)(suivant() % 4 == 0));
        }
        const u32 pas = suivant() % 400;
        if (autres && pas > 4) {
            static constexpr u8 Ports[] = {0x7F, 0xF5, 0xF6, 0xFA};
            const u8 port = Ports[suivant() % 4];
            if (suivant() % 2)
                s.E(t + 2 + pas / 2, port, (u8)suivant(), suivant() % 3 == 0);
            else
                s.I(t + 2 + pas / 2, port, suivant() % 3 == 0);
        }
        t += 2 + pas;
    }
    return s;
}

}  // namespace crtcguard
