// CDT/TZX images into the deck's WAV image: samples per block, levels, the blocks passed over
// or refused, bad and odd files, and the block lister on real tapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/cpc_tape_signal.h"
#include "machine/Core_Fonction.h"
#include "tape/Core_Tape_Extract_Data.h"

namespace {

using cpc_tape::Bytes;
using cpc_tape::operator+;
using cpc_tape::W16;
using cpc_tape::W24;

Bytes B10(u16 pause, const Bytes& data) { return Bytes{0x10} + W16(pause) + W16((u32)data.size()) + data; }
Bytes B11(u16 pilot_count, u8 bits, u16 pause, const Bytes& data, u16 sync = 667) {
    Bytes b(19 + data.size());
    u32 pos = 0;
    const CDT_ID11 t{2168, pilot_count, sync, sync, 855, 1710, pause, bits};
    Core::TAPE_FILE::Ecrire_Bloc_CDT_ID11(b.data(), (u32)b.size(), pos, t, data.data(), (u32)data.size());
    return b;
}
Bytes B12(u16 length, u16 count) { return Bytes{0x12} + W16(length) + W16(count); }
Bytes B13(const std::vector<u16>& pulses) {
    Bytes b{0x13, (u8)pulses.size()};
    for (u16 p : pulses) b = b + W16(p);
    return b;
}
Bytes B14(u8 bits, u16 pause, const Bytes& data) {
    return Bytes{0x14} + W16(855) + W16(1710) + Bytes{bits} + W16(pause) + W24((u32)data.size()) + data;
}
Bytes B15(u16 tstates, u16 pause, u8 bits, const Bytes& data) {
    return Bytes{0x15} + W16(tstates) + W16(pause) + Bytes{bits} + W24((u32)data.size()) + data;
}
Bytes B20(u16 pause) {
    Bytes b(3);
    u32 pos = 0;
    Core::TAPE_FILE::Ecrire_Bloc_CDT_ID20(b.data(), 3, pause, pos);
    return b;
}
Bytes Text(u8 id, const std::string& s) { return Bytes{id, (u8)s.size()} + Bytes(s.begin(), s.end()); }
// The information blocks: message, archive info, hardware type, custom info, glue.
Bytes Info_Blocks() {
    return Bytes{0x31, 5, 3, 'a', 'b', 'c'} + Bytes{0x32} + W16(6) + Bytes{1, 0x00, 3, 'T', 'i', 't'} +
           Bytes{0x33, 1, 0, 0, 1} + Bytes{0x35} + Bytes(16, 'x') + Bytes{2, 0, 0, 0, 7, 7} +
           Bytes{0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
}

Bytes Cut(Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
}

Bytes Cdt(const Bytes& blocks) {
    Bytes h(10);
    File.Initialise_CDT(h.data());
    return h + blocks;
}

// Converts through the core's loader, the file in a buffer of exactly its size; the sample
// count, or -1 when refused.
long Convert(const Bytes& file) {
    Bytes exact(file);
    if (cpc_tape::Insert(Core_Tape_Load_CDT_File, exact) != 1) return -1;
    return (long)G_CORE_TAPE_Length_DataBuffer_file_WAV;
}

// Every case starts at level 0: a conversion that ends with a pause leaves it there.
void Level_To_Zero() { ASSERT_EQ(Convert(Cdt(B20(1))), 881); }

Bytes Samples() {
    return Bytes(G_CORE_TAPE_pDataBuffer_file_WAV, G_CORE_TAPE_pDataBuffer_file_WAV + G_CORE_TAPE_Length_DataBuffer_file_WAV);
}

class TapeCdt : public ::testing::Test {
protected:
    void SetUp() override { Level_To_Zero(); }
    void TearDown() override { Core_Tape_Eject(); }
};

struct Conversion_Case {
    const char* Name;
    Bytes Blocks;
    long Samples;  // -1: refused
};

TEST_F(TapeCdt, SamplesPerBlock) {
    const Bytes tone = B12(2168, 100);
    const Conversion_Case cases[] = {
        {"standard block, flag 00, 1 s pause", B10(1000, {0x00}), 217728 + 8 + 9 + 176 + 44099},
        {"standard block, data FF, no pause", B10(0, {0xFF}), 3320 * 27 + 8 + 9 + 352},
        {"standard block without data", B10(0, {}), 3320 * 27 + 8 + 9},
        {"pause 5 ms", B20(5), 881},
        {"pure tone, then a pause of 0 ms", tone + B20(0), 2700},
        {"turbo block, last byte unused", B11(0, 0, 0, {0xFF, 0xE0}, 0), 352},
        {"turbo block, 3 bits of the last byte", B11(0, 3, 0, {0xFF, 0xE0}, 0), 352 + 3 * 44},
        {"turbo block, 9 bits used read as 8", B11(0, 9, 0, {0xFF}, 0), 352},
        {"pulse sequence", B13({2168, 667, 735}), 27 + 8 + 9},
        {"pure data", B14(8, 0, {0xFF}), 352},
        {"direct recording", B15(79, 0, 8, {0xA5}), 8},
        {"direct recording, 2 ms pause without minimum", B15(79, 2, 8, {0xA5}), 8 + 88},
        {"groups and text give no sound", Text(0x21, "g") + Bytes{0x22} + Text(0x30, "hi") + tone, 2700},
        {"information blocks passed over", Info_Blocks() + tone, 2700},
        {"unknown ID ends the tape, blocks before kept", tone + Bytes{0x19, 0, 0, 0, 0} + tone, 2700},
        {"loop ends the tape", tone + Bytes{0x24, 2, 0} + tone + Bytes{0x25}, 2700},
        {"block cut inside, blocks before kept", Cut(tone + B11(10, 8, 0, {1, 2, 3}), 2), 2700},
        {"block fields cut, blocks before kept", Cut(tone + B11(10, 8, 0, {}), 6), 2700},
        {"unknown ID first: no sound, refused", Bytes{0x19, 0, 0, 0, 0} + tone, -1},
        {"pause of 0 ms only: no sound, refused", B20(0), -1},
        {"header only: refused", Bytes(), -1},
    };
    for (const Conversion_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Level_To_Zero();
        EXPECT_EQ(Convert(Cdt(c.Blocks)), c.Samples);
    }
}

TEST_F(TapeCdt, ImageHeaderAndLevels) {
    ASSERT_EQ(Convert(Cdt(B20(5))), 881);
    const u8* image = G_CORE_TAPE_pBuffer_file_WAV;
    EXPECT_EQ(G_CORE_TAPE_Length_Buffer_file_WAV, 881u + 44u);
    EXPECT_EQ(std::memcmp(image, "RIFF", 4), 0);
    EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Taille_RIFF, 881u + 36u);
    EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Taille_data, 881u);
    EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Frequence, 44100u);
    EXPECT_EQ(G_CORE_TAPE_Header_file_WAV.Bits_Par_Echantillon, 8);
    EXPECT_EQ(G_CORE_TAPE_pDataBuffer_file_WAV, image + 44);
    // 1 ms at the current level (0: 0xA8), then silence.
    const Bytes s = Samples();
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 44), Bytes(44, 0xA8));
    EXPECT_EQ(Bytes(s.begin() + 44, s.end()), Bytes(837, 0x00));
    EXPECT_EQ(Tape.bNiveau_Silence, 0x00);

    // A pure tone alternates runs of 27 samples, starting at the level left by the pause.
    ASSERT_EQ(Convert(Cdt(B12(2168, 100))), 2700);
    const Bytes t = Samples();
    for (int p = 0; p < 100; p++)
        ASSERT_EQ(Bytes(t.begin() + p * 27, t.begin() + p * 27 + 27), Bytes(27, p % 2 ? 0x58 : 0xA8)) << p;

    // Direct recording: each bit at its own level.
    ASSERT_EQ(Convert(Cdt(B15(79, 0, 8, {0xA5}))), 8);
    EXPECT_EQ(Samples(), (Bytes{0x58, 0xA8, 0x58, 0xA8, 0xA8, 0x58, 0xA8, 0x58}));

    // Of the last turbo byte only its 3 most significant bits (101).
    ASSERT_EQ(Convert(Cdt(B11(0, 3, 0, {0xA0}, 0))), 44 + 22 + 44);
    EXPECT_EQ(Samples(), Bytes(22, 0xA8) + Bytes(22, 0x58) + Bytes(11, 0xA8) + Bytes(11, 0x58) + Bytes(22, 0xA8) +
                             Bytes(22, 0x58));
}

// The pulse level carries over from one conversion to the next unless a pause ended it.
TEST_F(TapeCdt, LevelCarriesOverBetweenConversions) {
    ASSERT_EQ(Convert(Cdt(B12(2168, 1))), 27);
    EXPECT_EQ(Samples()[0], 0xA8);
    ASSERT_EQ(Convert(Cdt(B12(2168, 1))), 27);
    EXPECT_EQ(Samples()[0], 0x58);
    ASSERT_EQ(Convert(Cdt(B12(2168, 3) + B20(20))), 81 + 44 + 837);
    ASSERT_EQ(Convert(Cdt(B12(2168, 1))), 27);
    EXPECT_EQ(Samples()[0], 0xA8);
    // The last direct-recording bit (1) leaves the opposite level.
    ASSERT_EQ(Convert(Cdt(B15(79, 0, 8, {0x01}))), 8);
    ASSERT_EQ(Convert(Cdt(B12(2168, 1))), 27);
    EXPECT_EQ(Samples()[0], 0xA8);
}

// 80 tones of 65,535 pulses of 65,535 T-states fit in 410 bytes and ask for 4 G samples: the
// sum does not wrap, and the tape is refused before any image is allocated.
TEST_F(TapeCdt, OversizedTapeRefusedWithoutAllocation) {
    Bytes blocks;
    for (int i = 0; i < 80; i++) blocks = blocks + B12(0xFFFF, 0xFFFF);
    ASSERT_EQ(blocks.size(), 400u);
    Core_Tape_Eject();
    const i16 before = G_CORE_iNb_Allocation_Memoire[CORE_TAPE_POOL_IMAGE];
    EXPECT_EQ(Convert(Cdt(blocks)), -1);
    EXPECT_EQ(G_CORE_iNb_Allocation_Memoire[CORE_TAPE_POOL_IMAGE], before);
    EXPECT_EQ(G_CORE_TAPE_pBuffer_file_WAV, nullptr);
    EXPECT_EQ(G_CORE_TAPE_ACTIVE, 0u);
    // Five of them already pass the cap of 256 Mi samples.
    EXPECT_EQ(Convert(Cdt(Bytes(blocks.begin(), blocks.begin() + 25))), -1);
    EXPECT_EQ(G_CORE_iNb_Allocation_Memoire[CORE_TAPE_POOL_IMAGE], before);
}

TEST_F(TapeCdt, NotACdt) {
    Bytes wrong_mark = Cdt(B20(5));
    wrong_mark[7] = 0x1B;
    Bytes wrong_name = Cdt(B20(5));
    wrong_name[6] = '?';
    EXPECT_EQ(Convert(wrong_mark), -1);
    EXPECT_EQ(Convert(wrong_name), -1);
    EXPECT_EQ(Convert(Bytes{'Z', 'X'}), -1);
    EXPECT_EQ(cpc_tape::Insert(Core_Tape_Load_CDT_File, Bytes()), 0);
}

// The edge-case tapes of the test material: each converts to the samples the rules give or is
// refused.
TEST_F(TapeCdt, EdgeCaseFiles) {
    const struct {
        const char* File;
        long Samples;
    } cases[] = {
        {"complete-tzx.tzx", 294423},    // blocks 0x10 to 0x22; the jump block ends the tape
        {"trailing-pause-block.tzx", 134108},
        {"turbo-zeropilot.tzx", 44116},  // no pilot, no data: the syncs and the pause
        {"empty-drb.tzx", -1},           // empty direct recording: no sound
        {"raw-data-block.tzx", -1},      // 10 T-states a sample round to none
        {"invalid.tzx", -1},             // unknown ID 0xFF
        {"invalid-archiveinfo.tzx", -1}, // passed over by its length: no sound
        {"invalid-hardwareinfo.tzx", -1},// runs past the end
        {"invalid-custominfo.tzx", -1},  // runs past the end
        {"invalid-gdb.tzx", -1},         // generalised data: not converted
        {"no-pilot-gdb.tzx", -1},
        {"loop.tzx", -1},
        {"loop2.tzx", -1},
        {"loopend.tzx", -1},
        {"jump.tzx", -1},
    };
    int found = 0;
    for (const auto& c : cases) {
        const Bytes file = cpc6128::Read_File(cpc6128::Testdata(std::string("tape/tzx-edge-cases/") + c.File));
        if (file.empty()) continue;
        found++;
        SCOPED_TRACE(c.File);
        Level_To_Zero();
        EXPECT_EQ(Convert(file), c.Samples);
    }
    if (found == 0) GTEST_SKIP() << "tape/tzx-edge-cases not found in " << QV_TESTDATA_DIR;
}

// The lister walks the blocks after the header and keeps a copy of each.
TEST(TapeCdtLister, ListsTheBlocksOfRealTapes) {
    const struct {
        const char* File;
        u16 Count;
        std::vector<u32> Turbo_Lengths;  // data lengths of the first 0x11 blocks
    } cases[] = {
        {"media/cpcrogue/cpcrogue.cdt", 5, {263, 2069, 263, 5423}},
        {"media/basicvsc-rpg/basic_dcastles.cdt", 23, {263, 779, 263, 2069}},
        {"media/basicvsc-rpg/c_loader_rpg.cdt", 8, {263, 521, 16385, 16385, 16385, 16385, 4922}},
    };
    for (const auto& c : cases) {
        const Bytes file = cpc6128::Read_File(cpc6128::Testdata(c.File));
        if (file.empty()) GTEST_SKIP() << c.File << " not found";
        SCOPED_TRACE(c.File);
        u16 count = 0;
        ASSERT_TRUE(Tape.Analyse_Fichier_CDT(file.data() + 10, (u32)file.size() - 10, 1, count));
        ASSERT_EQ(count, c.Count);
        EXPECT_EQ(Tape.pBloc_CDT[0][0], 0x20);
        EXPECT_EQ(Tape.iTaille_Bloc_CDT[0], 3u);
        EXPECT_EQ(Tape.iOffset_Bloc_CDT[0], 0u);
        for (size_t i = 0; i < c.Turbo_Lengths.size(); i++) {
            const u8* b = Tape.pBloc_CDT[i + 1];
            EXPECT_EQ(b[0], 0x11);
            EXPECT_EQ(Tape.iTaille_Bloc_CDT[i + 1], 19 + c.Turbo_Lengths[i]);
            EXPECT_EQ((u32)(b[16] | (b[17] << 8) | (b[18] << 16)), c.Turbo_Lengths[i]);
            EXPECT_EQ(std::memcmp(b, file.data() + 10 + Tape.iOffset_Bloc_CDT[i + 1], 19), 0);
        }
        EXPECT_EQ(Tape.iOffset_Bloc_CDT[count - 1] + Tape.iTaille_Bloc_CDT[count - 1], file.size() - 10);
    }
    Tape.Liberer_Memoire_Bloc_ID(1);
    EXPECT_EQ(G_CORE_iNb_Allocation_Memoire[CORE_TAPE_POOL_CDT], 0);
}

TEST(TapeCdtLister, StopsAtAnUnknownBlock) {
    const Bytes blocks = B20(5) + Bytes{0x19, 1, 2};
    u16 count = 7;
    EXPECT_FALSE(Tape.Analyse_Fichier_CDT(blocks.data(), (u32)blocks.size(), 0, count));
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(Core::TAPE_FILE::Libelle_Bloc_ID(0x11), L"ID 0x11 : Turbo Speed Data Block\r\n");
    EXPECT_STREQ(Core::TAPE_FILE::Libelle_Bloc_ID(0x19), L"ID 0x?? : ID non reconnue\r\n");
}

}  // namespace
