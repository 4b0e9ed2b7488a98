// Floppy controller on protection-style tracks of small crafted DSK images: a sector with an ID
// and no data field among normal ones, sector data that holds an ID field.
#include <algorithm>

#include "disc/Core_Disk_Extract_Data.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/disc_drive.h"
#include "helpers/fdc_harness.h"

using namespace fdc_test;

namespace {

// Extended image of four tracks of C1..C9; on track 3, C4 has `c4_st` as ST1 and ST2 and no
// stored data (an ID without a data field).
std::vector<u8> Protected_Image(u8 c4_st) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 4; t++) tracks.push_back(dsktest::Data_Track(t));
    dsktest::Sector& c4 = tracks[3].sectors[3];
    c4.ST1 = c4.ST2 = c4_st;
    c4.data.clear();
    return dsktest::Build(true, 4, 1, tracks);
}

std::vector<u8> Data_Of(u8 track, u8 r) { return dsktest::Data_Track(track).sectors[r - 0xC1].data; }

class FdcProtectedTrack : public Image_Bench {
protected:
    void Insert(const std::vector<u8>& image) {
        Core_Disk_Eject(0);
        ASSERT_TRUE(disctest::Load(0, image));
        Spin_Up();
    }
};

// READ DATA of every sector of the track, one command each, then runs of sectors: the 765 looks
// for the data field of the sector it matched only.
TEST_F(FdcProtectedTrack, IdOnlySectorHidesNoOtherSector) {
    for (u8 st : {0x00, 0x01}) {
        const std::vector<u8> image = Protected_Image(st);
        Insert(image);
        Seek(3);
        for (u8 r = 0xC1; r <= 0xC9; r++) {
            Outcome o = Exec({0x46, 0x00, 3, 0, r, 2, r, 0x2A, 0xFF});
            ASSERT_FALSE(o.timed_out) << std::hex << (int)r;
            if (r == 0xC4) {
                EXPECT_TRUE(o.data.empty()) << (int)st;
                EXPECT_EQ(o.result, (std::vector<u8>{0x40, 0x05, 0x01, 3, 0, 0xC4, 2})) << (int)st;
            } else {
                EXPECT_EQ(o.data, Data_Of(3, r)) << std::hex << (int)st << " " << (int)r;
                EXPECT_EQ(o.result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, r, 2})) << std::hex << (int)st << " " << (int)r;
            }
        }
        // C1 to C9 in one command stops at C4; C5 to C9 read to the end of the cylinder.
        Outcome run = Exec({0x46, 0x00, 3, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF});
        EXPECT_EQ(run.data.size(), 3u * 512) << (int)st;
        EXPECT_EQ(run.result, (std::vector<u8>{0x40, 0x05, 0x01, 3, 0, 0xC4, 2})) << (int)st;
        run = Exec({0x46, 0x00, 3, 0, 0xC5, 2, 0xC9, 0x2A, 0xFF});
        EXPECT_EQ(run.data.size(), 5u * 512) << (int)st;
        EXPECT_EQ(run.result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, 0xC9, 2})) << (int)st;

        // Writes after the ID-only sector and to it (a write does not look for the data mark it
        // replaces: the sector gets a data field), read back.
        for (u8 r : {0xC9, 0xC4}) {
            const std::vector<u8> mine = dsktest::Pattern(512, r);
            Outcome w = Exec({0x45, 0x00, 3, 0, r, 2, r, 0x2A, 0xFF}, mine);
            EXPECT_EQ(w.result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, r, 2})) << std::hex << (int)st << " " << (int)r;
            Outcome back = Exec({0x46, 0x00, 3, 0, r, 2, r, 0x2A, 0xFF});
            EXPECT_EQ(back.data, mine) << std::hex << (int)st << " " << (int)r;
            EXPECT_EQ(back.result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, r, 2})) << std::hex << (int)st << " " << (int)r;
        }
        Core_Disk_Eject(0);
    }
}

// READ ID, `count` times: the R of each ID read.
std::vector<u8> Read_Ids(u8 unit, int count) {
    std::vector<u8> r;
    for (int i = 0; i < count; i++) {
        Outcome o = Exec({0x4A, unit});
        r.push_back(o.result.size() == 7 && o.result[0] == unit ? o.result[5] : 0xEE);
    }
    return r;
}

const std::vector<u8> kTwoTurns = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                                    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};

// READ ID round the protected track sees every ID, the one without a data field as the others.
TEST_F(FdcProtectedTrack, ReadIdSeesTheIdOnlySector) {
    Insert(Protected_Image(0x00));
    Seek(3);
    const std::vector<u8> ids = Read_Ids(0, 18);
    EXPECT_EQ(ids, kTwoTurns);
}

// Sector data that holds an ID field is data: written by the machine or loaded from an image, it
// adds no sector to the track, to READ ID, to READ DATA or to the write-back, and a standard image
// stays a standard image of nine sectors a track.
TEST_F(FdcProtectedTrack, DataHoldingAnIdFieldIsNoSector) {
    const std::vector<u8> file = dsktest::Build(false, 2, 1, {dsktest::Data_Track(0), dsktest::Data_Track(1)});
    const std::vector<u8> data = fdc_test::Data_With_Id_Field(0x00);
    for (disctest::Image_Kind kind : {disctest::DSK_IMAGE, disctest::HFE_IMAGE}) {
        SCOPED_TRACE(kind);
        if (kind == disctest::DSK_IMAGE) {
            Insert(file);
        } else {
            Core_Disk_Init req{};
            ASSERT_EQ(Core_Disk_Create_Blank_HFE(&req, nullptr), 1);
            Spin_Up();
        }
        Outcome w = Exec({0x45, 0x00, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, data);
        EXPECT_EQ(w.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 0xC1, 2}));
        const std::vector<u8> before = disctest::Copy(0);
        ASSERT_TRUE(disctest::Write_Back(0, kind));
        const std::vector<u8> saved = disctest::Copy(0);
        ASSERT_EQ(saved.size(), before.size());
        if (kind == disctest::DSK_IMAGE) {
            // Only the sector's 512 bytes changed, at its place in the standard image.
            EXPECT_EQ(std::memcmp(saved.data(), "MV - CPC", 8), 0);
            for (size_t i = 0; i < saved.size(); i++) {
                const bool sector = i >= 512 && i < 1024;
                ASSERT_EQ(saved[i], sector ? data[i - 512] : file[i]) << i;
            }
        }
        // The written disc in drive A and the saved image in drive B read alike.
        ASSERT_TRUE(disctest::Load(1, saved, kind));
        Tick(8);
        for (u8 unit : {0, 1}) {
            SCOPED_TRACE(unit);
            DSK_TrackInfoBlock b;
            DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[unit][0][0], b, G_CORE_Max_Data_Track_MFM[unit], false,
                                        G_CORE_FDC_PLAIN[unit][0][0]);
            EXPECT_EQ(b.Nb_Sector, 9);
            const std::vector<u8> ids = Read_Ids(unit, 18);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x77), 0);
            Outcome r = Exec({0x46, unit, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
            EXPECT_EQ(r.data, data);
            EXPECT_EQ(r.result, (std::vector<u8>{(u8)(0x40 | unit), 0x80, 0x00, 0, 0, 0xC1, 2}));
            Outcome none = Exec({0x46, unit, 0, 0, 0x77, 2, 0x77, 0x2A, 0xFF});
            EXPECT_TRUE(none.data.empty());
            EXPECT_EQ(none.result[1], 0x04);  // ND: no such sector
        }
        Core_Disk_Eject(1);
        Core_Disk_Eject(0);
    }
}

// The ID-only sector at the end of a track, written: its data field runs across the index onto
// the start of the track, and the controller reads it back whole. The write-back keeps every byte
// of it (512 stored, no CRC error), and the saved image, in drive B, reads it back the same.
TEST_F(FdcProtectedTrack, SectorWrittenAcrossTheIndexIsSavedWhole) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 4; t++) tracks.push_back(dsktest::Data_Track(t));
    tracks[3] = dsktest::Data_Track(3, 0, 8, 131);
    dsktest::Sector last;
    last.C = 3;
    last.R = 0xC9;
    last.ST1 = last.ST2 = 0x01;  // an ID without a data field
    tracks[3].sectors.push_back(last);
    Insert(dsktest::Build(true, 4, 1, tracks));
    Seek(3);
    const std::vector<u8> mine = dsktest::Pattern(512, 0xC9);
    Outcome w = Exec({0x45, 0x00, 3, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF}, mine);
    EXPECT_EQ(w.result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, 0xC9, 2}));
    // Where it lies: from `start` to the index, then on at the start of the track.
    const u8* slot = G_CORE_FDC_DISK[0][0][3];
    const u32 rev = G_CORE_Max_Data_Track_MFM[0];
    const u8* at = std::search(slot, slot + rev, mine.begin(), mine.begin() + 32);
    ASSERT_NE(at, slot + rev);
    const u32 start = (u32)(at - slot), after = start + 512 - rev;
    ASSERT_GT(start + 512, rev);
    ASSERT_LT(after, 146u);  // within the track's preamble: no other sector touched
    EXPECT_TRUE(std::equal(mine.begin() + (512 - after), mine.end(), slot));
    Outcome r = Exec({0x46, 0x00, 3, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF});
    EXPECT_EQ(r.data, mine);
    EXPECT_EQ(r.result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, 0xC9, 2}));

    ASSERT_TRUE(disctest::Write_Back(0));
    const std::vector<u8> saved = disctest::Copy(0);
    u32 block = 0, length = 0;
    ASSERT_TRUE(DSK.Cherche_Track_DSK(saved.data(), (u32)saved.size(), 3, 0, block, length));
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(saved.data() + block, length, 1, b);
    ASSERT_EQ(b.Nb_Sector, 9);
    const int k = DSK.Recherche_Secteur_DSK(b, 0xC9);
    ASSERT_GE(k, 0);
    EXPECT_EQ(b.Sector[k].Data_Length, 512);
    EXPECT_EQ(b.Sector[k].ST1, 0x00);
    EXPECT_EQ(b.Sector[k].ST2, 0x00);
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), saved.begin() + block + b.Sector[k].Offset));

    ASSERT_TRUE(disctest::Load(1, saved));
    Tick(8);
    ASSERT_TRUE(Command({0x0F, 0x01, 3}));
    ASSERT_TRUE(Wait_Interrupt(80000000));
    ASSERT_EQ(Sense_Interrupt(), (std::vector<u8>{0x21, 3}));
    Outcome back = Exec({0x46, 0x01, 3, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF});
    EXPECT_EQ(back.data, mine);
    EXPECT_EQ(back.result, (std::vector<u8>{0x41, 0x80, 0x00, 3, 0, 0xC9, 2}));
    for (u8 r8 : {0xC1, 0xC8}) {
        Outcome o = Exec({0x46, 0x01, 3, 0, r8, 2, r8, 0x2A, 0xFF});
        EXPECT_EQ(o.data, Data_Of(3, r8)) << std::hex << (int)r8;
        EXPECT_EQ(o.result, (std::vector<u8>{0x41, 0x80, 0x00, 3, 0, r8, 2})) << std::hex << (int)r8;
    }
}

}  // namespace
