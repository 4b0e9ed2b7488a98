// CRTC type 0 guard: scripted programs drive the chip through its ports and its
// two clock edges; a digest of every pin, the state record and the debugger
// view is taken after every edge and compared with the value recorded from the
// reference engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "helpers/chip_bus_util.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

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
};

void Bus(u16 port, bool lecture, u8 octet) { chipbus::Cycle_IO(port, lecture, octet); }

void Relacher() { z80.IORQ = z80.RD = z80.WR = 1; }

// Registers set before the clock runs, through the port outside any edge.
void Programmer(const u8 (&regs)[16]) {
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

void Prendre(Empreinte& e) {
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

u64 Executer(const u8 (&regs)[16], u32 duree, const Script& s) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = 2;
    p.CRTC_TYPE = 0;
    Core_Initialize_Emulator(&p, nullptr);
    G_CORE_CRTC_TYPE = 0;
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
            }
        }
        GA.CLK_CRTC = 0;
        CRTC.Executer_CRTC_6845_0();
        if (lecture) e.Mot(0xB000u | z80.Bus_D);
        Prendre(e);
        // Phase 4: the requested HSYNC edges.
        if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
        if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        GA.CLK_CRTC = 1;
        CRTC.Executer_CRTC_6845_0();
        Prendre(e);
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
Script Aleatoire(u32 graine, u32 duree, u32 nombre, bool debogueur, bool autres = false) {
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

struct Cas {
    const char* nom;
    u8 regs[16];
    u32 duree;
    Script script;
    u64 attendu;
};

std::vector<Cas> Les_Cas() {
    std::vector<Cas> c;
    auto ajouter = [&](const char* nom, std::initializer_list<u8> regs, u32 duree, Script s, u64 attendu) {
        Cas k{nom, {}, duree, std::move(s), attendu};
        size_t i = 0;
        for (u8 v : regs) k.regs[i++] = v;
        c.push_back(std::move(k));
    };
    const std::initializer_list<u8> std_regs = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E,
                                                0x00, 0x07, 0,    0,    0x30, 0,    0,    0};
    ajouter("standard screen", std_regs, 41000,
            Script().R(300, 0xBF, 12).R(5000, 0xBF, 13).R(9000, 0xBE, 0).R(12000, 0xBF, 14).R(15000, 0xBF, 31),
            0xe3f495c49511ea91ull);
    ajouter("one-character lines", {0, 0, 0, 0x11, 3, 0, 2, 1, 0, 0, 0, 0, 0x10, 0x20, 0, 0}, 3000, Script(),
            0xa7020d009ef2457eull);
    ajouter("two-character lines, R4 R9 zero", {1, 1, 1, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3000, Script(),
            0xfc03044ea16a6ab4ull);
    ajouter("three-character lines, R1 past R0", {2, 3, 2, 0x3F, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0}, 3000, Script(),
            0x68960b4527de9dbdull);
    ajouter("longest line, R5 31", {0xFF, 0xC8, 0xFA, 0xFF, 2, 31, 1, 2, 0, 3, 0, 0, 0x0C, 0xFF, 0, 0}, 12000, Script(),
            0x2dde7d2dc2f9575ull);
    ajouter("adjust lines", {0x3F, 0x28, 0x2E, 0x8E, 4, 5, 3, 4, 0, 3, 0, 0, 0x30, 0, 0, 0}, 7000,
            Script().W(2000, 5, 2).W(3700, 5, 0).W(4500, 4, 0).W(5200, 5, 7), 0x9ec6ccd9ceec0798ull);
    ajouter("interlace sync", {0x3F, 0x28, 0x2E, 0x8E, 6, 0, 5, 5, 1, 7, 0, 0, 0x30, 0, 0, 0}, 15000, Script(),
            0xd50708f8de238b5bull);
    ajouter("interlace video, R9 even", {0x3F, 0x28, 0x2E, 0x8E, 6, 1, 5, 5, 3, 6, 0, 0, 0x30, 0, 0, 0}, 15000,
            Script(), 0x62e3cc5401e9319cull);
    ajouter("interlace video, R9 odd, switched", {0x3F, 0x28, 0x2E, 0x8E, 6, 0, 5, 5, 3, 7, 0, 0, 0x30, 0, 0, 0}, 15000,
            Script().W(4100, 8, 0).W(5321, 8, 3).W(9000, 8, 1).W(9500, 8, 3).W(11111, 9, 6), 0xe0a59ce4b85d4d46ull);
    ajouter("skew", {0x3F, 0x28, 0x2E, 0x8E, 4, 0, 3, 4, 0x10, 3, 0, 0, 0x30, 0, 0, 0}, 8000,
            Script().W(2000, 8, 0x20).W(3000, 8, 0x30).W(4040, 8, 0x00).W(5038, 8, 0x10).W(6100, 8, 0x21),
            0x6d6f2c4eec7faa67ull);
    ajouter("mid-frame R12 R13", std_regs, 25000,
            Script().W(1000, 12, 0x10).W(3000, 13, 0x55).W(7005, 12, 0x2C).W(7010, 13, 0xFF).W(15000, 13, 0x01),
            0xc1db31dc1ee8c0ecull);
    ajouter("R3 widths", std_regs, 12000,
            Script()
                .W(200, 3, 0x00)
                .W(900, 3, 0x0F)
                .W(1500, 3, 0x05)
                .W(2090, 3, 0xF3)
                .W(2750, 3, 0x85)
                .W(2800, 3, 0x88, 1)
                .W(3400, 3, 0x8E)
                .W(9000, 3, 0x1E)
                .W(10000, 3, 0x4E),
            0x476863fd9f2820e8ull);
    // HSYNC runs from character 46: widths cut below the count, R2 moved, while it is on.
    ajouter("HSYNC changed while on", std_regs, 9000,
            Script()
                .W(64 * 20 + 50, 3, 0x83)
                .W(64 * 30 + 47, 3, 0x82, 1)
                .W(64 * 40 + 52, 3, 0x8E)
                .W(64 * 50 + 48, 2, 0x20)
                .W(64 * 60 + 30, 2, 0x2E)
                .W(64 * 70 + 47, 2, 0x35)
                .W(64 * 80 + 44, 3, 0x8F)
                .W(64 * 100 + 58, 3, 0x81),
            0xf598f72dd2a7ec03ull);
    // Writes that land on the character and line boundaries (line start at
    // multiples of 64).
    Script milieu;
    u32 t = 20000;
    for (u8 reg = 0; reg < 10; reg++) {
        static constexpr u8 Valeurs[10][3] = {
            {0x3F, 0x01, 0x3F}, {0x2E, 0x28, 0x29}, {0x2F, 0x2E, 0x00}, {0x85, 0x8E, 0x8F}, {0x26, 0x20, 0x26},
            {0x00, 0x03, 0x00}, {0x19, 0x00, 0x19}, {0x1E, 0x10, 0x1E}, {0x10, 0x03, 0x00}, {0x07, 0x03, 0x07}};
        // Lines start where t + 1 is a multiple of 64 while R0 holds 63.
        static constexpr u8 Positions[6] = {62, 63, 0, 1, 40, 46};
        for (int j = 0; j < 6; j++) {
            const u32 debut = (t + 63) / 64 * 64 - 1;
            milieu.W(debut + Positions[j] - 1, reg, Valeurs[reg][j % 3], (u8)(j == 2 || j == 5));
            t = debut + 64 * 3 + Positions[j];
        }
    }
    ajouter("writes on boundaries", std_regs, 36000, std::move(milieu), 0x11b3772603981704ull);
    ajouter("random writes", std_regs, 30000, Aleatoire(0x1234567u, 30000, 200, false), 0x1bf455db49372700ull);
    ajouter("random writes, short lines", {0x10, 0x08, 0x0C, 0x34, 0x08, 0x01, 0x06, 0x07, 0, 3, 0, 0, 0, 0, 0, 0},
            20000, Aleatoire(0x9E3779B9u, 20000, 150, false), 0xaa160546245a9469ull);
    ajouter("debugger writes and state reload", std_regs, 30000,
            Aleatoire(0x2545F491u, 30000, 150, true).S(5000).C(5100).S(12345).C(20000).C(25001), 0xf270660764efe410ull);
    // Power-on registers: R0 = 0 keeps the CRTC on character 0 with no line ever started.
    ajouter("power-on, nothing programmed", {}, 4000,
            Script()
                .E(100, 0x7F, 0x8D)
                .I(200, 0xF5, true)
                .D(1000, 41, 1)
                .D(1200, 42, 1)
                .D(1300, 18, 5)
                .W(1500, 2, 0)
                .S(1600)
                .W(1800, 3, 0x05)
                .E(1900, 0x7F, 0x10, true)
                .C(2000)
                .W(2500, 0, 0x3F)
                .W(2600, 1, 0x28),
            0x7aaa7246af8e26c5ull);
    ajouter("R0 zero written mid-frame", std_regs, 9000,
            Script()
                .W(3000, 0, 0)
                .E(3100, 0x7F, 0x54)
                .W(3300, 2, 0)
                .W(3600, 3, 0x83)
                .I(3700, 0xF4, true)
                .W(4000, 2, 0x2E)
                .W(5000, 0, 0x3F)
                .W(6000, 0, 1)
                .W(6500, 0, 0x3F),
            0x195d4f3bedf1289aull);
    ajouter("random writes and other ports", std_regs, 25000, Aleatoire(0x6C8E9CF5u, 25000, 150, false, true),
            0x35144a789bbaece4ull);
    return c;
}

TEST(Crtc0Golden, EveryEdgeMatchesTheReference) {
    for (Cas& c : Les_Cas()) {
        std::stable_sort(c.script.actions.begin(), c.script.actions.end(),
                         [](const Action& a, const Action& b) { return a.us < b.us; });
        const u64 h = Executer(c.regs, c.duree, c.script);
        EXPECT_EQ(h, c.attendu) << c.nom << ": 0x" << std::hex << h;
    }
}

}  // namespace
