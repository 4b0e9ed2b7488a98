// State records and debugger views of the Gate Array and the CRTC.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "helpers/gavideo_test_util.h"

namespace {

using namespace gavideo;

// Checks that the Gate Array and CRTC state survives a save and reload, that damaged records are
// brought into range on load, and that debugger writes by number are masked before they read back.
// The tests share the global GA and CRTC objects, so those that change them restart the machine
// first. Pixels advances the machine and keeps the output colour after each tick, so a record must
// be saved before it is called if a second run is to start from the same point.
std::vector<u8> Pixels(int ticks) {
    std::vector<u8> c((size_t)ticks);
    for (auto& v : c) {
        Tick();
        v = GA.Couleur_Sortie;
    }
    return c;
}

class StateRecords : public ::testing::Test {
protected:
    void SetUp() override {
        Demarrer_Machine();
        // The high byte of the address is added so that the 256-byte pages differ: 0xC000 holds
        // 0xC0, 0xC001 holds 0xC7 and 0xC100 holds 0xC1. A resumed run that fetched from a wrong
        // address would then tend to show other pixels.
        for (u32 a = 0xC000; a < 0x10000; a++) G_CORE_CPC_MEM[a] = (u8)(a * 7 + (a >> 8));
        Core_GA_Write_Internal_Value(47, 0x8C);  // mode 0
    }
};

TEST_F(StateRecords, RestoringMidLineResumesTheSamePixels) {
    // Stops after a whole frame, inside a line and off a microsecond boundary, so the records must
    // carry the partly finished counters and pixels too.
    for (int i = 0; i < TICKS_TRAME + 123 * TICKS_LIGNE + 37; i++) Tick();
    GA_INTERNAL_DATA ga;
    CRTC_INTERNAL_DATA crtc;
    GA.Sauve_Internal_Value(ga);
    CRTC.Sauve_Internal_Value(crtc);
    const std::vector<u8> avant = Pixels(2 * TICKS_TRAME);
    // Another machine: reset, same memory, the records.
    Demarrer_Machine();
    for (u32 a = 0xC000; a < 0x10000; a++) G_CORE_CPC_MEM[a] = (u8)(a * 7 + (a >> 8));
    GA.Charge_Internal_Value(ga);
    CRTC.Charge_Internal_Value(crtc);
    const std::vector<u8> apres = Pixels(2 * TICKS_TRAME);
    EXPECT_TRUE(avant == apres);
}

// The records are not cleared before saving and memcmp compares them whole, so the save has to
// write every byte, reserved ones included.
TEST_F(StateRecords, SaveLoadSaveGivesTheSameBytes) {
    for (int i = 0; i < 200 * TICKS_LIGNE + 11; i++) Tick();
    GA_INTERNAL_DATA ga1, ga2;
    CRTC_INTERNAL_DATA c1, c2;
    GA.Sauve_Internal_Value(ga1);
    CRTC.Sauve_Internal_Value(c1);
    GA.Charge_Internal_Value(ga1);
    CRTC.Charge_Internal_Value(c1);
    GA.Sauve_Internal_Value(ga2);
    CRTC.Sauve_Internal_Value(c2);
    EXPECT_EQ(std::memcmp(&ga1, &ga2, sizeof ga1), 0);
    EXPECT_EQ(std::memcmp(&c1, &c2, sizeof c1), 0);
    // Reserved bytes are zero.
    for (u8 b : ga1.Reserve_276) EXPECT_EQ(b, 0);
}

TEST_F(StateRecords, GateArrayRecordIndexesAreClamped) {
    GA_INTERNAL_DATA d;
    // The fill makes byte fields 255 and signed fields -1. The fields set afterwards get other
    // kinds of bad value: too large, huge or negative.
    std::memset(&d, 0xFF, sizeof d);
    d.Phase = 1000;
    d.Phase_Pixel = 200;
    d.Compteur_R52 = 99;
    d.Lignes_Blanking = 1 << 30;
    d.Compteur_HSYNC_GA = -5;
    GA.Charge_Internal_Value(d);
    // An upper bound accepts either masking or clamping. Where an exact value is expected, as with
    // Compteur_R52, 99 must fall back to 0 and not to the highest count.
    EXPECT_LE(GA.Stylo, 15);
    EXPECT_LE(GA.Mode_Courant, 3);
    EXPECT_LE(GA.Mode_Demande, 3);
    EXPECT_LE(GA.Configuration_RAM, 7);
    EXPECT_EQ(GA.Banque_Etendue, 0);  // a plain 6128 has one bank
    EXPECT_LE(GA.Phase, 15);
    EXPECT_LE(GA.Phase_Pixel, 7);
    EXPECT_EQ(GA.Compteur_R52, 0);
    EXPECT_LE(GA.Lignes_Blanking, 26);
    EXPECT_EQ(GA.Compteur_HSYNC_GA, 0);
    EXPECT_LE(GA.Couleur_Sortie, 31);
    EXPECT_LE(GA.Stylo_Partiel, 15);
    for (int i = 0; i < 16; i++) {
        EXPECT_LE(GA.Encres[i], 31);
        EXPECT_LE(GA.Encres_Latch[i], 31);
    }
    for (int i = 0; i < 8; i++) {
        EXPECT_LE(GA.Ligne_Sortie[i], 31);
        EXPECT_LE(GA.Ligne_Decodee[i], 31);
    }
    EXPECT_EQ(GA.INT_Z80, 1);
    // The fill also leaves 255 as the upper ROM number, and the mapped address must agree with
    // that number after the load.
    EXPECT_EQ(GA.Lecture_Adresse_UPPER_ROM(), GA.Active_UPPER_ROM(255));
    // The machine runs on from it.
    for (int i = 0; i < TICKS_TRAME; i++) Tick();
}

TEST_F(StateRecords, CrtcRecordPinsAndSelectedRegisterAreClamped) {
    CRTC_INTERNAL_DATA d;
    // Starts from a valid record, so only the fields changed below are out of range. Any nonzero
    // pin level, 7, -1 or 5, must load as 1.
    CRTC.Sauve_Internal_Value(d);
    d.Registre_Selectionne = 0xFF;
    for (i32& p : d.MA) p = 7;
    for (i32& p : d.RA) p = -1;
    d.HSYNC = 5;
    d.Decalage = 9;
    CRTC.Charge_Internal_Value(d);
    EXPECT_EQ(CRTC.Registre_Selectionne, 31);
    for (i32 p : CRTC.MA) EXPECT_EQ(p, 1);
    for (i32 p : CRTC.RA) EXPECT_EQ(p, 1);
    EXPECT_EQ(CRTC.HSYNC, 1);
    EXPECT_LE(CRTC.Decalage, 2);
    for (int i = 0; i < TICKS_LIGNE; i++) Tick();
    EXPECT_LE(GA.Adresse_Video, 0xFFFF);
}

TEST(CrtcRecord, AfterResetOnlyTheResetOnesAreSet) {
    Demarrer_Machine();
    // The CRTC is reset directly before the save, so no tick or register write comes between them.
    CRTC.Initialiser();
    CRTC_INTERNAL_DATA d;
    CRTC.Sauve_Internal_Value(d);
    const u8* b = reinterpret_cast<const u8*>(&d);
    for (size_t i = 0; i < sizeof d; i++) {
        const bool un = i == 0x000 || i == 0x0A8 || i == 0x12C || i == 0x244 || i == 0x2BC;
        EXPECT_EQ(b[i], un ? 1 : 0) << "offset " << i;
    }
}

TEST(CrtcView, ValuesAndWrites) {
    Demarrer_Machine();
    Core_CRTC_Write_Register(12, 0x30);
    Core_CRTC_Write_Register(13, 0x00);
    // Bits 4-5 of register 12 choose the 16K page and its low two bits, with register 13, the word
    // offset. 0x30 and 0x00 give page 3, 0xC000. Below, 0x0D and 0x40 give page 0 and offset
    // 0x140, doubled to 0x0280; bits 2-3 do not move the start.
    EXPECT_EQ(Core_CRTC_Read_Register(29), 0xC000);
    Core_CRTC_Write_Register(12, 0x0D);
    Core_CRTC_Write_Register(13, 0x40);
    EXPECT_EQ(Core_CRTC_Read_Register(29), 0x0280);
    const u8 vcc = CRTC.VCC;
    // Adding 5 guarantees a value other than the current one, so an accepted write would show.
    Core_CRTC_Write_Register(19, (u8)(vcc + 5));
    EXPECT_EQ(CRTC.VCC, vcc);
    Core_CRTC_Write_Register(4, 0xFF);
    EXPECT_EQ(Core_CRTC_Read_Register(4), 0x7F);
    Core_CRTC_Write_Register(40, 0xEC);
    EXPECT_EQ(Core_CRTC_Read_Register(40), 12);
    Core_CRTC_Write_Register(41, 7);
    Core_CRTC_Write_Register(42, 9);
    EXPECT_EQ(CRTC.HSYNC, 1);
    EXPECT_EQ(CRTC.VSYNC, 1);
    // The number reads 4 with both syncs active and 2 with VSYNC alone, so it is not a plain OR of
    // two flags.
    EXPECT_EQ(Core_CRTC_Read_Register(22), 4);
    Core_CRTC_Write_Register(41, 0);
    EXPECT_EQ(Core_CRTC_Read_Register(22), 2);
    EXPECT_EQ(Core_CRTC_Read_Register(200), 0);
    Core_Info_Reg_CRTC info;
    Core_CRTC_Read_Internal_Value(&info);
    EXPECT_EQ(info.R[4], 0x7F);
    // These values come from the writes above: 0xEC through number 40 selected register 12, and
    // only HSYNC was cleared, so VSYNC is still 1.
    EXPECT_EQ(info.Registre_Selectionne, 12);
    EXPECT_EQ(info.VSYNC, 1);
    EXPECT_EQ(info.Debut_Ecran, 0x0280);
}

// One write and the read that checks it. The two numbers may differ, because a write can also
// change what another number returns.
struct CasEcriture {
    u16 numero;
    u16 valeur;
    u8 lu;       // number read back
    u16 attendu;
};

class GateArrayDebuggerWrite : public ::testing::TestWithParam<CasEcriture> {};

TEST_P(GateArrayDebuggerWrite, IsMaskedAsThePortMasksIt) {
    Demarrer_Machine();
    const CasEcriture& c = GetParam();
    Core_GA_Write_Internal_Value(c.numero, c.valeur);
    EXPECT_EQ(Core_GA_Read_Register(c.lu), c.attendu);
}

// Each case starts on a fresh machine. Colours keep five bits, so 0x54 reads 20; numbers 25 and 26
// read back with their port function bits, so 5 becomes 0xC5, and that write also sets number 5.
// The counter accepts 51 but 60 gives 0, and the unknown number 99 reads 0.
INSTANTIATE_TEST_SUITE_P(
    Numeros, GateArrayDebuggerWrite,
    ::testing::Values(CasEcriture{0, 7, 0, 3}, CasEcriture{5, 0xFF, 5, 7}, CasEcriture{4, 200, 4, 0},
                      CasEcriture{7, 60, 7, 0}, CasEcriture{7, 51, 7, 51}, CasEcriture{6, 0xFF, 6, 31},
                      CasEcriture{8, 0x3F, 8, 31}, CasEcriture{23, 0x54, 23, 20}, CasEcriture{1, 5, 1, 1},
                      CasEcriture{3, 7, 3, 7}, CasEcriture{24, 0xFF, 24, 0x1F}, CasEcriture{25, 0xFF, 25, 0xBF},
                      CasEcriture{26, 0x05, 26, 0xC5}, CasEcriture{26, 0x05, 5, 5}, CasEcriture{47, 0x8E, 47, 0x8E},
                      CasEcriture{99, 1, 99, 0}));

TEST(GateArrayPort, BorderSelectLeavesThePenAlone) {
    Demarrer_Machine();
    Core_GA_Write_Internal_Value(47, 0x03);  // pen 3
    Core_GA_Write_Internal_Value(47, 0x10);  // border
    Core_GA_Write_Internal_Value(47, 0x54);  // black
    EXPECT_EQ(GA.Stylo, 3);
    EXPECT_EQ(Core_GA_Read_Register(6), 20);
    // Ink 3 still has its starting colour, so 0x54 went to the border only. Selecting pen 3 again
    // sends the next colour, 0x4B & 0x1F = 11, to the ink.
    EXPECT_EQ(Core_GA_Read_Register(8 + 3), 3);
    Core_GA_Write_Internal_Value(47, 0x03);
    Core_GA_Write_Internal_Value(47, 0x4B);
    EXPECT_EQ(Core_GA_Read_Register(8 + 3), 11);
}

TEST(GateArrayPort, UpperRomNumberWriteKeepsTheMapping) {
    Demarrer_Machine();
    u8* avant = GA.Lecture_Adresse_UPPER_ROM();
    Core_GA_Write_Internal_Value(3, 7);
    EXPECT_EQ(Core_GA_Read_Register(3), 7);
    EXPECT_EQ(GA.Lecture_Adresse_UPPER_ROM(), avant);
}

TEST(GateArrayView, RecordHoldsInksAndColours) {
    Demarrer_Machine();
    Core_GA_Write_Internal_Value(47, 0x10);
    Core_GA_Write_Internal_Value(47, 0x4B);  // border white
    Core_Info_Reg_GA info;
    // The 0xAA fill makes a field that the view fails to write show up as a wrong value.
    std::memset(&info, 0xAA, sizeof info);
    Core_GA_Read_Internal_Value(&info);
    EXPECT_EQ(info.Mode, 1);
    EXPECT_EQ(info.Encre_Bordure, 11);
    EXPECT_EQ(info.Couleur_Bordure_RGB, 0xFFF3F9u);
    EXPECT_EQ(info.Encres[5], 5);
    EXPECT_EQ(info.Couleurs_RGB[20 - 8 - 8], GA.Table_Couleurs[4]);
    EXPECT_EQ(info.Dernier_Registre_GA, 0x4B);
    EXPECT_EQ(info.INT_Z80, 1);
    EXPECT_EQ(info.Interruption_Raster, 0);
}

// The view's sync outputs are those of the last tick, read at any point of the frame: the
// Gate Array's HSYNC to the monitor lasts 4 of the CRTC's 14 HSYNC microseconds of a line,
// its VSYNC 4 of the 8 VSYNC lines of a frame.
TEST(GateArrayView, SyncOutputsAreThoseOfTheLastTick) {
    Demarrer_Machine();
    for (int i = 0; i < TICKS_TRAME; i++) Tick();
    int hsync = 0, vsync = 0;
    Core_Info_Reg_GA info;
    // One sample per microsecond over a whole frame: 4 in each of 312 lines gives 1248 for HSYNC,
    // and 4 lines of 64 give 256 for VSYNC.
    for (int us = 0; us < 312 * 64; us++) {
        for (int i = 0; i < TICKS_US; i++) Tick();
        Core_GA_Read_Internal_Value(&info);
        EXPECT_EQ(info.HSYNC_GA, GA.HSYNC_GA);
        hsync += info.HSYNC_GA;
        vsync += info.VSYNC_GA;
    }
    EXPECT_EQ(hsync, 312 * 4);
    EXPECT_EQ(vsync, 4 * 64);
}

// The index holds red, blue and green from the high nibble down, so 0x0F0 is blue. On the green
// screen, green weighs most (0xB1), then red (0x37), then blue (0x15).
TEST(PlusPalette, TellingRows) {
    struct {
        u16 index;
        u32 couleur, vert;
    } rangs[] = {{0x000, 0x050505, 0x050505}, {0x00F, 0x05F505, 0xB1B1B1}, {0x0F0, 0x0505F5, 0x151515},
                 {0xF00, 0xF50505, 0x373737}, {0xFFF, 0xF5F5F5, 0xF5F5F5}, {0x777, 0x777777, 0x777777}};
    for (const auto& r : rangs) {
        EXPECT_EQ(GA.Table_Couleurs_4096[r.index], r.couleur) << std::hex << r.index;
        EXPECT_EQ(GA.Table_Verte_4096[r.index], r.vert) << std::hex << r.index;
    }
    EXPECT_EQ(GA.Table_Verte_4096[0xB43], 0x505050u);
    // Full red alone gives 0x37; blue at 5 adds 5 more, which makes 0x3C.
    EXPECT_EQ(GA.Table_Verte_4096[0xF50], 0x3C3C3Cu);
}

}  // namespace
