// The master tick driving the whole machine: clock phases, counters, pause and export at
// instruction boundaries, and instruction timings of programs of our own on the CPC grid.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "helpers/cpr_writer.h"
#include "io/Core_Keyboard.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

// Boot image of our own for the lower ROM: DI; program the CRTC with the standard screen;
// page both ROMs out with OUT (C),C (BC = &7F8D). The next fetch comes from RAM at &0027,
// where the loader puts JP &4000.
std::vector<u8> Image_Demarrage() {
    std::vector<u8> rom(16384, 0x00);
    size_t i = 0;
    auto b = [&](std::initializer_list<u8> l) {
        for (u8 x : l) rom[i++] = x;
    };
    b({0xF3});  // DI
    const u8 crtc[][2] = {{0, 0x3F}, {1, 0x28}, {2, 0x2E}, {3, 0x8E}, {4, 0x26},
                          {6, 0x19}, {7, 0x1E}, {9, 0x07}, {12, 0x30}};
    b({0x01, 0x00, 0xBC});  // LD BC,&BC00
    for (const auto& r : crtc) {
        b({0x3E, r[0], 0xED, 0x79});   // LD A,reg; OUT (C),A
        b({0x04, 0x3E, r[1], 0xED, 0x79, 0x05});  // INC B; LD A,val; OUT (C),A; DEC B
    }
    b({0x01, 0x8D, 0x7F, 0xED, 0x49});  // LD BC,&7F8D; OUT (C),C
    rom.resize(16384);
    return rom;
}

size_t Adresse_Apres_Demarrage() {
    // DI, LD BC, then 9 x 10 bytes, then LD BC + OUT.
    return 1 + 3 + 9 * 10 + 5;
}

class TickMachine : public ::testing::Test {
protected:
    void SetUp() override { Demarrer(0); }

    // A 6128 with the given CRTC type that boots our image, then runs the program at &4000;
    // type 3, a 6128 Plus with the image as its cartridge.
    void Demarrer(u8 type_crtc) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = type_crtc == 3 ? 4 : 2;  // the Plus ASIC's CRTC on a Plus
        p.CRTC_TYPE = type_crtc;
        Core_Initialize_Emulator(&p, nullptr);
        const std::vector<u8> rom = Image_Demarrage();
        Core_Load_ROM(rom.data(), nullptr);
        if (type_crtc == 3) {
            const std::vector<u8> cpr = cprw::Cpr({{"cb00", rom}});
            Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 0);
            Core_Hard_Reset();
        }
        const size_t a = Adresse_Apres_Demarrage();
        G_CORE_CPC_MEM[a] = 0xC3;  // JP &4000
        G_CORE_CPC_MEM[a + 1] = 0x00;
        G_CORE_CPC_MEM[a + 2] = 0x40;
        done = false;
        code = 0;
    }

    void Programme(std::initializer_list<u8> octets, u16 adresse = 0x4000) {
        for (u8 x : octets) G_CORE_CPC_MEM[adresse++] = x;
    }

    void Tick() {
        u8 trame = 0;
        Core_Execute_Emulation(&done, &trame, &code);
    }

    // Runs until an undefined ED opcode completes; returns it, or 0 after the tick limit.
    u16 Jusqu_A_Marque(u64 limite, u64& ticks) {
        for (ticks = 1; ticks <= limite; ticks++) {
            Tick();
            if (done && code) return code;
        }
        return 0;
    }

    // Ticks between the end of ED 00 and the end of ED 01 that follows the code under test,
    // in microseconds, less the 2 microseconds of ED 01 itself.
    double Microsecondes(u64 limite = 200000) {
        u64 t = 0;
        if (Jusqu_A_Marque(limite, t) != 0xED00) return -1;
        if (Jusqu_A_Marque(limite, t) != 0xED01) return -2;
        return t / 16.0 - 2.0;
    }

    bool done;
    u16 code;
};

TEST_F(TickMachine, PhasesClocksAndCounters) {
    const u64 cpu = G_CORE_iCompteur_cycle_CPU, us = G_CORE_iCompteur_cycle_1Mhz;
    for (int k = 0; k < 64; k++) {
        const int phase = GA.Phase;
        const i32 clk_avant = GA.CLK_Z80;
        Tick();
        EXPECT_EQ(GA.Phase, (phase + 1) & 15);
        EXPECT_EQ(GA.WAIT_Z80, phase >= 12 ? 1 : 0) << phase;
        EXPECT_EQ(GA.CLK_CRTC, phase >= 8 ? 1 : 0) << phase;
        EXPECT_EQ(GA.CLK_PSG, phase < 8 ? 1 : 0) << phase;
        // Rising CPU edges at phases 0, 4, 8 and 12; falling ones at 2, 6, 10 and 14.
        if (phase & 1)
            EXPECT_EQ(GA.CLK_Z80, clk_avant);
        else
            EXPECT_EQ(GA.CLK_Z80, (phase & 2) ? 0 : 1) << phase;
    }
    EXPECT_EQ(G_CORE_iCompteur_cycle_CPU - cpu, 4u * 8u);
    EXPECT_EQ(G_CORE_iCompteur_cycle_1Mhz - us, 4u);
}

TEST_F(TickMachine, PauseIsTakenOnlyAtAnInstructionBoundary) {
    Tick();
    Tick();
    Core_Pause_Emulation(1);
    const int phase = GA.Phase;
    done = false;
    Tick();
    EXPECT_EQ(G_CORE_HALT_ACTIVE, 0u);
    EXPECT_EQ(GA.Phase, (phase + 1) & 15);
    // A boundary: the call takes the pause and changes nothing else.
    done = true;
    G_CORE_EXPORT_DATA_REQUEST = 1;  // as Core_Get_Internal_Data's deferred form asks
    Core::Invalider_Tick();
    const u64 cpu = G_CORE_iCompteur_cycle_CPU;
    Tick();
    EXPECT_EQ(G_CORE_HALT_ACTIVE, 1u);
    EXPECT_EQ(G_CORE_HALT_REQUEST, 0u);
    EXPECT_TRUE(done);
    EXPECT_EQ(GA.Phase, (phase + 1) & 15);
    EXPECT_EQ(G_CORE_iCompteur_cycle_CPU, cpu);
    EXPECT_EQ(G_CORE_EXPORT_DATA_REQUEST, 1u);  // the export waits for the pause to end
    // Paused: calls do nothing.
    Tick();
    EXPECT_EQ(GA.Phase, (phase + 1) & 15);
    Core_Pause_Emulation(0);
    Tick();
    EXPECT_EQ(G_CORE_EXPORT_DATA_REQUEST, 0u);
    EXPECT_EQ(GA.Phase, (phase + 2) & 15);
}

TEST_F(TickMachine, CrtcTypeChangeActsOnTheNextTick) {
    // Type 0 counts characters once per microsecond; a type above 4, which no call of the host
    // sets, clocks no CRTC.
    CRTC.R[0] = 63;
    for (int k = 0; k < 16 * 10; k++) Tick();
    const u8 hcc = CRTC.HCC;
    Core_Change_CRTC(7, G_CORE_CRTC_VERSION);
    EXPECT_EQ(G_CORE_CRTC_TYPE, 0);
    G_CORE_CRTC_TYPE = 7;
    Core::Invalider_Tick();
    for (int k = 0; k < 16 * 10; k++) Tick();
    EXPECT_EQ(CRTC.HCC, hcc);
    EXPECT_EQ(G_CORE_iCompteur_cycle_1Mhz, 20u);
    Core_Change_CRTC(0, G_CORE_CRTC_VERSION);
    for (int k = 0; k < 16 * 3; k++) Tick();
    EXPECT_NE(CRTC.HCC, hcc);
}

TEST_F(TickMachine, HostWithoutSomeOutputsStillStepsOneTick) {
    // Each missing output (frame flag, instruction flag, opcode) is served by a local of the core.
    const struct {
        bool flag, done, opcode;
    } cas[] = {{false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cas) {
        const int phase = GA.Phase;
        const u64 cpu = G_CORE_iCompteur_cycle_CPU;
        u8 trame = 0x5A;
        EXPECT_EQ(Core_Execute_Emulation(c.done ? &done : nullptr, c.flag ? &trame : nullptr,
                                         c.opcode ? &code : nullptr),
                  0);
        EXPECT_EQ(GA.Phase, (phase + 1) & 15);
        EXPECT_EQ(G_CORE_iCompteur_cycle_CPU - cpu, (phase & 1) ? 0u : 1u);
        if (c.flag) {
            EXPECT_EQ(trame, G_CORE_bTop_Affichage_GA);
        }
    }
    // And the next full call goes on from there.
    const int phase = GA.Phase;
    Tick();
    EXPECT_EQ(GA.Phase, (phase + 1) & 15);
}

TEST_F(TickMachine, KeyboardMatrixRebuiltOnTheTickAfterAFrame) {
    // No key held: a rebuild leaves every line at &FF. A line spoilt here shows whether one ran.
    u8 trame = 0;
    u64 k = 0;
    for (; k < 16ull * 19968 * 3 && !trame; k++) {
        G_CORE_BKeyState_CPC[0] = 0x00;
        Core_Execute_Emulation(&done, &trame, &code);
        if (!trame) {
            ASSERT_EQ(G_CORE_BKeyState_CPC[0], 0x00) << "rebuilt without a frame, tick " << k;
        }
    }
    ASSERT_TRUE(trame);
    G_CORE_BKeyState_CPC[0] = 0x00;
    Core_Execute_Emulation(&done, &trame, &code);
    EXPECT_EQ(G_CORE_BKeyState_CPC[0], 0xFF);
    EXPECT_EQ(trame, 0);
    G_CORE_BKeyState_CPC[0] = 0x00;
    for (int t = 0; t < 64; t++) Tick();
    EXPECT_EQ(G_CORE_BKeyState_CPC[0], 0x00);
}

// ---- Programs that need the CPU ----

bool Z80_Present() {
    // The boot image runs DI first: a CPU that works reports it within a few microseconds.
    bool d = false;
    u16 c = 0;
    u8 t = 0;
    for (int k = 0; k < 16 * 8; k++) {
        Core_Execute_Emulation(&d, &t, &c);
        if (d) return true;
    }
    return false;
}

TEST_F(TickMachine, InstructionTimingsOnTheMicrosecondGrid) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    struct Cas {
        const char* nom;
        std::vector<u8> prepa;  // runs before the first mark
        std::vector<u8> code;   // timed, between the marks
        double us;
    } cas[] = {
        {"NOP", {}, {0x00}, 1},
        {"LD r,n", {}, {0x06, 0x12}, 2},
        {"LD rr,nn", {}, {0x21, 0x34, 0x12}, 3},
        {"POP", {0x31, 0x00, 0x80}, {0xE1}, 3},
        {"PUSH", {0x31, 0x00, 0x80}, {0xE5}, 4},
        {"RST", {0x31, 0x00, 0x80}, {0xFF}, 4},  // &0038 holds the end mark
        {"CALL nn", {0x31, 0x00, 0x80}, {0xCD, 0x00, 0x50}, 5},  // &5000 holds the end mark
        {"RET", {0x31, 0x00, 0x80, 0x21, 0x00, 0x50, 0xE5}, {0xC9}, 3},
        {"JR", {}, {0x18, 0x00}, 3},
        {"DJNZ taken", {0x06, 0x02}, {0x10, 0x00}, 4},
        {"DJNZ not taken", {0x06, 0x01}, {0x10, 0x00}, 3},
        {"INC rr", {}, {0x23}, 2},
        {"ADD HL,rr", {}, {0x09}, 3},
        {"INC (HL)", {0x21, 0x00, 0x90}, {0x34}, 3},
        {"OUT (n),A", {0x3E, 0xFF}, {0xD3, 0xFF}, 3},
        {"OUT (C),r", {0x01, 0xFF, 0xFF}, {0xED, 0x79}, 4},
        {"NEG", {}, {0xED, 0x44}, 2},
        {"LDI", {0x21, 0x00, 0x90, 0x11, 0x00, 0xA0, 0x01, 0x05, 0x00}, {0xED, 0xA0}, 5},
        {"LDIR 1 byte", {0x21, 0x00, 0x90, 0x11, 0x00, 0xA0, 0x01, 0x01, 0x00}, {0xED, 0xB0}, 5},
        {"LDIR 3 bytes", {0x21, 0x00, 0x90, 0x11, 0x00, 0xA0, 0x01, 0x03, 0x00}, {0xED, 0xB0}, 6 + 6 + 5},
        {"EX (SP),HL", {0x31, 0x00, 0x80}, {0xE3}, 6},
        {"LD A,(IX+d)", {0xDD, 0x21, 0x00, 0x90}, {0xDD, 0x7E, 0x05}, 5},
        {"LD (IX+d),n", {0xDD, 0x21, 0x00, 0x90}, {0xDD, 0x36, 0x05, 0x77}, 6},
        {"SET b,(IX+d)", {0xDD, 0x21, 0x00, 0x90}, {0xDD, 0xCB, 0x05, 0xC6}, 7},
    };
    for (const Cas& c : cas) {
        SetUp();
        std::vector<u8> p = c.prepa;
        p.insert(p.end(), {0xED, 0x00});
        p.insert(p.end(), c.code.begin(), c.code.end());
        p.insert(p.end(), {0xED, 0x01, 0x18, 0xFE});  // end mark, then JR $
        u16 a = 0x4000;
        for (u8 x : p) G_CORE_CPC_MEM[a++] = x;
        G_CORE_CPC_MEM[0x0038] = 0xED;
        G_CORE_CPC_MEM[0x0039] = 0x01;
        G_CORE_CPC_MEM[0x5000] = 0xED;
        G_CORE_CPC_MEM[0x5001] = 0x01;
        EXPECT_EQ(Microsecondes(), c.us) << c.nom;
    }
}

// The steady tick bodies leave the mode change inside a byte (second microsecond of the
// monitor's HSYNC) to the general ones. A loop of OUTI (which writes at phase 8, inside that
// microsecond) and OUT (C),r (phase 12) toggles the mode with a period of 27 microseconds, so
// its writes fall on every microsecond of the line: the machine driven through the steady bodies
// must show every pixel and take every mode as the general bodies alone do, on each classic
// CRTC type.
TEST_F(TickMachine, ModeWritesShowAsOnTheGeneralTicksAlone) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    // LD HL,&5000; LD B,&80; OUTI (mode 0); LD B,&80; OUTI (mode 2); LD BC,&7F8D;
    // OUT (C),C (mode 1); JR &4000
    const std::initializer_list<u8> boucle = {0x21, 0x00, 0x50, 0x06, 0x80, 0xED, 0xA3, 0x06, 0x80, 0xED,
                                              0xA3, 0x01, 0x8D, 0x7F, 0xED, 0x49, 0x18, 0xEE};
    for (u8 type : {0, 1, 2, 4}) {
        std::vector<u8> pixels[2];
        for (int general = 0; general < 2; general++) {
            Demarrer(type);
            Programme(boucle);
            G_CORE_CPC_MEM[0x5000] = 0x8C;
            G_CORE_CPC_MEM[0x5001] = 0x8E;
            for (u32 k = 0xC000; k < 0x10000; k++) G_CORE_CPC_MEM[k] = (u8)(k * 37 + (k >> 7));
            bool d = false;
            u16 c = 0;
            std::vector<u8>& v = pixels[general];
            v.resize(16u * 19968u * 2u);
            for (u8& x : v) {
                if (general) {
                    if (type == 4)
                        GA.Emulation_Gate_Array_PRE_ASIC(d, c);
                    else
                        GA.Emulation_Gate_Array(d, c);
                } else {
                    u8 t = 0;
                    Core_Execute_Emulation(&d, &t, &c);
                }
                x = (u8)(GA.Couleur_Sortie | GA.Mode_Courant << 5);
            }
        }
        EXPECT_TRUE(pixels[0] == pixels[1]) << "CRTC type " << int(type);
    }
}

// Each IN from port A counts one read of the keyboard line selected on port C, however many
// clock steps the I/O cycle lasts: three reads of line 5, and a read of port B that counts none.
TEST_F(TickMachine, OneKeyboardPortReadCountsOnce) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    for (u8 type : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(int(type));
        Demarrer(type);
        // LD BC,&F792; OUT (C),C (port A input); LD BC,&F645; OUT (C),C (line 5, read); ED 00;
        // LD B,&F4; IN A,(C) x 3; LD B,&F5; IN A,(C); ED 01; JR $
        Programme({0x01, 0x92, 0xF7, 0xED, 0x49, 0x01, 0x45, 0xF6, 0xED, 0x49, 0xED, 0x00, 0x06, 0xF4, 0xED,
                   0x78, 0xED, 0x78, 0xED, 0x78, 0x06, 0xF5, 0xED, 0x78, 0xED, 0x01, 0x18, 0xFE});
        u64 t = 0;
        ASSERT_EQ(Jusqu_A_Marque(200000, t), 0xED00);
        u8 avant[10], apres[10];
        Core_Key_Read_Line_Counters(avant);
        ASSERT_EQ(Jusqu_A_Marque(200000, t), 0xED01);
        Core_Key_Read_Line_Counters(apres);
        for (int l = 0; l < 10; l++) EXPECT_EQ((u8)(apres[l] - avant[l]), l == 5 ? 3 : 0) << "line " << l;
    }
}

TEST_F(TickMachine, BootImageProgramsAStandardFrame) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    Programme({0x18, 0xFE});  // JR $
    std::vector<u64> fronts;
    i32 avant = 0;
    for (u64 k = 0; k < 16ull * 19968 * 4 && fronts.size() < 3; k++) {
        Tick();
        if (CRTC.VSYNC && !avant) fronts.push_back(k);
        avant = CRTC.VSYNC;
    }
    ASSERT_EQ(fronts.size(), 3u);
    EXPECT_EQ(fronts[2] - fronts[1], 16u * 19968u);
    EXPECT_EQ(CRTC.R[0], 0x3F);
    EXPECT_EQ(CRTC.R[12], 0x30);
    EXPECT_EQ(GA.ROM_Basse_Active, 0);
    EXPECT_EQ(GA.ROM_Haute_Active, 0);
}

TEST_F(TickMachine, RamConfigurationByTheCpu) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    // LD BC,&7FC4; OUT (C),C; LD A,&5A; LD (&4000),A; LD BC,&7FC0; OUT (C),C; ED 00
    Programme({0x01, 0xC4, 0x7F, 0xED, 0x49, 0x3E, 0x5A, 0x32, 0x00, 0x40, 0x01, 0xC0, 0x7F, 0xED, 0x49,
               0xED, 0x00, 0x18, 0xFE},
              0x8000);
    Programme({0xC3, 0x00, 0x80});
    u64 t = 0;
    ASSERT_EQ(Jusqu_A_Marque(100000, t), 0xED00);
    EXPECT_EQ(Core_Mem_Ext_RAM(0)[0x0000], 0x5A);
    EXPECT_NE(G_CORE_CPC_MEM[0x4000], 0x5A);
}

}  // namespace
