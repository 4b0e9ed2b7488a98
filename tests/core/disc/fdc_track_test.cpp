// Floppy controller: READ ID, READ DIAGNOSTIC, FORMAT, FM tracks and the limits of the
// in-memory disc.
#include "helpers/fdc_harness.h"

using namespace fdc_test;

namespace {

class FdcTrack : public ::testing::Test {
protected:
    void SetUp() override { Reset_Bench(); }
    void TearDown() override { Leave_Bench(); }
};

// ---- READ ID ----

TEST_F(FdcTrack, ReadIdReportsTheFirstIdAfterTheIndex) {
    Build_Track(0, 0, 0, Standard(0));
    Outcome o = Exec({0x4A, 0x00});
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.result, (std::vector<u8>{0x00, 0x00, 0x00, 0x00, 0x00, 0xC1, 0x02}));
    EXPECT_EQ(In(PORT_STATUS), 0x80);
    EXPECT_EQ(G_CORE_FDC_ETAT_ICONE[0], 2);
}

TEST_F(FdcTrack, ReadIdSkipsAnIdWithinItsLeadIn) {
    Build_Track(0, 0, 0, Standard(0));
    ASSERT_TRUE(Command({0x4A, 0x00}));
    // Put the head just before the first ID field: it passes during the 20-byte lead-in.
    FDC.reader_restart = 0;
    FDC.ready_before[0] = 1;
    FDC.track_position = 145;
    FDC.read_step = Core::SEARCH_IDAM;
    FDC.step_counter = 0;
    FDC.zero_seen = FDC.mark_run = 0;
    Outcome o = Drive();
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[5], 0xC2);
}

TEST_F(FdcTrack, ReadIdFailures) {
    struct Case {
        const char* name;
        bool blank;
        bool bad_crc;
    };
    const Case cases[] = {{"no ID on the track", true, false}, {"ID CRC error", false, true}};
    for (const Case& c : cases) {
        Reset_Bench();
        if (!c.blank) {
            std::vector<Sector> t = Standard(0);
            t[0].bad_id_crc = c.bad_crc;
            Build_Track(0, 0, 0, t);
        }
        Outcome o = Exec({0x4A, 0x00});
        ASSERT_EQ(o.result.size(), 7u) << c.name;
        EXPECT_EQ(o.result[0], 0x40) << c.name;
        EXPECT_EQ(o.result[1], 0x04) << c.name;
    }
}

// ---- READ DIAGNOSTIC ----

std::vector<Sector> Interleaved() {
    std::vector<Sector> t;
    const u8 order[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
    for (u8 r : order) t.push_back(Sec(0, 0, r, 2));
    return t;
}

TEST_F(FdcTrack, ReadDiagnosticReadsSectorsInPhysicalOrder) {
    std::vector<Sector> t = Interleaved();
    Build_Track(0, 0, 0, t);
    Outcome o = Exec({0x42, 0x00, 0x00, 0x00, 0x01, 0x02, 0x09, 0x2A, 0xFF});
    ASSERT_FALSE(o.timed_out);
    std::vector<u8> want;
    for (const Sector& s : t) {
        std::vector<u8> d = Sector_Data(s);
        want.insert(want.end(), d.begin(), d.end());
    }
    EXPECT_EQ(o.data.size(), want.size());
    EXPECT_TRUE(o.data == want);
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0], 0x40);
    EXPECT_EQ(o.result[1], 0x80);
    EXPECT_EQ(o.result[5], 0xC5);
}

TEST_F(FdcTrack, ReadDiagnosticGoesThroughCrcErrorsAndKeepsTheirFlags) {
    std::vector<Sector> t = Interleaved();
    t[3].bad_data_crc = true;
    t[5].bad_id_crc = true;  // read anyway
    Build_Track(0, 0, 0, t);
    Outcome o = Exec({0x42, 0x00, 0x00, 0x00, 0x01, 0x02, 0x09, 0x2A, 0xFF});
    EXPECT_EQ(o.data.size(), 9u * 512u);
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0], 0x40);
    EXPECT_EQ(o.result[1], 0x20);  // DE, and no EN
    EXPECT_EQ(o.result[2], 0x20);
}

// N = 0 and DTL &FF: the whole 128 bytes of each sector.
TEST_F(FdcTrack, ReadDiagnosticNZeroHandsOver128Bytes) {
    std::vector<Sector> t;
    for (u8 r = 1; r <= 3; r++) t.push_back(Sec(0, 0, r, 0));
    Build_Track(0, 0, 0, t);
    Outcome o = Exec({0x42, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x2A, 0xFF});
    EXPECT_EQ(o.data.size(), 256u);
    EXPECT_EQ(o.result[1], 0x80);
}

// READ TRACK reads from the index, sector by sector in their physical order, EOT sectors. A
// sector whose ID has no data field after it (a missing data mark, or the next ID or the index
// in its place) ends the command there with MA and MD, as a READ DATA of it does; beyond EOT
// such a sector is never reached, wherever the head was when the command came.
struct IdOnlyCase {
    const char* name;
    int index;      // position of the ID-only sector in the interleaved track (9: a tenth sector, CA)
    bool no_field;  // no data field at all (else a sync run and a missing data mark)
    u8 eot;
    size_t sectors_read;
    std::vector<u8> result;
};

class FdcReadTrackIdOnly : public FdcTrack, public ::testing::WithParamInterface<IdOnlyCase> {};

TEST_P(FdcReadTrackIdOnly, ReadsUpToEot) {
    const IdOnlyCase& c = GetParam();
    std::vector<Sector> t = Interleaved();
    if (c.index == 9) t.push_back(Sec(0, 0, 0xCA, 2));
    (c.no_field ? t[c.index].no_field : t[c.index].no_dam) = true;
    Build_Track(0, 0, 0, t);
    std::vector<u8> want;
    for (size_t k = 0; k < c.sectors_read; k++) {
        std::vector<u8> d = Sector_Data(t[k]);
        want.insert(want.end(), d.begin(), d.end());
    }
    // The command given with the head at the track's start, middle, in its last sector and past it.
    for (u16 at : {100, 3000, 5800, 6100}) {
        while (FDC.track_position != at) Tick(1);
        Outcome o = Exec({0x42, 0x00, 0x00, 0x00, 0x01, 0x02, c.eot, 0x2A, 0xFF});
        ASSERT_FALSE(o.timed_out) << c.name << " at " << at;
        EXPECT_EQ(o.data.size(), want.size()) << c.name << " at " << at;
        EXPECT_TRUE(o.data == want) << c.name << " at " << at;
        EXPECT_EQ(o.result, c.result) << c.name << " at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcReadTrackIdOnly,
    ::testing::Values(IdOnlyCase{"tenth sector without data mark", 9, false, 9, 9, {0x40, 0x80, 0x00, 0, 0, 0xC5, 2}},
                      IdOnlyCase{"tenth sector without data field", 9, true, 9, 9, {0x40, 0x80, 0x00, 0, 0, 0xC5, 2}},
                      IdOnlyCase{"tenth sector read", 9, false, 10, 9, {0x40, 0x05, 0x01, 0, 0, 0xCA, 2}},
                      IdOnlyCase{"third sector without data mark", 2, false, 9, 2, {0x40, 0x05, 0x01, 0, 0, 0xC2, 2}},
                      IdOnlyCase{"third sector without data field", 2, true, 9, 2, {0x40, 0x05, 0x01, 0, 0, 0xC2, 2}},
                      IdOnlyCase{"last sector without data field", 8, true, 9, 8, {0x40, 0x05, 0x01, 0, 0, 0xC5, 2}}),
    [](const ::testing::TestParamInfo<IdOnlyCase>& i) { return Case_Name(i.param.name); });

// ---- FORMAT ----

std::vector<u8> Ids(u8 c, u8 h, u8 first, u8 count, u8 n) {
    std::vector<u8> v;
    for (u8 i = 0; i < count; i++) {
        v.push_back(c);
        v.push_back(h);
        v.push_back((u8)(first + i));
        v.push_back(n);
    }
    return v;
}

TEST_F(FdcTrack, FormatWritesTheStandardLayout) {
    FDC.present_cylinder[0] = 3;
    Outcome f = Exec({0x4D, 0x00, 0x02, 0x09, 0x52, 0xE5}, Ids(3, 0, 0xC1, 9, 2));
    ASSERT_FALSE(f.timed_out);
    ASSERT_EQ(f.result.size(), 7u);
    EXPECT_EQ(f.result[0], 0x00);
    EXPECT_EQ(f.result[1], 0x00);
    EXPECT_EQ(f.result[2], 0x00);
    EXPECT_EQ(f.result[3], 3);
    EXPECT_EQ(f.result[5], 0xC9);
    EXPECT_EQ(f.result[6], 0x02);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][3], 1);
    EXPECT_EQ(G_CORE_FDC_TRACK_FORMAT[0][0][3], 1);
    EXPECT_EQ(G_CORE_FDC_TRACK_FORMAT_GAP3_Length, 0x52);
    EXPECT_EQ(G_CORE_FDC_TRACK_FORMAT_Filler_Byte, 0xE5);
    EXPECT_EQ(G_CORE_FDC_Write_Ops[0], 1u);

    const u8* t = G_CORE_FDC_DISK[0][0][3];
    for (int i = 0; i < 80; i++) ASSERT_EQ(t[i], 0x4E) << i;
    const u8 iam[4] = {0xC2, 0xC2, 0xC2, 0xFC};
    for (int i = 0; i < 4; i++) EXPECT_EQ(t[92 + i], iam[i]);
    const u8 idam[8] = {0xA1, 0xA1, 0xA1, 0xFE, 3, 0, 0xC1, 2};
    for (int i = 0; i < 8; i++) EXPECT_EQ(t[158 + i], idam[i]) << i;
    EXPECT_EQ(t[146 + 656 + 12 + 6], 0xC2);  // R of the second sector
    for (int i = 146 + 9 * 656; i < 6250; i++) ASSERT_EQ(t[i], 0x4E) << i;

    for (u8 r = 0xC1; r <= 0xC9; r++) {
        Outcome rd = Exec({0x46, 0x00, 3, 0, r, 2, r, 0x2A, 0xFF});
        EXPECT_EQ(rd.data, std::vector<u8>(512, 0xE5)) << (int)r;
        EXPECT_EQ(rd.result[1], 0x80) << (int)r;
    }
}

TEST_F(FdcTrack, FormatOnAProtectedDisc) {
    G_CORE_FDC_Write_Protected[0] = 1;
    Outcome f = Exec({0x4D, 0x00, 0x02, 0x09, 0x52, 0xE5}, Ids(0, 0, 0xC1, 9, 2));
    ASSERT_EQ(f.result.size(), 7u);
    EXPECT_EQ(f.result[0], 0x40);
    EXPECT_EQ(f.result[1], 0x02);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 0);
    G_CORE_FDC_Write_Protected[0] = 0;
    Outcome g = Exec({0x4D, 0x00, 0x02, 0x09, 0x52, 0xE5}, Ids(0, 0, 0xC1, 9, 2));
    EXPECT_EQ(g.result[1], 0x00);
}

TEST_F(FdcTrack, FmFormatThenFmRead) {
    Outcome f = Exec({0x0D, 0x00, 0x01, 0x04, 0x1B, 0x5A}, Ids(0, 0, 1, 4, 1));
    ASSERT_FALSE(f.timed_out);
    EXPECT_EQ(f.result[0], 0x00);
    const u8* t = G_CORE_FDC_DISK[0][0][0];
    EXPECT_EQ(t[40 + 6], 0xFC);  // FM index mark
    Outcome r = Exec({0x06, 0x00, 0, 0, 3, 1, 3, 0x1B, 0xFF});
    EXPECT_EQ(r.data, std::vector<u8>(256, 0x5A));
    ASSERT_EQ(r.result.size(), 7u);
    EXPECT_EQ(r.result[1], 0x80);
    // The same track read in MFM has no ID field.
    Outcome m = Exec({0x46, 0x00, 0, 0, 3, 1, 3, 0x1B, 0xFF});
    EXPECT_EQ(m.result[1], 0x04);
}

// FORMAT in MFM and FM: each sector carries the ID the CPU gave for it, and READ DATA finds
// every sector, the last one included.
struct FormatIdCase {
    const char* name;
    u8 format, read;  // command codes with their MF bit
    u8 n, gpl;
    std::vector<u8> ids;  // C, H, R, N per sector
};

// The ID fields of a track in the order they pass: C, H, R, N after each ID address mark.
std::vector<u8> Track_Ids(const u8* t, u32 revolution, bool fm) {
    std::vector<u8> ids;
    const u32 sync = fm ? 6 : 12;
    for (u32 p = sync; p + 5 < revolution; p++) {
        bool mark = fm ? t[p] == 0xFE : (t[p] == 0xA1 && t[p + 1] == 0xA1 && t[p + 2] == 0xA1 && t[p + 3] == 0xFE);
        for (u32 i = 1; mark && i <= sync; i++) mark = t[p - i] == 0x00;
        if (!mark) continue;
        const u32 id = p + (fm ? 1 : 4);
        ids.insert(ids.end(), t + id, t + id + 4);
    }
    return ids;
}

class FdcFormatIds : public FdcTrack, public ::testing::WithParamInterface<FormatIdCase> {};

TEST_P(FdcFormatIds, EverySectorHasItsOwnId) {
    const FormatIdCase& c = GetParam();
    FDC.present_cylinder[0] = 7;
    const u8 count = (u8)(c.ids.size() / 4);
    Outcome f = Exec({c.format, 0x00, c.n, count, c.gpl, 0x5A}, c.ids);
    ASSERT_FALSE(f.timed_out) << c.name;
    ASSERT_EQ(f.result.size(), 7u) << c.name;
    EXPECT_EQ(f.result[0], 0x00) << c.name;
    EXPECT_EQ(f.result[5], c.ids[c.ids.size() - 2]) << c.name;
    const bool fm = (c.format & 0x40) == 0;
    EXPECT_EQ(Track_Ids(G_CORE_FDC_DISK[0][0][7], fm ? 3125 : 6250, fm), c.ids) << c.name;
    for (u8 k = 0; k < count; k++) {
        const u8 r = c.ids[4 * k + 2];
        Outcome rd = Exec({c.read, 0x00, 7, 0, r, c.n, r, c.gpl, 0xFF});
        ASSERT_EQ(rd.result.size(), 7u) << c.name << " R " << (int)r;
        EXPECT_EQ(rd.data, std::vector<u8>(128u << c.n, 0x5A)) << c.name << " R " << (int)r;
        EXPECT_EQ(std::vector<u8>(rd.result.begin(), rd.result.begin() + 3), (std::vector<u8>{0x40, 0x80, 0x00}))
            << c.name << " R " << (int)r;
        EXPECT_EQ(rd.result[5], r) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcFormatIds,
    ::testing::Values(FormatIdCase{"MFM", 0x4D, 0x46, 2, 0x2A, {7, 0, 0x21, 2, 7, 0, 0x25, 2, 7, 1, 0x22, 2, 7, 0, 0x26, 2}},
                      FormatIdCase{"FM", 0x0D, 0x06, 1, 0x1B, {7, 0, 0x21, 1, 7, 0, 0x25, 1, 7, 1, 0x22, 1, 7, 0, 0x26, 1}}),
    [](const ::testing::TestParamInfo<FormatIdCase>& i) { return Case_Name(i.param.name); });

// ---- limits of the in-memory disc ----

TEST_F(FdcTrack, HeadPositionPastTheRevolutionWrapsAtTheNextByte) {
    FDC.track_position = 6300;  // beyond a 6,250-byte revolution (left by a longer one)
    FDC.reader_restart = 0;
    Tick(127);
    EXPECT_EQ(FDC.track_position, 0);
    EXPECT_EQ(FDC.index_pulse, 1u);
}

TEST_F(FdcTrack, RevolutionLengthOutsideTheTrackIsKeptInside) {
    G_CORE_Max_Data_Track_MFM[0] = 9000;
    FDC.track_position = 6405;
    FDC.reader_restart = 0;
    for (int i = 0; i < 10; i++) Tick(127);
    EXPECT_LT(FDC.track_position, Core::FDC_TRACK_BYTES);
}

TEST_F(FdcTrack, CylinderBeyondTheDiscReadsTheLastTrack) {
    Build_Track(0, 0, 79, Standard(79));
    FDC.present_cylinder[0] = 200;  // as a restored state could leave it
    Outcome o = Exec({0x46, 0x00, 79, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
    EXPECT_EQ(o.data, Sector_Data(Sec(79, 0, 0xC1, 2)));
    EXPECT_EQ(o.result[1], 0x80);
    Outcome w = Exec({0x45, 0x00, 79, 0, 0xC2, 2, 0xC2, 0x2A, 0xFF}, std::vector<u8>(512, 1));
    EXPECT_EQ(w.result[1], 0x80);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][79], 1);
}

}  // namespace
