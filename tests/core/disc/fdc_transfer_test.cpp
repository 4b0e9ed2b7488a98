// Floppy controller: READ, WRITE and SCAN commands against tracks built in the test.
#include "helpers/fdc_harness.h"

using namespace fdc_test;

namespace {

class FdcTransfer : public ::testing::Test {
protected:
    void SetUp() override { Reset_Bench(); }
    void TearDown() override { Leave_Bench(); }
};

std::vector<u8> Read_Cmd(u8 code, u8 c, u8 h, u8 r, u8 n, u8 eot, u8 dtl = 0xFF, u8 unit = 0) {
    return {code, unit, c, h, r, n, eot, 0x2A, dtl};
}

std::vector<u8> Expected(u8 r, u8 n, u32 count) {
    Sector s = Sec(0, 0, r, n);
    std::vector<u8> d = Sector_Data(s);
    d.resize(count);
    return d;
}

// One row per outcome of READ DATA / READ DELETED DATA.
struct ReadCase {
    const char* name;
    u8 code;         // 0x46 READ DATA, 0x4C READ DELETED DATA (plus 0x20 for SK)
    u8 r, eot, cmd_c;
    u8 n, dtl;
    int alter;       // which sector C3 to spoil: see Build
    std::vector<u8> sectors_read;  // sectors whose data is handed over, in order
    u32 bytes_per_sector;
    u8 st0, st1, st2, res_r;
};

enum Alter { NONE, BAD_ID, BAD_DATA, DELETED, NO_DAM, ID_C5, ID_CFF, NO_SECTOR, NO_FIELD, LAST_NO_FIELD };

void Build(int alter) {
    std::vector<Sector> t = Standard(0);
    Sector& s = t[2];  // R = C3
    switch (alter) {
    case BAD_ID: s.bad_id_crc = true; break;
    case BAD_DATA: s.bad_data_crc = true; break;
    case DELETED: s.deleted = true; break;
    case NO_DAM: s.no_dam = true; break;
    case ID_C5: s.c = 5; break;
    case ID_CFF: s.c = 0xFF; break;
    case NO_SECTOR: t.erase(t.begin() + 2); break;
    case NO_FIELD: s.no_field = true; break;
    case LAST_NO_FIELD: t[8].no_field = true; break;  // C9: only gap after its ID, to the index
    default: break;
    }
    Build_Track(0, 0, 0, t);
}

class FdcRead : public FdcTransfer, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(FdcRead, ResultAndData) {
    const ReadCase& c = GetParam();
    Build(c.alter);
    Outcome o = Exec(Read_Cmd(c.code, c.cmd_c, 0, c.r, c.n, c.eot, c.dtl));
    ASSERT_FALSE(o.timed_out) << c.name;
    std::vector<u8> want;
    for (u8 r : c.sectors_read) {
        std::vector<u8> e = Expected(r, 2, c.bytes_per_sector);
        want.insert(want.end(), e.begin(), e.end());
    }
    EXPECT_EQ(o.data, want) << c.name;
    ASSERT_EQ(o.result.size(), 7u) << c.name;
    EXPECT_EQ(o.result[0], c.st0) << c.name;
    EXPECT_EQ(o.result[1], c.st1) << c.name;
    EXPECT_EQ(o.result[2], c.st2) << c.name;
    EXPECT_EQ(o.result[3], 0) << c.name;  // the present cylinder
    EXPECT_EQ(o.result[4], 0) << c.name;
    EXPECT_EQ(o.result[5], c.res_r) << c.name;
    EXPECT_EQ(o.result[6], 2) << c.name;
    EXPECT_EQ(In(PORT_STATUS), 0x80) << c.name;
    EXPECT_EQ(G_CORE_FDC_ETAT_ICONE[0], 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcRead,
    ::testing::Values(
        ReadCase{"one sector", 0x46, 0xC1, 0xC1, 0, 2, 0xFF, NONE, {0xC1}, 512, 0x40, 0x80, 0x00, 0xC1},
        ReadCase{"three sectors", 0x46, 0xC4, 0xC6, 0, 2, 0xFF, NONE, {0xC4, 0xC5, 0xC6}, 512, 0x40, 0x80, 0x00, 0xC6},
        ReadCase{"sector absent", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, NO_SECTOR, {}, 512, 0x40, 0x04, 0x00, 0xC9},
        ReadCase{"ID CRC error", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, BAD_ID, {}, 512, 0x40, 0x24, 0x00, 0xC9},
        ReadCase{"data CRC error", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, BAD_DATA, {0xC3}, 512, 0x40, 0x20, 0x20, 0xC3},
        ReadCase{"deleted, end of cylinder", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, DELETED, {0xC3}, 512, 0x40, 0x80, 0x40, 0xC3},
        ReadCase{"deleted before EOT", 0x46, 0xC3, 0xC5, 0, 2, 0xFF, DELETED, {0xC3}, 512, 0x40, 0x00, 0x40, 0xC3},
        ReadCase{"deleted skipped", 0x66, 0xC3, 0xC5, 0, 2, 0xFF, DELETED, {}, 512, 0x40, 0x00, 0x40, 0xC3},
        ReadCase{"read deleted on deleted", 0x4C, 0xC3, 0xC3, 0, 2, 0xFF, DELETED, {0xC3}, 512, 0x40, 0x80, 0x00, 0xC3},
        ReadCase{"read deleted skips normal", 0x6C, 0xC2, 0xC3, 0, 2, 0xFF, DELETED, {0xC3}, 512, 0x40, 0x80, 0x00, 0xC3},
        ReadCase{"missing data mark", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, NO_DAM, {}, 512, 0x40, 0x05, 0x01, 0xC3},
        ReadCase{"no data field, next ID follows", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, NO_FIELD, {}, 512, 0x40, 0x05, 0x01, 0xC3},
        ReadCase{"no data field, index follows", 0x46, 0xC9, 0xC9, 0, 2, 0xFF, LAST_NO_FIELD, {}, 512, 0x40, 0x05, 0x01, 0xC9},
        // Another sector's fault is not the wanted sector's.
        ReadCase{"after a missing data mark", 0x46, 0xC5, 0xC5, 0, 2, 0xFF, NO_DAM, {0xC5}, 512, 0x40, 0x80, 0x00, 0xC5},
        ReadCase{"after a sector without data field", 0x46, 0xC5, 0xC6, 0, 2, 0xFF, NO_FIELD, {0xC5, 0xC6}, 512, 0x40, 0x80, 0x00, 0xC6},
        ReadCase{"after an ID CRC error", 0x46, 0xC5, 0xC5, 0, 2, 0xFF, BAD_ID, {0xC5}, 512, 0x40, 0x80, 0x00, 0xC5},
        ReadCase{"wrong cylinder", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, ID_C5, {}, 512, 0x40, 0x00, 0x10, 0xC3},
        ReadCase{"bad cylinder", 0x46, 0xC3, 0xC3, 0, 2, 0xFF, ID_CFF, {}, 512, 0x40, 0x00, 0x12, 0xC3},
        ReadCase{"C = FF asked", 0x46, 0xC3, 0xC3, 0xFF, 2, 0xFF, NONE, {}, 512, 0x40, 0x00, 0x10, 0xC1},
        ReadCase{"command N smaller", 0x46, 0xC1, 0xC1, 0, 1, 0xFF, NONE, {0xC1}, 256, 0x40, 0x80, 0x00, 0xC1}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return Case_Name(i.param.name); });

// Sectors of 128 bytes (N = 0), R = 1 to 4: in MFM each holds its own bytes (R 2 deleted for
// READ DELETED DATA), in FM (formatted here) the filler &5A. A read hands over DTL bytes of each
// sector, all 128 from DTL &80 up, and checks the CRC of the whole sector.
struct ShortReadCase {
    const char* name;
    bool fm;
    std::vector<u8> command;
    std::vector<u8> sectors;  // sectors handed over, in order
    u32 per_sector;           // bytes of each
    std::vector<u8> result;
};

// Sectors R = 1 to 4 of N = 0 on cylinder 0: built in MFM, or formatted in FM with filler &5A.
void Short_Sectors(bool fm, bool deleted_two = false) {
    if (fm) {
        const Outcome f = Exec({0x0D, 0x00, 0x00, 0x04, 0x10, 0x5A}, {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0});
        ASSERT_EQ(f.result, (std::vector<u8>{0x00, 0x00, 0x00, 0, 0, 4, 0}));
        return;
    }
    std::vector<Sector> t;
    for (u8 r = 1; r <= 4; r++) t.push_back(Sec(0, 0, r, 0));
    t[1].deleted = deleted_two;
    Build_Track(0, 0, 0, t);
}

class FdcShortRead : public FdcTransfer, public ::testing::WithParamInterface<ShortReadCase> {};

TEST_P(FdcShortRead, HandsOverDtlBytes) {
    const ShortReadCase& c = GetParam();
    Short_Sectors(c.fm, (c.command[0] & 0x1F) == 0x0C);
    if (HasFatalFailure()) return;
    const Outcome o = Exec(c.command);
    ASSERT_FALSE(o.timed_out) << c.name;
    std::vector<u8> want;
    for (u8 r : c.sectors) {
        const std::vector<u8> d = c.fm ? std::vector<u8>(128, 0x5A) : Expected(r, 0, 128);
        want.insert(want.end(), d.begin(), d.begin() + c.per_sector);
    }
    EXPECT_EQ(o.data.size(), want.size()) << c.name;
    EXPECT_EQ(o.data, want) << c.name;
    EXPECT_EQ(o.result, c.result) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcShortRead,
    ::testing::Values(
        ShortReadCase{"read data DTL 50", false, Read_Cmd(0x46, 0, 0, 2, 0, 2, 0x50), {2}, 80, {0x40, 0x80, 0x00, 0, 0, 2, 0}},
        ShortReadCase{"read data DTL 7F", false, Read_Cmd(0x46, 0, 0, 2, 0, 2, 0x7F), {2}, 127, {0x40, 0x80, 0x00, 0, 0, 2, 0}},
        ShortReadCase{"read data DTL 80", false, Read_Cmd(0x46, 0, 0, 2, 0, 2, 0x80), {2}, 128, {0x40, 0x80, 0x00, 0, 0, 2, 0}},
        ShortReadCase{"read data DTL D0", false, Read_Cmd(0x46, 0, 0, 2, 0, 2, 0xD0), {2}, 128, {0x40, 0x80, 0x00, 0, 0, 2, 0}},
        ShortReadCase{"read data DTL FF", false, Read_Cmd(0x46, 0, 0, 2, 0, 3, 0xFF), {2, 3}, 128, {0x40, 0x80, 0x00, 0, 0, 3, 0}},
        ShortReadCase{"read deleted data DTL 90", false, Read_Cmd(0x4C, 0, 0, 2, 0, 2, 0x90), {2}, 128,
                      {0x40, 0x80, 0x00, 0, 0, 2, 0}},
        ShortReadCase{"read track DTL 20", false, Read_Cmd(0x42, 0, 0, 1, 0, 2, 0x20), {1, 2}, 32, {0x40, 0x80, 0x00, 0, 0, 2, 0}},
        ShortReadCase{"read track DTL 80", false, Read_Cmd(0x42, 0, 0, 1, 0, 2, 0x80), {1, 2}, 128, {0x40, 0x80, 0x00, 0, 0, 2, 0}},
        ShortReadCase{"FM read data DTL 50", true, Read_Cmd(0x06, 0, 0, 3, 0, 3, 0x50), {3}, 80, {0x40, 0x80, 0x00, 0, 0, 3, 0}},
        ShortReadCase{"FM read data DTL 80", true, Read_Cmd(0x06, 0, 0, 3, 0, 4, 0x80), {3, 4}, 128,
                      {0x40, 0x80, 0x00, 0, 0, 4, 0}}),
    [](const ::testing::TestParamInfo<ShortReadCase>& i) { return Case_Name(i.param.name); });

TEST_F(FdcTransfer, NotReadyDrive) {
    G_CORE_FDC_pBuffer_file_DISK[0] = nullptr;
    Outcome o = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1));
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0], 0xC8);  // ready change, not ready
    EXPECT_TRUE(o.data.empty());
}

TEST_F(FdcTransfer, MultiTrackGoesOnToHeadOne) {
    G_CORE_FDC_Total_Side[0] = 2;
    Build_Track(0, 0, 0, Standard(0, 0));
    std::vector<Sector> side1 = {Sec(0, 1, 0x11, 2)};
    Build_Track(0, 1, 0, side1);
    Outcome o = Exec(Read_Cmd(0xC6, 0, 0, 0x11, 2, 0x11));
    EXPECT_EQ(o.data, Expected(0x11, 2, 512));
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0], 0x40);  // ST0 keeps the head of the command start
    EXPECT_EQ(o.result[1], 0x80);
    EXPECT_EQ(o.result[4], 1);
}

TEST_F(FdcTransfer, LateReaderGetsOverrunOnTheLastSectorOnly) {
    Build_Track(0, 0, 0, Standard(0));
    Outcome o = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC2), {}, false);
    ASSERT_FALSE(o.timed_out);
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[0], 0x40);
    EXPECT_EQ(o.result[1], 0x90);
    EXPECT_EQ(o.result[5], 0xC2);
}

TEST_F(FdcTransfer, MainStatusDuringARead) {
    Build_Track(0, 0, 0, Standard(0));
    ASSERT_TRUE(Command(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1)));
    EXPECT_EQ(In(PORT_STATUS), 0x10);
    Tick(1960);
    u8 msr = 0;
    for (int i = 0; i < 200000 && (msr & 0x80) == 0; i++) msr = In(PORT_STATUS);
    EXPECT_EQ(msr, 0xF0);
    In(PORT_DATA);
    EXPECT_EQ(In(PORT_STATUS), 0x70);
}

TEST_F(FdcTransfer, WeakSectorReadsDifferentlyEachTime) {
    std::vector<Sector> t = Standard(0);
    t[0].weak_flag = 1;
    t[0].weak_start = 0;
    t[0].weak_length = 8;
    Build_Track(0, 0, 0, t);
    z80.R = 0x11;
    Outcome a = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1));
    z80.R = 0x22;
    Outcome b = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1));
    ASSERT_EQ(a.data.size(), 512u);
    ASSERT_EQ(b.data.size(), 512u);
    std::vector<u8> plain = Expected(0xC1, 2, 512);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(a.data[i], (u8)(plain[i] ^ 0x11));
        EXPECT_EQ(b.data[i], (u8)(plain[i] ^ 0x22));
    }
    EXPECT_TRUE(std::equal(a.data.begin() + 8, a.data.end(), plain.begin() + 8));
    EXPECT_EQ(a.result[1], 0x20);
    EXPECT_EQ(a.result[2], 0x20);
}

TEST_F(FdcTransfer, WeakLengthIsLimitedToTen) {
    std::vector<Sector> t = Standard(0);
    t[0].weak_flag = 1;
    t[0].weak_start = 0;
    t[0].weak_length = 20;
    Build_Track(0, 0, 0, t);
    z80.R = 0x5A;
    Outcome a = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1));
    std::vector<u8> plain = Expected(0xC1, 2, 512);
    for (int i = 0; i < 12; i++) EXPECT_EQ(a.data[i], (u8)(i < 10 ? plain[i] ^ 0x5A : plain[i])) << i;
    EXPECT_EQ(FDC.weak_length, 10);
}

// ---- WRITE ----

std::vector<u8> Pattern(u32 n, u8 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) v[i] = (u8)(seed + i * 13);
    return v;
}

// Writing a sector rewrites its sync run and data field: a weak sector that was written reads
// back the written bytes every time, with a good CRC; a weak sector that was not written stays
// weak. C1 is weak (first eight bytes); the row's WRITE covers `written`.
struct WeakWriteCase {
    const char* name;
    u8 code;            // 0x45 WRITE DATA, 0x49 WRITE DELETED DATA
    bool deleted;       // C1 carries a deleted data mark
    u8 written;         // sector written
    bool still_weak;    // C1 reads differently afterwards
    u8 st1, st2;        // READ (DELETED) DATA of C1 afterwards, R = 0x11 then 0x22
};

class FdcWeakWrite : public FdcTransfer, public ::testing::WithParamInterface<WeakWriteCase> {};

TEST_P(FdcWeakWrite, WrittenSectorIsNoLongerWeak) {
    const WeakWriteCase& c = GetParam();
    std::vector<Sector> t = Standard(0);
    t[0].weak_flag = 1;
    t[0].weak_start = 0;
    t[0].weak_length = 8;
    t[0].deleted = c.deleted;
    Build_Track(0, 0, 0, t);
    const std::vector<u8> data = Pattern(512, 0x5B);
    Outcome w = Exec(Read_Cmd(c.code, 0, 0, c.written, 2, c.written), data);
    ASSERT_EQ(w.result.size(), 7u) << c.name;
    EXPECT_EQ(w.result[0], 0x40) << c.name;
    EXPECT_EQ(w.result[1], 0x80) << c.name;

    const u8 read = c.deleted ? 0x4C : 0x46;
    z80.R = 0x11;
    Outcome a = Exec(Read_Cmd(read, 0, 0, 0xC1, 2, 0xC1));
    z80.R = 0x22;
    Outcome b = Exec(Read_Cmd(read, 0, 0, 0xC1, 2, 0xC1));
    ASSERT_EQ(a.result.size(), 7u) << c.name;
    ASSERT_EQ(b.result.size(), 7u) << c.name;
    EXPECT_EQ(a.data != b.data, c.still_weak) << c.name;
    const std::vector<u8> c1 = c.written == 0xC1 ? data : Expected(0xC1, 2, 512);
    EXPECT_EQ(a.data == c1, !c.still_weak) << c.name;
    for (const Outcome* o : {&a, &b}) {
        EXPECT_EQ(o->result[0], 0x40) << c.name;
        EXPECT_EQ(o->result[1], c.st1) << c.name;
        EXPECT_EQ(o->result[2], c.st2) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcWeakWrite,
    ::testing::Values(WeakWriteCase{"write data on the weak sector", 0x45, false, 0xC1, false, 0x80, 0x00},
                      WeakWriteCase{"write deleted data on the weak deleted sector", 0x49, true, 0xC1, false, 0x80, 0x00},
                      WeakWriteCase{"write data on the next sector", 0x45, false, 0xC2, true, 0x20, 0x20}),
    [](const ::testing::TestParamInfo<WeakWriteCase>& i) { return Case_Name(i.param.name); });

TEST_F(FdcTransfer, WriteLeavesPlainSyncBeforeTheDataMark) {
    std::vector<Sector> t = Standard(0);
    t[0].weak_flag = 1;
    t[0].weak_start = 0x0102;
    t[0].weak_length = 0x0304;
    Build_Track(0, 0, 0, t);
    Exec(Read_Cmd(0x45, 0, 0, 0xC1, 2, 0xC1), Pattern(512, 1));
    // C1's sync run: 146 bytes of track start, 12 + 10 ID, 22 gap, then 12 bytes of sync.
    const u8* sync = G_CORE_FDC_DISK[0][0][0] + 146 + 22 + 22;
    EXPECT_EQ(std::vector<u8>(sync, sync + 12), std::vector<u8>(12, 0x00));
    EXPECT_EQ(std::vector<u8>(sync + 12, sync + 16), (std::vector<u8>{0xA1, 0xA1, 0xA1, 0xFB}));
    EXPECT_EQ(sync[-1], 0x4E);
}

TEST_F(FdcTransfer, WriteDataThenReadItBack) {
    Build_Track(0, 0, 0, Standard(0));
    std::vector<u8> data = Pattern(1024, 0x31);
    Outcome w = Exec(Read_Cmd(0x45, 0, 0, 0xC4, 2, 0xC5), data);
    ASSERT_FALSE(w.timed_out);
    ASSERT_EQ(w.result.size(), 7u);
    EXPECT_EQ(w.result[0], 0x40);
    EXPECT_EQ(w.result[1], 0x80);
    EXPECT_EQ(w.result[5], 0xC5);
    EXPECT_EQ(G_CORE_FDC_Write_Ops[0], 1u);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 1);
    Outcome r = Exec(Read_Cmd(0x46, 0, 0, 0xC4, 2, 0xC5));
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.result[1], 0x80);  // CRCs good
    Outcome r3 = Exec(Read_Cmd(0x46, 0, 0, 0xC3, 2, 0xC3));
    EXPECT_EQ(r3.data, Expected(0xC3, 2, 512));  // neighbour untouched
}

TEST_F(FdcTransfer, WriteProtectedDisc) {
    Build_Track(0, 0, 0, Standard(0));
    G_CORE_FDC_Write_Protected[0] = 1;
    Outcome w = Exec(Read_Cmd(0x45, 0, 0, 0xC1, 2, 0xC1), Pattern(512, 1));
    ASSERT_EQ(w.result.size(), 7u);
    EXPECT_EQ(w.result[0], 0x40);
    EXPECT_EQ(w.result[1], 0x02);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 0);
    G_CORE_FDC_Write_Protected[0] = 0;
    Outcome r = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1));
    EXPECT_EQ(r.data, Expected(0xC1, 2, 512));
}

// An FM write on an MFM track finds no ID: ND at the second index, with its result phase, and
// the track as it was; the next command runs as usual.
TEST_F(FdcTransfer, FmWriteOnAnMfmTrackFindsNoId) {
    Build_Track(0, 0, 0, Standard(0));
    Outcome w = Exec(Read_Cmd(0x05, 0, 0, 0xC1, 2, 0xC1), Pattern(512, 1));
    ASSERT_FALSE(w.timed_out);
    EXPECT_EQ(w.result, (std::vector<u8>{0x40, 0x04, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(In(PORT_STATUS), 0x80);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 0);
    Outcome r = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1));
    EXPECT_EQ(r.data, Expected(0xC1, 2, 512));
    EXPECT_EQ(r.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 0xC1, 2}));
}

// FM writes write, on a track formatted in FM (four sectors of 256 bytes, filler &5A): WRITE DATA
// of R 2 and 3, then WRITE DELETED DATA of R 4; each reads back in FM, R 4 with its deleted mark,
// R 1 keeps its filler, and the track is flagged for the write-back.
TEST_F(FdcTransfer, FmWriteOnAnFmTrack) {
    const Outcome f = Exec({0x0D, 0x00, 0x01, 0x04, 0x1B, 0x5A}, {0, 0, 1, 1, 0, 0, 2, 1, 0, 0, 3, 1, 0, 0, 4, 1});
    ASSERT_EQ(f.result, (std::vector<u8>{0x00, 0x00, 0x00, 0, 0, 4, 1}));
    const std::vector<u8> data = Pattern(512, 0x3C), deleted = Pattern(256, 0x77);
    const Outcome w = Exec(Read_Cmd(0x05, 0, 0, 2, 1, 3), data);
    ASSERT_FALSE(w.timed_out);
    EXPECT_EQ(w.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 3, 1}));
    const Outcome d = Exec(Read_Cmd(0x09, 0, 0, 4, 1, 4), deleted);
    EXPECT_EQ(d.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 4, 1}));
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 1);
    EXPECT_EQ(G_CORE_FDC_Write_Ops[0], 1u);

    const Outcome r = Exec(Read_Cmd(0x06, 0, 0, 2, 1, 3));
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 3, 1}));
    const Outcome rd = Exec(Read_Cmd(0x0C, 0, 0, 4, 1, 4));
    EXPECT_EQ(rd.data, deleted);
    EXPECT_EQ(rd.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 4, 1}));
    const Outcome cm = Exec(Read_Cmd(0x06, 0, 0, 4, 1, 4));
    EXPECT_EQ(cm.data, deleted);
    EXPECT_EQ(cm.result, (std::vector<u8>{0x40, 0x80, 0x40, 0, 0, 4, 1}));
    const Outcome one = Exec(Read_Cmd(0x06, 0, 0, 1, 1, 1));
    EXPECT_EQ(one.data, std::vector<u8>(256, 0x5A));
    EXPECT_EQ(one.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 1, 1}));
}

// Writes of a sector of 128 bytes (N = 0, R 2 of Short_Sectors): DTL bytes are written, all 128
// from DTL &80 up; the rest of the sector keeps its bytes, and its CRC is good.
struct ShortWriteCase {
    const char* name;
    bool fm;
    u8 code, dtl;
    u32 written;
    u8 read;  // the READ that takes the sector back
};

class FdcShortWrite : public FdcTransfer, public ::testing::WithParamInterface<ShortWriteCase> {};

TEST_P(FdcShortWrite, WritesDtlBytes) {
    const ShortWriteCase& c = GetParam();
    Short_Sectors(c.fm);
    if (HasFatalFailure()) return;
    const std::vector<u8> data = Pattern(128, 0x21);
    const Outcome w = Exec(Read_Cmd(c.code, 0, 0, 2, 0, 2, c.dtl), data);
    ASSERT_FALSE(w.timed_out) << c.name;
    EXPECT_EQ(w.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 2, 0})) << c.name;
    std::vector<u8> want = c.fm ? std::vector<u8>(128, 0x5A) : Expected(2, 0, 128);
    std::copy(data.begin(), data.begin() + c.written, want.begin());
    const Outcome r = Exec(Read_Cmd(c.read, 0, 0, 2, 0, 2, 0xFF));
    EXPECT_EQ(r.data, want) << c.name;
    EXPECT_EQ(r.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, 2, 0})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FdcShortWrite,
                         ::testing::Values(ShortWriteCase{"write data DTL 40", false, 0x45, 0x40, 64, 0x46},
                                           ShortWriteCase{"write data DTL 80", false, 0x45, 0x80, 128, 0x46},
                                           ShortWriteCase{"write deleted data DTL C0", false, 0x49, 0xC0, 128, 0x4C},
                                           ShortWriteCase{"FM write data DTL 30", true, 0x05, 0x30, 48, 0x06},
                                           ShortWriteCase{"FM write data DTL FF", true, 0x05, 0xFF, 128, 0x06}),
                         [](const ::testing::TestParamInfo<ShortWriteCase>& i) { return Case_Name(i.param.name); });

TEST_F(FdcTransfer, WriteFlagsItsTrackEvenWhenItEndsWithoutEndOfCylinder) {
    G_CORE_FDC_Total_Side[0] = 2;
    Build_Track(0, 1, 0, Standard(0, 1));
    std::vector<u8> data = Pattern(1024, 3);
    // C9 exists, CA does not: the write ends with ND after C9 was written.
    Outcome w = Exec({0x45, 0x04, 0, 1, 0xC9, 2, 0xCA, 0x2A, 0xFF}, data);
    ASSERT_EQ(w.result.size(), 7u);
    EXPECT_EQ(w.result[1], 0x04);
    EXPECT_EQ(G_CORE_FDC_Write_Ops[0], 1u);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][1][0], 1);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 0);
}

TEST_F(FdcTransfer, WriteFlagsTheSideActuallyUsed) {
    // A single-sided image read through its second side: head 0 in the command, side 1 written.
    G_CORE_FDC_Total_Side[0] = 2;
    G_CORE_FDC_Read_Side_B[0] = 1;
    Build_Track(0, 1, 0, Standard(0, 0));
    Outcome w = Exec(Read_Cmd(0x45, 0, 0, 0xC1, 2, 0xC1), Pattern(512, 9));
    EXPECT_EQ(w.result[1], 0x80);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][1][0], 1);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][0], 0);
}

// WRITE DATA writes a data field with a normal mark (FB), WRITE DELETED DATA with a deleted one
// (F8), whatever mark the sector had: SK skips on reads only. C2 and C3 are written; C2 starts
// with the row's mark. Each then reads back its data through the READ of its new mark (ST2 0)
// and through READ DATA (ST2 CM when deleted).
struct MarkWriteCase {
    const char* name;
    u8 code;       // 0x45 WRITE DATA, 0x49 WRITE DELETED DATA (0x20 added: SK set)
    bool deleted;  // C2's mark before
    u8 mark;       // the mark of C2 and C3 after
};

class FdcMarkWrite : public FdcTransfer, public ::testing::WithParamInterface<MarkWriteCase> {};

TEST_P(FdcMarkWrite, SectorsTakeTheCommandsMark) {
    const MarkWriteCase& c = GetParam();
    std::vector<Sector> t = Standard(0);
    t[1].deleted = c.deleted;
    Build_Track(0, 0, 0, t);
    const std::vector<u8> data = Pattern(1024, 0x77);
    Outcome w = Exec(Read_Cmd(c.code, 0, 0, 0xC2, 2, 0xC3), data);
    ASSERT_EQ(w.result.size(), 7u) << c.name;
    EXPECT_EQ(std::vector<u8>(w.result.begin(), w.result.begin() + 3), (std::vector<u8>{0x40, 0x80, 0x00})) << c.name;
    EXPECT_EQ(w.result[5], 0xC3) << c.name;
    // Sector k's data mark: 146 bytes of track start, 656 per sector, 59 into the sector.
    for (u32 k : {1u, 2u}) EXPECT_EQ(G_CORE_FDC_DISK[0][0][0][146 + 656 * k + 59], c.mark) << c.name << " sector " << k;
    for (u8 r : {0xC2, 0xC3}) {
        const std::vector<u8> half(data.begin() + 512 * (r - 0xC2), data.begin() + 512 * (r - 0xC1));
        Outcome own = Exec(Read_Cmd(c.mark == 0xF8 ? 0x4C : 0x46, 0, 0, r, 2, r));
        EXPECT_EQ(own.data, half) << c.name << " R " << (int)r;
        EXPECT_EQ(own.result, (std::vector<u8>{0x40, 0x80, 0x00, 0, 0, r, 2})) << c.name << " R " << (int)r;
        Outcome read = Exec(Read_Cmd(0x46, 0, 0, r, 2, r));
        EXPECT_EQ(read.data, half) << c.name << " R " << (int)r;
        ASSERT_EQ(read.result.size(), 7u) << c.name;
        EXPECT_EQ(read.result[2], c.mark == 0xF8 ? 0x40 : 0x00) << c.name << " R " << (int)r;
    }
    Outcome c1 = Exec(Read_Cmd(0x46, 0, 0, 0xC1, 2, 0xC1));
    EXPECT_EQ(c1.data, Expected(0xC1, 2, 512)) << c.name;  // neighbour untouched
}

INSTANTIATE_TEST_SUITE_P(Cases, FdcMarkWrite,
                         ::testing::Values(MarkWriteCase{"write data on a deleted sector", 0x45, true, 0xFB},
                                           MarkWriteCase{"write data with SK on a deleted sector", 0x65, true, 0xFB},
                                           MarkWriteCase{"write deleted data on a normal sector", 0x49, false, 0xF8},
                                           MarkWriteCase{"write deleted data on a deleted sector", 0x49, true, 0xF8},
                                           MarkWriteCase{"write data on a normal sector", 0x45, false, 0xFB}),
                         [](const ::testing::TestParamInfo<MarkWriteCase>& i) { return Case_Name(i.param.name); });

// ---- SCAN ----

struct ScanCase {
    const char* name;
    u8 code;
    int delta;  // added to every byte the CPU sends
    u8 st1, st2;
};

class FdcScan : public FdcTransfer, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(FdcScan, ComparesTheSector) {
    const ScanCase& c = GetParam();
    std::vector<Sector> t = Standard(0);
    t[0].data.resize(512);
    for (u32 i = 0; i < 512; i++) t[0].data[i] = (u8)(20 + i % 200);  // no wrap when shifted by one
    Build_Track(0, 0, 0, t);
    std::vector<u8> cpu = t[0].data;
    for (u8& b : cpu) b = (u8)(b + c.delta);
    Outcome o = Exec(Read_Cmd(c.code, 0, 0, 0xC1, 2, 0xC1), cpu);
    ASSERT_FALSE(o.timed_out) << c.name;
    ASSERT_EQ(o.result.size(), 7u) << c.name;
    EXPECT_EQ(o.result[1], c.st1) << c.name;
    EXPECT_EQ(o.result[2], c.st2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FdcScan,
                         ::testing::Values(ScanCase{"equal, equal", 0x51, 0, 0x80, 0x08},
                                           ScanCase{"equal, different", 0x51, 1, 0x80, 0x04},
                                           ScanCase{"low or equal, equal", 0x59, 0, 0x80, 0x08},
                                           ScanCase{"low or equal, disc higher", 0x59, -1, 0x80, 0x04},
                                           ScanCase{"high or equal, disc higher", 0x5D, -1, 0x80, 0x00},
                                           ScanCase{"high or equal, disc lower", 0x5D, 1, 0x80, 0x04}),
                         [](const ::testing::TestParamInfo<ScanCase>& i) { return Case_Name(i.param.name); });

// SCAN of a sector of 128 bytes (N = 0): the last command byte is STP, and the whole sector is
// compared, its last byte too.
TEST_F(FdcTransfer, ScanOfAShortSectorComparesItWhole) {
    Short_Sectors(false);
    const struct {
        u8 code, last;
        u8 st2;
    } cases[] = {{0x51, 0, 0x08}, {0x51, 1, 0x04}, {0x59, 1, 0x00}, {0x5D, 1, 0x04}};
    for (const auto& c : cases) {
        std::vector<u8> cpu = Expected(2, 0, 128);
        cpu[127] = (u8)(cpu[127] + c.last);  // the CPU's last byte above the disc's
        const Outcome o = Exec({c.code, 0x00, 0, 0, 2, 0, 2, 0x2A, 0x01}, cpu);
        ASSERT_FALSE(o.timed_out) << std::hex << (int)c.code;
        EXPECT_EQ(o.result, (std::vector<u8>{(u8)(c.st2 == 0x04 ? 0x40 : 0x00), 0x80, c.st2, 0, 0, 2, 0}))
            << std::hex << (int)c.code << " " << (int)c.last;
    }
}

// SCAN from C1 to C3 with STP 1 or 2. Each sector holds the CPU's bytes shifted by its delta
// (MIXED: the first half lower, the second half higher). A sector that meets the condition
// ends the scan (ST2 SH when it was equal); one that does not moves the scan to R + STP, and
// sector EOT not meeting it ends the scan with SN.
constexpr int MIXED = 100;

struct ScanWalkCase {
    const char* name;
    u8 code, stp;
    int delta[3];        // C1, C2, C3
    size_t compared;     // sectors whose bytes the CPU supplied
    u8 st0, st1, st2, res_r;
};

class FdcScanWalk : public FdcTransfer, public ::testing::WithParamInterface<ScanWalkCase> {};

TEST_P(FdcScanWalk, MovesOnBySteps) {
    const ScanWalkCase& c = GetParam();
    std::vector<u8> cpu(512);
    for (u32 i = 0; i < 512; i++) cpu[i] = (u8)(20 + i % 200);  // no wrap when shifted by one
    std::vector<Sector> t = Standard(0);
    for (int k = 0; k < 3; k++) {
        t[k].data = cpu;
        for (u32 i = 0; i < 512; i++)
            t[k].data[i] = (u8)(cpu[i] + (c.delta[k] == MIXED ? (i < 256 ? -1 : 1) : c.delta[k]));
    }
    Build_Track(0, 0, 0, t);
    std::vector<u8> supplied;
    for (int k = 0; k < 3; k++) supplied.insert(supplied.end(), cpu.begin(), cpu.end());
    Outcome o = Exec({c.code, 0x00, 0, 0, 0xC1, 2, 0xC3, 0x2A, c.stp}, supplied);
    ASSERT_FALSE(o.timed_out) << c.name;
    ASSERT_EQ(o.result.size(), 7u) << c.name;
    EXPECT_EQ(o.written / 512, c.compared) << c.name;
    EXPECT_EQ(o.result[0], c.st0) << c.name;
    EXPECT_EQ(o.result[1], c.st1) << c.name;
    EXPECT_EQ(o.result[2], c.st2) << c.name;
    EXPECT_EQ(o.result[5], c.res_r) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcScanWalk,
    ::testing::Values(
        ScanWalkCase{"equal STP 1, C2 equal", 0x51, 1, {1, 0, 1}, 2, 0x00, 0x80, 0x08, 0xC2},
        ScanWalkCase{"equal STP 2 passes over the equal C2", 0x51, 2, {1, 0, 1}, 2, 0x40, 0x80, 0x04, 0xC3},
        ScanWalkCase{"equal STP 2, C3 equal", 0x51, 2, {1, 1, 0}, 2, 0x00, 0x80, 0x08, 0xC3},
        ScanWalkCase{"equal STP 1, none equal", 0x51, 1, {1, -1, 1}, 3, 0x40, 0x80, 0x04, 0xC3},
        ScanWalkCase{"low or equal STP 1, C2 lower", 0x59, 1, {1, -1, 0}, 2, 0x00, 0x80, 0x00, 0xC2},
        ScanWalkCase{"low or equal STP 1, C1 mixed, C2 equal", 0x59, 1, {MIXED, 0, -1}, 2, 0x00, 0x80, 0x08, 0xC2},
        ScanWalkCase{"low or equal STP 2, C1 and C3 higher", 0x59, 2, {1, -1, 1}, 2, 0x40, 0x80, 0x04, 0xC3},
        ScanWalkCase{"high or equal STP 1, C3 equal", 0x5D, 1, {-1, MIXED, 0}, 3, 0x00, 0x80, 0x08, 0xC3},
        ScanWalkCase{"high or equal STP 2, C3 higher", 0x5D, 2, {-1, 0, 1}, 2, 0x00, 0x80, 0x00, 0xC3}),
    [](const ::testing::TestParamInfo<ScanWalkCase>& i) { return Case_Name(i.param.name); });

}  // namespace
