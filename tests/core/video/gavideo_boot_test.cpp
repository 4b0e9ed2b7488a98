// Frame timing and interrupts with a boot image of our own run by the Z80: IM 1 handler
// counting interrupts, the mode/ROM register written by the CPU, the acknowledge cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

// RAM cells shared with the program.
constexpr u16 COMPTEUR = 0x9000;      // 16-bit count of interrupts served
constexpr u16 OCTET_MODE = 0x9100;    // nonzero: written to the Gate Array in a loop
constexpr u16 DEMANDE_EI = 0x9101;    // nonzero: the main loop enables interrupts
constexpr u16 SANS_EI = 0x9102;       // nonzero: start with interrupts disabled

// Lower ROM: DI, JP &0100; the IM 1 handler at &0038; at &0100 the standard CRTC set-up,
// mode 1 with the upper ROM off, IM 1, EI unless asked not to, and the main loop.
std::vector<u8> Image_Demarrage() {
    std::vector<u8> rom(16384, 0x00);
    size_t i = 0;
    auto b = [&](std::initializer_list<u8> l) {
        for (u8 x : l) rom[i++] = x;
    };
    b({0xF3, 0xC3, 0x00, 0x01});  // DI; JP &0100
    i = 0x38;
    b({0xE5, 0x2A, 0x00, 0x90, 0x23, 0x22, 0x00, 0x90, 0xE1, 0xFB, 0xC9});  // PUSH HL ... EI; RET
    i = 0x100;
    b({0x31, 0x00, 0xC0});  // LD SP,&C000
    const u8 crtc[][2] = {{0, 0x3F}, {1, 0x28}, {2, 0x2E}, {3, 0x8E}, {4, 0x26},
                          {6, 0x19}, {7, 0x1E}, {9, 0x07}, {12, 0x30}};
    b({0x01, 0x00, 0xBC});  // LD BC,&BC00
    for (const auto& r : crtc) b({0x3E, r[0], 0xED, 0x79, 0x04, 0x3E, r[1], 0xED, 0x79, 0x05});
    b({0x01, 0x89, 0x7F, 0xED, 0x49});  // LD BC,&7F89; OUT (C),C: mode 1, upper ROM off
    b({0xED, 0x56});                    // IM 1
    b({0x3A, 0x02, 0x91, 0xB7, 0x20, 0x01, 0xFB});  // LD A,(SANS_EI); OR A; JR NZ,+1; EI
    // loop: LD A,(DEMANDE_EI); OR A; JR Z,+5; EI; XOR A; LD (DEMANDE_EI),A
    const size_t boucle = i;
    b({0x3A, 0x01, 0x91, 0xB7, 0x28, 0x05, 0xFB, 0xAF, 0x32, 0x01, 0x91});
    // LD A,(OCTET_MODE); OR A; JR Z,loop; OUT (C),A; JR loop
    b({0x3A, 0x00, 0x91, 0xB7});
    b({0x28, (u8)(boucle - (i + 2))});
    b({0xED, 0x79});
    b({0x18, (u8)(boucle - (i + 2))});
    return rom;
}

class BootImage : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 2;
        p.CRTC_TYPE = 0;
        Core_Initialize_Emulator(&p, nullptr);
        const std::vector<u8> rom = Image_Demarrage();
        Core_Load_ROM(rom.data(), nullptr);
        std::memset(G_CORE_CPC_MEM + 0x9000, 0, 0x200);
    }
    void Tick() {
        u8 trame = 0;
        Core_Execute_Emulation(&done, &trame, &code);
    }
    void Ticks(long n) {
        for (long k = 0; k < n; k++) Tick();
    }
    u16 Interruptions() const { return (u16)(G_CORE_CPC_MEM[COMPTEUR] | G_CORE_CPC_MEM[COMPTEUR + 1] << 8); }
    bool Z80_Present() {
        for (int k = 0; k < 16 * 8; k++) {
            Tick();
            if (done) return true;
        }
        return false;
    }

    bool done = false;
    u16 code = 0;
};

constexpr long TICKS_SECONDE = 16000000L;
constexpr long TICKS_LIGNE = 64 * 16;

TEST_F(BootImage, ThreeHundredInterruptsPerEmulatedSecond) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    Ticks(TICKS_LIGNE * 400);  // set-up done, counter aligned
    const u16 avant = Interruptions();
    const u64 acquittements = G_CORE_iCompteur_Interruption_GA;
    Ticks(TICKS_SECONDE);
    const int n = Interruptions() - avant;
    EXPECT_GE(n, 300);
    EXPECT_LE(n, 301);
    EXPECT_EQ(G_CORE_iCompteur_Interruption_GA - acquittements, (u64)n);
    EXPECT_EQ(CRTC.R[12], 0x30);
    EXPECT_EQ(GA.Mode_Courant, 1);
}

struct CasOctet {
    u8 octet;
    int par_trame;  // interrupts over 10 frames
};

class ModeRegisterByTheCpu : public BootImage, public ::testing::WithParamInterface<CasOctet> {};

TEST_P(ModeRegisterByTheCpu, BitFourKeepsTheCounterAtZero) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    Ticks(TICKS_LIGNE * 400);
    G_CORE_CPC_MEM[OCTET_MODE] = GetParam().octet;
    Ticks(TICKS_LIGNE * 10);
    const u16 avant = Interruptions();
    Ticks(TICKS_LIGNE * 312 * 10);
    EXPECT_EQ(Interruptions() - avant, GetParam().par_trame);
}

// &98 and &88: mode 0, lower ROM on, upper ROM off; only &98 has bit 4.
INSTANTIATE_TEST_SUITE_P(Octets, ModeRegisterByTheCpu, ::testing::Values(CasOctet{0x98, 0}, CasOctet{0x88, 60}));

TEST_F(BootImage, AcknowledgeAtFortyLeavesEightAndTheNextInterruptFortyFourLinesLater) {
    if (!Z80_Present()) GTEST_SKIP() << "needs the Z80 engine";
    G_CORE_CPC_MEM[SANS_EI] = 1;
    Ticks(TICKS_LIGNE * 400);
    // Early in a frame, just after a line was counted.
    while (!(CRTC.VCC == 1 && CRTC.RC == 0)) Tick();
    i32 hs = CRTC.HSYNC;
    while (!(hs == 1 && CRTC.HSYNC == 0)) {
        hs = CRTC.HSYNC;
        Tick();
    }
    Core_GA_Write_Internal_Value(7, 40);
    GA.INT_Z80 = 0;  // pending since the counter passed 51
    const u64 acquittements = G_CORE_iCompteur_Interruption_GA;
    G_CORE_CPC_MEM[DEMANDE_EI] = 1;
    for (int k = 0; k < 16 * 40 && G_CORE_iCompteur_Interruption_GA == acquittements; k++) Tick();
    ASSERT_EQ(G_CORE_iCompteur_Interruption_GA, acquittements + 1);
    Ticks(16 * 2);
    EXPECT_EQ(Core_GA_Read_Register(7), 8);
    int lignes = 0;
    const u64 apres = G_CORE_iCompteur_Interruption_GA;
    hs = CRTC.HSYNC;
    for (long k = 0; k < 100 * TICKS_LIGNE && G_CORE_iCompteur_Interruption_GA == apres; k++) {
        Tick();
        if (hs == 1 && CRTC.HSYNC == 0) lignes++;
        hs = CRTC.HSYNC;
    }
    EXPECT_EQ(lignes, 44);
}

}  // namespace
