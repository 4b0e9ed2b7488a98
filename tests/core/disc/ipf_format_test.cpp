// IPF images into the in-memory disc: record CRCs, IMGE tracks of the CAPS and SPS encoders and
// their gap rules, fuzzy elements and the weak-sector marker, TRCK dumps and their merge, the
// conversion of cell tracks, geometry, and bad input.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"
#include "disc/Core_Format_File_IPF.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/ipf_writer.h"

namespace {

using ipftest::Track_Bytes;

Core_Disk_Init Request(u8 drive, const std::vector<u8>& image) {
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.Drive = drive;
    r.pData = image.data();
    r.Length = (u32)image.size();
    return r;
}

// Loads on drive 1 from an exact-size copy, so that a read past the end is caught.
int Load_Ipf(const std::vector<u8>& ipf, Core_Disk_Info_Record* info = nullptr) {
    std::vector<u8> copy(ipf);
    Core_Disk_Init r = Request(1, copy);
    return Core_Disk_Load_IPF_File(&r, info);
}

const u8* Slot(int track, int side = 0, int drive = 1) { return G_CORE_FDC_DISK[drive][side][track]; }

// Offset of `pattern` in a slot of the in-memory disc, -1 when absent.
int Find(const u8* slot, const std::vector<u8>& pattern, int from = 0) {
    for (int i = from; i + (int)pattern.size() <= CORE_FDC_TRACK_BYTES; i++)
        if (std::memcmp(slot + i, pattern.data(), pattern.size()) == 0) return i;
    return -1;
}

// The data mark of sector R (FB) in a decoded track: the offset of its A1 A1 A1.
int Data_Mark(const u8* slot, u8 c, u8 r) {
    const int id = Find(slot, {0xA1, 0xA1, 0xA1, 0xFE, c, 0, r});
    return id < 0 ? -1 : Find(slot, {0xA1, 0xA1, 0xA1, 0xFB}, id);
}

class IpfFormat : public ::testing::Test {
protected:
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
    }

    // Drive 0 holds the DSK image; its decoded tracks are what the IPF images are made from.
    void Load_Dsk(const std::vector<u8>& dsk) {
        Core_Disk_Init r = Request(0, dsk);
        ASSERT_EQ(Core_Disk_Load_DSK_File(&r, nullptr), 1);
    }

    // The first `n` bytes of every track of drive 1 equal drive 0's.
    void Expect_Same_Tracks(int tracks, int sides, int n, const std::string& what) {
        for (int s = 0; s < sides; s++)
            for (int t = 0; t < tracks; t++) {
                int first = -1;
                for (int i = 0; i < n && first < 0; i++)
                    if (Slot(t, s, 0)[i] != Slot(t, s, 1)[i]) first = i;
                EXPECT_EQ(first, -1) << what << ": side " << s << " track " << t;
            }
    }
};

TEST(IpfCrc32, MatchesZlib) {
    const std::vector<u8> random = dsktest::Pattern(1000, 7);
    const struct {
        std::vector<u8> data;
    } cases[] = {{{}}, {{'a'}}, {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}}, {random}};
    for (const auto& c : cases) {
        const u32 want = (u32)crc32(0, c.data.data(), (uInt)c.data.size());
        EXPECT_EQ(Core::IPF_CRC::Calcul_Crc32(c.data.data(), (u32)c.data.size()), want) << c.data.size();
        // Continued over two pieces, as the record CRC is computed.
        const u32 half = (u32)c.data.size() / 2;
        const u32 first = Core::IPF_CRC::Calcul_Crc32(c.data.data(), half);
        EXPECT_EQ(Core::IPF_CRC::Calcul_Crc32(c.data.data() + half, (u32)c.data.size() - half, first), want);
    }
    EXPECT_EQ(Core::IPF_CRC::Calcul_Crc32((const u8*)"123456789", 9), 0xCBF43926u);
}

// The SPS gap: forward part, 4E filler, backward part, from the gap items' lengths (data bits)
// and the block's gap G (cells).
TEST(IpfGapRules, SettleTable) {
    const struct {
        const char* what;
        u64 G;
        bool f;
        u64 o;
        bool b;
        u64 t;
        bool forward;
        u64 fwd, filler, bwd;
        bool def;
    } cases[] = {
        {"both items fill the gap exactly", 832, true, 320, true, 96, true, 640, 0, 192, false},
        {"forward loop sample fills the rest", 2520, true, 0, true, 96, true, 2328, 0, 192, false},
        {"forward only, exact", 160, true, 80, false, 0, true, 160, 0, 0, false},
        {"forward only, short: filler", 160, true, 40, false, 0, true, 80, 80, 0, false},
        {"forward only, too long: cut", 100, true, 80, false, 0, true, 100, 0, 0, false},
        {"backward only, loop sample", 100, false, 0, true, 0, false, 0, 0, 100, false},
        {"backward only, short: filler first", 100, false, 0, true, 30, false, 0, 40, 60, false},
        {"backward only, too long: kept", 101, false, 0, true, 60, false, 0, 1, 120, false},
        {"both loop samples meet in the middle", 100, true, 0, true, 0, true, 50, 0, 50, false},
        {"backward loop sample fills the rest", 100, true, 20, true, 0, true, 40, 0, 60, false},
        {"2t > G with a forward item: no forward part", 100, true, 10, true, 60, false, 0, 0, 120, false},
        {"2t > G, odd G", 101, true, 10, true, 60, false, 0, 1, 120, false},
        {"2t > G by far", 1000, true, 8, true, 1ull << 40, false, 0, 0, 1ull << 41, false},
        {"backward fills the gap, forward loop sample gets nothing", 100, true, 0, true, 50, true, 0, 0, 100, false},
        {"a gap of one cell", 1, true, 0, false, 0, true, 0, 1, 0, true},
    };
    for (const auto& c : cases) {
        const Core::IPF_GapLayout g = Core::IPF_Settle_SPS_Gap(c.G, c.f, c.o, c.b, c.t);
        EXPECT_EQ(g.Forward, c.forward) << c.what;
        EXPECT_EQ(g.Forward_Cells, c.fwd) << c.what;
        EXPECT_EQ(g.Filler_Cells, c.filler) << c.what;
        EXPECT_EQ(g.Backward_Cells, c.bwd) << c.what;
        EXPECT_EQ(g.Backward_Default, c.def) << c.what;
    }
}

// A DSK made IPF gives back the DSK's decoded tracks: IMGE tracks of both encoders on a
// two-sided disc of 42 cylinders, TRCK dumps of one and of two identical revolutions.
TEST_F(IpfFormat, DiscsMadeIpfDecodeAsTheirDsk) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 42; t++)
        for (u8 s = 0; s < 2; s++) tracks.push_back(dsktest::Data_Track(t, s, 9));
    Load_Dsk(dsktest::Build(true, 42, 2, tracks));
    for (u32 enc : {ipftest::ENC_CAPS, ipftest::ENC_SPS}) {
        const std::vector<u8> ipf = ipftest::Write(ipftest::From_Disc_Image(0, enc));
        EXPECT_EQ(Core_Disk_Check_File(ipf.data(), (u32)ipf.size()), CORE_MEDIA_IPF);
        Core_Disk_Info_Record info;
        ASSERT_EQ(Load_Ipf(ipf, &info), 1) << enc;
        EXPECT_EQ(info.Total_Track, 42);
        EXPECT_EQ(info.Total_Side, 2);
        EXPECT_EQ(info.Read_Side_B, 1);
        EXPECT_EQ(G_CORE_Max_Data_Track_MFM[1], 6410);
        Expect_Same_Tracks(42, 2, 6250, enc == ipftest::ENC_CAPS ? "CAPS" : "SPS");
        // The 50 bytes after a revolution of cells repeat its start; the rest of the slot is 4E.
        EXPECT_EQ(std::memcmp(Slot(5) + 6250, Slot(5), 50), 0);
        for (int i = 6300; i < 6410; i++) ASSERT_EQ(Slot(5)[i], 0x4E) << i;
    }
    Core_Disk_Eject(0);
    Load_Dsk(dsktest::Standard_40x9());
    for (u32 revs : {1u, 2u}) {
        ASSERT_EQ(Load_Ipf(ipftest::Write(ipftest::From_Disc_Image(0, ipftest::ENC_CAPS, revs, 8))), 1);
        EXPECT_EQ(G_CORE_FDC_Total_Track[1], 8);
        EXPECT_EQ(G_CORE_FDC_Total_Side[1], 1);
        Expect_Same_Tracks(8, 1, 6250, std::to_string(revs) + " revolutions");
    }
}

// A one-track image from a byte track, with its INFO geometry.
std::vector<u8> One_Track(const Track_Bytes& t, u32 encoder = ipftest::ENC_CAPS, u32 cyl = 0, u32 head = 0) {
    ipftest::Image img;
    img.encoder = encoder;
    img.max_cyl = cyl;
    img.max_head = head;
    img.tracks.push_back(ipftest::Imge_From(t, cyl, head, 1, encoder));
    return ipftest::Write(img);
}

class IpfTrack : public IpfFormat {
protected:
    void SetUp() override {
        Load_Dsk(dsktest::Standard_40x9());
        if (HasFatalFailure()) return;
        track_ = ipftest::From_Disc(0, 0, 3);
    }
    // First byte of sector R's data in the byte track.
    u32 Data_Of(u8 r) const {
        const int dam = Data_Mark(Slot(3, 0, 0), 3, r);
        return (u32)dam + 4;
    }
    Track_Bytes track_;
};

struct Marker_Case {
    const char* what;
    u32 start, count;       // weak bytes of sector C3's data
    std::vector<u8> marker; // bytes 7 to 11 of its sync run
    u32 e5_bytes;           // readable E5 bytes the element leaves first
};

// Fuzzy elements give weak cells; the sector's sync run gets the weak-sector marker, and the weak
// bytes read 00. A fuzzy element of 512 bytes leaves 257 bytes of E5 first.
TEST_F(IpfTrack, FuzzyElementsGiveTheWeakSectorMarker) {
    const Marker_Case cases[] = {
        {"20 bytes from byte 100", 100, 20, {0x01, 0x00, 0x64, 0x00, 0x16}, 0},
        {"the first byte", 0, 1, {0x01, 0x00, 0x00, 0x00, 0x03}, 0},
        {"a whole sector of 512 bytes", 0, 512, {0x01, 0x01, 0x01, 0x01, 0x01}, 257},
    };
    for (const Marker_Case& c : cases) {
        Track_Bytes t = track_;
        t.weak.push_back({Data_Of(0xC3) + c.start, c.count});
        ASSERT_EQ(Load_Ipf(One_Track(t)), 1) << c.what;
        const int dam = Data_Mark(Slot(0), 3, 0xC3);
        ASSERT_GT(dam, 12) << c.what;
        EXPECT_EQ(std::vector<u8>(Slot(0) + dam - 5, Slot(0) + dam), c.marker) << c.what;
        for (u32 i = 0; i < c.e5_bytes; i++) ASSERT_EQ(Slot(0)[dam + 4 + i], 0xE5) << c.what << " byte " << i;
        for (u32 i = c.start + c.e5_bytes; i < c.start + c.count; i++)
            ASSERT_EQ(Slot(0)[dam + 4 + i], 0x00) << c.what << " byte " << i;
        // The other sectors keep a plain sync run.
        const int other = Data_Mark(Slot(0), 3, 0xC4);
        EXPECT_EQ(std::vector<u8>(Slot(0) + other - 5, Slot(0) + other), std::vector<u8>(5, 0)) << c.what;
    }
}

// Cell tracks into the in-memory disc: where decoding starts, how much is stored, unwritten cells.
TEST_F(IpfTrack, CellTracksDecodeFromTheirIndexOrFirstId) {
    std::vector<u8> cells = ipftest::Cells_Of(track_);
    // Without the index mark (C2 C2 C2 FC made 4E), decoding starts 80 bytes before the first
    // ID's sync run: byte 80 of the slot is its first zero.
    Track_Bytes no_index = track_;
    for (u32 i = 92; i < 96; i++) no_index.bytes[i] = 0x4E;
    for (u32 i = 80; i < 92; i++) no_index.bytes[i] = 0x4E;
    ipftest::Find_Marks(no_index);
    ASSERT_EQ(Load_Ipf(One_Track(no_index)), 1);
    const int id = Find(Slot(0), {0xA1, 0xA1, 0xA1, 0xFE});
    EXPECT_EQ(id, 80 + 12);
    EXPECT_EQ(Find(Slot(0), {0x00, 0x00, 0x00}), 80);

    // A track of 50,000 cells fills 3,175 bytes; the rest stays 4E.
    std::vector<u8> half(cells.begin(), cells.begin() + 50000);
    ASSERT_EQ(File_IPF.Write_Track_IPF_To_Disk(half.data(), (u32)half.size(), G_CORE_FDC_DISK[1], 7, 0), 1);
    EXPECT_EQ(std::memcmp(Slot(7), Slot(3, 0, 0), 3125), 0);
    EXPECT_EQ(std::memcmp(Slot(7) + 3125, Slot(3, 0, 0), 50), 0);
    for (int i = 3175; i < 6410; i++) ASSERT_EQ(Slot(7)[i], 0x4E) << i;

    // 15 cells or fewer change nothing.
    EXPECT_EQ(File_IPF.Write_Track_IPF_To_Disk(cells.data(), 15, G_CORE_FDC_DISK[1], 7, 0), 0);
    EXPECT_EQ(Slot(7)[0], Slot(3, 0, 0)[0]);

    // Cells that no element wrote read 1 and count as weak.
    const u32 data = Data_Of(0xC5);
    for (u32 i = 16 * (data + 30); i < 16 * (data + 34); i++) cells[i] = Core::IPF_CELL_UNWRITTEN;
    ASSERT_EQ(File_IPF.Write_Track_IPF_To_Disk(cells.data(), (u32)cells.size(), G_CORE_FDC_DISK[1], 8, 0), 1);
    const int dam = Data_Mark(Slot(8), 3, 0xC5);
    EXPECT_EQ(std::vector<u8>(Slot(8) + dam - 5, Slot(8) + dam), (std::vector<u8>{1, 0, 30, 0, 6}));
    EXPECT_EQ(Slot(8)[dam + 4 + 31], 0xFF);
}

// A dump of several revolutions becomes one track.
struct Dump_Case {
    const char* what;
    std::vector<u32> revolutions;  // which variant of the track each revolution holds
    u32 start_shift;               // cells the second revolution starts later
};

// Variants of the byte track: 0 as it is; 1, 2, 3 with sector C3's bytes 100-119 changed in three
// different ways (its CRC wrong in each); 4 with one byte of sector C5 changed (CRC wrong).
Track_Bytes Variant(Track_Bytes t, u32 v, u32 c3, u32 c5) {
    static const u8 XOR[] = {0, 0xFF, 0x55, 0xAA};
    if (v >= 1 && v <= 3)
        for (u32 i = 100; i < 120; i++) t.bytes[c3 + i] ^= XOR[v];
    if (v == 4) t.bytes[c5 + 7] ^= 0x10;
    return t;
}

TEST_F(IpfTrack, DumpsOfSeveralRevolutionsMerge) {
    const u32 c3 = Data_Of(0xC3), c5 = Data_Of(0xC5);
    auto dump = [&](const std::vector<u32>& variants, u32 shift, bool with_data = true) {
        ipftest::Image img;
        ipftest::Trck d;
        d.key = 9;
        d.with_data = with_data;
        d.density = {1, 2, 3};
        for (u32 v : variants) d.revolutions.push_back(ipftest::Cells_Of(Variant(track_, v, c3, c5)));
        // The second revolution starts later and runs longer, as a real drive's would.
        if (d.revolutions.size() > 1 && shift) {
            std::vector<u8>& r = d.revolutions[1];
            std::vector<u8> more(r.begin(), r.begin() + shift);
            r.erase(r.begin(), r.begin() + shift);
            r.insert(r.end(), more.begin(), more.end());
            r.insert(r.end(), 64, 0);
        }
        img.dumps.push_back(d);
        return ipftest::Write(img);
    };
    const u8* dsk = Slot(3, 0, 0);

    // One revolution as it is, and two agreeing ones, give the track back.
    for (const auto& v : std::vector<std::vector<u32>>{{0}, {0, 0}}) {
        for (u32 shift : {0u, 808u}) {
            ASSERT_EQ(Load_Ipf(dump(v, shift)), 1);
            EXPECT_EQ(std::memcmp(Slot(0), dsk, 6250), 0) << v.size() << " revolutions, shift " << shift;
        }
    }

    // Three that differ inside sector C3's data give weak cells there; sector C5, wrong in
    // revolution 0 only, comes from a revolution that reads it right.
    ASSERT_EQ(Load_Ipf(dump({1, 2, 3}, 0)), 1);
    int dam = Data_Mark(Slot(0), 3, 0xC3);
    ASSERT_GT(dam, 0);
    EXPECT_EQ(Slot(0)[dam - 5], 1);
    EXPECT_EQ((Slot(0)[dam - 4] << 8) | Slot(0)[dam - 3], 100);
    const int count = (Slot(0)[dam - 2] << 8) | Slot(0)[dam - 1];
    EXPECT_GE(count, 21);
    EXPECT_LE(count, 22);
    EXPECT_EQ(std::memcmp(Slot(0) + dam + 4, dsk + c3, 100), 0);
    EXPECT_EQ(std::memcmp(Slot(0) + dam + 4 + 120, dsk + c3 + 120, 512 - 120 + 2), 0);

    ASSERT_EQ(Load_Ipf(dump({4, 4, 0}, 0)), 1);
    dam = Data_Mark(Slot(0), 3, 0xC5);
    EXPECT_EQ(std::memcmp(Slot(0) + dam - 12, dsk + c5 - 16, 12 + 4 + 512 + 2), 0);

    // Six revolutions are more than the merge takes: the track stays empty.
    ASSERT_EQ(Load_Ipf(dump({0, 0, 0, 0, 0, 0}, 0)), 1);
    for (int i = 0; i < 6410; i++) ASSERT_EQ(Slot(0)[i], 0) << i;

    // A TRCK without its DATA is a weak track: one revolution of weak cells, read as 00.
    ASSERT_EQ(Load_Ipf(dump({0}, 0, false)), 1);
    for (int i = 0; i < 6300; i++) ASSERT_EQ(Slot(0)[i], 0x00) << i;
    for (int i = 6300; i < 6410; i++) ASSERT_EQ(Slot(0)[i], 0x4E) << i;
}

// Revolutions of different lengths: once the shorter ones have ended, the longer go on alone, so
// the merged track holds every cell the longest one read past the others.
TEST_F(IpfTrack, MergeGoesOnWithTheLongerRevolutions) {
    const std::vector<u8> cells = ipftest::Cells_Of(track_);
    // 64 more cells of gap: the drive turned a little slower while reading that revolution.
    std::vector<u8> longer = cells;
    const std::vector<u8> gap(cells.end() - 64, cells.end());
    ASSERT_EQ(ipftest::Pack(gap), (std::vector<u8>{0x92, 0x54, 0x92, 0x54, 0x92, 0x54, 0x92, 0x54}))
        << "the track ends in 4E bytes";
    longer.insert(longer.end(), gap.begin(), gap.end());
    const struct {
        const char* what;
        std::vector<std::vector<u8>> revolutions;
    } cases[] = {
        {"the second longer", {cells, longer}},
        {"the first longer", {longer, cells}},
        {"one of three longer", {cells, longer, cells}},
    };
    for (const auto& c : cases) {
        Core::IPF_BIT_Disk disk;
        disk.Tracks[0].resize(1);
        disk.Merge_Budget = 1ull << 29;
        Core::IPF_TrackEntry& t = disk.Tracks[0][0];
        for (const std::vector<u8>& r : c.revolutions) t.Revolutions.push_back({r, {}});
        disk.CreateSingleTrackFromMultiRevolutions(0, 0);
        EXPECT_TRUE(t.Revolutions.empty()) << c.what;
        EXPECT_EQ(t.Nb_Cells, longer.size()) << c.what;
        EXPECT_TRUE(t.Cells == longer) << c.what;
    }
}

// Geometry: the INFO record declares cylinders and heads, tracks are indexed by their numbers.
TEST_F(IpfTrack, GeometryFromInfoAndTracks) {
    auto image = [&](u32 min_cyl, u32 max_cyl, u32 min_head, u32 max_head, std::vector<std::pair<u32, u32>> at,
                     i64 cells = -1) {
        ipftest::Image img;
        img.min_cyl = min_cyl;
        img.max_cyl = max_cyl;
        img.min_head = min_head;
        img.max_head = max_head;
        u32 key = 1;
        for (auto [c, h] : at) {
            img.tracks.push_back(ipftest::Imge_From(track_, c, h, key++, ipftest::ENC_CAPS));
            if (key == 2) img.tracks.back().track_cells = cells;
        }
        return ipftest::Write(img);
    };
    const struct {
        const char* what;
        std::vector<u8> ipf;
        u8 tracks, sides;
        int converted_track, converted_side, empty_track;
    } cases[] = {
        {"head 1 declared, no track on it", image(0, 39, 0, 1, {{0, 0}, {39, 0}}), 40, 1, 39, 0, 1},
        {"side B only", image(0, 3, 1, 1, {{3, 1}}), 4, 2, 3, 1, 0},
        {"first cylinder 2", image(2, 5, 0, 0, {{5, 0}, {2, 0}}), 6, 1, 2, 0, 0},
        {"84 cylinders: 80 converted", image(0, 83, 0, 0, {{83, 0}, {79, 0}}), 80, 1, 79, 0, 78},
        {"a track of 262,143 cells is converted", image(0, 1, 0, 0, {{1, 0}}, 0x3FFFF), 2, 1, 1, 0, 0},
        {"a track of 262,144 cells stays empty", image(0, 1, 0, 0, {{1, 0}, {0, 0}}, 0x40000), 2, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        Core_Disk_Info_Record info;
        ASSERT_EQ(Load_Ipf(c.ipf, &info), 1) << c.what;
        EXPECT_EQ(info.Total_Track, c.tracks) << c.what;
        EXPECT_EQ(info.Total_Side, c.sides) << c.what;
        EXPECT_EQ(info.Read_Side_B, c.sides == 2) << c.what;
        EXPECT_GE(Find(Slot(c.converted_track, c.converted_side), {0xA1, 0xA1, 0xA1, 0xFE, 3, 0, 0xC1}), 0) << c.what;
        for (int i = 0; i < 6410; i++) ASSERT_EQ(Slot(c.empty_track)[i], 0) << c.what << " byte " << i;
    }
}

// Images that break the format: refused with the drive empty, never read or written outside.
TEST_F(IpfTrack, BadInputIsRefused) {
    using Records = std::vector<ipftest::Raw_Record>;
    const Records base = ipftest::Records([&] {
        ipftest::Image img;
        img.tracks.push_back(ipftest::Imge_From(track_, 0, 0, 1, ipftest::ENC_CAPS));
        return img;
    }());
    // A small SPS track of one block: a DATA element of 4 bytes and a gap of 32 cells with a
    // forward and a backward item; its extra data ends with the data stream.
    auto sps = [](u32 t_bits, std::vector<u8> element = {0x22, 4, 1, 2, 3, 4}) {
        std::vector<u8> gaps = {0x21, 8, 0x22, 8, 0x4E, 0, 0x41, (u8)(t_bits >> 8), (u8)t_bits, 0x22, 8, 0, 0};
        if (t_bits > 0xFFFF) gaps = {0x21, 8, 0x22, 8, 0x4E, 0, 0x81, (u8)(t_bits >> 24), (u8)(t_bits >> 16),
                                     (u8)(t_bits >> 8), (u8)t_bits, 0x22, 8, 0, 0};
        std::vector<u8> extra;
        for (u32 w : {64u, 32u, 32u, 1u, 1u, 3u, 0x4Eu, 32u + (u32)gaps.size()}) ipftest::Put32(extra, w);
        extra.insert(extra.end(), gaps.begin(), gaps.end());
        extra.insert(extra.end(), element.begin(), element.end());
        extra.push_back(0);
        Records r = {{"CAPS", {}, {}, 0},
                     {"INFO", {1, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0}, {}, 0},
                     {"IMGE", {0, 0, 2, 1, 12, 0, 0, 64, 32, 96, 1, 0, 0, 7, 0, 0, 0}, {}, 0},
                     ipftest::Data_Raw(7, extra)};
        return r;
    };
    // A dump whose track block is given as it stands.
    auto dump = [](std::vector<u8> tail, u32 head = 0, u32 cyl = 0, u32 density = 0) {
        std::vector<u8> block(24, 0);
        block.insert(block.end(), tail.begin(), tail.end());
        std::vector<u8> extra;
        ipftest::Put32(extra, density);
        ipftest::Put32(extra, (u32)block.size());
        extra.insert(extra.end(), block.begin(), block.end());
        Records r = {{"CAPS", {}, {}, 0}, {"TRCK", {0, cyl, head, 5}, {}, 0}, ipftest::Data_Raw(5, extra)};
        return r;
    };
    // Revolution 0 of 2 bytes (AA 55), revolution 1 of 2 bytes coded as `coded`.
    auto two_revs = [&](std::vector<u8> coded) {
        std::vector<u8> t = {2, 0, 2, 0, 2, 0xAA, 0x55};
        t.insert(t.end(), coded.begin(), coded.end());
        return ipftest::Serialize(dump(t));
    };
    auto with = [&](Records r, auto change) {
        change(r);
        return ipftest::Serialize(r);
    };
    auto bytes = [&](auto change) {
        std::vector<u8> v = ipftest::Serialize(base);
        change(v);
        return v;
    };
    auto fix_crc = [](ipftest::Raw_Record& d) {
        d.words[2] = (u32)crc32(0, d.extra.data(), (uInt)d.extra.size());
    };
    const u32 imge = 2, data = 3;  // record indexes in `base`

    const int L = CORE_DISK_LOADED, D = CORE_DISK_DAMAGED;
    struct Case {
        std::string what;
        std::vector<u8> image;
        int expected;  // the loader's code
    };
    std::vector<Case> cases = {
        {"empty", {}, CORE_DISK_NOT_THIS_FORMAT},
        {"11 bytes", bytes([](std::vector<u8>& v) { v.resize(11); }), D},
        {"first record not CAPS", with(base, [](Records& r) { r.erase(r.begin()); }), CORE_DISK_NOT_THIS_FORMAT},
        {"CAPS only", with(base, [](Records& r) { r.resize(1); }), D},
        {"IMGE CRC byte flipped", bytes([](std::vector<u8>& v) { v[12 + 96 + 10] ^= 1; }), D},
        {"DATA CRC byte flipped", bytes([](std::vector<u8>& v) { v[12 + 96 + 80 + 11] ^= 0x80; }), D},
        {"INFO of 95 bytes", with(base, [](Records& r) { r[1].cut = 1; }), D},
        {"INFO twice", with(base, [](Records& r) { r.insert(r.begin() + 1, r[1]); }), D},
        {"INFO maximum cylinder below minimum", with(base, [](Records& r) { r[1].words[6] = 1; }), D},
        {"INFO of 85 cylinders", with(base, [](Records& r) { r[1].words[7] = 84; }), D},
        {"INFO of 3 heads", with(base, [](Records& r) { r[1].words[9] = 2; }), D},
        {"IMGE cylinder outside the geometry", with(base, [&](Records& r) { r[imge].words[0] = 1; }), D},
        {"IMGE head outside the geometry", with(base, [&](Records& r) { r[imge].words[1] = 1; }), D},
        {"IMGE of 2^20 + 1 cells", with(base, [&](Records& r) { r[imge].words[9] = (1u << 20) + 1; }), D},
        {"IMGE shorter than its type", with(base, [&](Records& r) { r[imge].cut = 4; }), D},
        {"DATA past the end of the file", bytes([](std::vector<u8>& v) { v.pop_back(); }), D},
        {"DATA length word past the end", with(base, [&](Records& r) { r[data].words[0] += 1; }), D},
        {"extra data CRC wrong", with(base, [&](Records& r) { r[data].words[2] ^= 1; }), D},
        {"descriptors past the extra data", with(base, [&](Records& r) { r[imge].words[10] = 100000; }), D},
        {"data stream offset past the extra data", with(base, [&](Records& r) {
             ipftest::Raw_Record& d = r[data];
             d.extra[31] = 0xFF;
             d.extra[30] = 0xFF;
             fix_crc(d);
         }), D},
        {"unknown record type", with(base, [](Records& r) { r.push_back({"CTEX", {1, 2}, {}, 0}); }), D},
        {"PACK with a wrong length word", with(base, [](Records& r) { r.push_back({"PACK", {7}, {}, 0}); }), D},
        {"PACK with its length word", with(base, [](Records& r) { r.push_back({"PACK", {8}, {}, 0}); }), L},
        {"DUMP is passed over", with(base, [](Records& r) { r.push_back({"DUMP", {}, {}, 0}); }), L},
        {"SPS track as written", ipftest::Serialize(sps(8)), L},
        {"element size past the stream", ipftest::Serialize(sps(8, {0x22, 5, 1, 2, 3, 4})), D},
        {"element of unknown type", ipftest::Serialize(sps(8, {0x26, 4, 1, 2, 3, 4})), D},
        {"fuzzy element of 2^32 bytes", ipftest::Serialize(sps(8, {0xA5, 1, 0, 0, 0, 0})), D},
        {"gap stream offset past the extra data", with(sps(8), [&](Records& r) {
             r[3].extra[11] = 200;
             fix_crc(r[3]);
         }), D},
        {"2t > G with a forward item: no forward part", ipftest::Serialize(sps(20)), L},
        {"2t > G by billions of cells", ipftest::Serialize(sps(0x7FFFFFFF)), D},
        {"TRCK as written", two_revs({0x80, 2, 0, 0}), L},
        {"TRCK copy past revolution 0", two_revs({0x80, 2, 0, 1}), D},
        {"TRCK shifted copy past revolution 0", two_revs({0xB0, 2, 0, 0}), D},
        {"TRCK plain cells past the block", two_revs({0x00, 3, 1, 2}), D},
        {"TRCK element cut short", two_revs({0x80, 2, 0}), D},
        {"TRCK revolution table past the block", ipftest::Serialize(dump({5, 0, 2})), D},
        {"TRCK revolution 0 past the block", ipftest::Serialize(dump({1, 0, 9, 1, 2})), D},
        {"TRCK density block past the data", with(dump({1, 0, 1, 0xAA}), [&](Records& r) {
             r[2].extra[3] = 50;
             fix_crc(r[2]);
         }), D},
        {"TRCK track block shorter than its header", with(dump({}), [&](Records& r) {
             r[2].extra.resize(8 + 10);
             r[2].extra[7] = 10;
             fix_crc(r[2]);
         }), D},
        {"TRCK head 2", ipftest::Serialize(dump({1, 0, 1, 0xAA}, 2)), D},
        {"TRCK cylinder 84", ipftest::Serialize(dump({1, 0, 1, 0xAA}, 0, 84)), D},
        {"TRCK cylinder 83", ipftest::Serialize(dump({1, 0, 1, 0xAA}, 0, 83)), L},
    };
    for (u32 length = 0; length < 12; length++)
        cases.push_back({"INFO record length " + std::to_string(length), bytes([&](std::vector<u8>& v) {
                             v[12 + 7] = (u8)length;
                         }), D});

    for (const Case& c : cases) {
        Core_Disk_Eject(1);
        std::vector<u8> exact(c.image);
        Core_Disk_Check_File(exact.empty() ? nullptr : exact.data(), (u32)exact.size());
        Core_Disk_Info_Record info;
        EXPECT_EQ(Load_Ipf(c.image, &info), c.expected) << c.what;
        EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[1] != nullptr, c.expected == L) << c.what;
        if (c.expected != L) {
            EXPECT_EQ(info.Total_Track, 0) << c.what;
            for (int t = 0; t < 2; t++)
                for (int i = 0; i < 6410; i++) ASSERT_EQ(Slot(t)[i], 0) << c.what;
        }
    }
}

}  // namespace
