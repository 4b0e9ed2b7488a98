// PPI 8255: control register, modes, ports, keyboard line, configuration inputs, Plus behaviour,
// state record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "helpers/chip_bus_util.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"

namespace {

using chipbus::In;
using chipbus::Out;
using Core::PPI_INTERNAL_DATA;

class PPI_Test : public ::testing::Test {
protected:
    void SetUp() override {
        vsync_ = PPI.Ligne_VSYNC;
        chipbus::Init(chipbus::Param(0));
    }
    void TearDown() override {
        PPI.Ligne_VSYNC = vsync_;
        chipbus::Init(chipbus::Param(0));
    }
    const i32* vsync_ = nullptr;
};

TEST_F(PPI_Test, ControlRegisterReadBack) {
    struct Cas {
        u8 crtc;
        int control;  // -1: straight after reset
        u8 read;
    };
    const Cas cas[] = {
        {0, -1, 0x5E}, {0, 0x82, 0x00}, {0, 0x91, 0x0F}, {0, 0x92, 0x5E}, {0, 0x07, 0x5E}, {0, 0x0F, 0xDE},
        {0, 0x0B, 0x7E}, {0, 0x01, 0x5F}, {0, 0x9A, 0x7E}, {0, 0xB1, 0x27}, {0, 0xF3, 0x06}, {0, 0x8F, 0x0A},
        {3, 0x82, 0x00}, {3, 0x92, 0xFF}, {3, 0xA0, 0x00}, {3, 0x05, 0xFF},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.control);
        chipbus::Init(chipbus::Param(c.crtc));
        if (c.control >= 0) Out(0xF700, (u8)c.control);
        EXPECT_EQ(In(0xF700), c.read);
    }
}

TEST_F(PPI_Test, FirmwareModeWordAndKeyboardLineSelect) {
    Out(0xF700, 0x82);
    Core_Info_Reg_PPI v;
    Core_PPI_Read_Internal_Value(&v);
    EXPECT_EQ(v.Port_A_Sortie, 1);
    EXPECT_EQ(v.Port_B_Sortie, 0);
    EXPECT_EQ(v.Port_C_Haut_Sortie, 1);
    EXPECT_EQ(v.Port_C_Bas_Sortie, 1);
    EXPECT_EQ(v.Fonction_PSG, 0);
    EXPECT_EQ(v.Moteur_Cassette, 0);
    EXPECT_EQ(v.Ligne_Clavier, 0);
    for (u8 line = 0; line < 16; line++) {
        Out(0xF600, (u8)(0x40 | line));
        EXPECT_EQ(PPI.Ligne_Clavier(), line);
        EXPECT_EQ(In(0xF600), 0x40 | line);
    }
    Out(0xF600, 0x10);
    EXPECT_EQ(*G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE, 1);
    Out(0xF600, 0x20);
    EXPECT_EQ(*G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE, 0);
    EXPECT_EQ(*G_CORE_TAPE_BIT_WRITE, 1);
    // Bit set/reset: set PC4, then reset it.
    Out(0xF700, 0x09);
    EXPECT_EQ(PPI.PC4, 1);
    Out(0xF700, 0x08);
    EXPECT_EQ(PPI.PC4, 0);
}

TEST_F(PPI_Test, BitSetResetIgnoresAnInputHalf) {
    Out(0xF700, 0x8A);  // port C upper input
    Out(0xF700, 0x09);
    EXPECT_EQ(*G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE, 1);  // an input half reads 1 after the mode word
    Out(0xF700, 0x08);
    EXPECT_EQ(*G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE, 1);  // and does not move
}

// Every change of the cassette write line (PC5) the processor makes is counted once, whatever
// writes it (port C, bit set/reset, mode word); writes that leave it alone are not.
TEST_F(PPI_Test, CassetteWriteLineChangesCounted) {
    struct Pas {
        u16 port;
        u8 value;
        u32 changes;  // added by this write
    };
    const Pas pas[] = {
        {0xF700, 0x82, 0},  // mode word: PC5 output, low as before
        {0xF600, 0x20, 1},  {0xF600, 0x20, 0}, {0xF600, 0x30, 0},  // motor on, PC5 stays high
        {0xF600, 0x10, 1},  {0xF600, 0x4F, 0},                     // keyboard line and PSG lines only
        {0xF700, 0x0B, 1},  {0xF700, 0x0B, 0}, {0xF700, 0x0A, 1},  // bit set/reset of PC5
        {0xF700, 0x09, 0},                                          // bit set of PC4
        {0xF700, 0x0B, 1},  {0xF700, 0x82, 1},                     // a mode word clears the outputs
        {0xF700, 0x8A, 1},                                          // upper port C as input reads high
        {0xF600, 0x00, 0},                                          // an input half does not move
        {0xF400, 0x20, 0},  {0xF500, 0x20, 0},                     // ports A and B
    };
    u32 before = Core_Tape_Write_Changes();
    for (const Pas& p : pas) {
        SCOPED_TRACE(testing::Message() << std::hex << p.port << " " << (int)p.value);
        Out(p.port, p.value);
        EXPECT_EQ(Core_Tape_Write_Changes() - before, p.changes);
        before = Core_Tape_Write_Changes();
    }
}

// Port B shows VSYNC, the brand, the screen frequency, the expansion and printer lines and the
// cassette input.
TEST_F(PPI_Test, PortBConfigurationInputs) {
    struct Cas {
        u8 brand, frq, ext, printer;
        i32 vsync, cassette;
    };
    const Cas cas[] = {
        {7, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 1, 0}, {5, 1, 0, 1, 0, 1}, {1, 0, 1, 1, 1, 1}, {2, 1, 1, 0, 0, 0},
    };
    for (const Cas& c : cas) {
        CORE_PARAM_IN p = chipbus::Param(0);
        p.CONSTRUCTEUR = c.brand;
        p.FRQ_ECRAN = c.frq;
        p.EXTENSION_PORT = c.ext;
        p.EXT_IMPRIMANTE = c.printer;
        chipbus::Init(p);
        PPI.Ligne_VSYNC = &c.vsync;
        *G_CORE_TAPE_BIT_READ = c.cassette;
        const u8 expected = (u8)(c.vsync | (c.brand << 1) | (c.frq << 4) | (c.ext << 5) | (c.printer << 6) |
                                 (c.cassette << 7));
        EXPECT_EQ(In(0xF500), expected);
        Out(0xF700, 0x82);  // the mode word reloads the configuration lines
        EXPECT_EQ(In(0xF500), expected);
        Core_Info_Reg_PPI v;
        Core_PPI_Read_Internal_Value(&v);
        EXPECT_EQ(v.Constructeur, c.brand);
        EXPECT_EQ(v.Frequence_Ecran, c.frq);
        EXPECT_EQ(v.VSYNC, c.vsync);
        EXPECT_EQ(v.Cassette_Lecture, c.cassette);
    }
}

TEST_F(PPI_Test, PortBAsOutputAndMode1) {
    i32 vsync = 1;
    PPI.Ligne_VSYNC = &vsync;
    *G_CORE_TAPE_BIT_READ = 1;
    Out(0xF700, 0x80);  // port B output
    EXPECT_EQ(PPI.PB7, 0);
    EXPECT_EQ(In(0xF500), 0x00);
    Out(0xF500, 0xA5);
    EXPECT_EQ(In(0xF500), 0xA5);  // VSYNC no longer refreshes PB0
    Out(0xF700, 0x86);            // group B mode 1
    EXPECT_EQ(In(0xF500), 0x00);
}

TEST_F(PPI_Test, PortAInputReadsTheSoundGenerator) {
    Out(0xF700, 0x82);
    chipbus::Ecrire_Registre_Par_Bus(2, 0x5A);
    EXPECT_EQ(chipbus::Lire_Registre_Par_Bus(2), 0x5A);
    // Mode 1 or 2 on group A: port A reads 0xFF.
    Out(0xF700, 0xA2);
    EXPECT_EQ(In(0xF400), 0xFF);
    Out(0xF700, 0xC2);
    EXPECT_EQ(In(0xF400), 0xFF);
}

TEST_F(PPI_Test, PlusPortAReadsTheSoundGeneratorAfterASelection) {
    chipbus::Init(chipbus::Param(3));
    for (int i = 0; i < 8; i++) PSG.D[i] = (0x3C >> i) & 1;
    Out(0xF700, 0x82);
    Out(0xF700, 0x92);
    EXPECT_EQ(In(0xF400), 0xFF);
    Out(0xF600, 0xC0);  // register selection
    EXPECT_EQ(In(0xF400), 0xFF);
    Out(0xF600, 0x40);  // then another function
    EXPECT_EQ(In(0xF400), 0x3C);
    Out(0xF600, 0xC0);  // the next selection
    EXPECT_EQ(In(0xF400), 0xFF);
}

TEST_F(PPI_Test, PlusPortBWriteChangesNothing) {
    chipbus::Init(chipbus::Param(3));
    const u8 before = In(0xF500);
    Out(0xF500, 0x00);
    EXPECT_EQ(z80.Bus_D, before);
    EXPECT_EQ(In(0xF500), before);
}

TEST_F(PPI_Test, AddressLineA11HighIsNotThePPI) {
    Out(0xF700, 0x82);
    Out(0xFE00, 0x92);  // A11 set
    EXPECT_EQ(PPI.Registre_Controle, 0x82);
    chipbus::Adresse(0xFF00);
    z80.Bus_D = 0x12;
    z80.IORQ = 0;
    z80.RD = 0;
    PPI.Executer_PPI_8255A();
    EXPECT_EQ(z80.Bus_D, 0x12);
    chipbus::Liberer();
}

TEST_F(PPI_Test, DebuggerWritesAndUnknownPort) {
    Core_PPI_Write_Register(3, 0x92);  // port A input
    Core_PPI_Write_Register(0, 0x77);  // forced latch
    EXPECT_EQ(PPI.Latch_Port_A(), 0x77);
    Core_PPI_Write_Register(2, 0xF3);
    EXPECT_EQ(PPI.Lecture_PORT_C(), 0xF3u);
    Core_PPI_Write_Register(1, 0x81);
    EXPECT_EQ(PPI.PB7, 1);
    PPI_INTERNAL_DATA a, b;
    PPI.Sauve_Internal_Value(a);
    Core_PPI_Write_Register(4, 0x00);
    Core_PPI_Write_Register(255, 0x00);
    PPI.Sauve_Internal_Value(b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST_F(PPI_Test, RecordRoundTripKeepsCassetteLinesAndClampsDamage) {
    Out(0xF700, 0x82);
    Out(0xF600, 0x95);
    Out(0xF400, 0xC3);
    PPI_INTERNAL_DATA r;
    PPI.Sauve_Internal_Value(r);
    const u8* raw = reinterpret_cast<const u8*>(&r);
    EXPECT_EQ(raw[0x68], 0x82);
    for (int i = 0x84; i < 208; i++) EXPECT_EQ(raw[i], 0) << i;

    PPI.Initialiser();
    *G_CORE_TAPE_BIT_READ = 1;
    PPI.PC5 = 1;
    PPI.Charge_Internal_Value(r);
    EXPECT_EQ(PPI.Latch_Port_A(), 0xC3);
    EXPECT_EQ(PPI.Lecture_PORT_C() & 0xDF, 0x95u);
    EXPECT_EQ(PPI.PB7, 1);
    EXPECT_EQ(PPI.PC5, 1);
    PPI_INTERNAL_DATA again;
    PPI.Sauve_Internal_Value(again);
    EXPECT_EQ(std::memcmp(&r, &again, sizeof r), 0);

    std::memset(&r, 0x5A, sizeof r);
    PPI.Charge_Internal_Value(r);
    EXPECT_LE(PPI.Mode_Groupe_A, 2);
    EXPECT_LE(PPI.Mode_Groupe_B, 1);
    EXPECT_LE(PPI.Selection_Port, 3);
    EXPECT_LE(PPI.Ligne_Clavier(), 15);
    EXPECT_LE(PPI.Lecture_PORT_C(), 0xFFu);
    EXPECT_EQ(PPI.PA0 | PPI.PA7, 1);
}

TEST_F(PPI_Test, DebugTraceAndGroupBMode1View) {
    G_CORE_MODE_DEBUG = 1;
    Out(0xF600, 0x95);
    const std::wstring t = G_CORE_sInfo_DEBUG;
    EXPECT_EQ(t.rfind(L"ACCES REGISTRE PPI 8255A \r\n", 0), 0u);
    EXPECT_NE(t.find(L" -> ECRITURE DATA PORT C : Donnée : #95\r\n"), std::wstring::npos);
    EXPECT_NE(t.find(L"    Sélection Ligne Clavier : 5\r\n"), std::wstring::npos);
    EXPECT_NE(t.find(L"    Moteur cassette : ON \r\n"), std::wstring::npos);
    EXPECT_NE(t.find(L"    Write Data registre AY \r\n"), std::wstring::npos);
    In(0xF700);
    EXPECT_NE(G_CORE_sInfo_DEBUG.find(L" -> LECTURE DATA Reg.Ctrl : Donnée lue : 94\r\n"), std::wstring::npos);
    G_CORE_MODE_DEBUG = 0;
    G_CORE_sInfo_DEBUG.clear();
    Out(0xF600, 0x00);
    EXPECT_TRUE(G_CORE_sInfo_DEBUG.empty());

    *G_CORE_TAPE_BIT_READ = 1;
    Out(0xF700, 0x86);  // group B mode 1
    Core_Info_Reg_PPI v;
    std::memset(&v, 0xEE, sizeof v);
    Core_PPI_Read_Internal_Value(&v);
    EXPECT_EQ(v.Mode_Groupe_B, 1);
    EXPECT_EQ(v.Port_B, 0);
    EXPECT_EQ(v.Cassette_Lecture, 0);
    EXPECT_EQ(v.Constructeur, 0);
    EXPECT_EQ(v.Reserve, 0xEE);  // byte 17 is not written
}

}  // namespace
