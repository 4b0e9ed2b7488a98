// DSK and extended DSK images read as their tables say: tracks placed by the track-size table
// (an unformatted track of a two-sided image shifts nothing, in the drive or in the file written
// back), "Track-Info" inside sector data read as data, cut or damaged images refused with the
// drive's disc kept whole, and the image check that touches no drive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "disc/Core_Disk_Globals.h"
#include "helpers/disc_drive.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/fdc_harness.h"
#include "helpers/ipf_writer.h"

namespace {

using disctest::Copy;
using disctest::Load;
using disctest::Write_Back;
using fdc_test::Exec;
using fdc_test::Outcome;

// 256 bytes of Track-Info and nine sectors of 512 bytes: size byte 0x13.
constexpr u32 kBlock = 4864;

class DscLayout : public ::testing::Test {
protected:
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        G_CORE_ACTIVE_DRIVE = 0;
    }
};

// Ten tracks on two sides, track 1 side 0 unformatted (size byte 0, no block): 19 blocks.
std::vector<u8> Two_Sided_Gap() {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 10; t++)
        for (u8 s = 0; s < 2; s++) tracks.push_back(dsktest::Data_Track(t, s));
    tracks[2].present = false;
    return dsktest::Build(true, 10, 2, tracks);
}

// The sectors of a slot as C, H, R of each.
std::vector<u8> Slot_Ids(u8 drive, u8 side, u8 track) {
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[drive][side][track], b);
    std::vector<u8> ids;
    for (u32 k = 0; k < b.Nb_Entry; k++) ids.insert(ids.end(), {b.Sector[k].C, b.Sector[k].H, b.Sector[k].R});
    return ids;
}

std::vector<u8> Expected_Ids(u8 track, u8 side) {
    std::vector<u8> ids;
    for (u8 r = 0xC1; r <= 0xC9; r++) ids.insert(ids.end(), {track, side, r});
    return ids;
}

// Drive A's controller on cylinder c with the command's head selecting the side.
Outcome Read_Id(u8 c, u8 head) {
    FDC.present_cylinder[0] = c;
    return Exec({0x4A, (u8)(head << 2)});
}

TEST_F(DscLayout, UnformattedTrackOfATwoSidedImageShiftsNothing) {
    const std::vector<u8> image = Two_Sided_Gap();
    ASSERT_EQ(image.size(), 256u + 19 * kBlock);
    ASSERT_TRUE(Load(0, image));
    EXPECT_EQ(G_CORE_FDC_Total_Track[0], 10);
    EXPECT_EQ(G_CORE_FDC_Total_Side[0], 2);
    for (u8 t = 0; t < 10; t++)
        for (u8 s = 0; s < 2; s++)
            EXPECT_EQ(Slot_Ids(0, s, t), (t == 1 && s == 0) ? std::vector<u8>() : Expected_Ids(t, s))
                << "track " << (int)t << " side " << (int)s;

    // Through the controller, the head picking the side: ST0 (head bit), ST1, ST2, C H R N of the
    // first ID to pass the head (R any of C1-C9).
    Core_Disk_Read_Side_B(0, 0);
    fdc_test::Start_Controller();
    struct Case {
        u8 c, head;
        std::vector<u8> result;
    };
    const Case cases[] = {{2, 0, {0x00, 0x00, 0x00, 2, 0, 2}},
                          {2, 1, {0x04, 0x00, 0x00, 2, 1, 2}},
                          {1, 1, {0x04, 0x00, 0x00, 1, 1, 2}}};
    for (const Case& c : cases) {
        std::vector<u8> result = Read_Id(c.c, c.head).result;
        ASSERT_EQ(result.size(), 7u);
        EXPECT_GE(result[5], 0xC1);
        EXPECT_LE(result[5], 0xC9);
        result.erase(result.begin() + 5);
        EXPECT_EQ(result, c.result) << (int)c.c << "/" << (int)c.head;
    }
    const Outcome none = Read_Id(1, 0);
    ASSERT_EQ(none.result.size(), 7u);
    EXPECT_EQ(none.result[0], 0x40);
    EXPECT_EQ(none.result[1] & 0x04, 0x04);  // no ID on the unformatted track
}

// A WRITE DATA on track 2 side 1 and a FORMAT of track 12 side 0 (beyond the image's ten
// tracks): the file written back keeps every block where it was and grows by one block.
TEST_F(DscLayout, WriteBackKeepsTheLayoutOfATwoSidedImage) {
    const std::vector<u8> image = Two_Sided_Gap();
    ASSERT_TRUE(Load(0, image));
    Core_Disk_Read_Side_B(0, 0);
    fdc_test::Start_Controller();

    const std::vector<u8> data = dsktest::Pattern(512, 77);
    FDC.present_cylinder[0] = 2;
    Outcome w = Exec({0x45, 0x04, 2, 1, 0xC3, 2, 0xC3, 0x2A, 0xFF}, data);
    ASSERT_EQ(w.result.size(), 7u);
    EXPECT_EQ(std::vector<u8>(w.result.begin(), w.result.begin() + 3), (std::vector<u8>{0x44, 0x80, 0x00}));
    FDC.present_cylinder[0] = 12;
    std::vector<u8> ids;
    for (u8 r = 0xC1; r <= 0xC9; r++) ids.insert(ids.end(), {12, 0, r, 2});
    Outcome f = Exec({0x4D, 0x00, 2, 9, 0x52, 0xE5}, ids);
    ASSERT_EQ(f.result.size(), 7u);
    EXPECT_EQ(f.result[0], 0x00);
    ASSERT_TRUE(Write_Back(0));

    const std::vector<u8> out = Copy(0);
    ASSERT_EQ(out.size(), image.size() + kBlock);
    // Disk-Info: 13 tracks, the size table as before, tracks 10 and 11 unformatted, 12 side 0 new.
    std::vector<u8> header(image.begin(), image.begin() + 256);
    header[0x30] = 13;
    header[0x34 + 12 * 2] = 0x13;
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 256), header);
    // Every block at its offset, byte for byte, but the sector written: block 4 in the file
    // (track 0 sides 0 and 1, track 1 side 1, track 2 side 0 come first), its third sector.
    const u32 written = 256 + 4 * kBlock + 256 + 2 * 512;
    std::vector<u8> expected(image.begin(), image.end());
    std::memcpy(expected.data() + written, data.data(), 512);
    EXPECT_TRUE(std::equal(expected.begin() + 256, expected.end(), out.begin() + 256));
    // The new block: track 12 side 0, nine sectors of E5.
    dsktest::Track t12;
    t12.number = 12;
    for (u8 r = 0xC1; r <= 0xC9; r++) {
        dsktest::Sector s;
        s.C = 12;
        s.R = r;
        s.data.assign(512, 0xE5);
        t12.sectors.push_back(s);
    }
    const std::vector<u8> block = dsktest::Track_Block(t12, true);
    EXPECT_EQ(std::vector<u8>(out.begin() + image.size(), out.end()), block);

    // Read again, every track is where it was.
    ASSERT_TRUE(Load(1, out));
    EXPECT_EQ(G_CORE_FDC_Total_Track[1], 13);
    for (u8 t = 0; t < 13; t++)
        for (u8 s = 0; s < 2; s++) {
            const bool present = t < 10 ? !(t == 1 && s == 0) : (t == 12 && s == 0);
            EXPECT_EQ(Slot_Ids(1, s, t), present ? Expected_Ids(t, s) : std::vector<u8>())
                << "track " << (int)t << " side " << (int)s;
        }
}

// "Track-Info" in the data of sectors of track 0 and of the last track but one, in an extended
// and a standard image of 40 tracks: every track keeps its nine sectors, the text reads back as
// data, and writing a sector of the last track changes those 512 bytes of the file only.
TEST_F(DscLayout, TrackInfoTextInSectorDataIsData) {
    for (bool extended : {true, false}) {
        std::vector<dsktest::Track> tracks;
        for (u8 t = 0; t < 40; t++) tracks.push_back(dsktest::Data_Track(t));
        std::memcpy(tracks[0].sectors[0].data.data() + 100, "Track-Info\r\n", 12);
        std::memcpy(tracks[38].sectors[4].data.data(), "Track-Info\r\n", 12);
        const std::vector<u8> image = dsktest::Build(extended, 40, 1, tracks);
        ASSERT_EQ(image.size(), 194816u);
        ASSERT_TRUE(Load(0, image)) << extended;
        EXPECT_EQ(G_CORE_FDC_Total_Track[0], 40) << extended;
        for (u8 t = 0; t < 40; t++) EXPECT_EQ(Slot_Ids(0, 0, t), Expected_Ids(t, 0)) << extended << " track " << (int)t;

        fdc_test::Start_Controller();
        FDC.present_cylinder[0] = 38;
        Outcome r = Exec({0x46, 0x00, 38, 0, 0xC5, 2, 0xC5, 0x2A, 0xFF});
        EXPECT_EQ(r.data, tracks[38].sectors[4].data) << extended;
        const std::vector<u8> data = dsktest::Pattern(512, 39);
        FDC.present_cylinder[0] = 39;
        Outcome w = Exec({0x45, 0x00, 39, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF}, data);
        ASSERT_EQ(w.result.size(), 7u) << extended;
        EXPECT_EQ(w.result[1], 0x80) << extended;
        ASSERT_TRUE(Write_Back(0)) << extended;
        std::vector<u8> expected = image;
        std::memcpy(expected.data() + 256 + 39 * kBlock + 256 + 8 * 512, data.data(), 512);
        EXPECT_EQ(Copy(0), expected) << extended;
        Core_Disk_Eject(0);
    }
}

// What a refused load must leave alone in a drive.
struct Drive_State {
    std::vector<u8> slots;
    const u8* image;
    u32 length;
    std::wstring name;
    u32 protect, ops, side_b;
    u8 tracks, sides;
    u16 mfm;
    i32 written;

    static Drive_State Of(u8 d) {
        const u8* slots = &G_CORE_FDC_DISK[d][0][0][0];
        return {std::vector<u8>(slots, slots + CORE_FDC_DRIVE_BYTES),
                G_CORE_FDC_pBuffer_file_DISK[d],
                G_CORE_FDC_Length_Buffer_file_DISK[d],
                G_CORE_DSK_Name[d],
                G_CORE_FDC_Write_Protected[d],
                G_CORE_FDC_Write_Ops[d],
                G_CORE_FDC_Read_Side_B[d],
                G_CORE_FDC_Total_Track[d],
                G_CORE_FDC_Total_Side[d],
                G_CORE_Max_Data_Track_MFM[d],
                G_CORE_FDC_TRACK_WRITTEN[d][0][3]};
    }
    bool operator==(const Drive_State& o) const {
        return slots == o.slots && image == o.image && length == o.length && name == o.name && protect == o.protect &&
               ops == o.ops && side_b == o.side_b && tracks == o.tracks && sides == o.sides && mfm == o.mfm &&
               written == o.written;
    }
};

std::vector<u8> Cut(const std::vector<u8>& v, size_t n) { return std::vector<u8>(v.begin(), v.begin() + n); }

// An image of each kind the loaders know, valid unless the case damages it.
struct Refusal {
    std::string name;
    u8 media;
    std::vector<u8> bytes;
    int code;
};

std::vector<Refusal> Refusals() {
    const std::vector<u8> two = Two_Sided_Gap();
    const std::vector<u8> standard = dsktest::Standard_40x9();
    std::vector<Refusal> v = {
        {"extended cut in its Disk-Info text", CORE_MEDIA_DSK, Cut(two, 20), CORE_DISK_DAMAGED},
        {"extended cut in its size table", CORE_MEDIA_DSK, Cut(two, 0x40), CORE_DISK_DAMAGED},
        {"extended cut in a track", CORE_MEDIA_DSK, Cut(two, 256 + kBlock + 1000), CORE_DISK_DAMAGED},
        {"extended cut in its last sector", CORE_MEDIA_DSK, Cut(two, two.size() - 1), CORE_DISK_DAMAGED},
        {"standard cut in a Track-Info", CORE_MEDIA_DSK, Cut(standard, 256 + 10 * kBlock + 128), CORE_DISK_DAMAGED},
        {"standard cut in its last sector", CORE_MEDIA_DSK, Cut(standard, standard.size() - 1), CORE_DISK_DAMAGED},
        {"no DSK", CORE_MEDIA_DSK, std::vector<u8>(4096, 0x20), CORE_DISK_NOT_THIS_FORMAT},
        {"no HFE", CORE_MEDIA_HFE, std::vector<u8>(4096, 0x20), CORE_DISK_NOT_THIS_FORMAT},
        {"no IPF", CORE_MEDIA_IPF, std::vector<u8>(4096, 0x20), CORE_DISK_NOT_THIS_FORMAT},
        {"a DSK read as IPF", CORE_MEDIA_IPF, standard, CORE_DISK_NOT_THIS_FORMAT},
    };
    // A size byte one unit long: the next block is not where the table puts it.
    std::vector<u8> shifted = two;
    shifted[0x34] = 0x14;
    v.push_back({"extended block not where its table says", CORE_MEDIA_DSK, shifted, CORE_DISK_DAMAGED});
    std::vector<u8> sides = two;
    sides[0x31] = 3;
    v.push_back({"three sides", CORE_MEDIA_DSK, sides, CORE_DISK_UNSUPPORTED});

    // A blank HFE image (40 tracks, 49 blocks each after two of header and track list).
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.Drive = 1;
    if (Core_Disk_Create_Blank_HFE(&r, nullptr) == 1) {
        const std::vector<u8> hfe = Copy(1);
        v.push_back({"HFE cut in its tracks", CORE_MEDIA_HFE, Cut(hfe, hfe.size() / 2), CORE_DISK_DAMAGED});
        v.push_back({"HFE cut in its header", CORE_MEDIA_HFE, Cut(hfe, 20), CORE_DISK_DAMAGED});
        std::vector<u8> v3 = hfe;
        std::memcpy(v3.data(), "HXCHFEV3", 8);
        v.push_back({"HFE version 3", CORE_MEDIA_HFE, v3, CORE_DISK_UNSUPPORTED});
        std::vector<u8> fm = hfe;
        fm[11] = 2;  // track encoding: FM
        v.push_back({"HFE in FM", CORE_MEDIA_HFE, fm, CORE_DISK_UNSUPPORTED});
    }
    // An IPF image of the first two tracks of the standard image.
    if (Load(1, standard)) {
        const std::vector<u8> ipf = ipftest::Write(ipftest::From_Disc_Image(1, ipftest::ENC_CAPS, 0, 2));
        v.push_back({"IPF cut in its records", CORE_MEDIA_IPF, Cut(ipf, ipf.size() / 2), CORE_DISK_DAMAGED});
        std::vector<u8> crc = ipf;
        crc[ipf.size() - 1] ^= 0xFF;
        v.push_back({"IPF with a record CRC wrong", CORE_MEDIA_IPF, crc, CORE_DISK_DAMAGED});
    }
    Core_Disk_Eject(1);
    return v;
}

int Load_As(u8 media, u8 drive, const std::vector<u8>& bytes, Core_Disk_Info_Record* info) {
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.Drive = drive;
    r.Name[0] = u'x';
    r.pData = bytes.data();
    r.Length = (u32)bytes.size();
    switch (media) {
    case CORE_MEDIA_DSK: return Core_Disk_Load_DSK_File(&r, info);
    case CORE_MEDIA_HFE: return Core_Disk_Load_HFE_File(&r, info);
    default: return Core_Disk_Load_IPF_File(&r, info);
    }
}

// Drive A holds a disc with a change not yet written back; each refused file leaves it whole,
// and the image check gives the loader's own code. The same files are refused by an empty drive
// B, which stays empty.
TEST_F(DscLayout, RefusedImagesLeaveTheDriveAsItWas) {
    const std::vector<Refusal> refusals = Refusals();
    ASSERT_GE(refusals.size(), 16u);
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    const std::u16string name = u"keep.dsk";
    std::memcpy(r.Name, name.c_str(), 2 * name.size());
    const std::vector<u8> disc = Two_Sided_Gap();
    r.pData = disc.data();
    r.Length = (u32)disc.size();
    r.Write_Protected = 1;
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, nullptr), CORE_DISK_LOADED);
    G_CORE_FDC_DISK[0][0][3][1000] ^= 0xFF;
    G_CORE_FDC_TRACK_WRITTEN[0][0][3] = 1;
    Core_Disk_Set_Write_State(0, 1);
    const Drive_State a = Drive_State::Of(0);
    const Drive_State b = Drive_State::Of(1);

    for (const Refusal& c : refusals) {
        EXPECT_EQ(Core_Disk_Test_Image(c.bytes.data(), (u32)c.bytes.size(), c.media), c.code) << c.name;
        Core_Disk_Info_Record info;
        std::memset(&info, 0x55, sizeof info);
        EXPECT_EQ(Load_As(c.media, 0, c.bytes, &info), c.code) << c.name;
        EXPECT_EQ(info.pBuffer, nullptr) << c.name;
        EXPECT_EQ(info.Length, 0u) << c.name;
        EXPECT_TRUE(Drive_State::Of(0) == a) << c.name;
        EXPECT_EQ(Load_As(c.media, 1, c.bytes, nullptr), c.code) << c.name;
        EXPECT_TRUE(Drive_State::Of(1) == b) << c.name;
    }
    EXPECT_EQ(std::wstring(G_CORE_DSK_Name[0]), L"keep.dsk");
}

// The check reads an image as its loader would and changes no drive: 0 for images the loaders
// take, the loader's code for the others.
TEST_F(DscLayout, ImageTestTouchesNoDrive) {
    const std::vector<u8> standard = dsktest::Standard_40x9();
    ASSERT_TRUE(Load(0, Two_Sided_Gap()));
    const Drive_State a = Drive_State::Of(0);
    const Drive_State b = Drive_State::Of(1);
    EXPECT_EQ(Core_Disk_Test_Image(standard.data(), (u32)standard.size(), CORE_MEDIA_DSK), 0);
    EXPECT_EQ(Core_Disk_Test_Image(standard.data(), (u32)standard.size(), CORE_MEDIA_HFE), CORE_DISK_NOT_THIS_FORMAT);
    EXPECT_EQ(Core_Disk_Test_Image(standard.data(), (u32)standard.size(), CORE_MEDIA_SNA), CORE_DISK_NOT_THIS_FORMAT);
    EXPECT_EQ(Core_Disk_Test_Image(nullptr, 100, CORE_MEDIA_DSK), CORE_DISK_NOT_THIS_FORMAT);
    EXPECT_TRUE(Drive_State::Of(0) == a);
    EXPECT_TRUE(Drive_State::Of(1) == b);
}

}  // namespace
