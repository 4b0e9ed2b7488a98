// Test bench of the floppy controller: drives its ports through the Z80 pins the way the bus
// does, and builds MFM tracks of the documented layout in the in-memory disc.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "disc/Core_Disk_Globals.h"
#include "disc/Core_FDC.h"
#include "helpers/disc_dsk_writer.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"
#include "z80/Core_z80.h"

namespace fdc_test {

constexpr u16 PORT_STATUS = 0xFB7E;
constexpr u16 PORT_DATA = 0xFB7F;
constexpr u16 PORT_MOTOR = 0xFA7E;

inline u8 g_image[2][16];  // stands for an inserted image
inline unsigned g_phase = 0;

// Runs n controller ticks with the master tick's sampling pattern (phases 0, 4, 8, 12).
inline void Tick(unsigned n) {
    for (unsigned i = 0; i < n; i++) {
        FDC.Executer_FDC_765((g_phase & 1) == 0 ? 1 : 0);
        g_phase = (g_phase + 1) & 3;
    }
}

inline void Set_Address(u16 a) {
    for (int i = 0; i < 16; i++) z80.Bus_A[i] = (a >> i) & 1;
    z80.Bus_Adresse = a;
}

inline void Release_Bus() {
    z80.IORQ = 1;
    z80.RD = 1;
    z80.WR = 1;
}

// One I/O read of one microsecond, then one idle microsecond.
inline u8 In(u16 port) {
    Set_Address(port);
    z80.Bus_D = 0xFF;  // what the Gate Array drives for an I/O read
    z80.IORQ = 0;
    z80.RD = 0;
    z80.WR = 1;
    Tick(4);
    u8 v = z80.Bus_D;
    Release_Bus();
    Tick(4);
    return v;
}

inline void Out(u16 port, u8 value) {
    Set_Address(port);
    z80.Bus_D = value;
    z80.IORQ = 0;
    z80.RD = 1;
    z80.WR = 0;
    Tick(4);
    Release_Bus();
    Tick(4);
}

struct Sector {
    u8 c, h, r, n;
    std::vector<u8> data;  // empty: filled from r
    bool deleted = false;
    bool bad_id_crc = false;
    bool bad_data_crc = false;
    bool no_dam = false;       // FF in place of the data mark
    bool no_field = false;     // an ID and no data field at all: the next sector follows its GAP 2
    u8 weak_flag = 0;
    u16 weak_start = 0, weak_length = 0;
};

inline u8 Fill(u8 r, u32 i) { return (u8)(r * 7 + i * 3); }

inline std::vector<u8> Sector_Data(const Sector& s) {
    if (!s.data.empty()) return s.data;
    u32 len = 128u << (s.n < 8 ? s.n : 8);
    std::vector<u8> d(len);
    for (u32 i = 0; i < len; i++) d[i] = Fill(s.r, i);
    return d;
}

inline Sector Sec(u8 c, u8 h, u8 r, u8 n) {
    Sector s;
    s.c = c;
    s.h = h;
    s.r = r;
    s.n = n;
    return s;
}

// Writes one MFM track of the documented layout (the rest of the 6,410 bytes is 4E); nothing is
// known of its clocks (its plain-byte map is cleared), as of a track a snapshot restores.
inline void Build_Track(u32 drive, u32 side, u32 track, const std::vector<Sector>& sectors, u8 gap3 = 0x52) {
    u8* t = &G_CORE_FDC_DISK[drive][side][track][0];
    std::memset(t, 0x4E, Core::FDC_TRACK_BYTES);
    std::memset(G_CORE_FDC_PLAIN[drive][side][track], 0, CORE_FDC_TRACK_MAP_BYTES);
    u32 p = 0;
    auto put = [&](u8 b) {
        if (p < Core::FDC_TRACK_BYTES) t[p] = b;
        p++;
    };
    auto run = [&](u8 b, u32 n) {
        for (u32 i = 0; i < n; i++) put(b);
    };
    run(0x4E, 80);
    run(0x00, 12);
    put(0xC2); put(0xC2); put(0xC2); put(0xFC);
    run(0x4E, 50);
    for (const Sector& s : sectors) {
        run(0x00, 12);
        u16 crc = 0xFFFF;
        const u8 idam[8] = {0xA1, 0xA1, 0xA1, 0xFE, s.c, s.h, s.r, s.n};
        for (u8 b : idam) {
            put(b);
            Core::FONCTION_CORE::Calcul_CRC16(crc, b);
        }
        if (s.bad_id_crc) crc ^= 0x5555;
        put((u8)(crc >> 8));
        put((u8)crc);
        run(0x4E, 22);
        if (s.no_field) continue;
        run(0x00, 7);
        put(s.weak_flag);
        put((u8)(s.weak_start >> 8)); put((u8)s.weak_start);
        put((u8)(s.weak_length >> 8)); put((u8)s.weak_length);
        crc = 0xFFFF;
        const u8 dam[4] = {0xA1, 0xA1, 0xA1, s.no_dam ? (u8)0xFF : (s.deleted ? (u8)0xF8 : (u8)0xFB)};
        for (u8 b : dam) {
            put(b);
            Core::FONCTION_CORE::Calcul_CRC16(crc, b);
        }
        for (u8 b : Sector_Data(s)) {
            put(b);
            Core::FONCTION_CORE::Calcul_CRC16(crc, b);
        }
        if (s.bad_data_crc) crc ^= 0x1234;
        put((u8)(crc >> 8));
        put((u8)crc);
        run(0x4E, gap3);
    }
}

// 512 bytes of sector data holding, from byte 100, what a raw dump of a track holds: a sync run,
// the ID field of sector 77 of cylinder c with its CRC, GAP 2, a sync run and a data mark.
inline std::vector<u8> Data_With_Id_Field(u8 c) {
    std::vector<u8> d = dsktest::Pattern(512, 5);
    size_t p = 100;
    auto run = [&](u8 b, int n) {
        for (int i = 0; i < n; i++) d[p++] = b;
    };
    run(0x00, 12);
    u16 crc = 0xFFFF;
    for (u8 b : {(u8)0xA1, (u8)0xA1, (u8)0xA1, (u8)0xFE, c, (u8)0x00, (u8)0x77, (u8)0x02}) {
        d[p++] = b;
        Core::FONCTION_CORE::Calcul_CRC16(crc, b);
    }
    d[p++] = (u8)(crc >> 8);
    d[p++] = (u8)crc;
    run(0x4E, 22);
    run(0x00, 12);
    for (u8 b : {0xA1, 0xA1, 0xA1, 0xFB}) d[p++] = b;
    return d;
}

// Nine 512-byte sectors C1..C9 on cylinder c.
inline std::vector<Sector> Standard(u8 c, u8 h = 0) {
    std::vector<Sector> v;
    for (u8 r = 0xC1; r <= 0xC9; r++) v.push_back(Sec(c, h, r, 2));
    return v;
}

// A fresh controller with the disc interface on, leaving the drives' discs as they are; the
// motor at full speed when `spin`.
inline void Start_Controller(bool spin = true) {
    G_CORE_ACTIVE_DRIVE = 1;
    G_CORE_DRIVE_B = 1;
    G_CORE_MODE_DEBUG = 0;
    Release_Bus();
    z80.R = 0x15;
    FDC.Initialiser();
    g_phase = 0;
    if (spin) {
        Out(PORT_MOTOR, 1);
        FDC.motor_spin = 1600000;
        Tick(8);
    }
}

// A fresh controller with the disc interface on, drive A holding a blank single-sided disc
// and its motor at full speed.
inline void Reset_Bench(bool spin = true) {
    std::memset(G_CORE_FDC_DISK, 0x4E, sizeof G_CORE_FDC_DISK);
    std::memset(G_CORE_FDC_PLAIN, 0, sizeof G_CORE_FDC_PLAIN);
    std::memset(G_CORE_FDC_TRACK_WRITTEN, 0, sizeof G_CORE_FDC_TRACK_WRITTEN);
    std::memset(G_CORE_FDC_TRACK_FORMAT, 0, sizeof G_CORE_FDC_TRACK_FORMAT);
    for (int d = 0; d < 2; d++) {
        G_CORE_FDC_pBuffer_file_DISK[d] = nullptr;
        G_CORE_Max_Data_Track_MFM[d] = 6250;
        G_CORE_Max_Data_Track_FM[d] = 3125;
        G_CORE_FDC_Total_Side[d] = 1;
        G_CORE_FDC_Total_Track[d] = 40;
        G_CORE_FDC_Read_Side_B[d] = 0;
        G_CORE_FDC_Write_Protected[d] = 0;
        G_CORE_FDC_Write_Ops[d] = 0;
    }
    G_CORE_FDC_pBuffer_file_DISK[0] = g_image[0];
    Start_Controller(spin);
}

// Leaves the bench: the stand-in images are not the core's to free, so no later eject or load in
// the same process may find them in the drives.
inline void Leave_Bench() {
    for (int d = 0; d < 2; d++) G_CORE_FDC_pBuffer_file_DISK[d] = nullptr;
    G_CORE_ACTIVE_DRIVE = 0;
}

// Writes a command, each byte when the controller asks for it.
inline bool Command(const std::vector<u8>& bytes) {
    for (u8 b : bytes) {
        int guard = 0;
        while ((In(PORT_STATUS) & 0xC0) != 0x80)
            if (++guard > 100000) return false;
        Out(PORT_DATA, b);
    }
    return true;
}

struct Outcome {
    std::vector<u8> data;    // bytes handed over during execution
    std::vector<u8> result;  // result bytes
    size_t written = 0;      // bytes of `to_write` the controller took
    bool timed_out = false;
};

// Runs a command like a polling CPU: reads every byte offered during execution (or ignores
// them when `read_data` is false), writes `to_write` when asked, then reads the result.
inline Outcome Drive(const std::vector<u8>& to_write = {}, bool read_data = true, unsigned max_polls = 3000000) {
    Outcome o;
    size_t w = 0;
    for (unsigned i = 0; i < max_polls; i++) {
        u8 msr = In(PORT_STATUS);
        o.written = w;
        if ((msr & 0x10) == 0) return o;  // idle again
        if ((msr & 0x80) == 0) continue;
        if (msr & 0x20) {
            if (msr & 0x40) {
                if (read_data) o.data.push_back(In(PORT_DATA));
            } else if (w < to_write.size()) {
                Out(PORT_DATA, to_write[w++]);
            }
        } else if (msr & 0x40) {
            o.result.push_back(In(PORT_DATA));
        }
    }
    o.timed_out = true;
    return o;
}

inline Outcome Exec(const std::vector<u8>& cmd, const std::vector<u8>& to_write = {}, bool read_data = true,
                   unsigned max_polls = 3000000) {
    if (!Command(cmd)) {
        Outcome o;
        o.timed_out = true;
        return o;
    }
    return Drive(to_write, read_data, max_polls);
}

// Two result bytes of SENSE INTERRUPT STATUS.
inline std::vector<u8> Sense_Interrupt() {
    Outcome o = Exec({0x08});
    return o.result;
}

// Waits until the controller raises its interrupt after a SEEK or RECALIBRATE.
inline bool Wait_Interrupt(unsigned max_ticks = 40000000) {
    for (unsigned i = 0; i < max_ticks && FDC.interrupt_pending == 0; i += 64) Tick(64);
    return FDC.interrupt_pending == 1;
}

// The controller with drive A spinning, for images the core loads (the bench's stand-in image
// taken out first): Spin_Up once one is in, Seek, and both drives emptied at the end.
class Image_Bench : public ::testing::Test {
protected:
    void SetUp() override {
        Reset_Bench();
        G_CORE_FDC_pBuffer_file_DISK[0] = nullptr;  // the bench's stand-in is not the loader's to free
    }
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        Leave_Bench();
    }
    void Spin_Up() {
        Tick(8);
        Exec({0x03, 0xFF, 0x03});  // 2 ms steps
    }
    void Seek(u8 cylinder) {
        ASSERT_TRUE(Command({0x0F, 0x00, cylinder}));
        ASSERT_TRUE(Wait_Interrupt(80000000));
        ASSERT_EQ(Sense_Interrupt(), (std::vector<u8>{0x20, cylinder}));
    }
};

// Test name from a case's description.
inline std::string Case_Name(const char* text) {
    std::string s;
    for (const char* p = text; *p; p++) s += std::isalnum((unsigned char)*p) ? *p : '_';
    return s;
}

}  // namespace fdc_test
