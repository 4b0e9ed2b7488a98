// The debugger's view through the exported interface: inspection rows of every chip, numbered
// arguments over their whole range, the single-instruction tester, breakpoints and single steps
// of a program of our own, and the running counters of a 6128 at the BASIC prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/pasmo_symbols.h"
#include "machine/Core_Globals.h"

namespace {

std::string Texte(const char16_t* s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n && s[i] != 0; i++) r += (char)s[i];
    return r;
}

// Upper case without blanks or the stars of undocumented forms.
std::string Normaliser(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '*') r += (char)std::toupper((unsigned char)c);
    return r;
}

std::string Mnemonique(const Core_Debug_Step& s) { return Normaliser(Texte(s.Instruction.Mnemonique, 20)); }

u16 PC() { return (u16)Core_z80_Read_Register(21); }

struct Pas {
    Core_Debug_Step record;
    u8 frame = 0;
    std::wstring info;
};

Pas Step() {
    Pas p;
    std::memset(&p.record, 0, sizeof p.record);
    u16 code = 0;
    const wchar_t* info = Core_Execute_Emulation_Debug(&p.frame, &code, &p.record);
    p.info = info ? info : L"";
    return p;
}

CORE_PARAM_IN Parametres(u8 model) {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = model;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    return in;
}

// A machine without firmware: a lower ROM of our own (DI, then a loop), nothing else loaded.
class BareMachine : public ::testing::Test {
protected:
    void SetUp() override { Demarrer(2); }
    void TearDown() override {
        G_CARTRIDGE.Nb_Bank = 0;
        Core_Unload_EXT_ROM(5);
        Core_Change_CRTC(0, 0);
        Demarrer(2);
    }

    // The type on a model that has it: the Plus ASIC's on a 6128 Plus, the others on a 6128.
    static void Type(u8 crtc) {
        G_CORE_MODELE_CPC = crtc == 3 ? 4 : 2;
        Core_Change_CRTC(crtc, 0);
    }

    void Demarrer(u8 model) {
        CORE_PARAM_IN in = Parametres(model);
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in, &out_);
        lower_.assign(CORE_ROM_SIZE, 0x00);
        const u8 boucle[] = {0xF3, 0x18, 0xFE};  // DI; JR $
        std::memcpy(lower_.data(), boucle, sizeof boucle);
        lower_[0x3FFF] = 0x3C;
        Core_Load_ROM(lower_.data(), nullptr);
        Core_Hard_Reset();
    }

    // Runs instructions placed at &9000 (in base RAM and in bank 0, so any configuration sees them).
    void Executer(const std::vector<u8>& code, int instructions) {
        std::memcpy(out_.pCPC_MEM + 0x9000, code.data(), code.size());
        std::memcpy(out_.pExtended_RAM[0] + 0x9000, code.data(), code.size());
        Core_z80_Write_Register(21, 0x9000);
        for (int i = 0; i < instructions; i++) Step();
    }

    void Out(u16 port, u8 value) {
        Executer({0x01, (u8)port, (u8)(port >> 8), 0x3E, value, 0xED, 0x79}, 3);  // LD BC,port; LD A,v; OUT (C),A
    }

    CORE_PARAM_OUT out_;
    std::vector<u8> lower_;
};

TEST_F(BareMachine, RegisterRecordEqualsTheNumberedRegisters) {
    for (u16 n = 0; n <= 24; n++) {
        const u16 v = n >= 22 ? (n == 24 ? 2 : 1) : (u16)(0x1111 * (n % 15 + 1) + n);
        Core_z80_Write_Register(n, v);
    }
    Core_Info_Reg_Z80 r;
    std::memset(&r, 0xEE, sizeof r);
    Core_z80_Read_Internal_Value(&r);
    struct Champ {
        size_t offset, width;
        u16 number;
    };
    const Champ champs[] = {
        {offsetof(Core_Info_Reg_Z80, A), 1, 0},    {offsetof(Core_Info_Reg_Z80, B), 1, 2},
        {offsetof(Core_Info_Reg_Z80, D), 1, 4},    {offsetof(Core_Info_Reg_Z80, H), 1, 6},
        {offsetof(Core_Info_Reg_Z80, C), 1, 3},    {offsetof(Core_Info_Reg_Z80, E), 1, 5},
        {offsetof(Core_Info_Reg_Z80, L), 1, 7},    {offsetof(Core_Info_Reg_Z80, F), 1, 1},
        {offsetof(Core_Info_Reg_Z80, A_), 1, 8},   {offsetof(Core_Info_Reg_Z80, B_), 1, 10},
        {offsetof(Core_Info_Reg_Z80, D_), 1, 12},  {offsetof(Core_Info_Reg_Z80, H_), 1, 14},
        {offsetof(Core_Info_Reg_Z80, C_), 1, 11},  {offsetof(Core_Info_Reg_Z80, E_), 1, 13},
        {offsetof(Core_Info_Reg_Z80, L_), 1, 15},  {offsetof(Core_Info_Reg_Z80, F_), 1, 9},
        {offsetof(Core_Info_Reg_Z80, I), 1, 16},   {offsetof(Core_Info_Reg_Z80, R), 1, 17},
        {offsetof(Core_Info_Reg_Z80, IX), 2, 18},  {offsetof(Core_Info_Reg_Z80, IY), 2, 19},
        {offsetof(Core_Info_Reg_Z80, SP), 2, 20},  {offsetof(Core_Info_Reg_Z80, PC), 2, 21},
        {offsetof(Core_Info_Reg_Z80, IFF1), 1, 22}, {offsetof(Core_Info_Reg_Z80, IFF2), 1, 23},
        {offsetof(Core_Info_Reg_Z80, IM), 1, 24},
    };
    ASSERT_EQ(sizeof champs / sizeof champs[0], 25u);
    std::set<u16> numeros;
    for (const Champ& c : champs) {
        u16 v = 0;
        std::memcpy(&v, reinterpret_cast<const u8*>(&r) + c.offset, c.width);
        EXPECT_EQ(v, Core_z80_Read_Register(c.number)) << "register " << c.number;
        numeros.insert(c.number);
    }
    EXPECT_EQ(numeros.size(), 25u);
    Core_z80_Read_Internal_Value(nullptr);
}

// A register written from outside while an instruction runs waits for its end: LD BC,&1234
// stopped at each of its 48 master ticks (12 T-states with the Gate Array's waits), then PC
// written to a loop LD HL,&5678 : JR $. The load completes (BC=&1234), then the loop runs
// (HL=&5678) from its start. One tick after the stop the fetch has not begun (the Z80 clock
// edges fall on even phases): there the write lands at once and the load never runs.
TEST_F(BareMachine, RegisterWritesWaitForTheInstructionBoundary) {
    const u8 charge[] = {0x01, 0x34, 0x12};              // &9000 LD BC,&1234
    const u8 boucle[] = {0x21, 0x78, 0x56, 0x18, 0xFE};  // &8000 LD HL,&5678 : JR $
    for (u8* ram : {out_.pCPC_MEM, out_.pExtended_RAM[0]}) {
        std::memcpy(ram + 0x9000, charge, sizeof charge);
        std::memcpy(ram + 0x9003, boucle + 3, 2);
        std::memcpy(ram + 0x8000, boucle, sizeof boucle);
    }
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    for (int n = 1; n <= 49; n++) {
        SCOPED_TRACE("stopped after " + std::to_string(n) + " ticks");
        Core_z80_Write_Register(21, 0x8000);
        for (int i = 0; i < 3; i++) Step();  // ends between two instructions, in the loop
        for (u16 r : {2, 3, 6, 7}) Core_z80_Write_Register(r, 0);
        Core_z80_Write_Register(21, 0x9000);
        ASSERT_EQ(Core_z80_Read_Register(2), 0u);
        for (int t = 0; t < n; t++) Core_Execute_Emulation(&done, &trame, &code);
        Core_z80_Write_Register(21, 0x8000);
        EXPECT_EQ(Core_z80_Read_Register(21), 0x8000u);  // what PC will hold
        for (int t = 0; t < 400; t++) Core_Execute_Emulation(&done, &trame, &code);
        EXPECT_EQ(Core_z80_Read_Register(2) << 8 | Core_z80_Read_Register(3), n == 1 ? 0x0000u : 0x1234u);
        EXPECT_EQ(Core_z80_Read_Register(6) << 8 | Core_z80_Read_Register(7), 0x5678u);
        EXPECT_GE(Core_z80_Read_Register(21), 0x8003u);
        EXPECT_LE(Core_z80_Read_Register(21), 0x8005u);
    }
}

// The boundary is seen between two instructions only: LD BC,nn runs 3 us on the CPC (10 T-states
// stretched to 12 by the Gate Array), 48 master ticks, none of them at a boundary but the last
// once the first T-state has begun.
TEST_F(BareMachine, InstructionBoundaryOnlyBetweenTwoInstructions) {
    const u8 code[] = {0x01, 0x34, 0x12, 0x18, 0xFE};  // &9000 LD BC,&1234 : JR $
    for (u8* ram : {out_.pCPC_MEM, out_.pExtended_RAM[0]}) std::memcpy(ram + 0x9000, code, sizeof code);
    Core_z80_Write_Register(21, 0x9000);
    Step();
    Core_z80_Write_Register(21, 0x9000);
    ASSERT_TRUE(Core_z80_At_Instruction_Boundary());
    bool done = false;
    u8 trame = 0;
    u16 opcode = 0;
    int ticks = 0;
    do {
        Core_Execute_Emulation(&done, &trame, &opcode);
        ticks++;
        // Ticks before the first clock edge begin nothing; from the first T-state on, none is a
        // boundary until the last.
        if (ticks >= 4) {
            EXPECT_EQ(Core_z80_At_Instruction_Boundary(), done) << "tick " << ticks;
        }
    } while (!done && ticks < 200);
    EXPECT_EQ(ticks, 48);
    EXPECT_TRUE(Core_z80_At_Instruction_Boundary());
    EXPECT_EQ(Core_z80_Read_Register(21), 0x9003u);
    EXPECT_EQ(Core_z80_Read_Register(2) << 8 | Core_z80_Read_Register(3), 0x1234u);
}

// Flags of the numbering and of the configuration take any nonzero value as on and hold 1:
// the chips test them with == 1 (an IFF1 of 2 would never let an interrupt in).
TEST_F(BareMachine, FlagSettersStoreZeroOrOne) {
    const struct {
        u16 numero, valeur;
        u32 lu;
    } cas[] = {{22, 2, 1}, {23, 0x100, 1}, {22, 0, 0}, {23, 0xFFFF, 1}, {22, 0x8000, 1}};
    for (const auto& c : cas) {
        Core_z80_Write_Register(c.numero, c.valeur);
        EXPECT_EQ(Core_z80_Read_Register(c.numero), c.lu) << c.numero << " := " << c.valeur;
    }
    // With IFF1 written as 2 and the lower ROM's loop running, the next interrupt is taken
    // (the standard screen gives one every 52 lines).
    const u8 ecran[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    for (u8 r = 0; r < 16; r++) Core_CRTC_Write_Register(r, ecran[r]);
    Core_z80_Write_Register(24, 1);
    Core_z80_Write_Register(22, 2);
    bool pris = false;
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    for (int t = 0; t < 16 * 64 * 60 && !pris; t++) {
        Core_Execute_Emulation(&done, &trame, &code);
        pris = Core_z80_Read_Register(22) == 0;
    }
    EXPECT_TRUE(pris) << "no interrupt taken";

    CORE_PARAM_IN in = Parametres(2);
    in.FRQ_ECRAN = 2;
    in.DRIVE_B = 0x80;
    in.ID_EMULATOR = 0xFF;
    in.EXTENSION_PORT = 3;
    in.EXT_IMPRIMANTE = 4;
    in.MAPPING_KEYBOARD = 5;
    in.MODE_DEBUG = 6;
    Core_Initialize_General_Data(&in);
    EXPECT_EQ(G_CORE_FRQ_ECRAN, 1u);
    EXPECT_EQ(G_CORE_DRIVE_B, 1u);
    EXPECT_EQ(G_CORE_ID_EMULATOR, 1u);
    EXPECT_EQ(G_CORE_EXTENSION_PORT, 1u);
    EXPECT_EQ(G_CORE_EXT_IMPRIMANTE, 1);
    EXPECT_EQ(G_CORE_MAPPING_KEYBOARD, 1u);
    EXPECT_EQ(G_CORE_MODE_DEBUG, 1u);
    Core_Console_Extended_Info_Debug(0);
}

TEST_F(BareMachine, BusesDuringAnOutput) {
    // LD BC,&BFFE; LD A,&5A; OUT (C),A
    Executer({0x01, 0xFE, 0xBF, 0x3E, 0x5A}, 2);
    std::memcpy(out_.pCPC_MEM + 0x9005, "\xED\x79", 2);
    const Pas p = Step();
    int io = 0;
    for (u16 k = 0; k < p.record.Nombre; k++) {
        const Core_Signal& s = p.record.Signaux[k];
        if (s.IORQ == 0) {
            io++;
            const u16 adresse = s.Adresse;  // packed record: copied out before comparing
            const u8 data = s.Data;
            EXPECT_EQ(adresse, 0xBFFE);
            EXPECT_EQ(data, 0x5A);
        }
    }
    EXPECT_GT(io, 0);
    EXPECT_EQ(Core_z80_Read_Address_Bus(), 0xBFFE);
    EXPECT_EQ(Core_z80_Read_Data_Bus(), 0x5A);
    EXPECT_EQ(Normaliser(Texte(p.record.Instruction.Mnemonique, 20)), "OUT(C),A");
}

TEST_F(BareMachine, DataValueFollowsRomAndRamPaging) {
    std::vector<u8> rom5(CORE_ROM_SIZE, 0x55);
    Core_Load_EXT_ROM(rom5.data(), 5);
    Executer({0x01, 0x05, 0xDF, 0xED, 0x49}, 2);  // LD BC,&DF05; OUT (C),C: upper ROM 5
    out_.pCPC_MEM[0x0000] = 0xA0;
    out_.pCPC_MEM[0x4000] = 0xA1;
    out_.pCPC_MEM[0xC000] = 0xA3;
    out_.pExtended_RAM[0][0x0000] = 0xE0;
    struct Ligne {
        int lower, upper;  // ROM enables
        u8 configuration;
        u16 address;
        u8 expected;
    };
    const Ligne lignes[] = {
        {1, 1, 0xC0, 0x0000, 0xF3}, {0, 1, 0xC0, 0x0000, 0xA0}, {1, 1, 0xC0, 0xC000, 0x55},
        {1, 0, 0xC0, 0xC000, 0xA3}, {1, 1, 0xC0, 0x4000, 0xA1}, {1, 1, 0xC4, 0x4000, 0xE0},
        {0, 0, 0xC2, 0x0000, 0xE0}, {1, 1, 0xC2, 0x0000, 0xF3},
    };
    for (const Ligne& l : lignes) {
        Out(0x7F00, l.configuration);
        Core_GA_Write_Internal_Value(1, (u16)l.lower);
        Core_GA_Write_Internal_Value(2, (u16)l.upper);
        EXPECT_EQ(Core_z80_Read_Data_Value(l.address), l.expected)
            << std::hex << (int)l.configuration << " " << l.address << " " << l.lower << l.upper;
    }
}

// Marks the first byte of each 16K block of base RAM (B0-B3) and of expansion bank 0 (E0-E3).
void Marquer_Blocs(const CORE_PARAM_OUT& o) {
    for (int k = 0; k < 4; k++) {
        o.pCPC_MEM[k * 0x4000 + 0x100] = (u8)(0xB0 + k);
        o.pExtended_RAM[0][k * 0x4000 + 0x100] = (u8)(0xE0 + k);
    }
}

std::string Vue_RAM() {
    std::string s;
    for (int k = 0; k < 4; k++) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", Core_GA_Get_Current_Memory_Address_RAM((u16)(k * 0x4000 + 0x100))[0]);
        s += b;
    }
    return s;
}

TEST_F(BareMachine, RamViewFollowsTheConfiguration) {
    Marquer_Blocs(out_);
    const char* attendu[8] = {"B0 B1 B2 B3 ", "B0 B1 B2 E3 ", "E0 E1 E2 E3 ", "B0 B3 B2 E3 ",
                              "B0 E0 B2 B3 ", "B0 E1 B2 B3 ", "B0 E2 B2 B3 ", "B0 E3 B2 B3 "};
    for (u8 c = 0; c < 8; c++) {
        Out(0x7F00, (u8)(0xC0 | c));
        EXPECT_EQ(Core_GA_Read_Register(5), c);
        EXPECT_EQ(Vue_RAM(), attendu[c]) << "configuration " << (int)c;
    }
    // A 464 without expansion shows its base RAM whatever the Gate Array holds.
    Demarrer(0);
    Marquer_Blocs(out_);
    Core_GA_Write_Internal_Value(5, 2);
    EXPECT_EQ(Core_GA_Read_Register(5), 2);
    EXPECT_EQ(Vue_RAM(), "B0 B1 B2 B3 ");
}

TEST_F(BareMachine, RomViewAndPlusCartridge) {
    std::vector<u8> rom5(CORE_ROM_SIZE);
    for (size_t i = 0; i < rom5.size(); i++) rom5[i] = (u8)(i * 7 + 1);
    Core_Load_EXT_ROM(rom5.data(), 5);
    Executer({0x01, 0x05, 0xDF, 0xED, 0x49}, 2);
    const u8* vue = Core_GA_Get_Current_Memory_Address_ROM(0);
    EXPECT_EQ(std::memcmp(vue, lower_.data(), CORE_ROM_SIZE), 0);
    EXPECT_EQ(std::memcmp(vue + 0xC000, rom5.data(), CORE_ROM_SIZE), 0);
    EXPECT_EQ(std::count(vue + 0x4000, vue + 0xC000, 0), 0x8000);
    EXPECT_EQ(Core_GA_Get_Current_Memory_Address_ROM(0xFFFF), vue + 0xFFFF);
    // A Plus with a cartridge shows its bank 0 in the first quarter.
    for (size_t i = 0; i < CORE_ROM_SIZE; i++) G_CARTRIDGE_BANK[i] = (u8)(i * 13 + 5);
    G_CARTRIDGE.Nb_Bank = 2;
    EXPECT_EQ(std::memcmp(Core_GA_Get_Current_Memory_Address_ROM(0), lower_.data(), CORE_ROM_SIZE), 0);
    G_CORE_MODELE_CPC = 4;  // the Plus ASIC's CRTC needs a Plus model
    Core_Change_CRTC(3, 0);
    EXPECT_EQ(std::memcmp(Core_GA_Get_Current_Memory_Address_ROM(0), G_CARTRIDGE_BANK, CORE_ROM_SIZE), 0);
}

TEST_F(BareMachine, AsicPageRows) {
    const u8 ram6800 = Core_z80_Read_Data_Value(0x6800);
    struct Ligne {
        u8 crtc;
        u16 address;
        u8 answer, value;  // value 0x77: left untouched
    };
    Type(3);
    Core_ASIC_Write_IO_Page(0x6800, 100);  // PRI
    Core_ASIC_Write_IO_Page(0x8000, 0x99);
    Core_ASIC_Write_IO_Page(0x3FFF, 0x99);
    Type(0);
    Core_ASIC_Write_IO_Page(0x6801, 0x99);  // no page on a classic machine
    const Ligne lignes[] = {
        {3, 0x6800, 1, 100}, {3, 0x6801, 1, 0}, {3, 0x8000, 0, 0x77},
        {3, 0x3FFF, 0, 0x77}, {0, 0x6800, 0, 0x77}, {7, 0x6800, 0, 0x77},
    };
    for (const Ligne& l : lignes) {
        Type(l.crtc);
        u8 v = 0x77;
        EXPECT_EQ(Core_ASIC_Read_IO_Page(l.address, &v), l.answer) << l.address;
        EXPECT_EQ(v, l.value) << l.address;
    }
    // The page is not mapped: the CPU still sees RAM there, and RAM took none of the writes.
    EXPECT_EQ(Core_GA_Read_Register(32), 0);
    EXPECT_EQ(Core_z80_Read_Data_Value(0x6800), ram6800);
    EXPECT_EQ(Core_z80_Read_Data_Value(0x8000), out_.pCPC_MEM[0x8000]);
    EXPECT_NE(out_.pCPC_MEM[0x8000], 0x99);

    // The readable registers answer through the ASIC's own decode, as the CPU would read them
    // once the page is mapped; the write-only ones show the value they hold.
    struct Registre {
        u16 address;
        u8 written, read;
    };
    const Registre registres[] = {
        {0x4000, 0xFF, 0x0F},  // sprite pixel: 4 bits
        {0x6400, 0xAB, 0xAB},  // pen 0, red and blue
        {0x6401, 0xFF, 0x0F},  // pen 0, green: 4 bits
        {0x6808, 0x12, 0x3F},  // analogue input without an analogue joystick
        {0x6805, 0x51, 0x51},  // IVR, write-only
        {0x6804, 0x9C, 0x9C},  // soft scroll, write-only
    };
    Type(3);
    for (const Registre& r : registres) {
        Core_ASIC_Write_IO_Page(r.address, r.written);
        u8 v = 0;
        EXPECT_EQ(Core_ASIC_Read_IO_Page(r.address, &v), 1) << r.address;
        EXPECT_EQ(v, r.read) << r.address;
        EXPECT_EQ(Core_z80_Read_Data_Value(r.address), out_.pCPC_MEM[r.address]) << r.address;
    }
    Type(0);
}

TEST_F(BareMachine, FdcViewTextsAreTerminated) {
    Core_Info_Reg_FDC info;
    Core_FDC_Read_Internal_Value(&info);
    EXPECT_EQ(info.Command, 0);
    char16_t nom[32];  // packed record: copied out before reading
    std::memcpy(nom, reinterpret_cast<const u8*>(&info) + offsetof(Core_Info_Reg_FDC, Name), sizeof nom);
    EXPECT_EQ(Texte(nom, 32), "--INACTIF--");
    // Every main status bit set makes a text longer than its 200 characters.
    Core_FDC_Write_Register(4, 0xFF);
    std::memset(&info, 0x41, sizeof info);
    Core_FDC_Read_Internal_Value(&info);
    char16_t msr[200];
    std::memcpy(msr, reinterpret_cast<const u8*>(&info) + offsetof(Core_Info_Reg_FDC, Text_MSR), sizeof msr);
    EXPECT_EQ(msr[199], 0);
    EXPECT_EQ(Texte(msr, 200).size(), 199u);
}

// Every numbered argument over its whole range: nothing read or written out of bounds (the
// sanitizers watch), and out-of-range numbers read as 0 or change nothing.
TEST_F(BareMachine, NumberedArgumentsOverTheirWholeRange) {
    for (u32 n = 0; n <= 0xFFFF; n++) {
        const u32 v = Core_z80_Read_Register((u16)n);
        if (n > 25) {
            EXPECT_EQ(v, 0u);
        }
        if (n > 25) Core_z80_Write_Register((u16)n, 0xFFFF);
        (void)Core_z80_Read_Data_Value((u16)n);
        u16 location = 0;
        ASSERT_NE(Core_GA_Get_Current_Memory_Address((u16)n, &location), nullptr);
        u8 rom = 0;
        (void)Core_GA_Memory_Address_In_ROM((u16)n, &rom);
        (void)Core_GA_Page_RAM((u16)n);
        (void)Core_PSG_Read_Voice_Period((u16)n);
        (void)Core_PSG_Read_Voice_Volume((u16)n);
        (void)Core_PSG_Read_Voice_State((u16)n);
        (void)Core_PSG_Read_Voice_Tone_State((u16)n);
        (void)Core_PSG_Read_Voice_Noice_State((u16)n);
        (void)Core_PSG_Volume_Voice_blocked((u16)n);
    }
    Core_Info_Reg_Z80 avant, apres;
    Core_z80_Read_Internal_Value(&avant);
    for (u32 n = 26; n <= 0xFFFF; n++) Core_z80_Write_Register((u16)n, 0x1234);
    Core_z80_Read_Internal_Value(&apres);
    EXPECT_EQ(std::memcmp(&avant, &apres, sizeof avant), 0);
    for (u32 n = 0; n <= 0xFF; n++) {
        (void)Core_GA_Read_Register((u8)n);
        (void)Core_CRTC_Read_Register((u8)n);
        Core_CRTC_Write_Register((u8)n, 0x3F);
        (void)Core_PSG_Read_Register((u8)n);
        Core_PSG_Write_Register((u8)n, 0xFF);
        Core_PSG_Write_Register_Selection((u8)n);
        Core_FDC_Write_Register((u8)n, 0x80);
        Core_PPI_Write_Register((u8)n, 0x82);
        for (u32 op = 0; op <= 0xFF; op++) {
            Core_Opcode_Text t;
            Core_z80_Info_Opcode((u8)n, (u8)op, &t);
            if (n > 6) {
                EXPECT_EQ(t.Longueur, 0);
            }
        }
    }
    for (u32 n = 0; n <= 0xFFFF; n++) Core_GA_Write_Internal_Value((u16)n, (u16)(n * 31));
    Core_GA_Write_Internal_Value(4, 0xFFFF);  // expansion bank far out of range
    Core_GA_Write_Internal_Value(5, 0xFFFF);
    EXPECT_NE(Core_GA_Get_Current_Memory_Address_RAM(0xFFFF), nullptr);
    EXPECT_NE(Core_GA_Get_Current_Memory_Address_ROM(0xFFFF), nullptr);
    for (u8 crtc : {0, 3}) {
        Type(crtc);
        for (u32 a = 0; a <= 0xFFFF; a++) {
            u8 v = 0;
            (void)Core_ASIC_Read_IO_Page((u16)a, &v);
            Core_ASIC_Write_IO_Page((u16)a, (u8)a);
        }
    }
    u16 column = 0, row = 0;
    Core_CTM_Get_Video_Position(&column, &row);
    Core_CTM_Get_Video_Position(nullptr, nullptr);
    EXPECT_LT(column, 1024);
}

// ---- the real machine: tester, breakpoint and steps, counters ----

std::string Hexa16(u16 v) {
    char b[8];
    std::snprintf(b, sizeof b, "#%04X", v);
    return b;
}

class DebugMachine : public cpc6128::Machine6128 {};

TEST_F(DebugMachine, TesterThenHardResetBootsToReady) {
    struct Cas {
        std::vector<u8> sequence;
        int edges;
        Core_Opcode_Test result;
    };
    const Cas cas[] = {{{0xDD, 0xCB, 0x05, 0x06}, 46, {4, 4, 23}}, {{0x00}, 8, {1, 1, 4}}, {{0xED, 0x44}, 16, {2, 2, 8}}};
    for (const Cas& c : cas) {
        u8 sequence[10] = {0};
        std::memcpy(sequence, c.sequence.data(), c.sequence.size());
        Core_Signal signal;
        Core_Opcode_Test result{};
        EXPECT_FALSE(Core_z80_Instruction_Debug_Tstate(1, sequence, &signal, &result));
        // With start 0 the sequence is never read: a one-byte buffer would trip the sanitizer.
        std::unique_ptr<u8[]> un(new u8[1]{0x76});
        int edge = 0;
        bool fini = false;
        while (!fini && edge < 200) {
            fini = Core_z80_Instruction_Debug_Tstate(0, un.get(), &signal, &result);
            edge++;
        }
        EXPECT_EQ(edge, c.edges) << (int)c.sequence[0];
        EXPECT_EQ(result.Avance_PC, c.result.Avance_PC);
        EXPECT_EQ(result.Longueur, c.result.Longueur);
        EXPECT_EQ(result.TStates, c.result.TStates);
    }
    const u8 ld[10] = {0x3E, 0x55};
    Core_z80_Instruction_Debug(ld);
    EXPECT_EQ(Core_z80_Read_Register(0), 0x55u);
    Core_z80_Instruction_Debug(nullptr);
    Core_Hard_Reset();
    EXPECT_TRUE(Boot_To_Prompt()) << Screen();
}

TEST_F(DebugMachine, CountersAtTheBasicPrompt) {
    ASSERT_TRUE(Boot_To_Prompt());
    const u64 frames = Core_Get_Counter_Frame_Per_Second(), interrupts = Core_Get_Counter_Period_Interruption(),
              lignes = Core_Get_Counter_Period_HBL(), us = Core_Get_Counter_1Mhz(), t = Core_Get_Counter_CPU(),
              vbl = Core_Get_Counter_Period_VBL();
    ASSERT_TRUE(Run_Frames(50));
    EXPECT_EQ(Core_Get_Counter_Frame_Per_Second() - frames, 50u);
    EXPECT_EQ(Core_Get_Counter_Period_Interruption() - interrupts, 300u);
    EXPECT_EQ(Core_Get_Counter_Period_HBL() - lignes, 15600u);
    EXPECT_EQ(Core_Get_Counter_1Mhz() - us, 998400u);
    EXPECT_EQ(Core_Get_Counter_Period_VBL() - vbl, 998400u);
    EXPECT_EQ(Core_Get_Counter_CPU() - t, 3993600u);
    EXPECT_EQ(Core_Get_Counter_line_Per_Frame(), 312);
}

TEST_F(DebugMachine, VideoPositionMovesWithTheBeam) {
    ASSERT_TRUE(Boot_To_Prompt());
    std::set<u16> colonnes, lignes;
    bool done = false;
    u16 code = 0;
    u8 frame = 0;
    for (int i = 0; i < 16 * 19968; i++) {
        Core_Execute_Emulation(&done, &frame, &code);
        if (i % 16 == 0) {
            u16 c = 0, r = 0;
            Core_CTM_Get_Video_Position(&c, &r);
            EXPECT_LT(c, 1024);
            if (i < 16 * 64) colonnes.insert(c);
            lignes.insert(r);
        }
    }
    EXPECT_GT(colonnes.size(), 40u);  // a line sampled every microsecond
    EXPECT_GT(lignes.size(), 280u);   // a whole frame
}

struct Attendu {
    std::string texte;
    int reg = -1;
    u32 valeur = 0;
    int memoire = -1;
    u8 octet = 0;
    int signaux = -1;
    int cible = -1;  // PC after a branch; otherwise PC moves by the listed length
};

Attendu N(const std::string& texte, int signaux = -1) {
    Attendu a;
    a.texte = texte;
    a.signaux = signaux;
    return a;
}

Attendu R(const std::string& texte, int reg, u32 valeur, int signaux = -1) {
    Attendu a = N(texte, signaux);
    a.reg = reg;
    a.valeur = valeur;
    return a;
}

Attendu M(const std::string& texte, int adresse, u8 octet, int signaux = -1) {
    Attendu a = N(texte, signaux);
    a.memoire = adresse;
    a.octet = octet;
    return a;
}

TEST_F(DebugMachine, BreakpointAndSteps) {
#if !defined(QV_DEBUG_STEP_PROGRAM_BIN)
    GTEST_SKIP() << "pasmo not found at build time: the step program is missing";
#else
    ASSERT_TRUE(Boot_To_Prompt());
    std::ifstream f(QV_DEBUG_STEP_PROGRAM_BIN, std::ios::binary);
    const std::vector<u8> programme((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::map<std::string, unsigned> sym = pasmo::Read_Symbols(QV_DEBUG_STEP_PROGRAM_SYM);
    ASSERT_FALSE(programme.empty());
    std::memcpy(out_.pCPC_MEM + 0x8000, programme.data(), programme.size());
    std::vector<u8> rom255(CORE_ROM_SIZE, 0xFF);
    rom255[0x3FFF] = 0x01;  // LD BC,nn whose operand is read from &0000-&0001
    Core_Load_EXT_ROM(rom255.data(), 255);

    // PC is written at an instruction end; then run to the breakpoint BREAK.
    bool done = false;
    u16 code = 0;
    u8 frame = 0;
    for (int i = 0; i < 1000 && !done; i++) Core_Execute_Emulation(&done, &frame, &code);
    ASSERT_TRUE(done);
    Core_z80_Write_Register(21, sym.at("START"));
    int ticks = 0;
    while (ticks < 1000000 && !(done && PC() == sym.at("BREAK"))) {
        Core_Execute_Emulation(&done, &frame, &code);
        ticks++;
    }
    ASSERT_EQ(PC(), sym.at("BREAK"));
    EXPECT_EQ(Core_z80_Read_Register(20), 0xC000u);

    auto Verifier = [](const std::vector<Attendu>& pas) {
        for (const Attendu& a : pas) {
            const u16 avant = PC();
            const Pas p = Step();
            SCOPED_TRACE(a.texte);
            EXPECT_EQ(Mnemonique(p.record), Normaliser(a.texte));
            EXPECT_LE(p.record.Nombre, 100);
            EXPECT_EQ(PC(), a.cible >= 0 ? (u16)a.cible : (u16)(avant + p.record.Instruction.Longueur));
            if (a.reg >= 0) {
                EXPECT_EQ(Core_z80_Read_Register((u16)a.reg), a.valeur);
            }
            if (a.memoire >= 0) {
                EXPECT_EQ(Core_z80_Read_Data_Value((u16)a.memoire), a.octet);
            }
            if (a.signaux >= 0) {
                EXPECT_EQ(p.record.Nombre, a.signaux);
            }
            EXPECT_EQ(p.info.find(L"NON TERMINEE"), std::wstring::npos);
        }
    };
    enum { A = 0, F, B, C, D, E, H, L, SP = 20, IX = 18, IY = 19, IM = 24 };
    Verifier({N("NOP"), N("NOP", 16), R("LD A,#12", A, 0x12), R("LD A,#34", A, 0x34, 32),
              R("PUSH HL", SP, 0xBFFE), R("PUSH HL", SP, 0xBFFC, 64), M("SET 0,(IX+#00)", 0xA000, 0x01),
              M("SET 0,(IX+#00)", 0xA000, 0x01, 100), R("LD BC,#1234", B, 0x12), N("EX AF,AF'"),
              R("EX AF,AF'", A, 0x34), N("EXX"), R("EXX", B, 0x12), R("ADD HL,BC", L, 0xAC), R("RLC B", B, 0x24),
              R("SLL C", C, 0x69), R("NEG", A, 0xCC), M("LD (#A200),BC", 0xA200, 0x69), R("NEG", A, 0x34),
              R("IM 1", IM, 1), R("LDI", E, 0x01), R("LD IY,#B000", IY, 0xB000), R("INC IXh", IX, 0xA100),
              R("LD A,#77", A, 0x77), R("LD IYl,A", IY, 0xB077), M("LD (IX+#05),#0F", 0xA105, 0x0F),
              M("RLC (IX+#05),B", 0xA105, 0x1E), R("LD BC,#7FC4", C, 0xC4), N("OUT (C),C")});
    EXPECT_EQ(Core_z80_Read_Register(B), 0x7Fu);
    ASSERT_EQ(PC(), sym.at("CROSS"));

    // An instruction across a block boundary lists as it executes: its first byte in bank 0
    // (at &7FFF in this configuration), its operand at &8000 in base RAM.
    out_.pExtended_RAM[0][0x3FFF] = 0x01;
    out_.pExtended_RAM[0][0x4000] = out_.pExtended_RAM[0][0x4001] = 0x99;
    Core_z80_Write_Register(21, 0x7FFF);
    Attendu croise = R("LD BC,#1234", B, 0x12);
    croise.cible = sym.at("START");
    Verifier({croise, R("DI", C, 0x34)});
    Core_z80_Write_Register(21, sym.at("CROSS"));

    Verifier({N("NOP"), N("LD BC,#7FC0"), N("OUT (C),C"), N("LD BC,#DFFF"), N("OUT (C),C"), N("LD BC,#7F80"),
              N("OUT (C),C")});
    ASSERT_EQ(PC(), sym.at("ROMS"));
    // The last byte of the last ROM slot, then the lower ROM after the wrap at &FFFF.
    Core_z80_Write_Register(21, 0xFFFF);
    Attendu rom = R("LD BC,#8901", C, 0x01);
    rom.cible = 0x0002;
    Verifier({rom});
    EXPECT_EQ(Core_z80_Read_Register(B), 0x89u);
    Core_z80_Write_Register(21, sym.at("ROMS"));

    Attendu jr = N("JR " + Hexa16((u16)sym.at("FWD")));
    jr.cible = sym.at("FWD");
    Attendu call = R("CALL " + Hexa16((u16)sym.at("ROUT")), SP, 0xBFFA);
    call.cible = sym.at("ROUT");
    Attendu ret = R("RET", SP, 0xBFFC);
    ret.cible = sym.at("FWD") + 3;
    Verifier({N("NOP"), jr, call, ret, N("LD BC,#7F8C"), N("OUT (C),C")});
    ASSERT_EQ(PC(), sym.at("LOOP"));

    // Steps until one ends a frame: that one reports it, with the frame counter.
    const std::string boucle = Normaliser("JR " + Hexa16((u16)sym.at("LOOP")));
    u64 trames = Core_Get_Counter_Frame_Per_Second();
    int n = 0;
    for (; n < 20000; n++) {
        const Pas p = Step();
        ASSERT_EQ(Mnemonique(p.record), boucle);
        ASSERT_EQ(PC(), sym.at("LOOP"));
        ASSERT_EQ(Core_Get_Counter_Frame_Per_Second(), trames + p.frame);
        if (p.frame) break;
    }
    EXPECT_LT(n, 20000);
    // Interrupts are off: the Gate Array's request stays, seen at every instruction end.
    EXPECT_TRUE(Core_z80_Interrupt_State());

    // A paused machine still steps.
    Core_Pause_Emulation(1);
    int paused = 0;
    for (int i = 0; i < 2 * 16 * 19968 && paused == 0; i++) paused = Core_Execute_Emulation(&done, &frame, &code);
    EXPECT_NE(paused, 0);
    const u64 us = Core_Get_Counter_1Mhz();
    EXPECT_EQ(Mnemonique(Step().record), boucle);
    EXPECT_GT(Core_Get_Counter_1Mhz(), us);
    Core_Pause_Emulation(0);

    // Memory full of DD prefixes: the step gives up after 1,000,000 ticks and says so.
    std::memset(out_.pCPC_MEM, 0xDD, 0x10000);
    const u64 debut = Core_Get_Counter_1Mhz();
    const Pas p = Step();
    EXPECT_EQ(Core_Get_Counter_1Mhz() - debut, 1000000u / 16);
    EXPECT_EQ(p.record.Nombre, 100);
    EXPECT_EQ(Mnemonique(p.record), "ILLEGALDDDD");
    EXPECT_EQ(p.info.rfind(L"INSTRUCTION NON TERMINEE", 0), 0u);
    EXPECT_LT(p.info.size(), 300u);
    Core_Execute_Emulation_Debug(nullptr, nullptr, nullptr);
    Core_Unload_EXT_ROM(255);
    Core_Hard_Reset();
#endif
}

}  // namespace
