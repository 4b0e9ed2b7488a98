// Floppy controller: ports, main status register, command and result phases, steppers.
#include "helpers/fdc_harness.h"

#include <cwchar>

using namespace fdc_test;

namespace {

// Reads a text field of the packed view record.
#define TEXT(info, field) Text_At(&(info), offsetof(Core_Info_Reg_FDC, field), sizeof((info).field) / 2)
std::u16string Text_At(const Core_Info_Reg_FDC* info, size_t offset, size_t n) {
    std::u16string s(n, u'\0');
    std::memcpy(&s[0], reinterpret_cast<const unsigned char*>(info) + offset, 2 * n);
    return s.substr(0, s.find(u'\0'));
}

class FdcCore : public ::testing::Test {
protected:
    void SetUp() override { Reset_Bench(); }
    void TearDown() override {
        Leave_Bench();
        G_CORE_MODE_CONSOLE = 0;
    }
};

TEST_F(FdcCore, StatusAfterResetIsRequestForMaster) { EXPECT_EQ(In(PORT_STATUS), 0x80); }

TEST_F(FdcCore, NoDiscInterfaceAnswersNothing) {
    G_CORE_ACTIVE_DRIVE = 0;
    EXPECT_EQ(In(PORT_STATUS), 0xFF);
    u32 spin = FDC.motor_spin;
    u16 clock = FDC.byte_clock;
    Tick(1000);
    EXPECT_EQ(FDC.motor_spin, spin);
    EXPECT_EQ(FDC.byte_clock, clock);
}

TEST_F(FdcCore, MotorLatchSetsLightsAndRestartsReader) {
    Reset_Bench(false);
    EXPECT_EQ(G_CORE_FDC_ETAT_ICONE[0], 1);
    Out(PORT_MOTOR, 1);
    EXPECT_EQ(FDC.motor_on, 1u);
    EXPECT_EQ(G_CORE_FDC_ETAT_ICONE[0], 2);
    EXPECT_EQ(G_CORE_FDC_ETAT_ICONE[1], 2);
    EXPECT_EQ(FDC.reader_restart, 1);
    // Switching on again neither restarts nor changes anything.
    FDC.reader_restart = 0;
    FDC.track_position = 100;
    Out(PORT_MOTOR, 1);
    EXPECT_EQ(FDC.reader_restart, 0);
    Out(PORT_MOTOR, 0);
    EXPECT_EQ(FDC.motor_on, 0u);
    EXPECT_EQ(G_CORE_FDC_ETAT_ICONE[0], 1);
}

TEST_F(FdcCore, DriveBecomesReadyAfterSpinUpAndStaysReadyWhileSpinningDown) {
    Reset_Bench(false);
    Out(PORT_MOTOR, 1);
    Tick(1560000 - 16);
    EXPECT_EQ(FDC.drive_ready[0], 0u);
    Tick(64);
    EXPECT_EQ(FDC.drive_ready[0], 1u);
    EXPECT_EQ(FDC.drive_ready[1], 0u);  // no disc in B
    Out(PORT_MOTOR, 0);
    Tick(1000);
    EXPECT_EQ(FDC.drive_ready[0], 1u);
    Tick(1600000);
    EXPECT_EQ(FDC.motor_spin, 0u);
    EXPECT_EQ(FDC.drive_ready[0], 0u);
}

TEST_F(FdcCore, DriveBNeedsItsConnection) {
    G_CORE_FDC_pBuffer_file_DISK[1] = g_image[1];
    G_CORE_DRIVE_B = 0;
    Tick(8);
    EXPECT_EQ(FDC.drive_ready[1], 0u);
    G_CORE_DRIVE_B = 1;
    Tick(8);
    EXPECT_EQ(FDC.drive_ready[1], 1u);
}

TEST_F(FdcCore, StatusReadTakesTheTickFromTheByteClock) {
    u16 before = FDC.byte_clock;
    Set_Address(PORT_STATUS);
    z80.IORQ = 0;
    z80.RD = 0;
    FDC.Executer_FDC_765(1);  // served: the clock skips this tick
    EXPECT_EQ(FDC.byte_clock, before);
    FDC.Executer_FDC_765(1);  // same access, not served again: the clock runs
    EXPECT_EQ(FDC.byte_clock, (u16)((before + 1) % 127));
    Release_Bus();
}

TEST_F(FdcCore, EachIoCycleIsServedOnce) {
    // A command byte held on the bus for many samples is taken once.
    Set_Address(PORT_DATA);
    z80.Bus_D = 0x03;  // SPECIFY
    z80.IORQ = 0;
    z80.WR = 0;
    Tick(40);
    Release_Bus();
    Tick(4);
    EXPECT_EQ(FDC.sequence, 1);
    EXPECT_EQ(FDC.command_index, 0);
}

struct InvalidCase {
    u8 code;
};

class FdcInvalid : public FdcCore, public ::testing::WithParamInterface<u8> {};

TEST_P(FdcInvalid, AnswersOneByteWithInvalidCode) {
    Outcome o = Exec({GetParam()});
    ASSERT_FALSE(o.timed_out);
    ASSERT_EQ(o.result.size(), 1u);
    EXPECT_EQ(o.result[0], 0x80);
    EXPECT_EQ(In(PORT_STATUS), 0x80);
    EXPECT_EQ(FDC.interrupt_pending, 1u);
}

INSTANTIATE_TEST_SUITE_P(Codes, FdcInvalid, ::testing::Values(0x00, 0x01, 0x0B, 0x0E, 0x10, 0x12, 0x1F, 0xFF));

TEST_F(FdcCore, ReadingDataWhileIdleFeedsFFAndReturnsTheInvalidStatus) {
    EXPECT_EQ(In(PORT_DATA), 0x80);
    EXPECT_EQ(FDC.sequence, 0);
    EXPECT_EQ(In(PORT_STATUS), 0x80);
}

TEST_F(FdcCore, WriteToStatusPortActsAsDataWrite) {
    Out(PORT_STATUS, 0x03);
    EXPECT_EQ(FDC.sequence, 1);
    EXPECT_EQ(In(PORT_STATUS), 0x90);
}

TEST_F(FdcCore, SpecifyStoresItsParametersWithoutResult) {
    Outcome o = Exec({0x03, 0xC7, 0x05});
    EXPECT_TRUE(o.result.empty());
    EXPECT_EQ(FDC.spec_srt, 0x0C);
    EXPECT_EQ(FDC.spec_hut, 0x07);
    EXPECT_EQ(FDC.spec_hlt, 0x02);
    EXPECT_EQ(FDC.spec_nd, 1);
    EXPECT_EQ(FDC.dma_mode, 0u);
    EXPECT_EQ(In(PORT_STATUS), 0x80);
}

TEST_F(FdcCore, MainStatusThroughCommandPhase) {
    Out(PORT_DATA, 0x46);  // READ DATA, MFM
    EXPECT_EQ(In(PORT_STATUS), 0x90);
    const u8 rest[8] = {0x00, 0x00, 0x00, 0xC1, 0x02, 0xC1, 0x2A, 0xFF};
    for (u8 b : rest) Out(PORT_DATA, b);
    EXPECT_EQ(In(PORT_STATUS) & 0xF0, 0x10);  // RQM and EXM clear during the start delay
    EXPECT_EQ(FDC.sequence, 2);
    EXPECT_EQ(FDC.transfer_length, 512);
}

TEST_F(FdcCore, ResultPhaseAbandonedByAWrite) {
    Out(PORT_DATA, 0x08);  // SENSE INTERRUPT STATUS: straight to the result phase
    EXPECT_EQ(In(PORT_STATUS), 0xD0);
    Out(PORT_DATA, 0x00);
    EXPECT_EQ(FDC.sequence, 0);
    EXPECT_EQ(In(PORT_STATUS), 0x80);
}

// SENSE INTERRUPT STATUS with nothing pending, and an undefined command, are invalid commands:
// ST0 is &80 whatever head, unit and drive the commands before named (then 0 for SENSE
// INTERRUPT STATUS). Drive B holds a disc, drive A none.
struct InvalidStatusCase {
    const char* name;
    std::vector<std::vector<u8>> before;  // commands run first, their results read
    std::vector<u8> command;
    std::vector<u8> result;
};

class FdcInvalidStatus : public FdcCore, public ::testing::WithParamInterface<InvalidStatusCase> {};

TEST_P(FdcInvalidStatus, IsEighty) {
    const InvalidStatusCase& c = GetParam();
    G_CORE_FDC_pBuffer_file_DISK[0] = nullptr;
    G_CORE_FDC_pBuffer_file_DISK[1] = g_image[1];
    Tick(8);
    for (const std::vector<u8>& cmd : c.before) ASSERT_FALSE(Exec(cmd).timed_out) << c.name;
    const Outcome o = Exec(c.command);
    ASSERT_FALSE(o.timed_out) << c.name;
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(In(PORT_STATUS), 0x80) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcInvalidStatus,
    ::testing::Values(
        InvalidStatusCase{"sense interrupt after reset", {}, {0x08}, {0x80, 0x00}},
        InvalidStatusCase{"sense interrupt after head 1 of drive B", {{0x04, 0x05}}, {0x08}, {0x80, 0x00}},
        InvalidStatusCase{"sense interrupt after head 1 of unit 3", {{0x04, 0x07}}, {0x08}, {0x80, 0x00}},
        InvalidStatusCase{"sense interrupt after head 1 of the empty drive A", {{0x04, 0x04}}, {0x08}, {0x80, 0x00}},
        InvalidStatusCase{"sense interrupt once a read's end was sensed",
                          {{0x46, 0x05, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, {0x08}}, {0x08}, {0x80, 0x00}},
        InvalidStatusCase{"sense interrupt after an undefined command", {{0x04, 0x05}, {0x1F}}, {0x08}, {0x80, 0x00}},
        InvalidStatusCase{"undefined command after head 1 of drive B", {{0x04, 0x05}}, {0x1F}, {0x80}},
        InvalidStatusCase{"undefined command after head 1 of the empty drive A", {{0x04, 0x04}}, {0x00}, {0x80}},
        InvalidStatusCase{"VERSION after head 1 of unit 3", {{0x04, 0x07}}, {0x10}, {0x80}}),
    [](const ::testing::TestParamInfo<InvalidStatusCase>& i) { return Case_Name(i.param.name); });

// A SEEK on head 1 polled with SENSE INTERRUPT STATUS while ST0 is &80: every poll before the
// head arrives is invalid, and the poll ends on the seek end, ST0 &24 and the cylinder.
TEST_F(FdcCore, SeekOnHeadOnePolledUntilItEnds) {
    Exec({0x03, 0xFF, 0x03});  // SRT 15
    ASSERT_TRUE(Command({0x0F, 0x04, 6}));
    std::vector<u8> r;
    int polls = 0;
    do {
        r = Sense_Interrupt();
        ASSERT_EQ(r.size(), 2u);
        polls++;
        Tick(1000);
    } while (r[0] == 0x80 && polls < 100000);
    EXPECT_EQ(r, (std::vector<u8>{0x24, 6}));
    EXPECT_GT(polls, 5);
    EXPECT_EQ(FDC.present_cylinder[0], 6);
}

struct LengthCase {
    u8 code, n, dtl;
    u16 sector_length, transfer_length;
};

class FdcLengths : public FdcCore, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FdcLengths, FromNAndDtl) {
    const LengthCase& c = GetParam();
    G_CORE_FDC_pBuffer_file_DISK[0] = nullptr;  // not ready: the command ends at once
    Command({c.code, 0x00, 0x00, 0x00, 0x01, c.n, 0x01, 0x2A, c.dtl});
    EXPECT_EQ(FDC.sector_length, c.sector_length);
    EXPECT_EQ(FDC.transfer_length, c.transfer_length);
}

INSTANTIATE_TEST_SUITE_P(Cases, FdcLengths,
                         ::testing::Values(LengthCase{0x46, 0, 0x50, 128, 80}, LengthCase{0x46, 0, 0xFF, 128, 128},
                                           LengthCase{0x46, 0, 0xD0, 128, 128}, LengthCase{0x46, 0, 0x80, 128, 128},
                                           LengthCase{0x46, 0, 0x7F, 128, 127}, LengthCase{0x46, 2, 0x10, 512, 512},
                                           LengthCase{0x46, 9, 0xFF, 32768, 32768}, LengthCase{0x42, 0, 0xFF, 128, 128},
                                           LengthCase{0x42, 0, 0x20, 128, 0x20}, LengthCase{0x42, 0, 0x81, 128, 128},
                                           LengthCase{0x4C, 0, 0x80, 128, 128}, LengthCase{0x45, 1, 0xFF, 256, 256},
                                           LengthCase{0x45, 0, 0x80, 128, 128}, LengthCase{0x49, 0, 0xC0, 128, 128},
                                           LengthCase{0x45, 0, 0x40, 128, 64},
                                           // SCAN: the last byte is STP; the whole sector is compared
                                           LengthCase{0x51, 0, 0x01, 128, 128}, LengthCase{0x5D, 0, 0x02, 128, 128}));

TEST_F(FdcCore, CommandBitsKeptByCommandsThatDoNotTakeThem) {
    G_CORE_FDC_pBuffer_file_DISK[0] = nullptr;
    Exec({0xE6, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF});  // MT MF SK
    EXPECT_EQ(FDC.cmd_sk, 1);
    Exec({0x45, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF});  // WRITE keeps SK
    EXPECT_EQ(FDC.cmd_sk, 1);
    EXPECT_EQ(FDC.cmd_mt, 0);
    Exec({0x4A, 0});  // READ ID keeps MT and SK
    EXPECT_EQ(FDC.cmd_sk, 1);
    Exec({0x4D, 0, 2, 9, 0x52, 0xE5});  // FORMAT clears MT and SK
    EXPECT_EQ(FDC.cmd_sk, 0);
    EXPECT_EQ(FDC.cmd_mt, 0);
}

// ---- steppers ----

TEST_F(FdcCore, SeekEndsWithSeekEndStatusAndCylinder) {
    Exec({0x03, 0xFF, 0x03});  // SRT 15
    G_CORE_FDC_pBuffer_file_DISK[1] = g_image[1];
    Out(PORT_DATA, 0x0F);
    Out(PORT_DATA, 0x01);
    Out(PORT_DATA, 20);
    EXPECT_EQ(In(PORT_STATUS), 0x82);  // drive 1 seeking
    ASSERT_TRUE(Wait_Interrupt());
    EXPECT_EQ(FDC.present_cylinder[1], 20);
    std::vector<u8> r = Sense_Interrupt();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], 0x21);
    EXPECT_EQ(r[1], 20);
    EXPECT_EQ(In(PORT_STATUS), 0x80);
}

TEST_F(FdcCore, SeekToPresentCylinderEndsAtOnce) {
    Command({0x0F, 0x00, 0x00});
    Tick(4);
    EXPECT_EQ(FDC.interrupt_pending, 1u);
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x20, 0x00}));
}

// The controller counts the steps up to its target; the head rests on the in-memory disc's last
// track, which it reads there.
TEST_F(FdcCore, SeekBeyondTheDiscReportsItsTarget) {
    Build_Track(0, 0, 79, Standard(79));
    Exec({0x03, 0xFF, 0x03});
    Command({0x0F, 0x00, 85});
    ASSERT_TRUE(Wait_Interrupt(80000000));
    EXPECT_EQ(FDC.present_cylinder[0], 85);
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x20, 85}));
    Outcome o = Exec({0x46, 0x00, 79, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
    EXPECT_EQ(o.data, Sector_Data(Sec(79, 0, 0xC1, 2)));
    EXPECT_EQ(o.result, (std::vector<u8>{0x40, 0x80, 0x00, 85, 0, 0xC1, 2}));
    Command({0x0F, 0x00, 2});
    ASSERT_TRUE(Wait_Interrupt(80000000));
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x20, 2}));
}

// Two drives positioned at once: each drive steps on its own and ends its own seek, and every
// end is reported by its own SENSE INTERRUPT STATUS (ST0 with the unit of its command, then the
// cylinder reached), drive 0 first when both ended; D0B-D3B clear one by one.
struct TwoSeekCase {
    const char* name;
    u8 start_a, start_b;                 // cylinders of drives 0 and 1 before
    std::vector<std::vector<u8>> cmds;   // SEEK / RECALIBRATE, given one after the other
    u8 busy;                             // drive-busy bits once both are given
    bool sense_each;                     // sense each end as it comes, or both after the last
    std::vector<std::vector<u8>> senses; // ST0, cylinder of each SENSE INTERRUPT STATUS
    std::vector<u8> msr_after;           // main status after each sense
};

class FdcTwoSeeks : public FdcCore, public ::testing::WithParamInterface<TwoSeekCase> {};

TEST_P(FdcTwoSeeks, EachDriveEndsAndIsReported) {
    const TwoSeekCase& c = GetParam();
    Exec({0x03, 0xFF, 0x03});  // SRT 15
    G_CORE_FDC_pBuffer_file_DISK[1] = g_image[1];
    Tick(8);
    FDC.present_cylinder[0] = c.start_a;
    FDC.present_cylinder[1] = c.start_b;
    for (const std::vector<u8>& cmd : c.cmds) ASSERT_TRUE(Command(cmd)) << c.name;
    EXPECT_EQ(In(PORT_STATUS), 0x80 | c.busy) << c.name;
    if (!c.sense_each) Tick(4000000);  // both have ended
    for (size_t i = 0; i < c.senses.size(); i++) {
        if (c.sense_each) {
            ASSERT_TRUE(Wait_Interrupt(80000000)) << c.name << " sense " << i;
        }
        EXPECT_EQ(Sense_Interrupt(), c.senses[i]) << c.name << " sense " << i;
        EXPECT_EQ(In(PORT_STATUS), c.msr_after[i]) << c.name << " sense " << i;
    }
    EXPECT_EQ(FDC.interrupt_pending, 0u) << c.name;
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x80, 0x00})) << c.name;  // nothing left: invalid command
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdcTwoSeeks,
    ::testing::Values(
        TwoSeekCase{"same distance, sensed after both", 0, 0, {{0x0F, 0x00, 20}, {0x0F, 0x01, 20}}, 0x03, false,
                    {{0x20, 20}, {0x21, 20}}, {0x82, 0x80}},
        TwoSeekCase{"same distance, sensed as they end", 0, 0, {{0x0F, 0x00, 20}, {0x0F, 0x01, 20}}, 0x03, true,
                    {{0x20, 20}, {0x21, 20}}, {0x82, 0x80}},
        TwoSeekCase{"B ends first", 10, 0, {{0x0F, 0x00, 35}, {0x0F, 0x01, 3}}, 0x03, true, {{0x21, 3}, {0x20, 35}},
                    {0x81, 0x80}},
        TwoSeekCase{"B ends first, sensed after both", 10, 0, {{0x0F, 0x00, 35}, {0x0F, 0x01, 3}}, 0x03, false,
                    {{0x20, 35}, {0x21, 3}}, {0x82, 0x80}},
        TwoSeekCase{"head 1 and unit 3", 0, 30, {{0x0F, 0x04, 12}, {0x0F, 0x03, 5}}, 0x09, true, {{0x24, 12}, {0x23, 5}},
                    {0x88, 0x80}},
        TwoSeekCase{"recalibrate A while B seeks", 9, 0, {{0x07, 0x00}, {0x0F, 0x01, 30}}, 0x03, true,
                    {{0x20, 0}, {0x21, 30}}, {0x82, 0x80}}),
    [](const ::testing::TestParamInfo<TwoSeekCase>& i) { return Case_Name(i.param.name); });

struct StepCase {
    u8 srt;
    u32 lo, hi;
};

class FdcStepRate : public FdcCore, public ::testing::WithParamInterface<StepCase> {};

// The step time is ((R & 0x3F) + 870) x rate x 4 ticks, kept in 16 bits.
TEST_P(FdcStepRate, OneStepTakesTheCountdown) {
    const StepCase& c = GetParam();
    FDC.spec_srt = c.srt;
    Command({0x0F, 0x00, 0x01});
    u32 ticks = 0;
    while (FDC.present_cylinder[0] == 0 && ticks < 200000) {
        Tick(1);
        ticks++;
    }
    EXPECT_GE(ticks, c.lo);
    EXPECT_LE(ticks, c.hi);
}

INSTANTIATE_TEST_SUITE_P(Rates, FdcStepRate,
                         ::testing::Values(StepCase{12, 27840 - 16, 29856 + 16}, StepCase{0, 45824 - 16, 53888 + 16},
                                           StepCase{8, 55680 - 16, 59712 + 16}, StepCase{15, 6960 - 16, 7464 + 16}));

struct RecalCase {
    u8 start;
    u8 st0;
    u8 cylinder;
};

class FdcRecalibrate : public FdcCore, public ::testing::WithParamInterface<RecalCase> {};

TEST_P(FdcRecalibrate, ReachesZeroWithin76Steps) {
    const RecalCase& c = GetParam();
    Exec({0x03, 0xFF, 0x03});
    FDC.present_cylinder[0] = c.start;
    Command({0x07, 0x00});
    EXPECT_EQ(In(PORT_STATUS), 0x81);
    ASSERT_TRUE(Wait_Interrupt(80000000));
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{c.st0, c.cylinder}));
    EXPECT_EQ(In(PORT_STATUS), 0x80);
}

INSTANTIATE_TEST_SUITE_P(Starts, FdcRecalibrate,
                         ::testing::Values(RecalCase{0, 0x20, 0}, RecalCase{5, 0x20, 0}, RecalCase{76, 0x20, 0},
                                           RecalCase{77, 0x70, 1}, RecalCase{79, 0x70, 3}));

// The interrupt a READ DATA leaves is no seek end: a RECALIBRATE given after it is answered once
// the head is on cylinder 0, and a SENSE INTERRUPT STATUS while it moves finds nothing; the
// SEEK and WRITE DATA after it are answered in their turn.
TEST_F(FdcCore, RecalibrateAfterAReadIsAnsweredWhenTheHeadArrives) {
    Build_Track(0, 0, 5, Standard(5));
    Build_Track(0, 0, 3, Standard(3));
    Exec({0x03, 0xFF, 0x03});
    FDC.present_cylinder[0] = 5;
    Outcome read = Exec({0x46, 0x00, 5, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
    ASSERT_EQ(read.result, (std::vector<u8>{0x40, 0x80, 0x00, 5, 0, 0xC1, 2}));
    EXPECT_EQ(FDC.interrupt_pending, 1u);

    ASSERT_TRUE(Command({0x07, 0x00}));
    EXPECT_EQ(In(PORT_STATUS), 0x81);
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x80, 0x00}));  // nothing ended yet
    EXPECT_EQ(In(PORT_STATUS), 0x81);
    EXPECT_NE(FDC.present_cylinder[0], 0);
    ASSERT_TRUE(Wait_Interrupt(80000000));
    EXPECT_EQ(FDC.present_cylinder[0], 0);
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x20, 0x00}));
    EXPECT_EQ(In(PORT_STATUS), 0x80);

    ASSERT_TRUE(Command({0x0F, 0x00, 3}));
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x80, 0x00}));
    ASSERT_TRUE(Wait_Interrupt(80000000));
    EXPECT_EQ(Sense_Interrupt(), (std::vector<u8>{0x20, 3}));
    const std::vector<u8> mine(512, 0x5A);
    Outcome write = Exec({0x45, 0x00, 3, 0, 0xC4, 2, 0xC4, 0x2A, 0xFF}, mine);
    EXPECT_EQ(write.result, (std::vector<u8>{0x40, 0x80, 0x00, 3, 0, 0xC4, 2}));
    EXPECT_EQ(Exec({0x46, 0x00, 3, 0, 0xC4, 2, 0xC4, 0x2A, 0xFF}).data, mine);
}

// ---- SENSE DRIVE STATUS ----

struct DriveStatusCase {
    u8 unit;
    bool disc;
    bool protect;
    u8 cylinder;
    u8 st3;
};

class FdcDriveStatus : public FdcCore, public ::testing::WithParamInterface<DriveStatusCase> {};

TEST_P(FdcDriveStatus, BuildsST3) {
    const DriveStatusCase& c = GetParam();
    const u32 d = c.unit & 1;
    G_CORE_FDC_pBuffer_file_DISK[d] = c.disc ? g_image[d] : nullptr;
    G_CORE_FDC_Write_Protected[d] = c.protect;
    FDC.present_cylinder[d] = c.cylinder;
    Tick(8);
    Outcome o = Exec({0x04, c.unit});
    ASSERT_EQ(o.result.size(), 1u);
    EXPECT_EQ(o.result[0], c.st3);
}

INSTANTIATE_TEST_SUITE_P(Drives, FdcDriveStatus,
                         ::testing::Values(DriveStatusCase{0, true, false, 0, 0x30}, DriveStatusCase{0, true, true, 0, 0x70},
                                           DriveStatusCase{0, true, true, 3, 0x60}, DriveStatusCase{0, false, true, 0, 0x10},
                                           DriveStatusCase{1, true, false, 2, 0x21}, DriveStatusCase{0x05, true, false, 0, 0x35}));

TEST_F(FdcCore, SenseDriveStatusAnswers40TicksAfterItsUnitByte) {
    Command({0x04});
    Out(PORT_DATA, 0x00);
    EXPECT_EQ(FDC.sequence, 2);
    EXPECT_EQ(In(PORT_STATUS) & 0x40, 0);
    Tick(40);
    EXPECT_EQ(FDC.sequence, 3);
    EXPECT_EQ(In(PORT_STATUS), 0xD0);
}

// ---- debugger view ----

TEST_F(FdcCore, ViewOfAnIdleController) {
    Core_Info_Reg_FDC info;
    Core_FDC_Read_Internal_Value(&info);
    EXPECT_EQ(info.Command, 0);
    EXPECT_EQ(TEXT(info, Name), u"--INACTIF--");
    EXPECT_EQ(TEXT(info, Phase), u"");
    EXPECT_EQ(TEXT(info, Progress), u"");
    EXPECT_EQ(info.Motor, 1);
    EXPECT_EQ(info.MSR, 0x80);
    EXPECT_EQ(info.Length, 6250);
}

TEST_F(FdcCore, ViewDuringTheCommandPhase) {
    Out(PORT_DATA, 0x46);
    Out(PORT_DATA, 0x00);
    Core_Info_Reg_FDC info;
    Core_FDC_Read_Internal_Value(&info);
    EXPECT_EQ(info.Command, 6);
    EXPECT_EQ(TEXT(info, Name), u"Read Data");
    EXPECT_EQ(TEXT(info, Phase), u"COMMAND");
    EXPECT_EQ(TEXT(info, Progress), u"1 / 9");
    EXPECT_EQ(info.MSR, 0x90);
}

TEST_F(FdcCore, ViewLengthFollowsTheUnitsDrive) {
    G_CORE_Max_Data_Track_MFM[1] = 6410;
    FDC.unit = 1;
    Core_Info_Reg_FDC info;
    Core_FDC_Read_Internal_Value(&info);
    EXPECT_EQ(info.Length, 6410);
}

TEST_F(FdcCore, DebuggerWriteChangesOnlyTheByte) {
    Core_FDC_Write_Register(1, 0x40);
    Core_FDC_Write_Register(4, 0x91);
    Core_FDC_Write_Register(9, 0x12);
    EXPECT_EQ(FDC.st1, 0x40);
    EXPECT_EQ(FDC.main_status, 0x91);
    EXPECT_EQ(FDC.sequence, 0);
    FDC.main_status = 0x80;
    Exec({0x03, 0xFF, 0x03});  // a command start rebuilds ST1 from its flags
    EXPECT_EQ(FDC.st1, 0x00);
}

}  // namespace

namespace {

// ---- saved state ----

TEST_F(FdcCore, SaveAndLoadKeepEveryStoredMember) {
    Build_Track(0, 0, 0, Standard(0));
    ASSERT_TRUE(Command({0x46, 0x00, 0x00, 0x00, 0xC3, 0x02, 0xC3, 0x2A, 0xFF}));
    Tick(400000);  // somewhere in the execution phase
    Core::FDC_INTERNAL_DATA a;
    FDC.Sauve_Internal_Value(a);
    EXPECT_EQ(FDC.loop_counter, 4);
    EXPECT_EQ(a.loop_counter, 4);
    // The record's tail is the machine state's (the discs' flags): the controller leaves it 0.
    const u8* tail = reinterpret_cast<const u8*>(&a) + 0x1238;
    for (int i = 0; i < 256; i++) ASSERT_EQ(tail[i], 0);
    EXPECT_EQ(a.sequence, 2);

    FDC.Initialiser();
    FDC.Charge_Internal_Value(a);
    EXPECT_EQ(FDC.loop_counter, 4);
    Core::FDC_INTERNAL_DATA b;
    FDC.Sauve_Internal_Value(b);
    const u8* pa = reinterpret_cast<const u8*>(&a);
    const u8* pb = reinterpret_cast<const u8*>(&b);
    for (size_t i = 0; i < sizeof a; i++) ASSERT_EQ(pa[i], pb[i]) << "offset " << i;

    // The restored command finishes as the saved one would have.
    Outcome o = Drive();
    ASSERT_EQ(o.result.size(), 7u);
    EXPECT_EQ(o.result[1], 0x80);
    EXPECT_EQ(o.result[5], 0xC3);
}

// The byte the reader reported last is kept as its place in the in-memory disc plus 1 (0 for
// none), never as a host address, and a loaded record points at that byte again. A record of an
// older run, holding a host address, takes the byte under the head instead.
TEST_F(FdcCore, ReportedByteIsKeptAsItsPlaceOnTheDisc) {
    Build_Track(0, 0, 0, Standard(0));
    ASSERT_TRUE(Command({0x46, 0x00, 0x00, 0x00, 0xC3, 0x02, 0xC3, 0x2A, 0xFF}));
    Tick(900000);  // past the first index pulse: the reader reports bytes
    ASSERT_EQ(FDC.sequence, 2);
    const u16 position = FDC.track_position;
    ASSERT_EQ(FDC.read_result.address, &G_CORE_FDC_DISK[0][0][0][position]);
    Core::FDC_INTERNAL_DATA a;
    FDC.Sauve_Internal_Value(a);
    EXPECT_EQ(a.read_address, (u64)position + 1);

    FDC.Initialiser();
    EXPECT_EQ(FDC.read_result.address, nullptr);
    FDC.Charge_Internal_Value(a);
    EXPECT_EQ(FDC.read_result.address, &G_CORE_FDC_DISK[0][0][0][position]);

    a.read_address = 0;
    FDC.Charge_Internal_Value(a);
    EXPECT_EQ(FDC.read_result.address, nullptr);

    a.read_address = 0x00007F3A12345678ull;  // an older run's host address
    FDC.Initialiser();
    FDC.Charge_Internal_Value(a);
    EXPECT_EQ(FDC.read_result.address, &G_CORE_FDC_DISK[0][0][0][position]);
}

TEST_F(FdcCore, DriveNamesSurviveALoad) {
    std::wmemset(G_CORE_DSK_Name[0], 0, 1000);
    std::wmemset(G_CORE_DSK_Name[1], 0, 1000);
    std::wcscpy(G_CORE_DSK_Name[0], L"DISC-A.DSK");
    std::wcscpy(G_CORE_DSK_Name[1], L"B.DSK");
    Core::FDC_INTERNAL_DATA a;
    FDC.Sauve_Internal_Value(a);
    const u8* raw = reinterpret_cast<const u8*>(&a);
    EXPECT_EQ(raw[0x288], 'D');
    EXPECT_EQ(raw[0xA58], 'B');
    G_CORE_DSK_Name[0][0] = 0;
    G_CORE_DSK_Name[1][0] = 0;
    FDC.Charge_Internal_Value(a);
    EXPECT_EQ(std::wstring(G_CORE_DSK_Name[0]), L"DISC-A.DSK");
    EXPECT_EQ(std::wstring(G_CORE_DSK_Name[1]), L"B.DSK");
}

TEST_F(FdcCore, LoadedByteAddressIsNeverUsed) {
    Core::FDC_INTERNAL_DATA a;
    FDC.Sauve_Internal_Value(a);
    a.read_address = 0x1234;
    a.present_cylinder[0] = 250;
    FDC.Charge_Internal_Value(a);
    const u8* first = &G_CORE_FDC_DISK[0][0][0][0];
    const u8* last = &G_CORE_FDC_DISK[1][1][79][6409];
    EXPECT_GE(FDC.read_result.address, first);
    EXPECT_LE(FDC.read_result.address, last);
}

}  // namespace
