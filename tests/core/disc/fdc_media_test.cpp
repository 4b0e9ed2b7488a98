// Floppy controller against a real extended DSK image with copy-protection tracks
// (JacelockCreator.dsk of the third-party test material).
#include <fstream>
#include <iterator>
#include <string>

#include "helpers/fdc_harness.h"

using namespace fdc_test;

namespace {

struct Stored_Sector {
    u8 c, h, r, n;
    std::vector<u8> data;
};

// Sectors of one track of an extended DSK image, in their stored (physical) order.
std::vector<Stored_Sector> Track_Of(const std::vector<u8>& dsk, unsigned track) {
    std::vector<Stored_Sector> out;
    // The first track block follows the 256-byte disc header. The table at 0x34 gives each track's
    // size in units of 256 bytes, so an entry of 0x13 moves the offset on by 4,864 bytes. The
    // index is the track number alone, which fits a single-sided image.
    size_t off = 0x100;
    for (unsigned t = 0; t < track; t++) off += (size_t)dsk[0x34 + t] * 256;
    if (off + 0x100 > dsk.size()) return out;
    const u8* h = &dsk[off];
    size_t data = off + 0x100;
    for (unsigned i = 0; i < h[0x15]; i++) {
        const u8* e = h + 0x18 + 8 * i;
        // The stored length, low byte first (0x00, 0x02 gives 512), is used rather than 128 << N,
        // since an extended image may store another amount than N announces.
        size_t len = (size_t)e[6] | ((size_t)e[7] << 8);
        // Data cut short by the end of the file ends the list; the sectors before it are kept.
        if (data + len > dsk.size()) break;
        out.push_back({e[0], e[1], e[2], e[3], std::vector<u8>(dsk.begin() + data, dsk.begin() + data + len)});
        data += len;
    }
    return out;
}

class FdcJacelock : public Image_Bench {
protected:
    // Kept for the whole test: Track_Of parses these same bytes for the expected data,
    // independently of the controller.
    std::vector<u8> dsk;

    void SetUp() override {
        std::ifstream f(std::string(QV_TESTDATA_DIR) + "/media/muckypaws/JacelockCreator.dsk", std::ios::binary);
        // The skip leaves SetUp here, so the test body does not run without the image.
        if (!f) GTEST_SKIP() << "JacelockCreator.dsk not found in the test material";
        dsk.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        Image_Bench::SetUp();
        Core_Disk_Init req{};
        req.Drive = 0;
        req.pData = dsk.data();
        req.Length = (u32)dsk.size();
        Core_Disk_Info_Record info{};
        ASSERT_EQ(Core_Disk_Load_DSK_File(&req, &info), 1);
        ASSERT_NE(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
        Spin_Up();
    }
};

TEST_F(FdcJacelock, ReadDiagnosticGivesTheSectorsInStoredOrder) {
    const struct {
        u8 track;
        u8 count;
    } cases[] = {{0, 9}, {37, 10}, {38, 10}};
    for (const auto& c : cases) {
        Seek(c.track);
        std::vector<Stored_Sector> t = Track_Of(dsk, c.track);
        ASSERT_EQ(t.size(), c.count);
        // EOT is a number of sectors here, not a last R: 10 on track 37 reads ten sectors,
        // whatever their IDs.
        Outcome o = Exec({0x42, 0x00, c.track, 0, 0xC1, 2, c.count, 0x4E, 0xFF});
        std::vector<u8> want;
        for (const Stored_Sector& s : t) want.insert(want.end(), s.data.begin(), s.data.end());
        EXPECT_TRUE(o.data == want) << "track " << (int)c.track;
        ASSERT_EQ(o.result.size(), 7u);
        EXPECT_EQ(o.result[1], 0x80) << "track " << (int)c.track;
        EXPECT_EQ(o.result[3], c.track);
    }
}

TEST_F(FdcJacelock, ReadDataOfAWholeTrack) {
    std::vector<Stored_Sector> t = Track_Of(dsk, 0);
    Outcome o = Exec({0x46, 0x00, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF});
    std::vector<u8> want;
    // READ DATA looks for R, R + 1 and so on up to EOT, so the expected bytes go by ascending R,
    // not by stored order.
    for (u8 r = 0xC1; r <= 0xC9; r++)
        for (const Stored_Sector& s : t)
            if (s.r == r) want.insert(want.end(), s.data.begin(), s.data.end());
    EXPECT_TRUE(o.data == want);
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0], 0x40);
    EXPECT_EQ(o.result[1], 0x80);
    EXPECT_EQ(o.result[5], 0xC9);
}

TEST_F(FdcJacelock, RepeatedIdGivesOneOfItsCopies) {
    Seek(37);
    std::vector<Stored_Sector> t = Track_Of(dsk, 37);
    Outcome o = Exec({0x46, 0x00, 37, 0, 0xC8, 2, 0xC8, 0x2A, 0xFF});
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[1], 0x80);
    // Stored sectors 5 and 9 both answer to C8; the head's position decides which is met first, so
    // either copy passes.
    EXPECT_TRUE(o.data == t[5].data || o.data == t[9].data);
}

TEST_F(FdcJacelock, ReadIdOnTheProtectedTrack) {
    Seek(39);
    Outcome o = Exec({0x4A, 0x00});
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0], 0x00);
    // Result bytes 3 to 6 are the C, H, R, N just read.
    const std::vector<u8> id(o.result.begin() + 3, o.result.end());
    EXPECT_TRUE(id == (std::vector<u8>{0x80, 0x43, 0xFF, 0x06}) || id == (std::vector<u8>{0x28, 0x00, 0x00, 0x01}));
}

}  // namespace
