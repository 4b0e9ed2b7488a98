// AY-3-8912: registers and their masks, bus functions, tone frequencies, noise, envelope
// shapes, stereo placement, mixing tables, write decay, state record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/chip_bus_util.h"
#include "io/Core_Keyboard.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"

namespace {

using chipbus::Out;
using chipbus::Psg;

// Exercises the emulated sound chip by two routes: direct register calls, and the bus, where Out
// sets the PPI ports and Psg lets time pass so that the chip sees them. The fixture restarts the
// machine before a test, and Demarrer runs again inside case loops so that one case does not
// colour the next. Results come from the PSG fields and from the output rings, 0 to 2 for channels
// A to C and 3 for the mix. Ring positions are shared globals that move as time runs, so a reader
// must note the position first.
class PSG_Test : public ::testing::Test {
protected:
    void SetUp() override { Demarrer(1, 1); }
    static void Demarrer(u8 stereo, u8 mix, u8 crtc = 0) {
        CORE_PARAM_IN p = chipbus::Param(crtc);
        p.SORTIE_SON = stereo;
        p.MIX_SOUND = mix;
        chipbus::Init(p);
        // PPI control word 0x82 makes ports A and C outputs: 0xF400 then carries the data byte and
        // the top two bits of 0xF600 the bus function.
        Out(0xF700, 0x82);
    }
    static i16 Lire16(const u8* ring, u32 p) { return (i16)(ring[p] | (ring[p + 1] << 8)); }
    // The last frame written into a ring.
    static std::pair<i16, i16> Trame(int ring) {
        // The position points just past the last frame, and a frame is 4 bytes, left then right.
        // The mask handles a position of 0, which gives 65532.
        const u32 p = (G_CORE_iPos_Voice[ring] - 4) & 0xFFFF;
        const u8* r = G_CORE_pBuffer_Data_Son_Canal[ring];
        return {Lire16(r, p), Lire16(r, p + 2)};
    }
    // The left samples of the mixed ring over a run of the generator.
    static std::vector<i16> Mix(int microseconds) {
        std::vector<i16> out;
        u32 pos = G_CORE_iPos_Voice[3];
        // A frame is written each 8 microseconds, so a chunk adds 6250 frames, or 25000 bytes. A
        // chunk must stay below one lap of the 65536-byte ring (131072 microseconds), or samples
        // would be overwritten before they are read.
        const int chunk = 50000;
        for (int done = 0; done < microseconds; done += chunk) {
            Psg(std::min(chunk, microseconds - done));
            for (; pos != G_CORE_iPos_Voice[3]; pos = (pos + 4) & 0xFFFF)
                out.push_back(Lire16(G_CORE_pBuffer_Data_Son_Canal[3], pos));
        }
        return out;
    }
    // Counts rises through the middle level, so one second of sound gives the frequency in hertz.
    // A flat signal gives 0 because no sample lies above its own middle. The vector must not be
    // empty, since both extremes are dereferenced.
    static int Montees(const std::vector<i16>& s) {
        const auto [mn, mx] = std::minmax_element(s.begin(), s.end());
        const int mid = (*mn + *mx) / 2;
        int n = 0;
        for (size_t i = 1; i < s.size(); i++)
            if (s[i - 1] <= mid && s[i] > mid) n++;
        return n;
    }
};

TEST_F(PSG_Test, ResetState) {
    EXPECT_EQ(Core_PSG_Read_Register(7), 0xFF);
    // The noise register must start non-zero: a shift register fed from its own bits would stay at
    // zero for good.
    EXPECT_EQ(PSG.Registre_Bruit, 1u);
    Demarrer(1, 1, 3);
    EXPECT_EQ(Core_PSG_Read_Register(7), 0x00);
}

TEST_F(PSG_Test, RegisterReadBackMasks) {
    const u8 masques[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                            0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
    for (u8 r = 0; r < 16; r++) {
        Core_PSG_Write_Register(r, 0xFF);
        EXPECT_EQ(Core_PSG_Read_Register(r), masques[r]) << (int)r;
        // The second pattern shows that bits are really stored and not just forced to one: R1 must
        // read back 0x05.
        Core_PSG_Write_Register(r, 0xA5);
        EXPECT_EQ(Core_PSG_Read_Register(r), 0xA5 & masques[r]) << (int)r;
    }
    Core_Info_Reg_AY a, b;
    Core_PSG_Read_Internal_Value(&a);
    // Register numbers above 15 must change nothing, so the whole state is compared before and
    // after instead of a single register.
    Core_PSG_Write_Register(16, 0x00);
    Core_PSG_Write_Register(255, 0x00);
    Core_PSG_Read_Internal_Value(&b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(Core_PSG_Read_Register(16), 0xFF);
    EXPECT_EQ(Core_PSG_Read_Register(200), 0xFF);
}

TEST_F(PSG_Test, DerivedPeriodsAndChannelQueries) {
    Core_PSG_Write_Register(0, 0x34);
    // The high nibble of R1 is dropped: 0xF2 and 0x34 give 0x234, not 0xF234.
    Core_PSG_Write_Register(1, 0xF2);
    EXPECT_EQ(PSG.Periode_Tone[0], 0x234);
    EXPECT_EQ(Core_PSG_Read_Voice_Period(0), 0x234);
    // An envelope period of 0 counts as 1, both in the query and in the period the generator uses.
    Core_PSG_Write_Register(11, 0);
    Core_PSG_Write_Register(12, 0);
    EXPECT_EQ(Core_PSG_Read_Enveloppe_Period(), 1);
    EXPECT_EQ(PSG.Periode_Enveloppe_Courante, 1u);
    // 0x09 sets bits 0 and 3, which turn off tone and noise on channel 0. Bits 1 and 4 stay clear,
    // so channel 1 gives the opposite answer.
    Core_PSG_Write_Register(7, 0x09);
    EXPECT_TRUE(Core_PSG_Read_Voice_State(0));
    EXPECT_FALSE(Core_PSG_Read_Voice_State(1));
    // Bit 4 hands the level to the envelope, so the volume reads 0x0A from the low nibble and is
    // not reported as blocked.
    Core_PSG_Write_Register(9, 0x1A);
    EXPECT_EQ(Core_PSG_Read_Voice_Volume(1), 0x0A);
    EXPECT_FALSE(Core_PSG_Volume_Voice_blocked(1));
    // Channels above 2 answer fixed values.
    EXPECT_EQ(Core_PSG_Read_Voice_Period(3), 0);
    EXPECT_EQ(Core_PSG_Read_Voice_Volume(3), 0);
    EXPECT_FALSE(Core_PSG_Read_Voice_State(3));
    EXPECT_TRUE(Core_PSG_Read_Voice_Tone_State(3));
    EXPECT_TRUE(Core_PSG_Read_Voice_Noice_State(3));
    EXPECT_TRUE(Core_PSG_Volume_Voice_blocked(7));
}

TEST_F(PSG_Test, BusSelectWriteAndRead) {
    Out(0xF400, 9);
    // 0xC0 is the select function: the byte on port A becomes the register number. Time has to
    // pass after each port change, because the chip acts when it runs and not inside Out.
    Out(0xF600, 0xC0);
    Psg(2);
    Out(0xF600, 0x00);
    Psg(2);
    EXPECT_EQ(PSG.Registre_Selectionne, 9);
    chipbus::Ecrire_Registre_Par_Bus(4, 0x77);
    EXPECT_EQ(Core_PSG_Read_Register(4), 0x77);
    EXPECT_EQ(chipbus::Lire_Registre_Par_Bus(4), 0x77);
    // A selection above 15 keeps all eight bits and reads 0xFF.
    EXPECT_EQ(chipbus::Lire_Registre_Par_Bus(16), 0xFF);
    EXPECT_EQ(PSG.Registre_Selectionne, 16);
}

TEST_F(PSG_Test, WriteTakesTheDataOfItsLastStep) {
    Out(0xF400, 2);
    Out(0xF600, 0xC0);
    Psg(1);
    Out(0xF600, 0x00);
    Psg(1);
    Out(0xF400, 0x11);
    Out(0xF600, 0x80);
    Psg(3);
    Out(0xF400, 0x22);  // the data changes while the write function is held
    Psg(1);
    // While the function is held the register still has its old value. The write lands on release,
    // with 0x22 and not the 0x11 that was there for longer.
    EXPECT_EQ(Core_PSG_Read_Register(2), 0x00);
    Out(0xF600, 0x00);
    Psg(1);
    EXPECT_EQ(Core_PSG_Read_Register(2), 0x22);
}

TEST_F(PSG_Test, KeyboardPortAndReadCounters) {
    u8 m[16];
    std::memset(m, 0xFF, 16);
    for (int l = 0; l < 10; l++) m[l] = (u8)(0xF0 | l);
    Core_Key_Direct_Write(m);
    chipbus::Ecrire_Registre_Par_Bus(7, 0x3F);  // I/O port as an input, as the firmware sets it
    for (u8 l = 0; l < 10; l++) EXPECT_EQ(chipbus::Lire_Registre_Par_Bus(14, l), 0xF0 | l);
    EXPECT_EQ(chipbus::Lire_Registre_Par_Bus(14, 12), 0xFF);
    // R7 bit 6 set: the port is an output and keeps what was written.
    chipbus::Ecrire_Registre_Par_Bus(7, 0x7F);
    chipbus::Ecrire_Registre_Par_Bus(14, 0x3C);
    EXPECT_EQ(chipbus::Lire_Registre_Par_Bus(14, 2), 0x3C);
    chipbus::Ecrire_Registre_Par_Bus(7, 0x3F);

    Core_Key_Direct_Write(m);  // clears the counters
    for (u8 l : {0, 1, 2, 3, 3}) chipbus::Lire_Registre_Par_Bus(14, l);
    EXPECT_EQ(G_CORE_bKeyRead[0], 1);
    EXPECT_EQ(G_CORE_bKeyRead[1], 1);
    EXPECT_EQ(G_CORE_bKeyRead[2], 1);
    EXPECT_EQ(G_CORE_bKeyRead[3], 1);
    EXPECT_EQ(Core_Key_Read_Keyboard(), 0);
    // Five complete scans are enough for the query to answer 1. That answer also clears the
    // counters, so asking again straight away gives 0.
    for (int scan = 0; scan < 5; scan++)
        for (u8 l = 0; l < 10; l++) chipbus::Lire_Registre_Par_Bus(14, l);
    EXPECT_EQ(Core_Key_Read_Keyboard(), 1);
    EXPECT_EQ(G_CORE_bKeyRead[5], 0);
    EXPECT_EQ(Core_Key_Read_Keyboard(), 0);
    // Releases all the lines again, so the test pattern does not stay behind as pressed keys.
    u8 vide[16];
    std::memset(vide, 0xFF, 16);
    Core_Key_Direct_Write(vide);
    Core_Key_Write_State(0, 0, 0);
}

// Tone frequency = 1 MHz / (16 x period), counted on the mixed ring by crossings of the middle level.
TEST_F(PSG_Test, TonePeriodsGiveThePublishedFrequencies) {
    struct Cas {
        int channel;
        u16 period;
        double hz;
    };
    // Period 142 gives 1000000 / (16 x 142) = 440.14 Hz. Period 0 sounds like period 1: a cycle of
    // 16 microseconds is two samples, so 125000 samples hold 62500 rises.
    const Cas cas[] = {
        {0, 142, 440.14}, {0, 239, 261.51}, {2, 239, 261.51}, {1, 1000, 62.5},
        {0, 1, 62500.0},  {0, 0, 62500.0},  {0, 4095, 15.26},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.period);
        Demarrer(0, 1);  // mono: every channel reaches the mixed ring's left side
        // The 12-bit period is split over a register pair: 1000 is 0x3E8, so channel 1 gets 0xE8
        // in R2 and 0x03 in R3.
        Core_PSG_Write_Register((u8)(2 * c.channel), (u8)(c.period & 0xFF));
        Core_PSG_Write_Register((u8)(2 * c.channel + 1), (u8)(c.period >> 8));
        Core_PSG_Write_Register((u8)(8 + c.channel), 15);
        // Mixer bits are active low. For channel 2 the value is 0x3B, which leaves that tone as
        // the one source switched on.
        Core_PSG_Write_Register(7, (u8)(0x3F & ~(1 << c.channel)));
        const auto s = Mix(1000000);
        EXPECT_NEAR(s.size(), 125000u, 1);
        EXPECT_NEAR(Montees(s), c.hz, 1.0);
    }
}

TEST_F(PSG_Test, NoiseRateFollowsItsPeriod) {
    struct Cas {
        u8 period;
        int min, max;
    };
    // Noise shifts about 62500 times a second at period 1, and random bits rise on about one shift
    // in four, near 15600 rises. Period 4 gives about 3900 and period 31 about 500; period 0
    // behaves as 1.
    const Cas cas[] = {{0, 12000, 19000}, {1, 12000, 19000}, {4, 3000, 4900}, {31, 400, 640}};
    for (const Cas& c : cas) {
        SCOPED_TRACE((int)c.period);
        Demarrer(0, 1);
        Core_PSG_Write_Register(6, c.period);
        Core_PSG_Write_Register(8, 15);
        Core_PSG_Write_Register(7, 0x37);  // noise on A only
        const auto s = Mix(1000000);
        const int montees = Montees(s);
        EXPECT_GE(montees, c.min);
        EXPECT_LE(montees, c.max);
        // Random bits should be high about half of the time; a stuck or lopsided generator could
        // still pass the rise count.
        const auto hauts = std::count_if(s.begin(), s.end(), [](i16 v) { return v > 0; });
        EXPECT_NEAR((double)hauts / (double)s.size(), 0.5, 0.05);
    }
    // With noise off as well, the channel holds its volume level. The samples need not be zero,
    // just constant, so no rise is counted.
    Core_PSG_Write_Register(7, 0x3F);
    const auto silence = Mix(10000);
    EXPECT_EQ(Montees(silence), 0);
}

// Envelope shapes 0-15 with period 1: one level per 16 microseconds.
TEST_F(PSG_Test, EnvelopeShapes) {
    // What follows the first ramp of 16 levels: stay at 0, stay at 15, run the same ramp again, or
    // turn back at each end.
    enum Apres { BAS, HAUT, REPETE, ALTERNE };
    struct Forme {
        bool montee;
        Apres apres;
    };
    const Forme formes[16] = {
        {false, BAS},    {false, BAS}, {false, BAS},     {false, BAS},  {true, BAS},   {true, BAS},
        {true, BAS},     {true, BAS},  {false, REPETE},  {false, BAS},  {false, ALTERNE}, {false, HAUT},
        {true, REPETE},  {true, HAUT}, {true, ALTERNE},  {true, BAS},
    };
    for (u8 shape = 0; shape < 16; shape++) {
        SCOPED_TRACE((int)shape);
        Demarrer(1, 1);
        const Forme f = formes[shape];
        auto rampe = [&](int i, bool montee) { return montee ? i : 15 - i; };
        // Expected level after i steps. Shape 10 falls from 15 to 0 over steps 0 to 15, then step
        // 16 starts the rising half at 0, so the end level lasts two steps. Shape 8 jumps from 0
        // back to 15 there.
        auto attendu = [&](int i) {
            if (i < 16) return rampe(i, f.montee);
            switch (f.apres) {
            case BAS: return 0;
            case HAUT: return 15;
            case REPETE: return rampe(i % 16, f.montee);
            default: return (i % 32) < 16 ? rampe(i % 16, f.montee) : rampe(i % 16, !f.montee);
            }
        };
        Core_PSG_Write_Register(11, 1);
        Core_PSG_Write_Register(12, 0);
        Core_PSG_Write_Register(8, 0x10);
        Core_PSG_Write_Register(7, 0x3F);
        // The shape goes last because writing R13 restarts the envelope; period, volume mode and
        // mixer are then already in place when the first level is checked.
        Core_PSG_Write_Register(13, shape);
        EXPECT_EQ(PSG.Niveau_Enveloppe, attendu(0));
        // Steps up to 69 go past two full 32-step cycles, so a fault in the second turn of an
        // alternating shape shows too.
        for (int i = 1; i < 70; i++) {
            Psg(16);
            ASSERT_EQ(PSG.Niveau_Voie[0], attendu(i)) << "period " << i;
        }
    }
}

TEST_F(PSG_Test, StereoPlacementAndMixedRing) {
    struct Cas {
        u8 stereo;
        u8 a, b, c;
        std::pair<i16, i16> ringA, ringB, ringC, mix;
    };
    // In stereo A goes left, C right and B to both sides at about 0.707 of full level. The mix
    // counts a side channel twice and B once: A alone at 15 gives 21861, B alone 11022. In mono
    // all three count once on both sides.
    const Cas cas[] = {
        {1, 15, 0, 0, {32700, 0}, {0, 0}, {0, 0}, {21861, 0}},
        {1, 0, 15, 0, {0, 0}, {23118, 23118}, {0, 0}, {11022, 11022}},
        {1, 0, 0, 15, {0, 0}, {0, 0}, {0, 32700}, {0, 21861}},
        {1, 15, 15, 15, {32700, 0}, {23118, 23118}, {0, 32700}, {32700, 32700}},
        {0, 0, 15, 0, {0, 0}, {32700, 32700}, {0, 0}, {11022, 11022}},
        {0, 15, 0, 0, {32700, 32700}, {0, 0}, {0, 0}, {11022, 11022}},
        {0, 15, 15, 15, {32700, 32700}, {32700, 32700}, {32700, 32700}, {32700, 32700}},
        {1, 7, 3, 0, {2063, 0}, {366, 366}, {0, 0}, {1436 + 0, 0}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.stereo * 10000 + c.a * 256 + c.b * 16 + c.c);
        Demarrer(c.stereo, 1);
        Core_PSG_Write_Register(7, 0x3F);  // tone and noise off: the level is the volume
        Core_PSG_Write_Register(8, c.a);
        Core_PSG_Write_Register(9, c.b);
        Core_PSG_Write_Register(10, c.c);
        Psg(16);
        EXPECT_EQ(Trame(0), c.ringA);
        EXPECT_EQ(Trame(1), c.ringB);
        EXPECT_EQ(Trame(2), c.ringC);
        if (c.a == 7) {
            // The stereo table is indexed by B x 16 + side channel: with B at 3, A at 7 is entry
            // 55 on the left and C at 0 is entry 48 on the right.
            EXPECT_EQ(Trame(3), std::make_pair((i16)iTableVolumeSon_Stereo[3 * 16 + 7], (i16)iTableVolumeSon_Stereo[3 * 16 + 0]));
        } else {
            EXPECT_EQ(Trame(3), c.mix);
        }
    }
}

TEST_F(PSG_Test, RingPositionsWrapAndMixCanBeOff) {
    Core_PSG_Write_Register(7, 0x3F);
    Core_PSG_Write_Register(8, 15);
    // Starts channel A on the last frame of its ring. One frame, 8 microseconds, must fill it and
    // wrap the position to 0 and not 65536.
    G_CORE_iPos_Voice[0] = 65532;
    Psg(8);
    EXPECT_EQ(G_CORE_iPos_Voice[0], 0u);
    EXPECT_EQ(Lire16(pBuffer_Data_Son_Voie_A, 65532), 32700);
    for (int i = 0; i < 3; i++) EXPECT_EQ(G_CORE_iPos_Voice[i] % 4, 0u);

    Demarrer(1, 0);
    // With the mix off, 100 frame times must leave both the position and the contents of the mixed
    // ring as they were.
    std::vector<u8> avant(pBuffer_Data_Son, pBuffer_Data_Son + CORE_SOUND_RING_BYTES);
    const u32 pos = G_CORE_iPos_Voice[3];
    Core_PSG_Write_Register(7, 0x3F);
    Core_PSG_Write_Register(8, 15);
    Psg(800);
    EXPECT_EQ(G_CORE_iPos_Voice[3], pos);
    EXPECT_TRUE(std::equal(avant.begin(), avant.end(), pBuffer_Data_Son));
}

TEST(PSG_Tables, MixingTablesAreBoundedSymmetricAndMonotonic) {
    const u16 un[16] = {0, 209, 244, 295, 366, 467, 609, 810, 1094, 1494, 2060, 2860, 3990, 5585, 7839, 11022};
    const u16 deux[16] = {0, 234, 305, 406, 549, 750, 1035, 1436, 2004, 2805, 3937, 5537, 7796, 10987, 15494, 21861};
    const u16 trois[16] = {0, 259, 366, 518, 732, 1034, 1460, 2063, 2914, 4116, 5814, 8213, 11602, 16388, 23149, 32700};
    const u16 deux15[16] = {21861, 21886, 21922, 21972, 22044, 22144, 22286, 22487,
                            22771, 23172, 23738, 24537, 25667, 27262, 29516, 32700};
    const u16 un15[16] = {11022, 11047, 11083, 11134, 11205, 11305, 11448, 11649,
                          11932, 12333, 12899, 13699, 14828, 16424, 18677, 21861};
    // The mono table holds 4096 entries with 4 bits per channel: T(15, 0, 0) is entry 3840.
    auto T = [](int c, int b, int a) { return iTableVolumeSon_Mono[c * 256 + b * 16 + a]; };
    for (int n = 0; n < 16; n++) {
        EXPECT_EQ(T(0, 0, n), un[n]);
        EXPECT_EQ(T(0, n, n), deux[n]);
        EXPECT_EQ(T(n, n, n), trois[n]);
        EXPECT_EQ(T(15, 15, n), deux15[n]);
        EXPECT_EQ(T(15, 0, n), un15[n]);
        // Three equal channels must match the single-channel table to within 1, the room left for
        // rounding.
        EXPECT_LE(std::abs((int)T(n, n, n) - (int)iTableVolumeSon[n]), 1);
    }
    for (int c = 0; c < 16; c++)
        for (int b = 0; b < 16; b++)
            for (int a = 0; a < 16; a++) {
                const u16 v = T(c, b, a);
                ASSERT_LE(v, 32700);
                // Three reorderings are enough, since the loops visit all triples and these swaps
                // chain into the remaining orders.
                ASSERT_EQ(v, T(a, b, c));
                ASSERT_EQ(v, T(b, c, a));
                ASSERT_EQ(v, T(c, a, b));
                // A level of 15 has no upper neighbour: index a + 1 would slide into the next row,
                // and at 15, 15, 15 past the end of the table.
                if (a < 15) {
                    ASSERT_LE(v, T(c, b, a + 1));
                }
                if (b < 15) {
                    ASSERT_LE(v, T(c, b + 1, a));
                }
                if (c < 15) {
                    ASSERT_LE(v, T(c + 1, b, a));
                }
            }
    // A stereo side mixes its own channel as if two channels played it, plus B, so each entry must
    // equal T(x, x, b).
    for (int b = 0; b < 16; b++)
        for (int x = 0; x < 16; x++) EXPECT_EQ(iTableVolumeSon_Stereo[b * 16 + x], T(x, x, b));
}

// A write function held too long lets every register 0-13 lose bits toward the bus data.
TEST_F(PSG_Test, WriteDecay) {
    auto charger = []() {
        for (u8 r = 0; r < 14; r++) Core_PSG_Write_Register(r, 0xFF);
    };
    charger();
    Out(0xF400, 15);  // select R15, so the final write lands outside 0-13
    Out(0xF600, 0xC0);
    Psg(1);
    Out(0xF600, 0x00);
    Psg(1);
    Out(0xF400, 0x00);
    Out(0xF600, 0x80);
    // The shortest hold time is 450 microseconds, so after 440 no register may have been cleared
    // yet.
    Psg(440);  // shorter than any hold time
    Out(0xF600, 0x00);
    Psg(1);
    for (u8 r = 0; r < 14; r++) EXPECT_NE(Core_PSG_Read_Register(r), 0) << (int)r;

    Out(0xF600, 0x80);
    // Well past the longest hold time of 1200: all eight steps are done and, with 0 on the bus, no
    // bit is left. Release then ends the decay and leaves a hold time within 450 to 1200.
    Psg(6000);
    for (u8 r = 0; r < 14; r++) EXPECT_EQ(Core_PSG_Read_Register(r), 0) << (int)r;
    EXPECT_EQ(PSG.Etape_Alteration, 8);
    Out(0xF600, 0x00);
    Psg(1);
    EXPECT_EQ(PSG.Alteration_Active, 0);
    EXPECT_GE(PSG.Temps_Maintien, 450);
    EXPECT_LE(PSG.Temps_Maintien, 1200);
}

TEST_F(PSG_Test, RecordRoundTripCarriesTheEnvelopeStepCount) {
    Core_PSG_Write_Register(0, 50);
    Core_PSG_Write_Register(8, 0x10);
    Core_PSG_Write_Register(9, 12);
    Core_PSG_Write_Register(7, 0x3C);
    Core_PSG_Write_Register(11, 3);
    Core_PSG_Write_Register(13, 14);
    // Period 3 makes a step 48 microseconds long, so this stops 5 microseconds into step 21. Shape
    // 14 is falling there, and registers alone could not tell that from the rising half.
    Psg(16 * 3 * 21 + 5);  // in the middle of the second ramp
    PSG_INTERNAL_DATA r;
    PSG.Sauve_Internal_Value(r);
    const u8* raw = reinterpret_cast<const u8*>(&r);
    // The record keeps the registers from byte 0x20, so R9 is at 0x29. Bytes from 0xD8 to the end
    // must be written as zero.
    EXPECT_EQ(raw[0x20 + 9], 12);
    EXPECT_NE(r.Nb_Pas_Enveloppe, 0u);
    for (int i = 0xD8; i < 264; i++) EXPECT_EQ(raw[i], 0) << i;

    std::vector<int> suite;
    for (int i = 0; i < 2000; i++) {
        Psg(8);
        // Levels are at most 15, so both fit in one number without overlap. The reference run
        // comes after the save, so the reloaded chip must repeat it from the same instant.
        suite.push_back(PSG.Niveau_Voie[0] * 256 + PSG.Niveau_Voie[1]);
    }
    PSG.Initialiser();
    PSG.Charge_Internal_Value(r);
    PSG_INTERNAL_DATA again;
    PSG.Sauve_Internal_Value(again);
    EXPECT_EQ(std::memcmp(&r, &again, sizeof r), 0);
    for (int i = 0; i < 2000; i++) {
        Psg(8);
        ASSERT_EQ(PSG.Niveau_Voie[0] * 256 + PSG.Niveau_Voie[1], suite[i]) << i;
    }

    // The record stores the envelope period times 16, and loading divides it back: 0x1230 gives
    // 0x123.
    r.Periode_Enveloppe_x16 = 0x1230;
    PSG.Charge_Internal_Value(r);
    EXPECT_EQ(PSG.Periode_Enveloppe_Courante, 0x123u);
}

TEST_F(PSG_Test, DamagedRecordIsClampedOnLoad) {
    // Each byte value fills the entire record, so that fields of any width get out-of-range
    // contents.
    const u8 motifs[] = {0xFF, 0x5A, 0x80, 0x11};
    for (u8 motif : motifs) {
        SCOPED_TRACE((int)motif);
        PSG_INTERNAL_DATA r;
        std::memset(&r, motif, sizeof r);
        PSG.Charge_Internal_Value(r);
        EXPECT_LE(PSG.Niveau_Enveloppe, 15);
        EXPECT_LE(PSG.Nb_Pas_Enveloppe, 15u);
        EXPECT_LE(PSG.Etape_Alteration, 8);
        EXPECT_LE(PSG.Etat_Bus, 3);
        EXPECT_LE(PSG.Ligne_Clavier, 15);
        EXPECT_LE(PSG.Index_Fonction_Bus, 7);
        EXPECT_NE(PSG.Registre_Bruit, 0u);
        EXPECT_LE(Core_PSG_Read_Register(1), 0x0F);
        EXPECT_LE(Core_PSG_Read_Register(13), 0x0F);
        EXPECT_GE(PSG.Temps_Maintien, 450);
        EXPECT_LE(PSG.Temps_Maintien, 1200);
        // Limits must also hold once the chip runs from the loaded state. The cast to u16 makes a
        // negative level fail as a large number.
        for (int i = 0; i < 20000; i++) {
            PSG.Executer_AY_3_8912();
            ASSERT_LE(PSG.Niveau_Enveloppe, 15);
            for (int c = 0; c < 3; c++) ASSERT_LE((u16)PSG.Niveau_Voie[c], 15);
        }
        for (int i = 0; i < 4; i++) EXPECT_LT(G_CORE_iPos_Voice[i], 65536u);
    }
}

}  // namespace
