// HFE images: decoding into the in-memory disc, refusal of images the disc cannot hold, blank
// images and the MFM encoding of changed tracks, read back by a reader of the public format.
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
#include "helpers/fdc_harness.h"
#include "helpers/hfe_mfm_reader.h"
#include "machine/Core_Globals.h"

namespace {

using cpc6128::Read_File;
using cpc6128::Testdata;

int Load_HFE(u8 drive, const std::vector<u8>& image) { return disctest::Load(drive, image, disctest::HFE_IMAGE); }
bool Write_Back(u8 drive) { return disctest::Write_Back(drive, disctest::HFE_IMAGE); }
using disctest::Copy;

void Put16(std::vector<u8>& v, size_t at, u32 x) {
    v[at] = (u8)x;
    v[at + 1] = (u8)(x >> 8);
}

// A small HFE image: `tracks` tracks of `length` bytes (both sides) at blocks 2, 2 + b, ...,
// every cell pair of side s of track t holding the byte 0x10 * t + s + 1 (clock cells clear).
std::vector<u8> Small_HFE(u8 tracks, u8 sides, u16 length) {
    const u32 blocks = (length / 2 + 255) / 256;
    std::vector<u8> v(1024 + tracks * blocks * 512, 0xFF);
    std::memcpy(v.data(), "HXCPICFE", 8);
    v[8] = 0;
    v[9] = tracks;
    v[10] = sides;
    v[11] = 0;
    Put16(v, 18, 1);
    for (u8 t = 0; t < tracks; t++) {
        Put16(v, 512 + 4 * t, 2 + t * blocks);
        Put16(v, 512 + 4 * t + 2, length);
        for (u8 s = 0; s < 2; s++) {
            const u8 b = (u8)(0x10 * t + s + 1);
            u8 w = 0, x = 0;
            for (int k = 0; k < 4; k++) {
                if ((b >> (7 - k)) & 1) w |= (u8)(2 << (2 * k));
                if ((b >> (3 - k)) & 1) x |= (u8)(2 << (2 * k));
            }
            for (u32 i = 0; i < length / 4; i++) {
                const size_t at = (2 + t * blocks) * 512 + (i / 128) * 512 + s * 256 + 2 * (i % 128);
                v[at] = w;
                v[at + 1] = x;
            }
        }
    }
    return v;
}

class DiscHfe : public ::testing::Test {
protected:
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        G_CORE_ACTIVE_DRIVE = 0;
    }
};

struct Header_Case {
    const char* name;
    void (*edit)(std::vector<u8>&);
    int code;  // the loader's
};

// Images the in-memory disc cannot hold are refused, each with its code, and the drive keeps the
// disc it had.
TEST_F(DiscHfe, BadHeadersAreRefused) {
    const Header_Case cases[] = {
        {"signature", [](std::vector<u8>& v) { v[0] = 'h'; }, CORE_DISK_NOT_THIS_FORMAT},
        {"81 tracks", [](std::vector<u8>& v) { v[9] = 81; }, CORE_DISK_UNSUPPORTED},
        {"3 sides", [](std::vector<u8>& v) { v[10] = 3; }, CORE_DISK_UNSUPPORTED},
        {"encoding 2", [](std::vector<u8>& v) { v[11] = 2; }, CORE_DISK_UNSUPPORTED},
        {"track list past the end", [](std::vector<u8>& v) { Put16(v, 18, 40); }, CORE_DISK_DAMAGED},
        {"track data past the end", [](std::vector<u8>& v) { Put16(v, 512 + 4, 30); }, CORE_DISK_DAMAGED},
        {"track length past the end", [](std::vector<u8>& v) { Put16(v, 512 + 6, 6000); }, CORE_DISK_DAMAGED},
        {"header only", [](std::vector<u8>& v) { v.resize(20); }, CORE_DISK_DAMAGED},
    };
    for (const Header_Case& c : cases) {
        std::vector<u8> v = Small_HFE(2, 2, 1000);
        ASSERT_EQ(Load_HFE(0, v), 1) << c.name;
        const u8* disc = G_CORE_FDC_pBuffer_file_DISK[0];
        c.edit(v);
        EXPECT_EQ(Core_Disk_Test_Image(v.data(), (u32)v.size(), CORE_MEDIA_HFE), c.code) << c.name;
        EXPECT_EQ(Load_HFE(0, v), 0) << c.name;
        EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], disc) << c.name;
    }
}

struct Decode_Case {
    const char* name;
    u8 sides;
    u16 length;
    u8 encoding;
    u32 decoded;      // bytes decoded per track
    u16 revolution;
};

// A track of L bytes decodes L / 4 bytes a side (at most 6,410), 0x4E after them; track 0 sets
// the revolution (below 100 bytes: 6,250); two sides set the side-B flag; encoding 255 reads as MFM.
TEST_F(DiscHfe, TracksDecode) {
    const Decode_Case cases[] = {
        {"one revolution", 1, 25000, 0, 6250, 6250},
        {"at the slot size", 2, 25643, 0, 6410, 6410},
        {"longer than a slot", 1, 30000, 0, 6410, 6410},
        {"short tracks", 2, 200, 255, 50, 6250},
    };
    for (const Decode_Case& c : cases) {
        std::vector<u8> v = Small_HFE(2, c.sides, c.length);
        v[11] = c.encoding;
        ASSERT_EQ(Load_HFE(0, v), 1) << c.name;
        EXPECT_EQ(G_CORE_FDC_Total_Track[0], 2) << c.name;
        EXPECT_EQ(G_CORE_FDC_Total_Side[0], c.sides) << c.name;
        EXPECT_EQ(G_CORE_FDC_Read_Side_B[0], c.sides == 2 ? 1u : 0u) << c.name;
        EXPECT_EQ(G_CORE_Max_Data_Track_MFM[0], c.revolution) << c.name;
        for (u8 t = 0; t < 2; t++)
            for (u8 s = 0; s < c.sides; s++) {
                const u8* slot = G_CORE_FDC_DISK[0][s][t];
                const u32 n = c.decoded;
                EXPECT_EQ(std::count(slot, slot + n, (u8)(0x10 * t + s + 1)), (long)n) << c.name;
                EXPECT_EQ(std::count(slot + n, slot + CORE_FDC_TRACK_BYTES, 0x4E), (long)(CORE_FDC_TRACK_BYTES - n))
                    << c.name;
            }
    }
}

// In debug mode each decoded track goes to the console: a heading, then 16 bytes a line after the
// offset, in pieces of about 1,000 characters; outside debug mode nothing is posted.
TEST_F(DiscHfe, DebugModeDumpsDecodedTracks) {
    const std::vector<u8> v = Small_HFE(2, 1, 200);
    Core_Console_Mode(0);
    Core_Console_Mode(1);
    G_CORE_MODE_DEBUG = 1;
    ASSERT_EQ(Load_HFE(0, v), 1);
    G_CORE_MODE_DEBUG = 0;
    std::wstring all;
    int empty = 0;
    size_t longest = 0;
    while (Core_Message_Console_pending() > 0) {
        u8 type = 9;
        const std::wstring m = Core_Read_Console_Message(&type);
        EXPECT_EQ(type, 0);
        empty += m.empty();
        longest = std::max(longest, m.size());
        all += m;
    }
    EXPECT_EQ(empty, 2);
    EXPECT_LE(longest, 1020u);
    const size_t t1 = all.find(L"\r\n------ DISK IMAGE TRACK 1------- \r\n");
    ASSERT_NE(t1, std::wstring::npos);
    EXPECT_EQ(all.find(L"\r\n------ DISK IMAGE TRACK 0------- \r\n\r\n0000 : 01 01 01 "), 0u);
    EXPECT_NE(all.find(L"\r\n0030 : 01 01 4E 4E "), std::wstring::npos);  // 50 bytes decoded
    EXPECT_NE(all.find(L"\r\n1900 : 4E 4E 4E 4E 4E 4E 4E 4E 4E 4E ", t1), std::wstring::npos);  // the last line
    EXPECT_EQ(all.find(L"\r\n1910"), std::wstring::npos);

    ASSERT_EQ(Load_HFE(0, v), 1);
    EXPECT_EQ(Core_Message_Console_pending(), 0);
    Core_Console_Mode(0);
}

// The HFE image of the HxC manager disc, written by another program, holds the disc of the DSK
// beside it: 40 tracks, 1 side, a 6,250-byte revolution, and every sector read through the
// controller equals the DSK's.
TEST_F(DiscHfe, HxcImageHoldsTheDiscOfItsDsk) {
    const std::vector<u8> hfe = Read_File(Testdata("floppy/hfe/hxc_v35.hfe"));
    const std::vector<u8> dsk = Read_File(Testdata("floppy/hfe/hxc_v35.dsk"));
    if (hfe.empty() || dsk.empty()) GTEST_SKIP() << "hxc_v35.hfe or hxc_v35.dsk not found";
    ASSERT_EQ(Load_HFE(0, hfe), 1);
    EXPECT_EQ(G_CORE_FDC_Total_Track[0], 40);
    EXPECT_EQ(G_CORE_FDC_Total_Side[0], 1);
    EXPECT_EQ(G_CORE_Max_Data_Track_MFM[0], 6250);
    fdc_test::Start_Controller();
    for (u8 t = 0; t < 40; t++) {
        FDC.present_cylinder[0] = t;
        const fdc_test::Outcome o = fdc_test::Exec({0x46, 0x00, t, 0x00, 0xC1, 0x02, 0xC9, 0x2A, 0xFF});
        ASSERT_EQ(o.result.size(), 7u) << (int)t;
        EXPECT_EQ(o.result[1] & 0x37, 0) << (int)t;  // no CRC, ND or MA error
        ASSERT_EQ(o.data.size(), 9u * 512) << (int)t;
        u32 at = 0, length = 0;
        ASSERT_TRUE(DSK.Cherche_Track_DSK(dsk.data(), (u32)dsk.size(), t, 0, at, length));
        DSK_TrackInfoBlock b;
        DSK.Extract_Info_Track_DSK(dsk.data() + at, length, 1, b);
        for (u8 r = 0xC1; r <= 0xC9; r++) {
            const int k = DSK.Recherche_Secteur_DSK(b, r);
            ASSERT_GE(k, 0);
            EXPECT_TRUE(std::equal(o.data.begin() + 512 * (r - 0xC1), o.data.begin() + 512 * (r - 0xC0),
                                   dsk.begin() + at + b.Sector[k].Offset))
                << "track " << (int)t << " sector " << std::hex << (int)r;
        }
    }
}

// A blank HFE: 1,004,544 bytes with a writable header; its first write-back encodes every track
// with the sync marks other readers look for, and the reader finds the blank format in it.
TEST_F(DiscHfe, BlankImageWritesBackTheBlankFormat) {
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.Drive = 1;
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(Core_Disk_Create_Blank_HFE(&r, &info), 1);
    EXPECT_EQ(info.Length, 1004544u);
    EXPECT_EQ(info.Total_Track, 40);
    EXPECT_EQ(info.Total_Side, 1);
    std::vector<u8> image = Copy(1);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "HXCPICFE");
    EXPECT_EQ(image[20], 0xFF);  // write allowed
    EXPECT_EQ(image[11], 0);
    EXPECT_EQ(image[16], 6);

    ASSERT_TRUE(Write_Back(1));
    image = Copy(1);
    for (unsigned t = 0; t < 40; t++) {
        const hfetest::Track track = hfetest::Read_Track(image, t, 0);
        EXPECT_TRUE(track.index_mark) << t;
        ASSERT_EQ(track.sectors.size(), 9u) << t;
        const u8 ids[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
        for (int k = 0; k < 9; k++) {
            const hfetest::Sector& s = track.sectors[k];
            EXPECT_EQ(s.c, t);
            EXPECT_EQ(s.r, ids[k]);
            EXPECT_TRUE(s.id_crc_ok && s.has_data && s.data_crc_ok) << t << " " << k;
            EXPECT_EQ(s.data, std::vector<u8>(512, 0xE5));
        }
    }
    // The image written back loads as the disc it was.
    std::vector<u8> before(G_CORE_FDC_DISK[1][0][0], G_CORE_FDC_DISK[1][0][0] + 6250);
    ASSERT_EQ(Load_HFE(0, image), 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), G_CORE_FDC_DISK[0][0][0]));
}

// The write-back stores only flagged tracks and clears only their flags; a flagged track the image
// has no room for, or an image of encoding 255, makes it report failure.
TEST_F(DiscHfe, WriteBackStoresFlaggedTracksOnly) {
    std::vector<u8> v = Small_HFE(3, 1, 25000);
    ASSERT_EQ(Load_HFE(0, v), 1);
    fdc_test::Build_Track(0, 0, 1, fdc_test::Standard(1));
    G_CORE_FDC_TRACK_WRITTEN[0][0][1] = 1;
    G_CORE_FDC_TRACK_FORMAT[0][0][1] = 1;
    G_CORE_FDC_TRACK_WRITTEN[0][0][5] = 1;  // beyond the image's 3 tracks
    EXPECT_FALSE(Write_Back(0));
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][1] + G_CORE_FDC_TRACK_FORMAT[0][0][1], 0);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][5], 1);
    const std::vector<u8> image = Copy(0);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1024 + 49 * 512, v.begin()));  // track 0 as it was
    EXPECT_TRUE(std::equal(image.begin() + 1024 + 2 * 49 * 512, image.end(), v.begin() + 1024 + 2 * 49 * 512));
    const hfetest::Track track = hfetest::Read_Track(image, 1, 0);
    ASSERT_EQ(track.sectors.size(), 9u);
    for (const hfetest::Sector& s : track.sectors) {
        EXPECT_TRUE(s.data_crc_ok);
        EXPECT_EQ(s.data, fdc_test::Sector_Data(fdc_test::Sec(1, 0, s.r, 2)));
    }

    G_CORE_FDC_TRACK_WRITTEN[0][0][5] = 0;
    v[11] = 0xFF;
    ASSERT_EQ(Load_HFE(0, v), 1);
    G_CORE_FDC_TRACK_WRITTEN[0][0][0] = 1;
    EXPECT_FALSE(Write_Back(0));
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 1);
    EXPECT_EQ(Copy(0), v);
}

// A disc that outgrows its HFE image: the HxC disc (40 tracks) with a sector of track 1 written
// and track 41 formatted. The HFE write-back stores track 1, keeps track 41 flagged and reports
// it; the drive's image then becomes an extended DSK image of the whole disc: 42 tracks, track 40
// unformatted, every other track with the sectors (IDs and bytes) the drive holds, no flag left,
// the written flag kept for the host.
TEST_F(DiscHfe, DiscBeyondItsImageBecomesAnExtendedDsk) {
    const std::vector<u8> hfe = Read_File(Testdata("floppy/hfe/hxc_v35.hfe"));
    if (hfe.empty()) GTEST_SKIP() << "hxc_v35.hfe not found";
    ASSERT_EQ(Load_HFE(0, hfe), 1);
    fdc_test::Start_Controller();
    const std::vector<u8> written(512, 0x5A);
    FDC.present_cylinder[0] = 1;
    fdc_test::Outcome o = fdc_test::Exec({0x45, 0x00, 1, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, written);
    ASSERT_EQ(o.result.size(), 7u);
    ASSERT_EQ(o.result[1], 0x80);  // written, then the end of the cylinder (no TC)
    FDC.present_cylinder[0] = 41;
    std::vector<u8> ids;
    for (u8 k = 0; k < 9; k++) ids.insert(ids.end(), {41, 0, (u8)(0xC1 + k), 2});
    o = fdc_test::Exec({0x4D, 0x00, 2, 9, 0x52, 0xE5}, ids);
    ASSERT_EQ(o.result.size(), 7u);
    ASSERT_EQ(o.result[0] & 0xC0, 0);

    EXPECT_FALSE(Write_Back(0));
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][1], 0);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][41], 1);
    const hfetest::Track t1 = hfetest::Read_Track(Copy(0), 1, 0);
    bool stored = false;
    for (const hfetest::Sector& s : t1.sectors) stored |= s.r == 0xC3 && s.data_crc_ok && s.data == written;
    EXPECT_TRUE(stored);

    ASSERT_TRUE(Core_Disk_Convert_To_DSK(0));
    const std::vector<u8> dsk = Copy(0);
    ASSERT_GE(dsk.size(), 256u);
    EXPECT_EQ(std::string(dsk.begin(), dsk.begin() + 8), "EXTENDED");
    EXPECT_EQ(dsk[0x30], 42);
    EXPECT_EQ(dsk[0x31], 1);
    EXPECT_EQ(dsk[0x34 + 40], 0);  // track 40: unformatted
    int flags = 0;
    for (int s = 0; s < 2; s++)
        for (int t = 0; t < 80; t++) flags += G_CORE_FDC_TRACK_WRITTEN[0][s][t] + G_CORE_FDC_TRACK_FORMAT[0][s][t];
    EXPECT_EQ(flags, 0);
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
    Core_Disk_Info_Record info;
    Core_Disk_Get_Disk_Info(0, &info);
    EXPECT_EQ(info.Total_Track, 42);
    EXPECT_EQ(info.Length, dsk.size());

    // The image loads as the disc it was made from, sector for sector.
    ASSERT_TRUE(disctest::Load(1, dsk));
    for (u8 t = 0; t < 42; t++) {
        DSK_TrackInfoBlock a, b;
        DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[0][0][t], a, G_CORE_Max_Data_Track_MFM[0], false);
        DSK.Extract_Info_Track_Disk(G_CORE_FDC_DISK[1][0][t], b, G_CORE_Max_Data_Track_MFM[1], false);
        ASSERT_EQ(a.Nb_Sector, b.Nb_Sector) << "track " << (int)t;
        EXPECT_EQ(a.Nb_Sector, t == 40 ? 0 : 9) << "track " << (int)t;
        for (u32 k = 0; k < a.Nb_Entry; k++) {
            EXPECT_TRUE(a.Sector[k].C == b.Sector[k].C && a.Sector[k].R == b.Sector[k].R && a.Sector[k].N == b.Sector[k].N)
                << "track " << (int)t << " sector " << k;
            ASSERT_NE(a.Sector[k].Offset, 0u);
            ASSERT_NE(b.Sector[k].Offset, 0u);
            EXPECT_EQ(std::memcmp(G_CORE_FDC_DISK[0][0][t] + a.Sector[k].Offset,
                                  G_CORE_FDC_DISK[1][0][t] + b.Sector[k].Offset, 512 + 2), 0)
                << "track " << (int)t << " sector " << k;  // the data and its CRC
        }
    }
    Core_Disk_Eject(1);
    EXPECT_FALSE(Core_Disk_Convert_To_DSK(1));  // an empty drive
    EXPECT_FALSE(Core_Disk_Convert_To_DSK(2));
}

}  // namespace
