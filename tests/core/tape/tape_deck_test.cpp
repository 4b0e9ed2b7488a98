// The cassette deck stepped tick by tick: sample timing, levels, the noise ring, recording,
// winding, the counter, the deck state and the saved record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpc_tape_signal.h"
#include "io/Core_PPI.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using Bytes = std::vector<u8>;

class TapeDeck : public ::testing::Test {
protected:
    void SetUp() override {
        Core_Tape_Eject();
        Motor(false);
        *G_CORE_TAPE_BIT_READ = 0;
        *G_CORE_TAPE_BIT_WRITE = 0;
    }
    void TearDown() override {
        Core_Tape_Eject();
        Motor(false);
        *G_CORE_TAPE_BIT_READ = 0;
        *G_CORE_TAPE_BIT_WRITE = 0;
    }
    static void Motor(bool on) { *G_CORE_TAPE_MOTOR_CASSETTE_ACTIVE = on ? 1 : 0; }
    // An 8-bit mono tape of these samples, rewound.
    static void Insert(const Bytes& samples) {
        ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, cpc_tape::Wav(samples, 44100, 8, 1)), 1);
    }
    static void Tick(int n = 1) {
        for (int i = 0; i < n; i++) Tape.Read_Write_File_TAPE(Tape.iRedemarrage);
    }
    // The next tick takes a sample.
    static void Sample_Due() {
        Tape.iRedemarrage = 0;
        Tape.iCompteur_Tick = Tape.iTick_Par_Echantillon;
    }
};

// On a tape of N samples played from its start with the motor on from the restart tick, sample k
// is taken on tick 22 + 23 k and the end is found 23 ticks after the last one.
TEST_F(TapeDeck, SampleTiming) {
    const Bytes s = {0x10, 0x90, 0x10, 0x10, 0x90, 0x90, 0x90};  // most common early sample: 0x90
    Insert(s);
    Core_Tape_PLAY_ON();
    Motor(true);
    *G_CORE_TAPE_BIT_READ = 1;
    Tick();  // the restart tick
    EXPECT_EQ(*G_CORE_TAPE_BIT_READ, 0);
    EXPECT_EQ(Tape.iRedemarrage, 0);
    const int n = (int)s.size();
    for (int t = 1; t <= 22 + 23 * n; t++) {
        Tick();
        const int taken = t < 22 ? 0 : (t - 22) / 23 + 1;
        ASSERT_EQ(Tape.iPosition, (u32)(taken < n ? taken : n)) << "tick " << t;
        if (taken > 0 && taken <= n) {
            ASSERT_EQ(*G_CORE_TAPE_BIT_READ, s[taken - 1] == 0x10 ? 1 : 0) << "tick " << t;
        }
        ASSERT_EQ(G_CORE_TAPE_ACTIVE_PLAY, t < 22 + 23 * n ? 1u : 0u) << "tick " << t;
    }
    EXPECT_EQ(Tape.iRedemarrage, 1);
    EXPECT_EQ(Tape.iPosition, (u32)n);
    // PLAY again without winding: the restart, then the end at the next sample step.
    Core_Tape_PLAY_ON();
    Tick(23);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_PLAY, 0u);
}

TEST_F(TapeDeck, SampleLevels) {
    const struct {
        u8 Sample;
        i32 Read;
    } cases[] = {{0x01, 1}, {0x58, 1}, {0x7F, 1}, {0x00, 0}, {0x80, 0}, {0xA8, 0}, {0xFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sample);
        Insert({c.Sample});
        Core_Tape_PLAY_ON();
        Motor(true);
        Sample_Due();
        // A change sets the input; the same value again leaves it, whatever it was.
        Tape.bDernier_Echantillon = (u8)(c.Sample + 1);
        *G_CORE_TAPE_BIT_READ = !c.Read;
        Tick();
        EXPECT_EQ(*G_CORE_TAPE_BIT_READ, c.Read);
        EXPECT_EQ(Tape.bEchantillon_Courant, c.Sample);
        Tape.iPosition = 0;
        Sample_Due();
        *G_CORE_TAPE_BIT_READ = !c.Read;
        Tick();
        EXPECT_EQ(*G_CORE_TAPE_BIT_READ, !c.Read);
    }
}

// The restart seeds the last sample from the one before the head, read inside the tape.
TEST_F(TapeDeck, RestartSeed) {
    Insert({0x80, 0x80, 0x58, 0x58, 0xA8});
    Core_Tape_PLAY_ON();
    Motor(true);
    const struct {
        u32 Position;
        i32 Read;  // after the first sample
    } cases[] = {{0, 0}, {2, 1}, {3, 0}, {5, 0}, {9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Position);
        Core_Tape_PLAY_ON();
        Tape.iPosition = c.Position;
        Tape.iRedemarrage = 1;
        Tick(23);
        EXPECT_EQ(*G_CORE_TAPE_BIT_READ, c.Read);
    }
}

TEST_F(TapeDeck, NoiseRing) {
    Insert(Bytes(100, 0x00));
    const u32 start = G_CORE_TAPE_iPos_Voice;
    Tick(64);  // PLAY up: nothing
    EXPECT_EQ(G_CORE_TAPE_iPos_Voice, start);
    Core_Tape_PLAY_ON();
    Tick(64);  // motor off: 0x80 every 16 ticks, the head holds
    EXPECT_EQ(G_CORE_TAPE_iPos_Voice, (start + 4) % CORE_TAPE_RING_BYTES);
    EXPECT_EQ(Tape.iPosition, 0u);
    EXPECT_EQ(Tape.iRedemarrage, 1);
    Motor(true);
    Tape.bDernier_Echantillon = 0x58;
    Sample_Due();
    Tape.iDiviseur_Son = 0;
    Tick();  // silence shows as 0x80
    EXPECT_EQ(pBuffer_Data_Tape_son[(G_CORE_TAPE_iPos_Voice + CORE_TAPE_RING_BYTES - 1) % CORE_TAPE_RING_BYTES], 0x80);
    Tick(15);
    EXPECT_EQ(Tape.iDiviseur_Son, 0);
    Tape.bDernier_Echantillon = 0xA8;
    Tick();
    EXPECT_EQ(pBuffer_Data_Tape_son[(G_CORE_TAPE_iPos_Voice + CORE_TAPE_RING_BYTES - 1) % CORE_TAPE_RING_BYTES], 0xA8);
    // The ring position wraps.
    G_CORE_TAPE_iPos_Voice = CORE_TAPE_RING_BYTES - 1;
    Tape.iDiviseur_Son = 0;
    Tick();
    EXPECT_EQ(G_CORE_TAPE_iPos_Voice, 0u);
}

TEST_F(TapeDeck, Recording) {
    Insert(Bytes(3, 0x00));
    Core_Tape_REC_ON();
    Tick(100);  // RECORD alone does nothing
    EXPECT_EQ(G_CORE_TAPE_pDataBuffer_file_WAV[0], 0x00);
    Core_Tape_PLAY_ON();
    Motor(true);
    *G_CORE_TAPE_BIT_WRITE = 1;
    Tick();  // the restart clears the write line
    EXPECT_EQ(*G_CORE_TAPE_BIT_WRITE, 0);
    EXPECT_EQ(Core_Tape_State(), 3);
    *G_CORE_TAPE_BIT_WRITE = 1;
    Tick(22);
    *G_CORE_TAPE_BIT_WRITE = 0;
    Tick(23);
    *G_CORE_TAPE_BIT_WRITE = 1;
    Tick(23);
    EXPECT_EQ(Bytes(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_pDataBuffer_file_WAV + 3), (Bytes{0x58, 0xA8, 0x58}));
    EXPECT_EQ(pBuffer_Data_Tape_son[(G_CORE_TAPE_iPos_Voice + CORE_TAPE_RING_BYTES - 1) % CORE_TAPE_RING_BYTES], 0x58);
    Tick(23);  // past the end: PLAY and RECORD up
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_PLAY, 0u);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_REC, 0u);
    EXPECT_EQ(Tape.iRedemarrage, 1);
    EXPECT_EQ(Tape.iPosition, 3u);
}

TEST_F(TapeDeck, WindingAndCounter) {
    Insert(Bytes(200000, 0x00));
    Tape.iNb_Echantillons = 50000;
    const struct {
        const char* Name;
        bool Forward;
        u32 From, To;
    } by_samples[] = {
        {"forward from 10", true, 10, 50000},     {"forward at the end", true, 50000, 50000},
        {"forward past the end", true, 60000, 50000}, {"rewind from 75,000", false, 75000, 0},
        {"rewind from 75,001", false, 75001, 1},  {"rewind from 10", false, 10, 0},
    };
    for (const auto& c : by_samples) {
        SCOPED_TRACE(c.Name);
        Tape.iPosition = c.From;
        Tape.iRedemarrage = 0;
        Tape.iCompteur_Tick = 5;
        c.Forward ? Core_Tape_FF_ON(0) : Core_Tape_RW_ON(0);
        EXPECT_EQ(Tape.iPosition, c.To);
        EXPECT_EQ(Tape.iCompteur_Tick, 5u);  // winding leaves the sampling alone
        EXPECT_EQ(Tape.iRedemarrage, 0);
    }

    Tape.iNb_Echantillons = 200000;
    Tape.Fichier_K7[0] = {L"FIRST", 100, 200};
    Tape.Fichier_K7[1] = {L"SECOND", 150000, 160000};
    const struct {
        const char* Name;
        bool Forward;
        u32 From, To;
        const wchar_t* Counter;  // the file named at From
    } by_file[] = {
        {"forward inside", true, 150, 200, L"FIRST"},
        {"forward from the end of a file", true, 200, 200, L"????????"},
        {"rewind from the end of a file", false, 200, 100, L"????????"},
        {"rewind inside the second", false, 155000, 150000, L"SECOND"},
        {"forward between files", true, 1000, 1000, L"????????"},
    };
    for (const auto& c : by_file) {
        SCOPED_TRACE(c.Name);
        Tape.iPosition = c.From;
        u16 position = 9, length = 9;
        wchar_t text[13];
        Core_Tape_Info_Counter(&position, &length, text);
        EXPECT_EQ(std::wstring(text), c.Counter);
        EXPECT_EQ(position, (u16)(c.From / 75000));
        EXPECT_EQ(length, 2);
        c.Forward ? Core_Tape_FF_ON(1) : Core_Tape_RW_ON(1);
        EXPECT_EQ(Tape.iPosition, c.To);
    }
    // Counter units of 75,000 samples; the name is cut to 12 characters.
    Tape.Fichier_K7[0] = {L"A LONG FILE NAME", 0, 200000};
    const struct {
        u32 Position;
        u16 Counter;
    } counter[] = {{44100, 0}, {75000, 1}, {150000, 2}};
    for (const auto& c : counter) {
        Tape.iPosition = c.Position;
        u16 position = 0, length = 0;
        wchar_t text[13];
        Core_Tape_Info_Counter(&position, &length, text);
        EXPECT_EQ(position, c.Counter);
        EXPECT_EQ(std::wstring(text), L"A LONG FILE ");
    }
    // An empty file table: winding by file leaves the head.
    Tape.Fichier_K7[0].sNom.clear();
    Tape.iPosition = 150;
    Core_Tape_FF_ON(1);
    Core_Tape_RW_ON(1);
    EXPECT_EQ(Tape.iPosition, 150u);
}

TEST_F(TapeDeck, StateAndKeys) {
    u16 position = 5, length = 5;
    wchar_t text[13];
    std::wmemset(text, L'x', 13);
    Core_Tape_Info_Counter(&position, &length, text);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::wstring(text), L"");
    Core_Tape_PLAY_ON();
    Core_Tape_REC_ON();
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_PLAY, 0u);  // no tape: the keys stay up
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_REC, 0u);
    const struct {
        bool Tape_In, Motor_On, Play, Rec;
        u8 State;
    } cases[] = {
        {false, false, false, false, 0}, {false, true, false, false, 1}, {true, false, true, true, 4},
        {true, true, false, false, 1},   {true, true, false, true, 1},   {true, true, true, false, 2},
        {true, true, true, true, 3},
    };
    for (const auto& c : cases) {
        Core_Tape_Eject();
        if (c.Tape_In) Insert(Bytes(10, 0));
        Motor(c.Motor_On);
        if (c.Play) Core_Tape_PLAY_ON();
        if (c.Rec) Core_Tape_REC_ON();
        EXPECT_EQ(Core_Tape_State(), c.State) << c.Tape_In << c.Motor_On << c.Play << c.Rec;
    }
    // A second tape while PLAY is down plays from its start.
    Core_Tape_Eject();
    Insert(Bytes(1000, 0));
    Core_Tape_PLAY_ON();
    Motor(true);
    Tick(500);
    EXPECT_GT(Tape.iPosition, 0u);
    Insert(Bytes(800, 0));
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_PLAY, 1u);
    EXPECT_EQ(Tape.iPosition, 0u);
    EXPECT_EQ(Tape.iNb_Echantillons, 800u);
    EXPECT_EQ(Tape.iRedemarrage, 1);
}

// The record restores the deck, the PPI's cassette lines and the keys exactly, and saving it
// again gives the same bytes; the reserved bytes are zero.
TEST_F(TapeDeck, SavedRecordRoundTrips) {
    Insert(Bytes(5000, 0x80));
    std::wcscpy(G_CORE_TAPE_Name, L"tape \U0001F4FC \u00E9t\u00E9.cdt");
    Core_Tape_PLAY_ON();
    Core_Tape_REC_ON();
    Motor(true);
    Tick(1000);
    *G_CORE_TAPE_BIT_READ = 1;
    *G_CORE_TAPE_BIT_WRITE = 1;
    G_CORE_TAPE_ETAT_ICONE = 3;
    Tape.bNiveau_Silence = 0x80;
    TAPE_INTERNAL_DATA a;
    std::memset(&a, 0xAA, sizeof a);
    Tape.Sauve_Internal_Value(a);
    EXPECT_EQ(a.Nom[5], 0xD83D);  // the pair of the cassette sign
    EXPECT_EQ(a.Nom[6], 0xDCFC);
    EXPECT_EQ(a.Bande_Inseree, 1u);
    EXPECT_EQ(a.Longueur_Image, G_CORE_TAPE_Length_Buffer_file_WAV);
    EXPECT_EQ(a.iTick_Par_Echantillon, 22u);
    const u8* raw = reinterpret_cast<const u8*>(&a);
    for (size_t i : {18, 19, 28, 29, 30, 31, 45, 46, 47, 65, 66, 67}) EXPECT_EQ(raw[i], 0) << i;
    for (size_t i = 2084; i < sizeof a; i++) ASSERT_EQ(raw[i], 0) << i;

    // Everything changed, then restored.
    Tick(777);
    Core_Tape_STOP();
    *G_CORE_TAPE_BIT_READ = 0;
    *G_CORE_TAPE_BIT_WRITE = 0;
    G_CORE_TAPE_Name[0] = 0;
    G_CORE_TAPE_ETAT_ICONE = 0;
    G_CORE_TAPE_iPos_Voice = 17;
    Tape.Charge_Internal_Value(a);
    EXPECT_EQ(*G_CORE_TAPE_BIT_READ, 1);
    EXPECT_EQ(*G_CORE_TAPE_BIT_WRITE, 1);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_PLAY, 1u);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_REC, 1u);
    EXPECT_EQ(std::wstring(G_CORE_TAPE_Name), L"tape \U0001F4FC \u00E9t\u00E9.cdt");
    TAPE_INTERNAL_DATA b;
    Tape.Sauve_Internal_Value(b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// A restored count larger than the image: the deck ends the tape at the image's end.
TEST_F(TapeDeck, RestoredCountBeyondTheImage) {
    Insert(Bytes(4, 0x58));
    Core_Tape_PLAY_ON();
    Motor(true);
    Tape.iNb_Echantillons = 1000000;
    Tape.iPosition = 3;
    Sample_Due();
    Tick();
    EXPECT_EQ(Tape.iPosition, 4u);
    Tick(23);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE_PLAY, 0u);
    EXPECT_EQ(Tape.iPosition, 4u);
}

}  // namespace
