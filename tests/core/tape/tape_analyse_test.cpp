// Tape signal analysis: records found in the samples, the block and file tables, the quiet
// level, and signals that are odd or broken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpc_tape_signal.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using cpc_tape::Bytes;
using cpc_tape::operator+;
using Records = std::vector<Bytes>;

Bytes Pattern(size_t n, u32 seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (u8)(i * seed + (i >> 7) + 3);
    return b;
}

// Samples as the core writes them: silence 0x00, levels 0x58 and 0xA8.
Bytes Signal(const Records& r, u32 rate = 44100) { return cpc_tape::Samples(r, rate, 0x00, 0x58, 0xA8); }

void Analyse(const Bytes& s) {
    CDT_ID11 m;
    Tape.Analyse_Data_Son(s.data(), (u32)s.size(), m, 0x00);
}

u32 Blocks() {
    u32 n = 0;
    while (n < CORE_TAPE_MAX_BLOCS && Tape.pData_Bloc[n] != nullptr) n++;
    return n;
}

u32 Files() {
    u32 n = 0;
    while (n < CORE_TAPE_MAX_FICHIERS && !Tape.Fichier_K7[n].sNom.empty()) n++;
    return n;
}

Bytes File_Bytes(u32 i, size_t n) { return Bytes(Tape.pData_Fichier[i], Tape.pData_Fichier[i] + n); }

class TapeAnalyse : public ::testing::Test {
protected:
    void TearDown() override {
        Analyse(Bytes());
        Core_Tape_Eject();
        Core_Console_Mode(0);
    }
};

TEST_F(TapeAnalyse, FileOfTwoSegments) {
    const Bytes data = Pattern(300, 7);
    const Records r = cpc_tape::File_Records("HELLO", 2, 0x4000, 0x4000, data);
    const Bytes s = Signal(r);
    Analyse(s);
    ASSERT_EQ(Blocks(), 2u);
    EXPECT_EQ(Tape.iLongueur_Bloc[0], 1u + 258 + 4);
    EXPECT_EQ(Tape.iLongueur_Bloc[1], 1u + 2 * 258 + 4);
    EXPECT_EQ(Bytes(Tape.pData_Bloc[1], Tape.pData_Bloc[1] + Tape.iLongueur_Bloc[1]), r[1]);
    HEADER_FILE_K7 h;
    EXPECT_EQ(Tape.Analyse_Header_Record(Tape.pData_Bloc[0], Tape.iLongueur_Bloc[0], h), 1);
    EXPECT_EQ(h.Longueur_Fichier, 300);
    EXPECT_EQ(h.Adresse_Chargement, 0x4000);
    ASSERT_EQ(Files(), 1u);
    // The name is the first 15 of the 16 characters, zeros as blanks.
    EXPECT_EQ(Tape.Fichier_K7[0].sNom, L"HELLO          ");
    EXPECT_EQ(File_Bytes(0, 300), data);
    EXPECT_EQ(Tape.Fichier_K7[0].iPos_Debut, Tape.iPos_Debut_Bloc[0]);
    EXPECT_EQ(Tape.Fichier_K7[0].iPos_Fin, Tape.iPos_Debut_Bloc[2]);
    EXPECT_GT(Tape.iPos_Debut_Bloc[2], Tape.iPos_Debut_Bloc[1]);
    EXPECT_LT(Tape.iPos_Debut_Bloc[2], s.size());
}

// Samples cut before the silence that follows them.
Bytes Without_Tail(Bytes s, u32 rate = 44100) {
    s.resize(s.size() - rate / 2 - 15);
    return s;
}

TEST_F(TapeAnalyse, OddSignals) {
    const Records hello = cpc_tape::File_Records("HELLO", 2, 0x4000, 0x4000, Pattern(40, 3));
    const struct {
        const char* Name;
        Bytes Samples;
        u32 Blocks, Files;
    } cases[] = {
        {"silence", Bytes(10000, 0x00), 0, 0},
        {"a steady level", Bytes(10000, 0x58), 0, 0},
        {"no return to silence after the sync", Without_Tail(Signal({hello[0]})), 0, 0},
        {"a data block with no file open", Signal({hello[1]}), 1, 0},
        {"data after a complete file", Signal({hello[0], hello[1], hello[1]}), 3, 1},
        // A header cut short fails its CRC; its fields still make the file.
        {"a header cut short", Signal({Bytes(hello[0].begin(), hello[0].begin() + 100), hello[1]}), 2, 1},
        {"a file whose data falls short", Signal({hello[0], Bytes(hello[1].begin(), hello[1].begin() + 30)}), 2, 0},
        {"an unknown sync byte", Signal({cpc_tape::Record(0xFF, Pattern(10, 1))}), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Analyse(c.Samples);
        EXPECT_EQ(Blocks(), c.Blocks);
        EXPECT_EQ(Files(), c.Files);
    }
    // The file after the extra data block keeps its own bytes.
    Analyse(Signal({hello[0], hello[1], hello[1]}));
    EXPECT_EQ(File_Bytes(0, 40), Pattern(40, 3));
}

// A second run that finds less leaves nothing of the first.
TEST_F(TapeAnalyse, EachRunReplacesTheTables) {
    const Records two = cpc_tape::File_Records("ONE", 2, 0x4000, 0, Pattern(20, 5)) +
                        cpc_tape::File_Records("TWO", 2, 0x4000, 0, Pattern(30, 9));
    Analyse(Signal(two));
    ASSERT_EQ(Blocks(), 4u);
    ASSERT_EQ(Files(), 2u);
    EXPECT_EQ(Tape.Fichier_K7[1].sNom, L"TWO            ");
    EXPECT_EQ(File_Bytes(1, 30), Pattern(30, 9));
    Analyse(Signal(cpc_tape::File_Records("THREE", 2, 0x4000, 0, Pattern(10, 2))));
    EXPECT_EQ(Blocks(), 2u);
    EXPECT_EQ(Files(), 1u);
    EXPECT_EQ(Tape.pData_Fichier[1], nullptr);
    EXPECT_EQ(Tape.iLongueur_Bloc[2], 0u);
}

TEST_F(TapeAnalyse, UnknownSyncByteIsReported) {
    Core_Console_Mode(1);
    Analyse(Signal({cpc_tape::Record(0xFF, Pattern(10, 1))}));
    bool found = false;
    while (Core_Message_Console_pending() > 0) {
        u8 type = 9;
        const std::wstring m = Core_Read_Console_Message(&type);
        found |= m == L"Bloc n° 1 - FICHIER INCONNU \r\n";
    }
    EXPECT_TRUE(found);
}

// A block longer than the decoding buffer keeps its first 65,536 bytes and still ends where its
// signal ends: the next record is found.
TEST_F(TapeAnalyse, LongBlockIsCut) {
    const u32 rate = 11025;  // short pulses keep the signal small
    const Bytes big = cpc_tape::Record(0x16, Pattern(70000, 11));
    const Records hello = cpc_tape::File_Records("HELLO", 2, 0x4000, 0, Pattern(40, 3));
    Analyse(cpc_tape::Samples({big, hello[0], hello[1]}, rate, 0x00, 0x58, 0xA8));
    ASSERT_EQ(Blocks(), 3u);
    EXPECT_EQ(Tape.iLongueur_Bloc[0], 65536u);
    EXPECT_EQ(Bytes(Tape.pData_Bloc[0], Tape.pData_Bloc[0] + 65536), Bytes(big.begin(), big.begin() + 65536));
    ASSERT_EQ(Files(), 1u);
    EXPECT_EQ(File_Bytes(0, 40), Pattern(40, 3));
}

// Pilot, sync and the data pulses of `bytes`, a pulse that closes the last bit, then silence;
// `glitch` puts a short, a long and a short pulse into the pilot.
Bytes Hand_Made(const Bytes& bytes, bool glitch, u32 pilot = 400) {
    Bytes s(2000000);
    u32 pos = 0;
    int level = 1;
    const u32 cap = (u32)s.size();
    Core::TAPE_FILE::Ecrire_PAUSE_wave(1000, pos, s.data(), cap, 0x00);
    Core::TAPE_FILE::Ecrire_PULSE_wave(15, (u16)pilot, pos, s.data(), cap, level, 0x58, 0xA8);
    if (glitch) {
        Core::TAPE_FILE::Ecrire_PULSE_wave(7, 1, pos, s.data(), cap, level, 0x58, 0xA8);
        Core::TAPE_FILE::Ecrire_PULSE_wave(15, 1, pos, s.data(), cap, level, 0x58, 0xA8);
        Core::TAPE_FILE::Ecrire_PULSE_wave(7, 1, pos, s.data(), cap, level, 0x58, 0xA8);
        Core::TAPE_FILE::Ecrire_PULSE_wave(15, (u16)pilot, pos, s.data(), cap, level, 0x58, 0xA8);
    }
    Core::TAPE_FILE::Ecrire_PULSE_wave(7, 2, pos, s.data(), cap, level, 0x58, 0xA8);
    for (u8 b : bytes)
        for (int k = 7; k >= 0; k--)
            Core::TAPE_FILE::Ecrire_PULSE_wave((b >> k) & 1 ? 15 : 7, 2, pos, s.data(), cap, level, 0x58, 0xA8);
    Core::TAPE_FILE::Ecrire_PULSE_wave(15, 1, pos, s.data(), cap, level, 0x58, 0xA8);
    Core::TAPE_FILE::Ecrire_PAUSE_wave(1000, pos, s.data(), cap, 0x00);
    s.resize(pos);
    return s;
}

TEST_F(TapeAnalyse, SyncSearch) {
    const Bytes bytes = {0x16, 0x01, 0x80, 0xFF, 0x00, 0x5A};
    // A long pulse between the two short ones is no sync: the search starts afresh and finds
    // the real one.
    Analyse(Hand_Made(bytes, true));
    ASSERT_EQ(Blocks(), 1u);
    EXPECT_EQ(Bytes(Tape.pData_Bloc[0], Tape.pData_Bloc[0] + Tape.iLongueur_Bloc[0]), bytes);
    // Nothing after the sync: no block; the next one is the first.
    Analyse(Hand_Made({}, false) + Hand_Made(bytes, false));
    ASSERT_EQ(Blocks(), 1u);
    EXPECT_EQ(Tape.iLongueur_Bloc[0], bytes.size());
}

// The quiet level of a WAV file is its most common early sample: here the signal starts at
// sample 200, where the sample at 256 would be a pilot level.
TEST_F(TapeAnalyse, QuietLevelOfAWavFile) {
    const Bytes data = Pattern(100, 13);
    const Records r = cpc_tape::File_Records("EARLY", 2, 0x4000, 0, data);
    Bytes s = cpc_tape::Samples(r, 44100, 0x80, 0xC0, 0x40);
    s.erase(s.begin(), s.begin() + (44100 / 1000 * cpc_tape::LEAD_MS - 200));
    ASSERT_EQ(s[199], 0x80);
    ASSERT_NE(s[256], 0x80);
    ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_WAV_File, cpc_tape::Wav(s, 44100, 8, 1)), 1);
    EXPECT_EQ(Tape.bNiveau_Silence, 0x80);
    ASSERT_EQ(Files(), 1u);
    EXPECT_EQ(File_Bytes(0, 100), data);
}

// A CDT image is quiet at 0x00 even when it starts right with a pilot.
TEST_F(TapeAnalyse, QuietLevelOfACdtImage) {
    const Bytes data = Pattern(100, 13);
    Bytes cdt = cpc_tape::Cdt(cpc_tape::File_Records("PILOT", 2, 0x4000, 0, data));
    cdt.erase(cdt.begin() + 10, cdt.begin() + 13);  // no lead pause
    ASSERT_EQ(cpc_tape::Insert(Core_Tape_Load_CDT_File, cdt), 1);
    EXPECT_EQ(Tape.bNiveau_Silence, 0x00);
    ASSERT_EQ(Files(), 1u);
    EXPECT_EQ(File_Bytes(0, 100), data);
}

}  // namespace
