// Floppy controller guard: a scripted session (spin-up, steppers, READ ID, READ, WRITE,
// FORMAT, SCAN, sense commands, drive B, interface off, state reload, spin-down) folded tick by
// tick into a digest of everything the outside can see, recorded from this engine before its
// fast paths. Any change of timing or status shows.
#include "helpers/fdc_harness.h"

#include <cstdint>

using namespace fdc_test;

namespace {

class Digest {
public:
    void Add(u64 v) {
        for (int i = 0; i < 8; i++) {
            h_ ^= (v >> (8 * i)) & 0xFF;
            h_ *= 0x100000001B3ull;
        }
    }
    void Bytes(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; i++) {
            h_ ^= b[i];
            h_ *= 0x100000001B3ull;
        }
    }
    u64 Value() const { return h_; }

private:
    u64 h_ = 0xCBF29CE484222325ull;
};

// The session: every controller call goes through Step, which folds the visible state.
class Session {
public:
    Digest ticks;    // per-tick pins and registers
    Digest records;  // state records at checkpoints
    Digest bytes;    // data and result bytes the CPU got
    u64 tick = 0;

    void Step(unsigned n) {
        for (unsigned i = 0; i < n; i++) {
            FDC.Executer_FDC_765((g_phase & 1) == 0 ? 1 : 0);
            g_phase = (g_phase + 1) & 3;
            tick++;
            const Core::FDC_PD765& f = FDC;
            ticks.Add((u64)f.main_status | (u64)f.index_pulse << 8 | (u64)f.interrupt_pending << 9 |
                      (u64)f.drive_ready[0] << 10 | (u64)f.drive_ready[1] << 11 | (u64)f.sequence << 12 |
                      (u64)f.read_result.valid << 16 | (u64)f.write_result.valid << 17 | (u64)f.access_served << 18 |
                      (u64)G_CORE_FDC_ETAT_ICONE[0] << 20 | (u64)G_CORE_FDC_ETAT_ICONE[1] << 24 | (u64)z80.Bus_D << 32 |
                      (u64)f.present_cylinder[0] << 40 | (u64)f.present_cylinder[1] << 48);
            ticks.Add((u64)f.track_position | (u64)f.byte_clock << 16 | (u64)f.motor_spin << 32);
            if ((tick & 0xFFFF) == 0) Record();
        }
    }

    void Record() {
        Core::FDC_INTERNAL_DATA r;
        FDC.Sauve_Internal_Value(r);
        r.read_address = 0;  // a host address, not the controller's
        records.Bytes(&r, sizeof r);
    }

    u8 In(u16 port) {
        Set_Address(port);
        z80.Bus_D = 0xFF;
        z80.IORQ = 0;
        z80.RD = 0;
        z80.WR = 1;
        Step(4);
        const u8 v = z80.Bus_D;
        Release_Bus();
        Step(4);
        return v;
    }

    void Out(u16 port, u8 value) {
        Set_Address(port);
        z80.Bus_D = value;
        z80.IORQ = 0;
        z80.RD = 1;
        z80.WR = 0;
        Step(4);
        Release_Bus();
        Step(4);
    }

    bool Command(const std::vector<u8>& cmd) {
        for (u8 b : cmd) {
            int guard = 0;
            while ((In(PORT_STATUS) & 0xC0) != 0x80)
                if (++guard > 100000) return false;
            Out(PORT_DATA, b);
        }
        return true;
    }

    // Polls like a CPU until the controller is idle; returns the result bytes.
    std::vector<u8> Run(const std::vector<u8>& cmd, const std::vector<u8>& to_write = {}, std::vector<u8>* data = nullptr) {
        std::vector<u8> result;
        if (!Command(cmd)) return result;
        size_t w = 0;
        for (unsigned i = 0; i < 3000000; i++) {
            const u8 msr = In(PORT_STATUS);
            if ((msr & 0x10) == 0) break;
            if ((msr & 0x80) == 0) continue;
            if (msr & 0x20) {
                if (msr & 0x40) {
                    const u8 b = In(PORT_DATA);
                    bytes.Add(b);
                    if (data) data->push_back(b);
                } else if (w < to_write.size()) {
                    Out(PORT_DATA, to_write[w++]);
                }
            } else if (msr & 0x40) {
                result.push_back(In(PORT_DATA));
            }
        }
        for (u8 b : result) bytes.Add(b);
        Record();
        return result;
    }

    bool Wait_Interrupt(unsigned max_ticks) {
        for (unsigned i = 0; i < max_ticks && FDC.interrupt_pending == 0; i++) Step(1);
        return FDC.interrupt_pending == 1;
    }
};

class FdcGolden : public ::testing::Test {
protected:
    void TearDown() override {
        Leave_Bench();
        G_CORE_MODE_CONSOLE = 0;
    }
};

TEST_F(FdcGolden, ScriptedSessionKeepsItsDigest) {
    // Everything the digests see starts the same whatever ran before.
    std::memset(G_CORE_DSK_Name, 0, sizeof G_CORE_DSK_Name);
    for (int d = 0; d < 2; d++) G_CORE_FDC_Length_Buffer_file_DISK[d] = G_CORE_FDC_Backup[d] = 0;
    G_CORE_MODE_CONSOLE = 0;
    z80.Bus_D = 0xFF;
    Reset_Bench(false);
    std::vector<Sector> t0 = Standard(0);
    t0[4].deleted = true;
    t0[6].weak_flag = 1;
    t0[6].weak_start = 4;
    t0[6].weak_length = 3;
    Build_Track(0, 0, 0, t0);
    Build_Track(0, 0, 2, Standard(2));
    Build_Track(1, 0, 0, Standard(0));
    G_CORE_FDC_Write_Protected[1] = 1;
    Session s;

    // Quiet controller: no motor, other ports on the bus.
    s.Step(5000);
    s.In(0xF500);
    s.Out(0xBC00, 0x0C);
    EXPECT_EQ(s.In(PORT_STATUS), 0x80);
    s.Step(3);
    EXPECT_EQ(s.Run({0x03, 0xAF, 0x03}).size(), 0u);  // SPECIFY, SRT 10

    // Spin-up, with a drive status asked half way.
    s.Out(PORT_MOTOR, 1);
    s.Step(800001);
    EXPECT_EQ(s.Run({0x04, 0x00}), (std::vector<u8>{0x10}));  // not ready yet
    s.Step(770000);
    EXPECT_EQ(FDC.drive_ready[0], 1u);
    EXPECT_EQ(s.Run({0x04, 0x00}), (std::vector<u8>{0x30}));

    // Steppers.
    EXPECT_EQ(s.Run({0x0F, 0x00, 0x02}).size(), 0u);
    EXPECT_TRUE(s.Wait_Interrupt(2000000));
    EXPECT_EQ(s.Run({0x08}), (std::vector<u8>{0x20, 0x02}));
    EXPECT_EQ(s.Run({0x4A, 0x00}).size(), 7u);
    EXPECT_EQ(s.Run({0x08}).size(), 2u);
    EXPECT_EQ(s.Run({0x07, 0x00}).size(), 0u);
    s.Step(1);
    EXPECT_TRUE(s.Wait_Interrupt(2000000));
    EXPECT_EQ(s.Run({0x08}), (std::vector<u8>{0x20, 0x00}));

    // Sector transfers on cylinder 0.
    std::vector<u8> data;
    std::vector<u8> r = s.Run({0x46, 0x00, 0x00, 0x00, 0xC2, 0x02, 0xC3, 0x2A, 0xFF}, {}, &data);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x80);
    ASSERT_EQ(data.size(), 1024u);
    EXPECT_EQ(data[0], Fill(0xC2, 0));
    EXPECT_EQ(data[1023], Fill(0xC3, 511));
    s.Step(2);
    std::vector<u8> out(512);
    for (u32 i = 0; i < 512; i++) out[i] = (u8)(i * 13 + 5);
    r = s.Run({0x45, 0x00, 0x00, 0x00, 0xC4, 0x02, 0xC4, 0x2A, 0xFF}, out);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40);
    data.clear();
    r = s.Run({0x46, 0x00, 0x00, 0x00, 0xC4, 0x02, 0xC4, 0x2A, 0xFF}, {}, &data);
    EXPECT_EQ(data, out);
    r = s.Run({0x46, 0x00, 0x00, 0x00, 0xC5, 0x02, 0xC5, 0x2A, 0xFF});  // deleted mark
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2], 0x40);
    r = s.Run({0x46, 0x00, 0x00, 0x00, 0xC7, 0x02, 0xC7, 0x2A, 0xFF});  // weak bytes
    ASSERT_EQ(r.size(), 7u);
    s.Step(1);
    r = s.Run({0x51, 0x00, 0x00, 0x00, 0xC2, 0x02, 0xC2, 0x2A, 0x01}, Sector_Data(Sec(0, 0, 0xC2, 2)));  // SCAN EQUAL
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2], 0x08);
    r = s.Run({0x46, 0x00, 0x00, 0x00, 0xEE, 0x02, 0xEE, 0x2A, 0xFF});  // no such sector
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[1], 0x04);
    r = s.Run({0x02, 0x00, 0x00, 0x00, 0xC1, 0x02, 0x02, 0x2A, 0xFF});  // READ DIAGNOSTIC
    ASSERT_EQ(r.size(), 7u);

    // FORMAT of cylinder 0 with four sectors, then read one back.
    std::vector<u8> ids(16, 0x00);  // C, H, R, N of each sector
    for (u8 i = 0; i < 4; i++) {
        ids[4 * i + 2] = (u8)(0x41 + i);
        ids[4 * i + 3] = 0x02;
    }
    r = s.Run({0x4D, 0x00, 0x02, 0x04, 0x52, 0xE5}, ids);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x00);
    data.clear();
    r = s.Run({0x46, 0x00, 0x00, 0x00, 0x43, 0x02, 0x43, 0x2A, 0xFF}, {}, &data);
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(data[100], 0xE5);

    // Drive B: connection, disc in and out while spinning, write protection.
    G_CORE_FDC_pBuffer_file_DISK[1] = g_image[1];
    s.Step(5);
    EXPECT_EQ(FDC.drive_ready[1], 1u);
    r = s.Run({0x45, 0x01, 0x00, 0x00, 0xC1, 0x02, 0xC1, 0x2A, 0xFF}, out);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[1], 0x02);
    G_CORE_DRIVE_B = 0;
    s.Step(7);
    EXPECT_EQ(FDC.drive_ready[1], 0u);
    EXPECT_EQ(s.Run({0x04, 0x01}), (std::vector<u8>{0x11}));
    G_CORE_DRIVE_B = 1;
    s.Step(3);
    r = s.Run({0x4A, 0x01});
    ASSERT_EQ(r.size(), 7u);
    G_CORE_FDC_pBuffer_file_DISK[1] = nullptr;
    s.Step(9);

    // Interface switched off for a while, then back.
    G_CORE_ACTIVE_DRIVE = 0;
    EXPECT_EQ(s.In(PORT_STATUS), 0xFF);
    s.Step(1001);
    G_CORE_ACTIVE_DRIVE = 1;
    s.Step(300);

    // A state record taken now and loaded later.
    Core::FDC_INTERNAL_DATA saved;
    FDC.Sauve_Internal_Value(saved);
    s.Step(40000);
    FDC.Charge_Internal_Value(saved);
    s.Step(40001);

    // FM: nothing found on an MFM track.
    r = s.Run({0x0A, 0x00});
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[1], 0x04);
    s.Step(1000);

    // Spin-down to rest, then a restart.
    s.Out(PORT_MOTOR, 0);
    s.Step(1000);
    EXPECT_EQ(FDC.drive_ready[0], 1u);
    s.Step(1600000);
    EXPECT_EQ(FDC.motor_spin, 0u);
    EXPECT_EQ(FDC.drive_ready[0], 0u);
    EXPECT_EQ(s.Run({0x4A, 0x00}).size(), 7u);  // not ready
    s.Step(10000);
    s.In(0xF400);
    s.Out(PORT_MOTOR, 1);
    s.Step(3);
    s.Out(PORT_MOTOR, 0);
    s.Step(20000);
    s.Record();

    Digest disc;
    disc.Bytes(G_CORE_FDC_DISK[0][0][0], Core::FDC_TRACK_BYTES);
    disc.Bytes(G_CORE_FDC_DISK[1][0][0], Core::FDC_TRACK_BYTES);

    EXPECT_EQ(s.tick, 14955436ull);
    EXPECT_EQ(s.ticks.Value(), 0xa27c93e83c14214cull) << std::hex << "tick digest " << s.ticks.Value();
    EXPECT_EQ(s.records.Value(), 0xb70e48a0cc952117ull) << std::hex << "record digest " << s.records.Value();
    EXPECT_EQ(s.bytes.Value(), 0x79566876df8fa243ull) << std::hex << "byte digest " << s.bytes.Value();
    EXPECT_EQ(disc.Value(), 0x60a21e9a65f8a095ull) << std::hex << "disc digest " << disc.Value();
}

}  // namespace
