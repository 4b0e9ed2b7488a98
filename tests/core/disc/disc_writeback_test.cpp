// DSK write-back: changed tracks of the in-memory disc stored in the core's copy of the image,
// untouched ones left byte for byte, images that must grow rebuilt as extended ones; blank discs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "disc/Core_Disk_Globals.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/disc_drive.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/fdc_harness.h"

namespace {

using cpc6128::Read_File;
using cpc6128::Testdata;

using disctest::Copy;
using disctest::Load;
using disctest::Write_Back;

int Flagged(u8 drive) {
    int n = 0;
    for (int s = 0; s < 2; s++)
        for (int t = 0; t < 80; t++) n += G_CORE_FDC_TRACK_WRITTEN[drive][s][t] + G_CORE_FDC_TRACK_FORMAT[drive][s][t];
    return n;
}

const char* const DSK_FILES[] = {
    "media/cpcrogue/rogue.dsk",
    "media/cpcrogue/cpcrogue.dsk",
    "media/basicvsc-rpg/basic_dcastles.dsk",
    "media/basicvsc-rpg/c_loader_rpg.dsk",
    "media/muckypaws/Slot5Game.dsk",
    "media/muckypaws/JacelockCreator.dsk",
    "diagnostics/amstrad-diagnostics/ROMDump/DSK/ROMDump.dsk",
    "diagnostics/amstrad-diagnostics/issalig-fork-build/AmstradDiag.dsk",
    "floppy/hfe/hxc_v35.dsk",
    "plus/ayt/aytcpc01.dsk",
    "plus/ayt/aytplus01.dsk",
    "plus/ayt/aytplus_compos.dsk",
};

class DiscWriteBack : public ::testing::Test {
protected:
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        G_CORE_ACTIVE_DRIVE = 0;
    }

    // Loads a file of the test material into drive A and starts the controller on it.
    std::vector<u8> Insert(const std::string& name) {
        std::vector<u8> file = name.rfind("built:", 0) == 0 ? Built(name) : Read_File(Testdata(name));
        if (!file.empty()) {
            EXPECT_TRUE(Load(0, file)) << name;
            fdc_test::Start_Controller();
        }
        return file;
    }

    // Small images made here: an extended one whose track 5 is unformatted, one whose C2 of
    // track 3 is deleted, and one with weak sectors on track 0 (C3 three copies, C5 two).
    static std::vector<u8> Built(const std::string& name) {
        std::vector<dsktest::Track> tracks;
        for (u8 t = 0; t < 10; t++) tracks.push_back(dsktest::Data_Track(t));
        if (name == "built:unformatted5") {
            tracks[5].present = false;
        } else if (name == "built:deleted") {
            tracks[3].sectors[1].ST2 = 0x40;  // C2 of track 3 carries a deleted data mark
        } else {
            for (int k : {2, 4}) {
                std::vector<u8>& d = tracks[0].sectors[k].data;
                std::vector<u8> copy = d;
                for (int i = 100; i < 104; i++) copy[i] ^= 0xFF;
                d.insert(d.end(), copy.begin(), copy.end());
                if (k == 2) d.insert(d.end(), copy.begin(), copy.begin() + 512);
            }
        }
        return dsktest::Build(true, 10, 1, tracks);
    }
};

using fdc_test::Exec;
using fdc_test::Outcome;

// A track of `count` ID fields (R = 0, 1, ...) and no data, its clocks not known.
void Id_Fields(u8* slot, u8 count) {
    std::memset(slot, 0x4E, CORE_FDC_TRACK_BYTES);
    u32 position = 0;
    if (u8* map = Core_Disk_Plain_Row(slot, position)) std::memset(map, 0, CORE_FDC_TRACK_MAP_BYTES);
    u8* p = slot + 80;
    for (u8 r = 0; r < count; r++, p += 22) {
        const u8 id[8] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, r, 0};
        std::memset(p, 0, 12);
        std::memcpy(p + 12, id, 8);
    }
}

// WRITE DATA (MFM, N = 2) of sectors r..eot of a cylinder of drive A.
Outcome Write_Sectors(u8 c, u8 r, u8 eot, const std::vector<u8>& data) {
    FDC.present_cylinder[0] = c;
    return Exec({0x45, 0x00, c, 0x00, r, 0x02, eot, 0x2A, 0xFF}, data);
}

// FORMAT TRACK of a cylinder of drive A with the IDs r0, r0 + 1, ...
Outcome Format(u8 c, u8 n, u8 count, u8 r0, u8 gpl, u8 filler) {
    FDC.present_cylinder[0] = c;
    std::vector<u8> ids;
    for (u8 k = 0; k < count; k++) ids.insert(ids.end(), {c, 0, (u8)(r0 + k), n});
    return Exec({0x4D, 0x00, n, count, gpl, filler}, ids);
}

// Offset and size in the image of sector r of track t (side 0); 0 when not found.
u32 Sector_At(const std::vector<u8>& image, u8 t, u8 r, u32& size) {
    u32 at = 0, length = 0;
    size = 0;
    if (!DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), t, 0, at, length)) return 0;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(image.data() + at, length, image[0] == 'E' ? 1 : 0, b);
    const int k = DSK.Recherche_Secteur_DSK(b, r);
    if (k < 0) return 0;
    size = 128u << b.Sector[k].N;
    return at + b.Sector[k].Offset;
}

// Every DSK of the test material comes back byte for byte: with nothing written, and with every
// track of both sides flagged as written and formatted; the flags are cleared.
TEST_F(DiscWriteBack, ImagesComeBackUnchanged) {
    int found = 0;
    for (const char* name : DSK_FILES) {
        const std::vector<u8> file = Read_File(Testdata(name));
        if (file.empty()) continue;
        found++;
        ASSERT_TRUE(Load(0, file)) << name;
        EXPECT_TRUE(Write_Back(0)) << name;
        EXPECT_EQ(Copy(0), file) << name;
        for (int s = 0; s < 2; s++)
            for (int t = 0; t < 80; t++) G_CORE_FDC_TRACK_WRITTEN[0][s][t] = G_CORE_FDC_TRACK_FORMAT[0][s][t] = 1;
        EXPECT_TRUE(Write_Back(0)) << name;
        EXPECT_EQ(Copy(0), file) << name;
        EXPECT_EQ(Flagged(0), 0) << name;
    }
    if (found == 0) GTEST_SKIP() << "no DSK image in " << QV_TESTDATA_DIR;
}

struct Write_Case {
    const char* name;
    const char* image;
    u8 track, r, eot;
    std::vector<u8> written;  // sectors that reach the disc
    bool no_data;             // the command ends with ND
};

class DiscWriteBackWrite : public DiscWriteBack, public ::testing::WithParamInterface<Write_Case> {};

// Sectors written through the controller reach the image and nothing else changes: on the
// protected image the odd tracks 37-39 stay as they were; a WRITE that ends with ND (its last
// sector is not on the track) still stores the sectors it wrote.
TEST_P(DiscWriteBackWrite, OnlyTheWrittenSectorsChange) {
    const Write_Case& c = GetParam();
    const std::vector<u8> file = Insert(c.image);
    if (file.empty()) GTEST_SKIP() << c.image << " not found";
    const std::vector<u8> data = dsktest::Pattern(512 * (c.eot - c.r + 1), c.track);
    const Outcome o = Write_Sectors(c.track, c.r, c.eot, data);
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ((o.result[1] & 0x04) != 0, c.no_data);
    ASSERT_TRUE(Write_Back(0));
    EXPECT_EQ(Flagged(0), 0);
    const std::vector<u8> copy = Copy(0);
    ASSERT_EQ(copy.size(), file.size());
    std::vector<u8> expected = file;
    for (size_t i = 0; i < c.written.size(); i++) {
        u32 size;
        const u32 at = Sector_At(file, c.track, c.written[i], size);
        ASSERT_NE(at, 0u);
        std::copy(data.begin() + 512 * (c.written[i] - c.r), data.begin() + 512 * (c.written[i] - c.r + 1),
                  expected.begin() + at);
    }
    EXPECT_TRUE(copy == expected);
}

const Write_Case WRITE_CASES[] = {
    {"ProtectedImageOneSector", "media/muckypaws/JacelockCreator.dsk", 5, 0xC3, 0xC3, {0xC3}, false},
    {"EndsWithNoData", "media/cpcrogue/rogue.dsk", 2, 0xC8, 0xCA, {0xC8, 0xC9}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiscWriteBackWrite, ::testing::ValuesIn(WRITE_CASES),
                         [](const ::testing::TestParamInfo<Write_Case>& info) { return std::string(info.param.name); });

struct Format_Case {
    const char* name;
    const char* image;
    std::vector<u8> tracks;  // formatted with `count` sectors of size code n
    u8 n, count, r0, gpl;
    bool rebuilt;            // the core's copy is replaced by a rebuilt extended image
};

class DiscWriteBackFormat : public DiscWriteBack, public ::testing::WithParamInterface<Format_Case> {};

// A reformatted track survives write-back and reload: the reloaded disc is the disc that was
// written back, track for track. A new layout that its block can hold stays in place; one that
// needs more room or more sector entries than 256 bytes hold, or a track the image has no block
// for, makes the image an extended one that keeps every other block byte for byte.
TEST_P(DiscWriteBackFormat, SurvivesWriteBackAndReload) {
    const Format_Case& c = GetParam();
    const std::vector<u8> file = Insert(c.image);
    if (file.empty()) GTEST_SKIP() << c.image << " not found";
    for (u8 t : c.tracks) {
        const Outcome o = Format(t, c.n, c.count, c.r0, c.gpl, 0xE5);
        ASSERT_EQ(o.result.size(), 7u);
        ASSERT_EQ(o.result[0] & 0xC0, 0) << "track " << (int)t;
    }
    const u8* before = G_CORE_FDC_pBuffer_file_DISK[0];
    ASSERT_TRUE(Write_Back(0));
    EXPECT_EQ(Flagged(0), 0);
    const std::vector<u8> copy = Copy(0);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0] != before, c.rebuilt);
    EXPECT_EQ(copy.size() != file.size(), c.rebuilt);
    EXPECT_EQ(copy[0] == 'E', c.rebuilt || file[0] == 'E');

    ASSERT_TRUE(Load(1, copy));
    EXPECT_EQ(G_CORE_Max_Data_Track_MFM[1], G_CORE_Max_Data_Track_MFM[0]);
    for (int s = 0; s < 2; s++)
        for (int t = 0; t < 80; t++)
            ASSERT_EQ(std::memcmp(G_CORE_FDC_DISK[0][s][t], G_CORE_FDC_DISK[1][s][t], CORE_FDC_TRACK_BYTES), 0)
                << "side " << s << " track " << t;

    // The other tracks' blocks: sector data and Track-Info as they were (a standard image's
    // blocks also get the stored length of each sector).
    for (u8 t = 0; t < file[0x30]; t++) {
        if (std::find(c.tracks.begin(), c.tracks.end(), t) != c.tracks.end()) continue;
        u32 a = 0, al = 0, b = 0, bl = 0;
        if (!DSK.Cherche_Track_DSK(file.data(), (u32)file.size(), t, 0, a, al)) continue;
        ASSERT_TRUE(DSK.Cherche_Track_DSK(copy.data(), (u32)copy.size(), t, 0, b, bl)) << (int)t;
        ASSERT_GE(bl, std::min(al, 0xFF00u)) << (int)t;
        std::vector<u8> old_block(file.begin() + a, file.begin() + a + al);
        std::vector<u8> new_block(copy.begin() + b, copy.begin() + b + al);
        if (file[0] != 'E')
            for (u32 k = 0; k < old_block[0x15] && 0x18 + 8 * k + 8 <= 256; k++)
                old_block[0x18 + 8 * k + 6] = new_block[0x18 + 8 * k + 6], old_block[0x18 + 8 * k + 7] = new_block[0x18 + 8 * k + 7];
        EXPECT_TRUE(old_block == new_block) << "track " << (int)t;
    }
}

const Format_Case FORMAT_CASES[] = {
    {"Tracks40And41Of40TrackImage", "media/muckypaws/Slot5Game.dsk", {40, 41}, 2, 9, 0xC1, 0x52, true},
    {"UnformattedExtendedTrack", "built:unformatted5", {5}, 2, 9, 0xC1, 0x52, true},
    {"FewerLargerSectorsInPlace", "media/cpcrogue/rogue.dsk", {3}, 3, 4, 0xC1, 0x4E, false},
    {"NewIdsInPlace", "media/muckypaws/Slot5Game.dsk", {3}, 2, 9, 0x01, 0x2A, false},
    {"MoreSectorsThanTheBlockHolds", "media/cpcrogue/rogue.dsk", {3}, 2, 10, 0xC1, 0x20, true},
    // 30 sectors of 128 bytes: smaller than the old block, but more entries than 256 bytes hold.
    {"MoreEntriesThanATrackInfoHolds", "media/muckypaws/Slot5Game.dsk", {3}, 0, 30, 0x01, 0x08, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiscWriteBackFormat, ::testing::ValuesIn(FORMAT_CASES),
                         [](const ::testing::TestParamInfo<Format_Case>& info) { return std::string(info.param.name); });

// A reformatted track's new Track-Info: IDs in track order, C = track, H = side, the size code
// and stored length of each sector, GAP 3 and filler of the FORMAT command.
TEST_F(DiscWriteBack, ReformattedTrackInfo) {
    if (Insert("media/muckypaws/Slot5Game.dsk").empty()) GTEST_SKIP() << "Slot5Game.dsk not found";
    ASSERT_EQ(Format(3, 2, 9, 0x01, 0x2A, 0xAB).result.size(), 7u);
    ASSERT_TRUE(Write_Back(0));
    const std::vector<u8> copy = Copy(0);
    u32 at = 0, length = 0;
    ASSERT_TRUE(DSK.Cherche_Track_DSK(copy.data(), (u32)copy.size(), 3, 0, at, length));
    const u8* ti = copy.data() + at;
    EXPECT_EQ(ti[0x14], 2);
    EXPECT_EQ(ti[0x15], 9);
    EXPECT_EQ(ti[0x16], 0x2A);
    EXPECT_EQ(ti[0x17], 0xAB);
    for (u8 k = 0; k < 9; k++) {
        const u8* e = ti + 0x18 + 8 * k;
        EXPECT_EQ(std::vector<u8>(e, e + 8), (std::vector<u8>{3, 0, (u8)(k + 1), 2, 0, 0, 0x00, 0x02})) << (int)k;
        EXPECT_EQ(ti[256 + 512 * k], 0xAB);
    }
}

// An extended image of 84 tracks: two tracks reformatted, one with larger sectors than its block
// holds. The image laid out anew keeps the blocks of tracks 80 to 83, which the drives never
// reach, byte for byte; each reformatted track's Track-Info has its own FORMAT's GPL and filler;
// the saved image reloads as the disc that was written back.
TEST_F(DiscWriteBack, EightyFourTrackImageTakesAGrowingFormat) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 84; t++) tracks.push_back(dsktest::Data_Track(t));
    const std::vector<u8> file = dsktest::Build(true, 84, 1, tracks);
    ASSERT_TRUE(Load(0, file));
    EXPECT_EQ(G_CORE_FDC_Total_Track[0], 80);
    EXPECT_EQ(Core_Disk_Image_Tracks(0), 84);
    fdc_test::Start_Controller();
    ASSERT_EQ(Format(5, 3, 5, 0xC1, 0x2A, 0xE5).result[0] & 0xC0, 0);
    ASSERT_EQ(Format(6, 2, 9, 0x01, 0x40, 0x33).result[0] & 0xC0, 0);
    ASSERT_TRUE(Write_Back(0));
    EXPECT_EQ(Flagged(0), 0);
    const std::vector<u8> copy = Copy(0);
    EXPECT_EQ(copy[0x30], 84);
    EXPECT_EQ(copy[0x34 + 5], (256 + 5 * 1024) / 256);
    const struct {
        u8 track, n, count, gap3, filler;
    } formatted[] = {{5, 3, 5, 0x2A, 0xE5}, {6, 2, 9, 0x40, 0x33}};
    for (const auto& f : formatted) {
        u32 at = 0, length = 0;
        ASSERT_TRUE(DSK.Cherche_Track_DSK(copy.data(), (u32)copy.size(), f.track, 0, at, length));
        EXPECT_EQ(std::vector<u8>(copy.begin() + at + 0x14, copy.begin() + at + 0x18),
                  (std::vector<u8>{f.n, f.count, f.gap3, f.filler}))
            << (int)f.track;
    }
    const size_t tail = 4 * 4864;  // the blocks of tracks 80 to 83
    EXPECT_TRUE(std::equal(file.end() - tail, file.end(), copy.end() - tail));

    ASSERT_TRUE(Load(1, copy));
    EXPECT_EQ(Core_Disk_Image_Tracks(1), 84);
    for (int t = 0; t < 80; t++)
        ASSERT_EQ(std::memcmp(G_CORE_FDC_DISK[0][0][t], G_CORE_FDC_DISK[1][0][t], CORE_FDC_TRACK_BYTES), 0) << t;
}

// Writing a weak sector (stored as several copies) gives its track a new block: the written sector
// stored once and no longer weak, the unchanged weak sector keeping its copies.
TEST_F(DiscWriteBack, WrittenWeakSectorIsStoredOnce) {
    const std::vector<u8> file = Insert("built:weak");
    ASSERT_EQ(G_CORE_FDC_DISK[0][0][0][0], 0x4E);
    const std::vector<u8> data = dsktest::Pattern(512, 77);
    ASSERT_EQ(Write_Sectors(0, 0xC3, 0xC3, data).result.size(), 7u);
    ASSERT_TRUE(Write_Back(0));
    const std::vector<u8> copy = Copy(0);
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(copy.data() + 256, (u32)copy.size() - 256, 1, b);
    ASSERT_EQ(b.Nb_Entry, 9);
    EXPECT_EQ(b.Sector[2].Data_Length, 512);   // C3, written
    EXPECT_EQ(b.Sector[4].Data_Length, 1024);  // C5, two copies as before
    EXPECT_TRUE(std::equal(data.begin(), data.end(), copy.begin() + 256 + b.Sector[2].Offset));

    ASSERT_TRUE(Load(1, copy));
    DSK_TrackInfoBlock slot;
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[1][0][0], slot);
    ASSERT_EQ(slot.Nb_Entry, 9);
    const u8* track = G_CORE_FDC_DISK[1][0][0];
    EXPECT_EQ(track[slot.Sector[2].Offset - 5 - 4], 0);  // weak flag of C3
    EXPECT_EQ(track[slot.Sector[4].Offset - 5 - 4], 1);  // and of C5
    EXPECT_TRUE(std::equal(data.begin(), data.end(), track + slot.Sector[2].Offset));
}

// A weak sector written through the controller is a plain sector in the written-back image,
// whatever was written, its own first copy included: stored once, without CRC error flags, and
// built again without a weak marker.
class DiscWriteBackWeak : public DiscWriteBack, public ::testing::WithParamInterface<bool> {};

TEST_P(DiscWriteBackWeak, WrittenWeakSectorIsPlain) {
    const bool own_copy = GetParam();
    const std::vector<u8> file = Insert("built:weak");
    // C3 of track 0 holds three copies; the first one is Data_Track's pattern of its sector 2.
    const std::vector<u8> data = own_copy ? dsktest::Pattern(512, 3) : dsktest::Pattern(512, 77);
    if (own_copy) {
        ASSERT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 256 + 256 + 2 * 512));
    }
    ASSERT_EQ(Write_Sectors(0, 0xC3, 0xC3, data).result.size(), 7u);
    ASSERT_TRUE(Write_Back(0));
    const std::vector<u8> copy = Copy(0);
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(copy.data() + 256, (u32)copy.size() - 256, 1, b);
    ASSERT_EQ(b.Nb_Entry, 9);
    EXPECT_EQ(b.Sector[2].R, 0xC3);
    EXPECT_EQ(b.Sector[2].Data_Length, 512);
    EXPECT_EQ(b.Sector[2].ST1, 0x00);
    EXPECT_EQ(b.Sector[2].ST2, 0x00);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), copy.begin() + 256 + b.Sector[2].Offset));
    EXPECT_EQ(b.Sector[4].Data_Length, 1024);  // C5, not written, keeps its two copies

    ASSERT_TRUE(Load(1, copy));
    DSK_TrackInfoBlock slot;
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[1][0][0], slot);
    ASSERT_EQ(slot.Nb_Entry, 9);
    EXPECT_EQ(G_CORE_FDC_DISK[1][0][0][slot.Sector[2].Offset - 5 - 4], 0);  // weak flag of C3
    EXPECT_EQ(G_CORE_FDC_DISK[1][0][0][slot.Sector[4].Offset - 5 - 4], 1);  // and of C5
}

INSTANTIATE_TEST_SUITE_P(Data, DiscWriteBackWeak, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ItsOwnFirstCopy" : "NewBytes"; });

// Track 0 as dumped: `sectors` sectors C1.. of 512 bytes, GAP 3 `gap3`; the sector of index
// `weak` stored as `copies` copies, the copies after the first differing from it in bytes
// 100-103 when `differ`.
struct Dumped_Case {
    const char* name;
    u8 sectors, gap3;
    int weak;
    u8 copies;
    bool differ;
    u8 readable;  // sectors on the in-memory track, read whole before anything is written
    u8 write;     // the sector the machine writes
    u16 revolution;
    u8 after;     // ID fields on the in-memory track after the write
};

class DiscWriteBackDumped : public DiscWriteBack, public ::testing::WithParamInterface<Dumped_Case> {};

// Every sector the machine did not write is in the file as the image held it, every copy of a
// weak sector included, and a track longer than a revolution keeps every sector: the file after
// the write-back is the file before, with only the written sector's 512 bytes new. An 11-sector
// track with GAP 3 2 gets the whole 6,410-byte slot as its revolution; a 12-sector one, which
// fits no revolution, is cut at 6,300 bytes, and a sector written across the index there runs
// over C1's ID field, which the file keeps.
TEST_P(DiscWriteBackDumped, SectorsNotWrittenStayAsDumped) {
    const Dumped_Case& c = GetParam();
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 3; t++) tracks.push_back(dsktest::Data_Track(t));
    tracks[0] = dsktest::Data_Track(0, 0, c.sectors, c.gap3);
    if (c.weak >= 0) {
        std::vector<u8>& d = tracks[0].sectors[c.weak].data;
        const std::vector<u8> first = d;
        for (u8 k = 1; k < c.copies; k++) {
            std::vector<u8> copy = first;
            if (c.differ)
                for (int i = 100; i < 104; i++) copy[i] ^= (u8)(0x11 * k);
            d.insert(d.end(), copy.begin(), copy.end());
        }
    }
    const std::vector<u8> file = dsktest::Build(true, 3, 1, tracks);
    ASSERT_TRUE(Load(0, file));
    fdc_test::Start_Controller();
    EXPECT_EQ(G_CORE_Max_Data_Track_MFM[0], c.revolution);
    u32 weak_size = 0;
    if (c.weak >= 0) {
        Sector_At(file, 0, (u8)(0xC1 + c.weak), weak_size);
        DSK_TrackInfoBlock b;
        DSK.Extract_Info_Track_DSK(file.data() + 256, (u32)file.size() - 256, 1, b);
        EXPECT_EQ(b.Sector[c.weak].Data_Length, 512 * c.copies);
    }
    // Read through the controller: every sector on the track whole, a weak sector whose copies
    // differ with a data error in bytes 100-103 only.
    FDC.present_cylinder[0] = 0;
    for (u8 k = 0; k < c.readable; k++) {
        const u8 r = (u8)(0xC1 + k);
        const Outcome o = Exec({0x46, 0x00, 0, 0, r, 2, r, 0x2A, 0xFF});
        ASSERT_EQ(o.result.size(), 7u) << std::hex << +r;
        const std::vector<u8>& data = tracks[0].sectors[k].data;
        const bool error = k == c.weak && c.differ;
        EXPECT_EQ(o.result, (std::vector<u8>{0x40, (u8)(error ? 0x20 : 0x80), (u8)(error ? 0x20 : 0x00), 0, 0, r, 2}))
            << std::hex << +r;
        ASSERT_EQ(o.data.size(), 512u) << std::hex << +r;
        for (u32 i = 0; i < 512; i++) {
            if (!error || i < 100 || i >= 104) {
                ASSERT_EQ(o.data[i], data[i]) << std::hex << +r << " byte " << i;
            }
        }
    }
    const std::vector<u8> written = dsktest::Pattern(512, 91);
    const Outcome w = Write_Sectors(0, c.write, c.write, written);
    ASSERT_EQ(w.result.size(), 7u);
    EXPECT_EQ(w.result[0], 0x40);
    DSK_TrackInfoBlock slot;
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[0][0][0], slot, G_CORE_Max_Data_Track_MFM[0]);
    EXPECT_EQ(slot.Nb_Sector, c.after);
    ASSERT_TRUE(Write_Back(0));
    std::vector<u8> expected = file;
    u32 size = 0;
    const u32 at = Sector_At(file, 0, c.write, size);
    ASSERT_EQ(size, 512u);
    std::copy(written.begin(), written.end(), expected.begin() + at);
    const std::vector<u8> copy = Copy(0);
    EXPECT_EQ(copy.size(), file.size());
    EXPECT_TRUE(copy == expected);
}

const Dumped_Case DUMPED_CASES[] = {
    {"TwoSameCopies", 9, 0x52, 7, 2, false, 9, 0xC5, 6250, 9},
    {"TwoCopies", 9, 0x52, 7, 2, true, 9, 0xC5, 6250, 9},
    {"ThreeCopies", 9, 0x52, 7, 3, true, 9, 0xC5, 6250, 9},
    {"FourSameCopies", 9, 0x52, 7, 4, false, 9, 0xC5, 6250, 9},
    {"FiveCopies", 9, 0x52, 7, 5, true, 9, 0xC5, 6250, 9},
    {"FiveSameCopies", 9, 0x52, 7, 5, false, 9, 0xC5, 6250, 9},
    {"SixCopies", 9, 0x52, 7, 6, true, 9, 0xC9, 6250, 9},
    {"FiveCopiesBeforeTheLast", 9, 0x52, 2, 5, true, 9, 0xC9, 6250, 9},
    {"ElevenSectorsGap3Of2WriteTheLast", 11, 2, -1, 1, false, 11, 0xCB, 6410, 11},
    {"ElevenSectorsGap3Of2WriteTheFirst", 11, 2, -1, 1, false, 11, 0xC1, 6410, 11},
    {"TwelveSectorsWriteOneInside", 12, 2, -1, 1, false, 10, 0xC5, 6300, 11},
    {"TwelveSectorsWriteOneAcrossTheIndex", 12, 2, -1, 1, false, 10, 0xCB, 6300, 10},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiscWriteBackDumped, ::testing::ValuesIn(DUMPED_CASES),
                         [](const ::testing::TestParamInfo<Dumped_Case>& info) { return std::string(info.param.name); });

// WRITE DATA on the deleted C2 of track 3 and WRITE DELETED DATA on its normal C5: the image
// written back holds both sectors' data and their new marks (ST2 bit 6 of their entries),
// nothing else changes, and the image read again has the marks the controller wrote.
TEST_F(DiscWriteBack, WrittenDataMarksReachTheImage) {
    const std::vector<u8> file = Insert("built:deleted");
    const std::vector<u8> c2 = dsktest::Pattern(512, 2), c5 = dsktest::Pattern(512, 5);
    FDC.present_cylinder[0] = 3;
    const Outcome w = Exec({0x45, 0x00, 3, 0, 0xC2, 2, 0xC2, 0x2A, 0xFF}, c2);
    const Outcome d = Exec({0x49, 0x00, 3, 0, 0xC5, 2, 0xC5, 0x2A, 0xFF}, c5);
    for (const Outcome* o : {&w, &d}) {
        ASSERT_EQ(o->result.size(), 7u);
        EXPECT_EQ(std::vector<u8>(o->result.begin(), o->result.begin() + 3), (std::vector<u8>{0x40, 0x80, 0x00}));
    }
    ASSERT_TRUE(Write_Back(0));
    std::vector<u8> expected = file;
    const u32 block = 256 + 3 * 4864;
    expected[block + 0x18 + 8 * 1 + 5] = 0x00;  // C2's ST2
    expected[block + 0x18 + 8 * 4 + 5] = 0x40;  // C5's ST2
    std::copy(c2.begin(), c2.end(), expected.begin() + block + 256 + 1 * 512);
    std::copy(c5.begin(), c5.end(), expected.begin() + block + 256 + 4 * 512);
    EXPECT_TRUE(Copy(0) == expected);

    ASSERT_TRUE(Load(1, Copy(0)));
    DSK_TrackInfoBlock slot;
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[1][0][3], slot);
    ASSERT_EQ(slot.Nb_Entry, 9);
    const u8* track = G_CORE_FDC_DISK[1][0][3];
    EXPECT_EQ(track[slot.Sector[1].Offset - 1], 0xFB);
    EXPECT_EQ(track[slot.Sector[4].Offset - 1], 0xF8);
    EXPECT_TRUE(std::equal(c2.begin(), c2.end(), track + slot.Sector[1].Offset));
    EXPECT_TRUE(std::equal(c5.begin(), c5.end(), track + slot.Sector[4].Offset));
}

// An FM FORMAT of track 3 (four sectors of 256 bytes) over its MFM sectors: no MFM ID is left
// on the track, and the image written back describes the FM track (recording mode 1) in the
// block's place; read again, the track is the one the controller wrote.
TEST_F(DiscWriteBack, FmFormatReplacesAnMfmTrack) {
    const std::vector<u8> file = Insert("built:deleted");
    FDC.present_cylinder[0] = 3;
    std::vector<u8> ids;
    for (u8 r = 1; r <= 4; r++) ids.insert(ids.end(), {3, 0, r, 1});
    const Outcome f = Exec({0x0D, 0x00, 0x01, 0x04, 0x1B, 0x5A}, ids);
    ASSERT_EQ(f.result.size(), 7u);
    EXPECT_EQ(f.result[0], 0x00);
    const Outcome mfm = Exec({0x4A, 0x00});
    ASSERT_EQ(mfm.result.size(), 7u);
    EXPECT_EQ(mfm.result[0], 0x40);
    EXPECT_EQ(mfm.result[1] & 0x04, 0x04);
    EXPECT_EQ(Exec({0x0A, 0x00}).result, (std::vector<u8>{0x00, 0x00, 0x00, 3, 0, 1, 1}));

    ASSERT_TRUE(Write_Back(0));
    const std::vector<u8> copy = Copy(0);
    ASSERT_EQ(copy.size(), file.size());
    dsktest::Track fm;
    fm.number = 3;
    fm.mode = 1;
    fm.N = 1;
    fm.gap3 = 0x1B;
    fm.filler = 0x5A;
    for (u8 r = 1; r <= 4; r++) {
        dsktest::Sector s;
        s.C = 3;
        s.R = r;
        s.N = 1;
        s.data.assign(256, 0x5A);
        fm.sectors.push_back(s);
    }
    const std::vector<u8> block = dsktest::Track_Block(fm, true);
    const u32 at = 256 + 3 * 4864;
    EXPECT_EQ(std::vector<u8>(copy.begin() + at, copy.begin() + at + block.size()), block);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + at, copy.begin()));
    EXPECT_TRUE(std::equal(file.begin() + at + 4864, file.end(), copy.begin() + at + 4864));

    ASSERT_TRUE(Load(1, copy));
    for (int t = 0; t < 80; t++)
        ASSERT_EQ(std::memcmp(G_CORE_FDC_DISK[0][0][t], G_CORE_FDC_DISK[1][0][t], CORE_FDC_TRACK_BYTES), 0) << t;
}

// FM WRITE DATA of R 2 and FM WRITE DELETED DATA of R 3 on the FM track 3 of the test above: the
// image written back holds their bytes, R 3 with its deleted mark (ST2 bit 6), R 1 and R 4 the
// filler.
TEST_F(DiscWriteBack, FmWrittenSectorsReachTheImage) {
    Insert("built:deleted");
    FDC.present_cylinder[0] = 3;
    std::vector<u8> ids;
    for (u8 r = 1; r <= 4; r++) ids.insert(ids.end(), {3, 0, r, 1});
    ASSERT_EQ(Exec({0x0D, 0x00, 0x01, 0x04, 0x1B, 0x5A}, ids).result, (std::vector<u8>{0x00, 0x00, 0x00, 3, 0, 4, 1}));
    const std::vector<u8> two = dsktest::Pattern(256, 2), three = dsktest::Pattern(256, 3);
    EXPECT_EQ(Exec({0x05, 0x00, 3, 0, 2, 1, 2, 0x1B, 0xFF}, two).result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, 2, 1}));
    EXPECT_EQ(Exec({0x09, 0x00, 3, 0, 3, 1, 3, 0x1B, 0xFF}, three).result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, 3, 1}));
    ASSERT_TRUE(Write_Back(0));
    const std::vector<u8> copy = Copy(0);
    const std::vector<u8> filler(256, 0x5A);
    const std::vector<u8>* want[4] = {&filler, &two, &three, &filler};
    for (u8 r = 1; r <= 4; r++) {
        u32 size = 0;
        const u32 at = Sector_At(copy, 3, r, size);
        ASSERT_NE(at, 0u) << (int)r;
        ASSERT_EQ(size, 256u) << (int)r;
        EXPECT_TRUE(std::equal(want[r - 1]->begin(), want[r - 1]->end(), copy.begin() + at)) << (int)r;
    }
    const u32 block = 256 + 3 * 4864;
    for (u8 k = 0; k < 4; k++) EXPECT_EQ(copy[block + 0x18 + 8 * k + 5], k == 2 ? 0x40 : 0x00) << (int)k;
}

// What cannot be stored changes nothing and keeps the flags: a track with more ID fields than a
// Track-Info holds, a buffer that is not the drive's image, an image that must grow when the
// buffer is not the drive's own copy.
TEST_F(DiscWriteBack, RefusalsChangeNothing) {
    const std::vector<u8> file = Insert("media/cpcrogue/rogue.dsk");
    if (file.empty()) GTEST_SKIP() << "rogue.dsk not found";
    ASSERT_EQ(Write_Sectors(1, 0xC1, 0xC1, dsktest::Pattern(512, 5)).result.size(), 7u);
    Id_Fields(G_CORE_FDC_DISK[0][0][4], 41);
    G_CORE_FDC_TRACK_WRITTEN[0][0][4] = 1;
    EXPECT_FALSE(Write_Back(0));
    EXPECT_EQ(Copy(0), file);
    EXPECT_EQ(Flagged(0), 2);

    fdc_test::Build_Track(0, 0, 4, fdc_test::Standard(4), 0x52);  // back to a track the block holds
    std::vector<u8> zeros(file.size(), 0);
    EXPECT_FALSE(Core_Disk_Write_DSK_File(zeros.data(), 0));
    EXPECT_EQ(Flagged(0), 2);

    ASSERT_EQ(Format(41, 2, 10, 0xC1, 0x20, 0xE5).result.size(), 7u);
    std::vector<u8> other = file;
    EXPECT_FALSE(Core_Disk_Write_DSK_File(other.data(), 0));
    EXPECT_EQ(other, file);
    EXPECT_EQ(Copy(0), file);
    EXPECT_EQ(Flagged(0), 4);
    EXPECT_TRUE(Write_Back(0));
    EXPECT_EQ(Flagged(0), 0);
}

// The ID fields of an in-memory track: the data mark of each lies before the next ID field,
// only the revolution is searched, 40 are kept and all are counted.
TEST(DiscSlotReader, IdFieldsAndTheirDataMarks) {
    std::vector<fdc_test::Sector> sectors = fdc_test::Standard(7);
    sectors[1].no_dam = true;
    sectors[3].deleted = true;
    fdc_test::Build_Track(0, 0, 7, sectors);
    DSK_TrackInfoBlock b;
    ASSERT_EQ(DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[0][0][7], b), 1);
    ASSERT_EQ(b.Nb_Sector, 9);
    EXPECT_EQ(b.Sector[1].Offset, 0u);  // not C3's data
    EXPECT_NE(b.Sector[2].Offset, 0u);
    EXPECT_EQ(b.Sector[3].ST2, 0x40);
    EXPECT_EQ(G_CORE_FDC_DISK[0][0][7][b.Sector[2].Offset], fdc_test::Fill(0xC3, 0));
    // The last ID field begins at 5,406: with a revolution of 5,410 its C H R N lie outside.
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[0][0][7], b, 5410);
    EXPECT_EQ(b.Nb_Sector, 8);

    Id_Fields(G_CORE_FDC_DISK[0][0][7], 45);
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[0][0][7], b);
    EXPECT_EQ(b.Nb_Sector, 45);
    EXPECT_EQ(b.Nb_Entry, 40);
    EXPECT_EQ(b.Sector[39].R, 39);
    std::memset(G_CORE_FDC_DISK[0], 0, CORE_FDC_DRIVE_BYTES);
}

// ---- Blank discs ----

// An extended-DSK reader of the published layout: the tracks as (Track-Info, sector data) pairs.
struct Parsed_Track {
    u8 track, side, n, count, gap3, filler;
    std::vector<u8> ids;
    std::vector<u16> lengths;
    std::vector<u8> data;
};

bool Parse_Extended(const std::vector<u8>& img, std::vector<Parsed_Track>& out, std::string& why) {
    if (img.size() < 256 || std::memcmp(img.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34) != 0)
        return why = "signature", false;
    const u32 tracks = img[0x30], sides = img[0x31];
    u32 at = 256;
    for (u32 i = 0; i < tracks * sides; i++) {
        const u32 size = img[0x34 + i] * 256u;
        if (size == 0) continue;
        if (at + size > img.size()) return why = "track " + std::to_string(i) + " past the end", false;
        const u8* ti = img.data() + at;
        if (std::memcmp(ti, "Track-Info\r\n", 12) != 0) return why = "no Track-Info at " + std::to_string(at), false;
        Parsed_Track t{ti[0x10], ti[0x11], ti[0x14], ti[0x15], ti[0x16], ti[0x17], {}, {}, {}};
        u32 data = 256;
        for (u32 k = 0; k < t.count; k++) {
            const u8* e = ti + 0x18 + 8 * k;
            t.ids.push_back(e[2]);
            t.lengths.push_back((u16)(e[6] | (e[7] << 8)));
            if (e[0] != t.track || e[1] != t.side || e[3] != t.n) return why = "sector entry", false;
            data += t.lengths.back();
        }
        if (data > size) return why = "sectors past the block", false;
        t.data.assign(ti + 256, ti + data);
        out.push_back(t);
        at += size;
    }
    if (at != img.size()) return why = "length", false;
    return true;
}

class DiscBlank : public DiscWriteBack, public ::testing::WithParamInterface<u8> {};

// A blank disc in either drive: a formatted extended image of 194,816 bytes (40 tracks of nine
// 512-byte sectors C1 C6 C2 C7 C3 C8 C4 C9 C5 filled with E5, track-size byte 0x13), every track
// flagged written, the drive written since loading; its tracks read back as that image.
TEST_P(DiscBlank, FormattedExtendedImage) {
    const u8 drive = GetParam();
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.Drive = drive;
    r.Write_Protected = 1;
    std::memcpy(r.Name, u"blank", sizeof u"blank");
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(Core_Disk_Create_Blank(&r, &info), 1);
    EXPECT_EQ(info.Length, 194816u);
    EXPECT_EQ(info.Total_Track, 40);
    EXPECT_EQ(info.Total_Side, 1);
    EXPECT_EQ(info.Read_Side_B, 0);
    EXPECT_EQ(info.Write_Ops, 1);
    EXPECT_EQ(info.Write_Protected, 1);
    EXPECT_EQ(std::u16string(info.Name), u"blank");
    EXPECT_TRUE(Core_Disk_Get_Write_State(drive));
    EXPECT_EQ(Flagged(drive), 40);
    for (int t = 0; t < 40; t++) EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[drive][0][t], 1);

    const std::vector<u8> image = Copy(drive);
    for (int i = 0; i < 40; i++) EXPECT_EQ(image[0x34 + i], 0x13);
    std::vector<Parsed_Track> tracks;
    std::string why;
    ASSERT_TRUE(Parse_Extended(image, tracks, why)) << why;
    ASSERT_EQ(tracks.size(), 40u);
    for (const Parsed_Track& t : tracks) {
        EXPECT_EQ(t.ids, (std::vector<u8>{0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5}));
        EXPECT_EQ(t.lengths, std::vector<u16>(9, 512));
        EXPECT_EQ(t.data, std::vector<u8>(9 * 512, 0xE5));
        EXPECT_EQ(t.n, 2);
    }
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[drive][0][39], b);
    ASSERT_EQ(b.Nb_Sector, 9);
    EXPECT_EQ(b.Sector[1].R, 0xC6);
    EXPECT_EQ(G_CORE_FDC_DISK[drive][0][39][b.Sector[8].Offset + 511], 0xE5);

    // Written back untouched, the image stays as it is and the flags go.
    EXPECT_TRUE(Write_Back(drive));
    EXPECT_EQ(Copy(drive), image);
    EXPECT_EQ(Flagged(drive), 0);
}

INSTANTIATE_TEST_SUITE_P(Drives, DiscBlank, ::testing::Values(0, 1));

}  // namespace
