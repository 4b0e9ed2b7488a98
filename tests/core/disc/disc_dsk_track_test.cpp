// DSK and extended DSK images into the in-memory disc: track layout, protections, bad images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"
#include "disc/Core_Format_File.h"
#include "helpers/disc_dsk_writer.h"
#include "machine/Core_Globals.h"

namespace {

using dsktest::Sector;
using dsktest::Track;

// Bitwise CRC-16/CCITT, written apart from the core's.
u16 Crc16(const std::vector<u8>& bytes, u16 crc = 0xFFFF) {
    // Processes each byte from the high bit down, with polynomial 0x1021 and a start value of
    // 0xFFFF. Callers pass the A1 sync bytes and the mark along with the contents, because the
    // stored CRC covers them too.
    for (u8 b : bytes) {
        crc ^= (u16)(b << 8);
        for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? (u16)((crc << 1) ^ 0x1021) : (u16)(crc << 1);
    }
    return crc;
}

// Append-only byte buffer in which the tests spell out the track they expect. Crc stores the high
// byte first, the order in which Scan reads it back.
struct Layout {
    std::vector<u8> bytes;
    void Run(u8 v, size_t n) { bytes.insert(bytes.end(), n, v); }
    void Add(std::initializer_list<u8> l) { bytes.insert(bytes.end(), l); }
    void Add(const std::vector<u8>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
    void Crc(u16 c) { Add({(u8)(c >> 8), (u8)c}); }
};

// Weak-range note carried in the last five bytes of the sync before a data field: flag, then start
// and length, high bytes first. A default Marker is five zeros, so after the seven zeros written
// ahead of it the sync looks like a plain run of 12.
struct Marker {
    u8 flag = 0;
    u16 start = 0, length = 0;
};

// The MFM layout of a track whose sectors are all stored whole (512 x 9 and the like).
std::vector<u8> Expected_MFM(const Track& tr, size_t gap4a = 80, size_t gap1 = 50, size_t revolution = 6250,
                             const std::vector<Marker>& markers = {}) {
    // The preamble takes 80 + 12 + 4 + 50 = 146 bytes. A 512-byte sector then takes 12 sync, 10 ID
    // with CRC, 22 GAP 2, 12 sync, 4 marks, 512 data and 2 CRC, which is 574 plus GAP 3. With a
    // GAP 3 of 0x52 that makes 656, the figure used for offsets in the tests below.
    Layout l;
    l.Run(0x4E, gap4a);
    l.Run(0x00, 12);
    l.Add({0xC2, 0xC2, 0xC2, 0xFC});
    l.Run(0x4E, gap1);
    for (size_t k = 0; k < tr.sectors.size(); k++) {
        const Sector& s = tr.sectors[k];
        l.Run(0x00, 12);
        std::vector<u8> id = {0xA1, 0xA1, 0xA1, 0xFE, s.C, s.H, s.R, s.N};
        l.Add(id);
        l.Crc(Crc16(id));
        l.Run(0x4E, 22);
        // The markers list may be shorter than the sector list; sectors beyond its end get the
        // all-zero marker.
        Marker m = k < markers.size() ? markers[k] : Marker();
        l.Run(0x00, 7);
        l.Add({m.flag, (u8)(m.start >> 8), (u8)m.start, (u8)(m.length >> 8), (u8)m.length});
        // ST2 bit 0x40 selects the deleted mark 0xF8. Bit 0x01 is tested afterwards, so its 0xFF
        // wins when both bits are set.
        u8 mark = (s.ST2 & 0x40) ? 0xF8 : 0xFB;
        if (s.ST2 & 0x01) mark = 0xFF;
        size_t size = 128u << s.N;
        std::vector<u8> field = {0xA1, 0xA1, 0xA1, mark};
        // Takes only the first 128 << N bytes, so a sector stored as several copies contributes
        // its first one. The sector must hold at least that many bytes: one with its data cleared
        // cannot be passed through this function.
        field.insert(field.end(), s.data.begin(), s.data.begin() + size);
        l.Add(field);
        // A sector flagged with a data CRC error gets the right CRC plus one, so it is wrong by a
        // known amount and can still be compared byte for byte.
        l.Crc((u16)(Crc16(field) + ((s.ST2 & 0x20) ? 1 : 0)));
        l.Run(0x4E, tr.gap3);
    }
    // Fills the rest of the revolution with gap bytes; the resize that follows trims a track that
    // runs past the index instead. Nine standard sectors end at 146 + 9 x 656 = 6,050, which
    // leaves 200 bytes to fill.
    if (l.bytes.size() < revolution) l.Run(0x4E, revolution - l.bytes.size());
    l.bytes.resize(revolution);
    return l.bytes;
}

// Points straight into the global in-memory disc, so a later load or eject can change what the
// pointer shows. The tests examine 6,410 bytes per slot, which is more than one revolution.
const u8* Slot(int drive, int side, int track) { return G_CORE_FDC_DISK[drive][side][track]; }

// First byte where the slot differs from the expected bytes, or -1.
long Mismatch(const u8* slot, const std::vector<u8>& expected) {
    // Looks only at as many bytes as are expected; the tail of the slot needs its own check with
    // All. Returning the offset makes a failed test print where the layouts part.
    for (size_t i = 0; i < expected.size(); i++)
        if (slot[i] != expected[i]) return (long)i;
    return -1;
}

bool All(const u8* p, size_t n, u8 v) {
    return std::all_of(p, p + n, [v](u8 b) { return b == v; });
}

// What a controller would find on an MFM track: ID fields and their data fields.
struct Found {
    // The four ID bytes exactly as found on the track, whether or not their CRC is right.
    u8 C, H, R, N;
    bool id_crc_ok;
    u8 mark;           // 0 when no data mark follows
    bool data_crc_ok;
    // Offset of the first data byte, after the three A1 and the mark. It stays 0 when no data mark
    // is found.
    size_t data_at;
};

// Walks the raw track without using the image's sector list, so the tests can check the result
// independently of Expected_MFM. Fields are returned in track order, repeated IDs included.
std::vector<Found> Scan(const u8* t, size_t revolution) {
    std::vector<Found> out;
    // Starts at 12 so that the look-back for the sync stays inside the buffer, and stops while a
    // whole ID with its CRC still fits in the revolution.
    for (size_t p = 12; p + 10 <= revolution; p++) {
        if (!(t[p] == 0xA1 && t[p + 1] == 0xA1 && t[p + 2] == 0xA1 && t[p + 3] == 0xFE)) continue;
        // The ID mark counts only after a full sync of 12 zeros, so the same four bytes inside
        // sector data are normally passed over.
        if (!All(t + p - 12, 12, 0x00)) continue;
        Found f{t[p + 4], t[p + 5], t[p + 6], t[p + 7], false, 0, false, 0};
        std::vector<u8> id(t + p, t + p + 8);
        f.id_crc_ok = Crc16(id) == (u16)((t[p + 8] << 8) | t[p + 9]);
        // Skips GAP 2 up to the first zero of the next sync, then jumps the whole 12-byte sync at
        // once. The jump matters because a weak marker puts nonzero bytes at the end of that sync.
        size_t q = p + 10;
        while (q < revolution && t[q] != 0) q++;
        q += 12;
        while (q + 4 <= revolution && t[q] != 0xA1) q++;
        // A mark of 0xFE here means the next ID field was reached first, so the current sector has
        // no data field and its mark stays 0.
        if (q + 4 <= revolution && t[q + 1] == 0xA1 && t[q + 2] == 0xA1 && t[q + 3] != 0xFE) {
            f.mark = t[q + 3];
            // The size code is capped at 8 to keep the shift in range. Even then 128 << 8 is
            // 32,768, longer than a revolution, so the CRC check below is skipped and data_crc_ok
            // stays false.
            size_t size = 128u << std::min<u8>(f.N, 8);
            f.data_at = q + 4;
            if (q + 4 + size + 2 <= revolution) {
                std::vector<u8> field(t + q, t + q + 4 + size);
                f.data_crc_ok = Crc16(field) == (u16)((t[q + 4 + size] << 8) | t[q + 5 + size]);
            }
        }
        out.push_back(f);
        // With the loop's own increment this moves 10 bytes on, just past the ID and its CRC. The
        // data field is deliberately not jumped, so an ID lying inside a sector's declared data is
        // found as well.
        p += 9;
    }
    return out;
}

// Loads images through the public load call and leaves the results in the core's globals, which
// the tests then read directly. The drives are shared by all tests in the process, hence the eject
// after each one.
class DscTrack : public ::testing::Test {
protected:
    // Returns the loader's own result code: 1 for a loaded disc, or one of the CORE_DISK_ codes.
    // Calling it again replaces the image copy of the previous call.
    int Load(const std::vector<u8>& image, u8 drive = 0) {
        // An exact-size copy lets ASan see any read past the end of the image.
        exact_.reset(new u8[image.size() ? image.size() : 1]);
        // An empty vector may have a null data pointer, so nothing is copied then. The one-byte
        // allocation still gives the loader a real pointer, with a length of 0.
        if (!image.empty()) std::memcpy(exact_.get(), image.data(), image.size());
        Core_Disk_Init r;
        // Clears the fields not set below, so the loader does not see stack garbage in them.
        std::memset(&r, 0, sizeof r);
        r.Drive = drive;
        r.pData = exact_.get();
        r.Length = (u32)image.size();
        return Core_Disk_Load_DSK_File(&r, &info_);
    }
    // Runs before the fixture's members are destroyed, so the image copy still exists while both
    // drives are ejected. Tests that expect 0x00 in a slot depend on earlier tests leaving no
    // track behind.
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
    }
    std::unique_ptr<u8[]> exact_;
    Core_Disk_Info_Record info_;
};

// Pins the test's own CRC to the known value for the MFM ID mark, since the expected layouts and
// Scan both rely on it.
TEST(DiscCrc, IdAddressMarkAlone) { EXPECT_EQ(Crc16({0xA1, 0xA1, 0xA1, 0xFE}), 0xB230); }

TEST_F(DscTrack, StandardImageOf40TracksBuildsTheStandardLayout) {
    std::vector<Track> tracks;
    for (u8 t = 0; t < 40; t++) tracks.push_back(dsktest::Data_Track(t));
    ASSERT_EQ(Load(dsktest::Build(false, 40, 1, tracks)), 1);
    EXPECT_EQ(G_CORE_FDC_Total_Track[0], 40);
    EXPECT_EQ(G_CORE_FDC_Total_Side[0], 1);
    EXPECT_EQ(G_CORE_FDC_Read_Side_B[0], 0u);
    EXPECT_EQ(G_CORE_Max_Data_Track_MFM[0], 6250);
    for (int t = 0; t < 40; t++) {
        EXPECT_EQ(Mismatch(Slot(0, 0, t), Expected_MFM(tracks[t])), -1) << "track " << t;
        // A slot holds 6,410 bytes of interest and the revolution 6,250; the remaining 160 must be
        // gap filler, not leftovers or overrun.
        EXPECT_TRUE(All(Slot(0, 0, t) + 6250, 160, 0x4E)) << "track " << t;
    }
    // ID CRC of the first sector, spelled out: A1 A1 A1 FE 00 00 C1 02.
    const u8* t0 = Slot(0, 0, 0);
    // The first sector's sync starts at 146. Adding 12 zeros and three A1 gives the mark at 161,
    // and the CRC follows the eight ID bytes at 166 and 167.
    EXPECT_EQ(t0[146 + 12 + 3], 0xFE);
    EXPECT_EQ((u16)((t0[146 + 20] << 8) | t0[146 + 21]), Crc16({0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0xC1, 0x02}));
    // A successful load also fills the slots the image has no track for, on both sides, with 0x4E.
    // That differs from a refused load, which leaves them at 0x00.
    for (int t = 40; t < 80; t++) EXPECT_TRUE(All(Slot(0, 0, t), 6410, 0x4E)) << t;
    for (int t = 0; t < 80; t++) EXPECT_TRUE(All(Slot(0, 1, t), 6410, 0x4E)) << t;
    EXPECT_TRUE(All(Slot(1, 0, 0), 6410, 0x00));  // drive B untouched
}

TEST_F(DscTrack, TenSectorsEndExactlyAtTheIndex) {
    // A GAP 3 of 0x2A makes each sector 574 + 42 = 616 bytes. The total is 56 bytes over the
    // revolution, and 80 - 56 gives the 24 bytes of GAP 4a expected below.
    Track tr = dsktest::Data_Track(0, 0, 10, 0x2A);
    ASSERT_EQ(Load(dsktest::Build(false, 1, 1, {tr})), 1);
    // 146 + 10 x 616 = 6,306: GAP 4a shrinks to 24 and the last GAP 3 ends at 6,250.
    EXPECT_EQ(Mismatch(Slot(0, 0, 0), Expected_MFM(tr, 24, 50)), -1);
    EXPECT_EQ(G_CORE_Max_Data_Track_MFM[0], 6250);
}

TEST_F(DscTrack, ExtendedImageWithUnformattedTrackPlacesBlocksByTheTable) {
    std::vector<Track> tracks;
    for (u8 t = 0; t < 10; t++) {
        Track tr = dsktest::Data_Track(t);
        // An absent track must leave its slot as plain filler and must not shift the tracks after
        // it: tracks 6 to 9 are still expected in slots 6 to 9.
        if (t == 5) tr.present = false;
        if (t == 7) tr.sectors.resize(4);  // per-track sizes
        tracks.push_back(tr);
    }
    ASSERT_EQ(Load(dsktest::Build(true, 10, 1, tracks)), 1);
    EXPECT_EQ(G_CORE_FDC_Total_Track[0], 10);  // the header's count
    EXPECT_TRUE(All(Slot(0, 0, 5), 6410, 0x4E));
    for (int t = 0; t < 10; t++)
        if (t != 5) {
            EXPECT_EQ(Mismatch(Slot(0, 0, t), Expected_MFM(tracks[t])), -1) << t;
        }
}

TEST_F(DscTrack, TwoSidesGoToTheirSides) {
    // The blocks alternate sides within each track, so track t, side s is entry t * 2 + s; track
    // 2, side 1 is entry 5.
    std::vector<Track> tracks;
    for (u8 t = 0; t < 3; t++)
        for (u8 s = 0; s < 2; s++) tracks.push_back(dsktest::Data_Track(t, s));
    ASSERT_EQ(Load(dsktest::Build(false, 3, 2, tracks)), 1);
    EXPECT_EQ(G_CORE_FDC_Total_Side[0], 2);
    EXPECT_EQ(G_CORE_FDC_Read_Side_B[0], 1u);
    for (int t = 0; t < 3; t++)
        for (int s = 0; s < 2; s++) EXPECT_EQ(Mismatch(Slot(0, s, t), Expected_MFM(tracks[t * 2 + s])), -1);
}

TEST_F(DscTrack, StoredStatusBitsBecomeMarksAndCrcErrors) {
    struct {
        u8 st2;
        u8 mark;
        bool crc_ok;
    } cases[] = {{0x00, 0xFB, true}, {0x20, 0xFB, false}, {0x40, 0xF8, true}, {0x01, 0xFF, true}};
    Track tr = dsktest::Data_Track(1, 0, 4);
    for (size_t k = 0; k < 4; k++) tr.sectors[k].ST2 = cases[k].st2;
    // The data CRC error is flagged in both status bytes here. It must spoil only the data CRC,
    // never the ID CRC checked below.
    tr.sectors[1].ST1 = 0x20;
    ASSERT_EQ(Load(dsktest::Build(true, 2, 1, {dsktest::Data_Track(0), tr})), 1);
    EXPECT_EQ(Mismatch(Slot(0, 0, 1), Expected_MFM(tr)), -1);
    std::vector<Found> f = Scan(Slot(0, 0, 1), 6250);
    ASSERT_EQ(f.size(), 4u);
    for (size_t k = 0; k < 4; k++) {
        EXPECT_TRUE(f[k].id_crc_ok) << k;  // the ID CRC is always right
        EXPECT_EQ(f[k].mark, cases[k].mark) << k;
        // The sector with mark 0xFF is left out of this check; the byte comparison above already
        // covers its CRC.
        if (cases[k].mark != 0xFF) {
            EXPECT_EQ(f[k].data_crc_ok, cases[k].crc_ok) << k;
        }
    }
}

TEST_F(DscTrack, DeletedSecondSectorOfTrackZeroGetsALongGap2) {
    Track tr = dsktest::Data_Track(0, 0, 3);
    tr.sectors[1].ST2 = 0x40;
    ASSERT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), 1);
    std::vector<Found> f = Scan(Slot(0, 0, 0), 6250);
    ASSERT_EQ(f.size(), 3u);
    // ID at 146 + 656 + 12; then 6 ID bytes, 32 bytes of GAP 2, 12 sync, the mark.
    size_t id = 146 + 656 + 12;
    EXPECT_TRUE(All(Slot(0, 0, 0) + id + 10, 32, 0x4E));
    EXPECT_EQ(f[1].data_at, id + 10 + 32 + 12 + 4);
    EXPECT_EQ(f[1].mark, 0xF8);
    EXPECT_TRUE(f[1].data_crc_ok);
}

TEST_F(DscTrack, WeakSectorsWriteTheirMarkerAndKeepTheFirstCopy) {
    // Weak sectors are stored as several whole copies one after another. The loader compares the
    // copies, writes the first to the track and notes the differing range in the marker.
    Track tr = dsktest::Data_Track(2, 0, 5);
    std::vector<Marker> markers(5);
    // Sector 1: three copies differing in bytes 100-103.
    {
        std::vector<u8> first = tr.sectors[1].data, all = first;
        std::vector<u8> second = first;
        for (int i = 100; i < 104; i++) second[i] ^= 0xFF;
        all.insert(all.end(), second.begin(), second.end());
        all.insert(all.end(), first.begin(), first.end());
        tr.sectors[1].data = all;
        // The copies first differ at byte 100 and last at 103, hence start 100 and length 4. The
        // third copy equals the first, so the range has to come from the second.
        markers[1] = {1, 100, 4};
    }
    // Sector 2: not weak; the marker keeps the last weak range with flag 0.
    markers[2] = {0, 100, 4};
    // Sector 3: two copies differing from byte 0 over 20 bytes: the length is capped at 8.
    {
        std::vector<u8> first = tr.sectors[3].data, second = first;
        for (int i = 0; i < 20; i++) second[i] ^= 0x5A;
        first.insert(first.end(), second.begin(), second.end());
        tr.sectors[3].data = first;
        markers[3] = {1, 0, 8};
    }
    // Sector 4: four identical copies: weak, with an empty range.
    {
        std::vector<u8> one = tr.sectors[4].data, all;
        for (int i = 0; i < 4; i++) all.insert(all.end(), one.begin(), one.end());
        tr.sectors[4].data = all;
        // More than one copy is enough to set the flag, even when no byte differs; start and
        // length are then 0.
        markers[4] = {1, 0, 0};
    }
    ASSERT_EQ(Load(dsktest::Build(true, 3, 1, {dsktest::Data_Track(0), dsktest::Data_Track(1), tr})), 1);
    EXPECT_EQ(Mismatch(Slot(0, 0, 2), Expected_MFM(tr, 80, 50, 6250, markers)), -1);
    // Each CRC is right because it is computed over the first copy, the one that is laid out. The
    // marker bytes lie in the sync and are not covered by it.
    for (const Found& f : Scan(Slot(0, 0, 2), 6250)) EXPECT_TRUE(f.data_crc_ok);
}

TEST_F(DscTrack, EightKilobyteSectorIsCutAtTheLongRevolution) {
    Track big;
    big.number = 1;
    // Size code 6 declares 128 << 6 = 8,192 bytes, more than a whole revolution.
    big.N = 6;
    Sector s;
    s.C = 1;
    s.R = 0xC1;
    s.N = 6;
    s.data = dsktest::Pattern(8192, 77);
    big.sectors.push_back(s);
    ASSERT_EQ(Load(dsktest::Build(true, 2, 1, {dsktest::Data_Track(0), big})), 1);
    // One long track raises the revolution for the whole drive to 6,300, although track 0 keeps
    // its 6,250-byte layout, as the last check of this test shows.
    EXPECT_EQ(G_CORE_Max_Data_Track_MFM[0], 6300);
    const u8* t = Slot(0, 0, 1);
    Layout l;
    l.Run(0x4E, 50);  // no index mark in the long layout
    l.Run(0x00, 12);
    std::vector<u8> id = {0xA1, 0xA1, 0xA1, 0xFE, 1, 0, 0xC1, 6};
    l.Add(id);
    l.Crc(Crc16(id));
    l.Run(0x4E, 22);
    l.Run(0x00, 12);
    l.Add({0xA1, 0xA1, 0xA1, 0xFB});
    l.Add(s.data);
    // The fields before the data take 50 + 12 + 10 + 22 + 12 + 4 = 110 bytes, so 6,190 of the
    // 8,192 data bytes fit. The cut falls inside the data, and no data CRC is expected.
    l.bytes.resize(6300);
    EXPECT_EQ(Mismatch(t, l.bytes), -1);
    EXPECT_TRUE(All(t + 6300, 110, 0x4E));  // nothing past the revolution
    EXPECT_TRUE(All(Slot(0, 0, 0) + 6250, 160, 0x4E));
}

TEST_F(DscTrack, TrackTooLongEvenWithoutGapsIsRefused) {
    Track big;
    big.number = 0;
    big.N = 6;
    // One such sector may be cut at the index, as in the previous test. With two, the first one's
    // data already passes the end of the revolution, so the second ID would have nowhere to start.
    for (int k = 0; k < 2; k++) {
        Sector s;
        s.R = (u8)(0xC1 + k);
        s.N = 6;
        s.data = dsktest::Pattern(8192, 10 + k);
        big.sectors.push_back(s);
    }
    EXPECT_EQ(Load(dsktest::Build(true, 1, 1, {big})), CORE_DISK_UNSUPPORTED);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
    // Slots still at 0x00 rather than 0x4E show that the refusal came before the disc was filled
    // in.
    EXPECT_TRUE(All(Slot(0, 0, 0), 6410, 0x00));
}

TEST_F(DscTrack, RepeatedSectorIdsAreAllLaidOut) {
    Track tr = dsktest::Data_Track(0, 0, 9);
    // Two sectors now share one ID. Both must keep their own place and data, so the loader may not
    // look sectors up or merge them by ID.
    tr.sectors[8].R = tr.sectors[3].R;
    ASSERT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), 1);
    EXPECT_EQ(Mismatch(Slot(0, 0, 0), Expected_MFM(tr)), -1);
    std::vector<Found> f = Scan(Slot(0, 0, 0), 6250);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[3].R, f[8].R);
    EXPECT_NE(f[3].data_at, f[8].data_at);
}

TEST_F(DscTrack, SectorWithoutStoredDataHasNoDataField) {
    Track tr = dsktest::Data_Track(0, 0, 3);
    tr.sectors[1].data.clear();
    ASSERT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), 1);
    const u8* t = Slot(0, 0, 0);
    size_t s1 = 146 + 656;  // second sector's sync
    // Offset 802 + 12 sync + 10 ID + 22 GAP 2 + 12 sync = 858, the first A1 before the data mark.
    // The mark itself is at 861 and GAP 3 starts at 862, with no data and no CRC between them.
    size_t dam = s1 + 12 + 10 + 22 + 12;
    EXPECT_EQ(t[dam + 3], 0xFF);
    EXPECT_TRUE(All(t + dam + 4, 0x52, 0x4E));    // GAP 3 right after the mark
    EXPECT_TRUE(All(t + dam + 4 + 0x52, 12, 0));  // then the next sector's sync
    // Six bytes into the ID field is R, here that of the third sector: the track goes on normally
    // after the empty one.
    EXPECT_EQ(t[dam + 4 + 0x52 + 12 + 6], 0xC3);
}

TEST_F(DscTrack, HiddenIdFieldEndsTheSectorAndLendsItsGap2) {
    Track tr;
    tr.number = 0;
    tr.N = 1;
    tr.gap3 = 0x20;
    for (int k = 0; k < 11; k++) {
        Sector s;
        s.R = (u8)(0xC1 + k);
        s.N = 1;
        s.data = dsktest::Pattern(256, 200 + k);
        tr.sectors.push_back(s);
    }
    std::vector<u8>& d3 = tr.sectors[3].data;
    // Plants a sync and an ID mark inside sector 3's own data: zeros at 100-111, A1 at 112-114 and
    // FE at 115. The next sector is then expected to begin at that point instead of after the full
    // 256 bytes.
    std::fill(d3.begin() + 100, d3.begin() + 112, 0x00);
    d3[112] = d3[113] = d3[114] = 0xA1;
    d3[115] = 0xFE;
    ASSERT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), 1);
    const u8* t = Slot(0, 0, 0);
    std::vector<Found> f = Scan(t, 6250);
    ASSERT_EQ(f.size(), 11u);
    size_t data3 = f[3].data_at;
    EXPECT_EQ(std::memcmp(t + data3, d3.data(), 100), 0);
    EXPECT_TRUE(All(t + data3 + 100, 12, 0x00));  // sector 4's sync, no CRC, no GAP 3
    EXPECT_EQ(t[data3 + 100 + 12 + 6], 0xC5);
    // In the planted data the ID takes bytes 112 to 121 with its CRC, so bytes 122 to 143 stand
    // where GAP 2 belongs. Sector 4 takes those 22 bytes instead of 0x4E filler.
    EXPECT_EQ(std::memcmp(t + data3 + 100 + 22, d3.data() + 122, 22), 0);  // GAP 2 of sector 4
    // Sector 3 is left out because its data was cut short and no CRC was written for it.
    for (size_t k = 0; k < 11; k++)
        if (k != 3) {
            EXPECT_TRUE(f[k].data_crc_ok) << k;
        }
}

TEST_F(DscTrack, GapPatternCutsExaminedDataOnlyAtAnEvenOffset) {
    // Runs the same pattern at 100 and at 101; only the even offset cuts the sector.
    for (size_t at : {100u, 101u}) {
        Track tr;
        tr.number = 0;
        tr.N = 1;
        for (int k = 0; k < 11; k++) {
            Sector s;
            s.R = (u8)(0xC1 + k);
            s.N = 1;
            s.data = dsktest::Pattern(256, 300 + k);
            tr.sectors.push_back(s);
        }
        std::vector<u8>& d = tr.sectors[2].data;
        // The pattern is 39 gap bytes followed by 12 zeros, like the end of a gap and the next
        // sync.
        std::fill(d.begin() + at, d.begin() + at + 39, 0x4E);
        std::fill(d.begin() + at + 39, d.begin() + at + 51, 0x00);
        ASSERT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), 1);
        const u8* t = Slot(0, 0, 0);
        std::vector<Found> f = Scan(t, 6250);
        ASSERT_GE(f.size(), 4u);
        size_t data2 = f[2].data_at;
        if (at % 2 == 0) {
            // Cut at the pattern: CRC over the copied bytes, then GAP 3.
            std::vector<u8> field = {0xA1, 0xA1, 0xA1, 0xFB};
            field.insert(field.end(), d.begin(), d.begin() + at);
            // The CRC covers the marks and the 100 bytes kept, not the declared 256, so it is
            // found at data offsets 100 and 101.
            u16 crc = Crc16(field);
            EXPECT_EQ(t[data2 + at], crc >> 8) << at;
            EXPECT_EQ(t[data2 + at + 1], crc & 0xFF) << at;
        } else {
            EXPECT_EQ(std::memcmp(t + data2, d.data(), 256), 0) << at;
            EXPECT_TRUE(f[2].data_crc_ok) << at;
        }
        // Empties the drive so that the second offset is loaded without the first disc in place.
        Core_Disk_Eject(0);
    }
}

TEST_F(DscTrack, DoubleSteppedImageLandsOnConsecutiveSlots) {
    std::vector<Track> tracks;
    for (u8 t = 0; t < 3; t++) {
        Track tr = dsktest::Data_Track(t);  // sectors say C = 0, 1, 2
        tr.number = (u8)(t * 2);            // Track-Info says 0, 2, 4
        tracks.push_back(tr);
    }
    ASSERT_EQ(Load(dsktest::Build(true, 3, 1, tracks)), 1);
    for (int t = 0; t < 3; t++) EXPECT_EQ(Mismatch(Slot(0, 0, t), Expected_MFM(tracks[t])), -1) << t;
    // Slots follow the order of the blocks, not the Track-Info numbers. The third track, numbered
    // 4, must be in slot 2, and slot 4 must hold only filler.
    EXPECT_TRUE(All(Slot(0, 0, 4), 6410, 0x4E));
}

TEST_F(DscTrack, ThirtySectorTrackKeepsItsDataAfter512Bytes) {
    Track tr;
    tr.number = 0;
    tr.N = 0;
    // With a GAP 3 of 4 each sector takes 62 + 128 + 4 = 194 bytes, so the track ends at 146 + 30
    // x 194 = 5,966 and fits in 6,250.
    tr.gap3 = 4;
    for (int k = 0; k < 30; k++) {
        Sector s;
        s.R = (u8)(k + 1);
        s.N = 0;
        s.data = dsktest::Pattern(128, 500 + k);
        tr.sectors.push_back(s);
    }
    // Thirty 8-byte sector entries after the 24-byte start of the Track-Info need 264 bytes, more
    // than one 256-byte block. The data therefore starts 512 bytes in, and reading it at 256 would
    // give wrong contents for the sectors.
    std::vector<u8> image = dsktest::Build(true, 1, 1, {tr});
    ASSERT_EQ(Load(image), 1);
    std::vector<Found> f = Scan(Slot(0, 0, 0), 6250);
    ASSERT_EQ(f.size(), 30u);
    for (size_t k = 0; k < 30; k++) {
        EXPECT_EQ(std::memcmp(Slot(0, 0, 0) + f[k].data_at, tr.sectors[k].data.data(), 128), 0) << k;
        EXPECT_TRUE(f[k].data_crc_ok) << k;
    }
}

TEST_F(DscTrack, FmTrackHasItsOwnLayout) {
    Track tr = dsktest::Data_Track(0, 0, 2, 0x10);
    // Mode 1 selects the FM layout: no A1 bytes, 0xFF as gap filler, 6-byte syncs and half the MFM
    // revolution, 3,125 bytes.
    tr.mode = 1;
    for (Sector& s : tr.sectors) {
        s.N = 1;
        s.data.resize(256);
    }
    tr.N = 1;
    ASSERT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), 1);
    Layout l;
    l.Run(0xFF, 40);
    l.Run(0x00, 6);
    l.Add({0xFC});
    l.Run(0xFF, 26);
    for (const Sector& s : tr.sectors) {
        l.Run(0x00, 6);
        std::vector<u8> id = {0xFE, s.C, s.H, s.R, s.N};
        l.Add(id);
        l.Crc(Crc16(id));
        l.Run(0xFF, 11);
        l.Run(0x00, 6);
        // The FM CRC starts at the mark itself, as there are no A1 bytes in front of it to
        // include.
        std::vector<u8> field = {0xFB};
        field.insert(field.end(), s.data.begin(), s.data.end());
        l.Add(field);
        l.Crc(Crc16(field));
        l.Run(0xFF, 0x10);
    }
    l.Run(0xFF, 3125 - l.bytes.size());
    EXPECT_EQ(Mismatch(Slot(0, 0, 0), l.bytes), -1);
    EXPECT_EQ(G_CORE_Max_Data_Track_FM[0], 3125);
    // Only the FM revolution is filled with 0xFF; the rest of the slot keeps the same 0x4E filler
    // as on an MFM track.
    EXPECT_TRUE(All(Slot(0, 0, 0) + 3125, 6410 - 3125, 0x4E));
}

TEST_F(DscTrack, FmTrackOfForty512ByteSectorsStaysInItsRevolution) {
    Track tr;
    tr.mode = 1;
    for (int k = 0; k < 40; k++) {
        Sector s;
        s.R = (u8)k;
        s.data = dsktest::Pattern(512, k);
        tr.sectors.push_back(s);
    }
    // The 40 sectors hold 20,480 data bytes against a revolution of 3,125, yet the load succeeds.
    // The checks below make sure that nothing was written past the revolution or into the next
    // slot.
    ASSERT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), 1);
    EXPECT_TRUE(All(Slot(0, 0, 0) + 3125, 6410 - 3125, 0x4E));
    EXPECT_TRUE(All(Slot(0, 0, 1), 6410, 0x4E));
}

// ---- Bad images: refused, or loaded as far as they are valid, never out of bounds ----

TEST_F(DscTrack, MoreThanFortySectorsIsRefused) {
    Track tr;
    // One sector more than the 40 accepted in the test above.
    for (int k = 0; k < 41; k++) {
        Sector s;
        s.R = (u8)k;
        s.N = 0;
        s.data = dsktest::Pattern(128, k);
        tr.sectors.push_back(s);
    }
    tr.N = 0;
    EXPECT_EQ(Load(dsktest::Build(true, 1, 1, {tr})), CORE_DISK_UNSUPPORTED);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
}

TEST_F(DscTrack, TruncatedImageIsRefused) {
    std::vector<u8> image = dsktest::Standard_40x9();
    // The header takes 256 bytes and each track block 256 + 9 x 512 = 4,864.
    size_t track20 = 256 + 20 * 4864;
    image.resize(track20 + 256 + 4 * 512 + 100);  // inside the fifth sector of track 20
    EXPECT_EQ(Load(image), CORE_DISK_DAMAGED);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
    // Tracks 0 to 19 are complete in the cut image, but none of them may appear: a damaged image
    // is refused as a whole.
    EXPECT_TRUE(All(Slot(0, 0, 0), 6410, 0x00));
}

TEST_F(DscTrack, HeaderOnlyAndCutHeadersAreHandled) {
    std::vector<u8> image = dsktest::Standard_40x9();
    // The lengths end the image before and inside the 256-byte header, exactly at its end, and
    // inside the first Track-Info.
    for (size_t n : {0u, 8u, 51u, 52u, 200u, 256u, 257u, 266u, 270u, 280u, 300u}) {
        std::vector<u8> cut(image.begin(), image.begin() + n);
        // Shorter than its 40 blocks of 4,864 bytes: cut, once the signature is there.
        EXPECT_EQ(Load(cut), n < 8 ? CORE_DISK_NOT_THIS_FORMAT : CORE_DISK_DAMAGED) << n;
        Core_Disk_Eject(0);
    }
    // The header alone with no track is an empty disc.
    std::vector<u8> empty(image.begin(), image.begin() + 256);
    // Byte 0x30 of the header is the track count.
    empty[0x30] = 0;
    EXPECT_EQ(Load(empty), 1);
    EXPECT_EQ(G_CORE_FDC_Total_Track[0], 0);
}

TEST_F(DscTrack, OutOfRangeGeometryNeverLeavesTheTables) {
    // 100 tracks x 2 sides (size table overflow) with only two blocks present.
    std::vector<u8> image = dsktest::Build(true, 100, 2, {dsktest::Data_Track(0, 0), dsktest::Data_Track(0, 1)});
    EXPECT_EQ(Load(image), 1);
    // Three sides do not fit the in-memory disc.
    image = dsktest::Build(true, 1, 3, {dsktest::Data_Track(0, 0), dsktest::Data_Track(0, 1), dsktest::Data_Track(0, 2)});
    EXPECT_EQ(Load(image), CORE_DISK_UNSUPPORTED);
    // A Track-Info numbered 90 in the place of track 1 is track 1.
    Track far = dsktest::Data_Track(1);
    far.number = 90;
    image = dsktest::Build(true, 2, 1, {dsktest::Data_Track(0), far});
    EXPECT_EQ(Load(image), 1);
    EXPECT_EQ(Mismatch(Slot(0, 0, 1), Expected_MFM(far)), -1);
    // Size codes far beyond 8, stored lengths beyond the file.
    Track odd = dsktest::Data_Track(0, 0, 3);
    // A size code of 0xFF cannot serve as a shift count for 128 << N, so the loader has to bound
    // it before it works out a size.
    odd.sectors[0].N = 0xFF;
    odd.N = 0xFF;
    image = dsktest::Build(false, 1, 1, {odd});
    // The result is ignored on purpose: either outcome will do, as long as the load does not read
    // or write out of bounds.
    Load(image);
    image = dsktest::Build(true, 1, 1, {odd});
    Load(image);
}

// ---- Real images ----

std::vector<u8> Read_File(const std::string& path) {
    // Returns an empty vector for a missing file as well as an empty one; the callers take both to
    // mean that the medium is not there. Binary mode keeps the bytes unchanged.
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(DscTrack, RealImagesLoadWithTheirGeometry) {
    const std::string root = QV_TESTDATA_DIR;
    struct {
        const char* path;
        u8 tracks;
        u8 sides;
    } cases[] = {
        {"/media/cpcrogue/rogue.dsk", 42, 1},
        {"/media/cpcrogue/cpcrogue.dsk", 42, 1},
        {"/media/basicvsc-rpg/basic_dcastles.dsk", 42, 1},
        {"/media/basicvsc-rpg/c_loader_rpg.dsk", 42, 1},
        {"/media/muckypaws/Slot5Game.dsk", 40, 1},
        {"/media/muckypaws/JacelockCreator.dsk", 40, 1},
        {"/diagnostics/amstrad-diagnostics/issalig-fork-build/AmstradDiag.dsk", 42, 1},
        {"/diagnostics/amstrad-diagnostics/ROMDump/DSK/ROMDump.dsk", 42, 1},
    };
    int found = 0;
    for (const auto& c : cases) {
        std::vector<u8> image = Read_File(root + c.path);
        // Absent images are passed over one by one, and the test is skipped only when none was
        // found. A partial set of media therefore still gets checked.
        if (image.empty()) continue;
        found++;
        ASSERT_EQ(Load(image), 1) << c.path;
        EXPECT_EQ(info_.Total_Track, c.tracks) << c.path;
        EXPECT_EQ(info_.Total_Side, c.sides) << c.path;
        // Track 0 holds the directory sectors C1-C9 with good CRCs.
        std::vector<Found> f = Scan(Slot(0, 0, 0), G_CORE_Max_Data_Track_MFM[0]);
        ASSERT_EQ(f.size(), 9u) << c.path;
        for (const Found& s : f) {
            EXPECT_TRUE(s.id_crc_ok && s.data_crc_ok) << c.path;
            EXPECT_GE(s.R, 0xC1);
            EXPECT_LE(s.R, 0xC9);
        }
    }
    if (found == 0) GTEST_SKIP() << "test media not found in " << root;
}

TEST_F(DscTrack, JacelockProtectionTracks) {
    std::vector<u8> image = Read_File(std::string(QV_TESTDATA_DIR) + "/media/muckypaws/JacelockCreator.dsk");
    if (image.empty()) GTEST_SKIP() << "JacelockCreator.dsk not found";
    ASSERT_EQ(Load(image), 1);
    const u16 rev = G_CORE_Max_Data_Track_MFM[0];
    EXPECT_EQ(rev, 6300);  // the 10-sector tracks need the long layout
    for (int t : {37, 38}) {
        std::vector<Found> f = Scan(Slot(0, 0, t), rev);
        ASSERT_EQ(f.size(), 10u) << t;
        // Each of these tracks holds one sector ID twice: C8 on track 37 and C9 on track 38.
        u8 twice = t == 37 ? 0xC8 : 0xC9;
        EXPECT_EQ(std::count_if(f.begin(), f.end(), [&](const Found& s) { return s.R == twice; }), 2) << t;
        for (const Found& s : f) EXPECT_TRUE(s.id_crc_ok && s.data_crc_ok && s.C == t) << t;
    }
    std::vector<Found> f = Scan(Slot(0, 0, 39), rev);
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[0].R, 0xFF);
    // The first sector declares 8,192 bytes, so the other 13 IDs lie inside its declared length.
    // Scan still reports them because it resumes right after each ID.
    EXPECT_EQ(f[0].N, 6);
    for (size_t k = 1; k < 14; k++) {
        EXPECT_EQ(f[k].R, 0x00) << k;
        EXPECT_EQ(f[k].N, 1) << k;
        EXPECT_TRUE(f[k].id_crc_ok) << k;
        EXPECT_EQ(f[k].mark, 0xFB) << k;
        EXPECT_FALSE(f[k].data_crc_ok) << k;  // stored data CRC errors
    }
}

// In debug mode the builder posts its account of every track it builds (console type 0, in
// pieces of about 1,000 characters): the heading with the track number, each item's title and
// its bytes, each sector with its declared and stored sizes, then the built track 16 bytes a
// line. Outside debug mode nothing is posted.
TEST_F(DscTrack, DebugModeTracesEachBuiltTrack) {
    const std::vector<Track> tracks = {dsktest::Data_Track(0), dsktest::Data_Track(1)};
    const std::vector<u8> image = dsktest::Build(false, 2, 1, tracks);
    Core_Console_Mode(0);
    Core_Console_Mode(1);
    G_CORE_MODE_DEBUG = 1;
    ASSERT_EQ(Load(image), 1);
    // Switched off before the messages are read, so that only this one load is traced.
    G_CORE_MODE_DEBUG = 0;
    std::wstring all;
    size_t longest = 0;
    // Drains the queue and joins the pieces. A piece may end in the middle of a line, so the
    // searches below must run on the joined text.
    while (Core_Message_Console_pending() > 0) {
        // Starts at a value other than 0, so the check below shows that the call really wrote the
        // type.
        u8 type = 9;
        const std::wstring m = Core_Read_Console_Message(&type);
        EXPECT_EQ(type, 0);
        longest = std::max(longest, m.size());
        all += m;
    }
    EXPECT_LE(longest, 1100u);
    auto run = [](const wchar_t* byte, int n) {
        std::wstring r;
        for (int i = 0; i < n; i++) r += byte;
        return r;
    };
    const std::wstring preamble = L"\r\n\r\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\r\nEcriture image disk piste 0\r\n"
                                  L"====================================\r\nGPA3A - 80 octets 0x4E\r\n" +
                                  run(L"4E ", 80) + L"\r\nSYNC - 12 octets 0x00\r\n" + run(L"00 ", 12) +
                                  L"\r\nIAM - 4 octets 0xC2 0xC2 0xC2 0xFC\r\nC2 C2 C2 FC \r\nGAP 1 - 50 octets 0x4E\r\n" +
                                  run(L"4E ", 50) + L"\r\n>> Secteur C1\r\n-------------\r\n" + run(L"00 ", 12) +
                                  L"A1 A1 A1 FE 00 00 C1 02 ";
    // Position 0 is required: nothing may be posted before the heading of track 0. On failure the
    // first 600 characters are printed.
    EXPECT_EQ(all.find(preamble), 0u) << std::string(all.begin(), all.begin() + std::min<size_t>(all.size(), 600));
    EXPECT_NE(all.find(L"A1 A1 A1 FB \r\n\r\n--DATA--\r\nTaille ID   :512 octets\r\nTaille real :512 octets\r\n"),
              std::wstring::npos);
    // Checks only that each sector has its heading, not the order in which they appear.
    for (const wchar_t* r : {L"C1", L"C6", L"C2", L"C7", L"C3", L"C8", L"C4", L"C9", L"C5"})
        EXPECT_NE(all.find(std::wstring(L">> Secteur ") + r + L"\r\n"), std::wstring::npos) << r;
    const size_t end0 = all.find(L"\r\n>>>>> END TRACK------\r\n\r\n------ DISK IMAGE TRACK 0------- \r\n\r\n0000 : 4E 4E ");
    ASSERT_NE(end0, std::wstring::npos);
    const size_t track1 = all.find(L"Ecriture image disk piste 1\r\n");
    ASSERT_NE(track1, std::wstring::npos);
    // The built track of 6,250 bytes: its last line starts at 1860.
    EXPECT_NE(all.find(L"\r\n1860 : 4E 4E 4E 4E 4E 4E 4E 4E 4E 4E \r\n", end0), std::wstring::npos);
    EXPECT_EQ(all.substr(end0, track1 - end0).find(L"\r\n1870 : "), std::wstring::npos);
    EXPECT_NE(all.find(L"------ DISK IMAGE TRACK 1------- ", track1), std::wstring::npos);

    // The console mode is still 1 here and only the debug flag is off, so the empty queue shows
    // that the flag alone silences the trace.
    ASSERT_EQ(Load(image), 1);
    EXPECT_EQ(Core_Message_Console_pending(), 0);
    Core_Console_Mode(0);
}

}  // namespace
