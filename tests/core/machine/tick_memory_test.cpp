// Memory map of the classic Gate Array, exercised through the bus decode of the master tick:
// the pins are set as the CPU leaves them and each cycle is served once.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/Core_Globals.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

// Exercises the memory decoding by playing bus cycles by hand. Each helper idles the bus, sets
// address, data and control pins, calls GA.Decoder_Bus, then idles the bus again. Every test
// starts with Machine, which initializes the emulator and tags the memory blocks; it then changes
// the map with Out and recognizes the visible block by the tag that Lire returns. The pins, GA and
// the memories are globals shared by all tests. The PlusMemory tests further down call the GA
// memory functions directly instead.
class TickMemory : public ::testing::Test {
protected:
    void Machine(u8 modele, u8 ram_etendue) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = modele;
        p.EXTENDED_RAM = ram_etendue;
        // Slot 7 shows its own ROM only with a drive present; UpperRomSelect clears the flag to
        // get BASIC there.
        p.ACTIVE_DRIVE = 1;
        Core_Initialize_Emulator(&p, nullptr);
        // ROM slots are global, so one loaded by another test could still count as loaded and
        // disable the fallback to BASIC. Slot 0, BASIC itself, is left alone.
        for (unsigned s = 1; s < 256; s++) Core_Unload_EXT_ROM((u8)s);
        // Tag every 16K block of every source with its own byte at offset &123.
        for (unsigned b = 0; b < 4; b++) G_CORE_CPC_MEM[b * 0x4000 + 0x123] = (u8)(0xB0 + b);
        // Tags run from 0 to 63 * 4 + 3 = 255, unique within the expansion. Bank 44 repeats
        // &B0-&B3, so a test using it could not tell it from base RAM.
        for (unsigned k = 0; k < 64; k++)
            for (unsigned b = 0; b < 4; b++) Core_Mem_Ext_RAM(k)[b * 0x4000 + 0x123] = (u8)(k * 4 + b);
        Core_Mem_Lower_ROM()[0x123] = 0xAA;
        Core_Mem_Upper_ROM(0)[0x123] = 0xBA;
        Core_Mem_Upper_ROM(7)[0x123] = 0xD7;
    }

    // The address exists both as a word and as sixteen separate lines, which must agree: &7F00
    // gives Bus_A[15] = 0 and Bus_A[14] = 1.
    static void Placer(u16 a) {
        z80.Bus_Adresse = a;
        for (int i = 0; i < 16; i++) z80.Bus_A[i] = (a >> i) & 1;
    }
    // The control pins are active low, so 1 releases them. The decode that follows shows the idle
    // bus to the Gate Array, which separates two accesses and also ends an interrupt acknowledge.
    static void Fin_Cycle() {
        z80.MREQ = z80.IORQ = z80.RD = z80.WR = z80.M1 = 1;
        z80.Requete_Ecriture_Memoire = 0;
        GA.Decoder_Bus();
    }
    static void Out(u16 port, u8 v) {
        Fin_Cycle();
        Placer(port);
        z80.Bus_D = v;
        z80.IORQ = 0;
        z80.WR = 0;
        GA.Decoder_Bus();
        GA.Decoder_Bus();  // served once
        Fin_Cycle();
    }
    // bus_avant is the byte on the bus before the port answers. The result is copied before
    // Fin_Cycle, which decodes again.
    static u8 In(u16 port, u8 bus_avant) {
        Fin_Cycle();
        Placer(port);
        z80.Bus_D = bus_avant;
        z80.IORQ = 0;
        z80.RD = 0;
        GA.Decoder_Bus();
        const u8 v = z80.Bus_D;
        Fin_Cycle();
        return v;
    }
    // Bus_D is not preset, so a read that the decoder ignored would return whatever byte was left
    // on the bus.
    static u8 Lire(u16 a) {
        Fin_Cycle();
        Placer(a);
        z80.MREQ = 0;
        z80.RD = 0;
        GA.Decoder_Bus();
        const u8 v = z80.Bus_D;
        Fin_Cycle();
        return v;
    }
    // MREQ and WR low are not enough to write: the request flag must be set too. The early decode
    // must not use up the cycle, or the second one would store nothing.
    static void Ecrire(u16 a, u8 v) {
        Fin_Cycle();
        Placer(a);
        z80.Bus_D = v;
        z80.MREQ = 0;
        z80.WR = 0;
        GA.Decoder_Bus();  // not yet requested: nothing happens
        z80.Requete_Ecriture_Memoire = 1;
        GA.Decoder_Bus();
        Fin_Cycle();
    }
};

TEST_F(TickMemory, ResetShowsBothRomsAndBaseRam) {
    Machine(2, 0);
    EXPECT_EQ(Lire(0x0123), 0xAA);
    EXPECT_EQ(Lire(0x4123), 0xB1);
    EXPECT_EQ(Lire(0x8123), 0xB2);
    EXPECT_EQ(Lire(0xC123), 0xBA);
}

TEST_F(TickMemory, RomEnablesOfTheModeRegister) {
    Machine(2, 0);
    // Bit 2 of the byte hides the lower ROM and bit 3 the upper one: &84 uncovers &B0 at &0000 but
    // keeps &BA at &C000. &8D shows that bit 0 has no effect on the map.
    struct Cas {
        u8 octet, bas, haut;
    } cas[] = {{0x80, 0xAA, 0xBA}, {0x84, 0xB0, 0xBA}, {0x88, 0xAA, 0xB3}, {0x8C, 0xB0, 0xB3}, {0x8D, 0xB0, 0xB3}};
    for (const Cas& c : cas) {
        Out(0x7F00, c.octet);
        EXPECT_EQ(Lire(0x0123), c.bas) << std::hex << int(c.octet);
        EXPECT_EQ(Lire(0xC123), c.haut) << std::hex << int(c.octet);
    }
    // The mode register needs A14 high; &BFxx reaches only the RAM decoder.
    Out(0xBF00, 0x80);
    // The loop ended with both ROMs off, so an accepted &80 would have brought &AA back.
    EXPECT_EQ(Lire(0x0123), 0xB0);
}

TEST_F(TickMemory, WritesUnderRomLandInRam) {
    Machine(2, 0);
    Ecrire(0x0123, 0x5A);
    Ecrire(0xC123, 0x6B);
    EXPECT_EQ(Lire(0x0123), 0xAA);
    EXPECT_EQ(Lire(0xC123), 0xBA);
    Out(0x7F00, 0x8C);
    EXPECT_EQ(Lire(0x0123), 0x5A);
    EXPECT_EQ(Lire(0xC123), 0x6B);
}

TEST_F(TickMemory, RamConfigurationsC0ToC7On6128) {
    Machine(2, 0);
    // With the ROMs left on, blocks 0 and 3 would read &AA and &BA whatever the RAM configuration.
    Out(0x7F00, 0x8C);
    // Expected tag per block: B0-B3 are 0xB0-0xB3, bank 0 blocks E0-E3 are 0-3.
    const u8 attendu[8][4] = {
        {0xB0, 0xB1, 0xB2, 0xB3}, {0xB0, 0xB1, 0xB2, 3}, {0, 1, 2, 3},       {0xB0, 0xB3, 0xB2, 3},
        {0xB0, 0, 0xB2, 0xB3},    {0xB0, 1, 0xB2, 0xB3}, {0xB0, 2, 0xB2, 0xB3}, {0xB0, 3, 0xB2, 0xB3},
    };
    for (u8 c = 0; c < 8; c++) {
        Out(0x7F00, (u8)(0xC0 | c));
        for (u16 b = 0; b < 4; b++)
            EXPECT_EQ(Lire((u16)(b * 0x4000 + 0x123)), attendu[c][b]) << "config " << int(c) << " block " << b;
        // A write through the same window lands in the same place.
        Ecrire(0x4124, (u8)(0x40 + c));
        // Tags below &B0 are blocks of expansion bank 0, stored from &14000: configuration 5 has
        // tag 1, hence &18000. Configuration 3 has &B3, hence &C000. Writing at offset &124 leaves
        // the tags at &123 intact.
        const u32 o = attendu[c][1] >= 0xB0 ? (attendu[c][1] - 0xB0) * 0x4000u : 0x14000u + attendu[c][1] * 0x4000u;
        EXPECT_EQ(G_CORE_CPC_MEM[o + 0x124], 0x40 + c) << "config " << int(c);
    }
    EXPECT_EQ(GA.Dernier_Registre_MMR, 0xC7);
}

TEST_F(TickMemory, BankBitsIgnoredWithoutLargerExpansion) {
    Machine(2, 0);
    Out(0x7F00, 0xFC);  // bank 7, configuration 4
    EXPECT_EQ(GA.Banque_Etendue, 0);
    // Configuration 4 itself still applies: base RAM would read &B1 here, and bank 7 would read
    // 28.
    EXPECT_EQ(Lire(0x4123), 0);
}

TEST_F(TickMemory, ExpansionBanksFromDataBitsAndPortLines) {
    // The bank is data bits 3-5 plus 8 times the inverted lines A8-A10, cut to the size of the
    // expansion. &7C00 has A8 and A9 low, giving 3 * 8 = 24; &7800 with &FC gives 63, cut to 15 by
    // setting 5.
    struct Cas {
        u8 reglage;
        u16 port;
        u8 octet;
        u8 banque;
    } cas[] = {
        {2, 0x7F00, 0xCC, 1},  {3, 0x7F00, 0xDC, 3},  {4, 0x7F00, 0xFC, 7},  {5, 0x7E00, 0xC4, 8},
        {5, 0x7800, 0xFC, 15}, {6, 0x7800, 0xFA, 31}, {7, 0x7800, 0xFA, 63}, {7, 0x7C00, 0xC4, 24},
        {2, 0x7F00, 0xD4, 0},  // bank 2 of a two-bank expansion does not exist
    };
    for (const Cas& c : cas) {
        Machine(0, c.reglage);
        Out(c.port, c.octet);
        EXPECT_EQ(GA.Banque_Etendue, c.banque) << int(c.reglage) << " " << std::hex << c.port;
        const u8 config = c.octet & 7;
        // Configurations 0, 1 and 3 show base RAM at &4000 and cannot be added to this table. &FA
        // is configuration 2, so bank 63 reads 63 * 4 + 1 = 253.
        const u8 bloc = config >= 4 ? config - 4 : 1;  // the block seen at &4000 (configs 2 and 4-7)
        EXPECT_EQ(Lire(0x4123), (u8)(c.banque * 4 + bloc)) << int(c.reglage) << " " << std::hex << c.port;
    }
}

TEST_F(TickMemory, Model464WithoutExpansionKeepsOnlyTheLastByte) {
    Machine(0, 0);
    Out(0x7F00, 0xC1);
    EXPECT_EQ(GA.Dernier_Registre_MMR, 0xC1);
    EXPECT_EQ(GA.Configuration_RAM, 0);
    Out(0x7F00, 0x8C);
    // Configuration 1 would show expansion tag 3 here once the upper ROM is off.
    EXPECT_EQ(Lire(0xC123), 0xB3);
}

TEST_F(TickMemory, UpperRomSelect) {
    Machine(2, 0);
    Out(0x7F00, 0x84);  // upper ROM on
    Out(0xDF00, 7);
    EXPECT_EQ(Lire(0xC123), 0xD7);
    EXPECT_EQ(GA.Numero_ROM_Haute, 7);
    // An empty slot falls back to BASIC while no expansion ROM is loaded.
    Out(0xDF00, 5);
    EXPECT_EQ(Lire(0xC123), 0xBA);
    // Once one is loaded, the empty slot itself is mapped.
    static u8 rom[16384];
    std::memset(rom, 0x3C, sizeof rom);
    Core_Load_EXT_ROM(rom, 9);
    Out(0xDF00, 5);
    EXPECT_EQ(Lire(0xC123), 0xFF);
    Out(0xDF00, 9);
    EXPECT_EQ(Lire(0xC123), 0x3C);
    // Slot 7 without a disc drive maps BASIC.
    G_CORE_ACTIVE_DRIVE = 0;
    Out(0xDF00, 7);
    // Slot 7 still holds its &D7 tag, so &BA can only come from slot 0.
    EXPECT_EQ(Lire(0xC123), 0xBA);
}

TEST_F(TickMemory, InputCycleSelectsUpperRomWithThePreviousBusByte) {
    Machine(2, 0);
    Out(0x7F00, 0x84);
    // The ROM number is taken from the bus before the port puts &FF there; taken afterwards, it
    // would be 255 instead of 7.
    EXPECT_EQ(In(0xDF00, 7), 0xFF);
    EXPECT_EQ(Lire(0xC123), 0xD7);
}

TEST_F(TickMemory, IdentificationPort) {
    Machine(2, 0);
    EXPECT_EQ(In(0xFEFE, 0), 0xFF);
    G_CORE_ID_EMULATOR = 1;
    EXPECT_EQ(In(0xFEFE, 0), 0x78);
    EXPECT_EQ(In(0xFEFF, 0), 0xFF);
    // The flag is global, and a failed EXPECT does not stop the test, so later tests find it
    // cleared.
    G_CORE_ID_EMULATOR = 0;
}

TEST_F(TickMemory, InterruptAcknowledgePutsFFAndReleasesInt) {
    Machine(2, 0);
    GA.INT_Z80 = 0;
    const u64 avant = G_CORE_iCompteur_Interruption_GA;
    Fin_Cycle();
    z80.M1 = 0;
    z80.IORQ = 0;
    z80.Bus_D = 0x12;
    GA.Decoder_Bus();
    EXPECT_EQ(z80.Bus_D, 0xFF);
    // INT stays low for as long as the acknowledge is on the bus; it is the decode of the idle bus
    // that raises it.
    EXPECT_EQ(GA.INT_Z80, 0);
    Fin_Cycle();
    EXPECT_EQ(GA.INT_Z80, 1);
    EXPECT_EQ(G_CORE_iCompteur_Interruption_GA, avant + 1);
}

TEST_F(TickMemory, DebuggerViewOfTheMap) {
    Machine(2, 0);
    u16 loc = 0xFFFF;
    EXPECT_EQ(*GA.Adresse_Memoire(0x0123, loc), 0xAA);
    EXPECT_EQ(loc, 2);
    EXPECT_EQ(*GA.Adresse_Memoire(0xC123, loc), 0xBA);
    EXPECT_EQ(loc, 3);
    Out(0x7F00, 0x8C);
    Out(0x7F00, 0xC3);
    EXPECT_EQ(*GA.Adresse_Memoire(0x4123, loc), 0xB3);
    EXPECT_EQ(loc, 0x300);
    EXPECT_EQ(*GA.Adresse_Memoire(0xC123, loc), 3);
    // The high byte is the 16K block within its source; the low byte is 0 for base RAM and 8 for
    // expansion bank 0.
    EXPECT_EQ(loc, 3 * 256 + 8 + 0);
    EXPECT_EQ(GA.Actual_PAGE_RAM(0xC000), 1);
    EXPECT_EQ(GA.Actual_PAGE_RAM(0x4000), 0);
    // Starts at a wrong value so that the check for 0 proves the call wrote it.
    u8 rom = 9;
    EXPECT_EQ(GA.Memoire_Active(0x0000, rom), 0);
    EXPECT_EQ(rom, 0);
}

}  // namespace

namespace {

// Tags cartridge page k with &80 + k at offset &10. SetUp does not set the number of banks, so
// each test sets G_CARTRIDGE.Nb_Bank before looking up a page.
class PlusMemory : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 4;
        p.CRTC_TYPE = 3;
        Core_Initialize_Emulator(&p, nullptr);
        for (unsigned s = 1; s < 256; s++) Core_Unload_EXT_ROM((u8)s);
        for (unsigned k = 0; k < 32; k++) G_CARTRIDGE_BANK[k * 0x4000u + 0x10] = (u8)(0x80 + k);
    }
    static u8 Page(const u8* bloc) { return bloc[0x10]; }
};

TEST_F(PlusMemory, CartridgePagesOfTheUpperRomNumber) {
    struct Cas {
        // From &80 up, the low bits give the page, wrapped to the cartridge size: &87 with 4 pages
        // is 7 & 3 = 3. Below &80, slot 5 gives page 1 and slot 7 page 3.
        u8 pages, numero, page;
    } cas[] = {{32, 0x9F, 31}, {4, 0x87, 3}, {8, 0x8F, 7}, {16, 0x9F, 15}, {4, 0x05, 1}, {4, 0x07, 3}};
    for (const Cas& c : cas) {
        G_CARTRIDGE.Nb_Bank = c.pages;
        EXPECT_EQ(Page(GA.Active_UPPER_ROM_ASIC(c.numero)), 0x80 + c.page) << std::hex << int(c.numero);
    }
    G_CORE_MODELE_CPC = 6;
    // Nb_Bank is still 4 from the last case; only the model changes slot 7 from page 3 to page 1.
    EXPECT_EQ(Page(GA.Active_UPPER_ROM_ASIC(7)), 0x81);
    // A loaded slot, or no cartridge at all: the slot itself.
    static u8 rom[16384];
    Core_Load_EXT_ROM(rom, 5);
    EXPECT_EQ(GA.Active_UPPER_ROM_ASIC(5), Core_Mem_Upper_ROM(5));
    G_CARTRIDGE.Nb_Bank = 0;
    EXPECT_EQ(GA.Active_UPPER_ROM_ASIC(9), Core_Mem_Upper_ROM(9));
}

TEST_F(PlusMemory, LowerRomBlockShowsTheCartridgePage) {
    G_CARTRIDGE.Nb_Bank = 32;
    GA.Page_Cartouche_ROM_Basse = 2;
    // Moves the lower ROM to &4000, so &0010 reads RAM again.
    GA.Bloc_ROM_Basse = 1;
    EXPECT_EQ(GA.Lecture_memoire_ASIC(0x4010, 0), 0x82);
    G_CORE_CPC_MEM[0x0010] = 0x11;
    EXPECT_EQ(GA.Lecture_memoire_ASIC(0x0010, 0), 0x11);
    // The I/O page takes writes only while mapped (or forced); RAM keeps the byte otherwise.
    GA.Ecriture_memoire(0x4020, 0x66, 0, 0);
    EXPECT_EQ(G_CORE_CPC_MEM[0x4020], 0x66);
    GA.Ecriture_memoire(0x4020, 0x77, 0, 1);
    EXPECT_EQ(G_PAGE_ASIC[0x0020], 0x07);  // a sprite pixel keeps its low nibble
    EXPECT_EQ(G_CORE_CPC_MEM[0x4020], 0x66);
    GA.Page_ASIC_Active = 1;
    GA.Ecriture_memoire(0x4020, 0x55, 1, 0);
    // The third argument sends the byte to RAM even while the I/O page is mapped.
    EXPECT_EQ(G_CORE_CPC_MEM[0x4020], 0x55);
    GA.Page_ASIC_Active = 0;
}

}  // namespace
