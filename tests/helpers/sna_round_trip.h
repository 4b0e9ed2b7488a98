// A 6128 kept busy (a long note, a SAVE on a blank disc not yet written back, a tape loading),
// saved as a snapshot or a blob, restored in another run: the same frames and mixed sound from
// then on, and the restored disc holds the saved file.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "helpers/cpc6128_tape.h"

namespace sna_round_trip {

using Bytes = std::vector<u8>;

inline u64 Hash(const void* data, size_t n, u64 h = 1469598103934665603ull) {
    const u8* p = static_cast<const u8*>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

inline bool Contains(const u8* data, size_t n, const char* text) {
    const size_t t = std::strlen(text);
    for (size_t i = 0; i + t <= n; i++)
        if (std::memcmp(data + i, text, t) == 0) return true;
    return false;
}

struct Foreign_Case {
    const char* path;
    u16 pc, sp;
    u8 im, version;
    bool moving;  // the picture changes by itself
    bool tape_loader;  // a snapshot of a tape loader, waiting for its blocks with the motor on
};

class Sna6128 : public cpc6128::Tape6128 {
protected:
    // Frames and the mixed sound ring of `frames` frames: a hash every fifth frame and at the end.
    std::vector<u64> Record(int frames) {
        std::vector<u64> h;
        for (int f = 1; f <= frames; f++) {
            EXPECT_TRUE(Run_Frame());
            if (f % 5 != 0 && f != frames) continue;
            u64 v = Hash(out_.pBuffer_VIDEO, CORE_VIDEO_BYTES);
            v = Hash(out_.pBuffer_Data_Son[3], CORE_SOUND_RING_BYTES, v);
            h.push_back(Hash(out_.pPos_Voice[3], 4, v));
        }
        return h;
    }

    // A machine started otherwise: reinitialised and left to run a little.
    void Run_Elsewhere() {
        Core_Tape_Eject();
        Core_Disk_Eject(0);
        SetUp();
        ASSERT_TRUE(Run_Frames(40));
    }

    // A 6128 playing a long note, a SAVE on a blank disc not yet written back, a tape loading.
    void Busy_Machine() {
        ASSERT_TRUE(Boot_To_Prompt()) << Screen();
        Core_Disk_Init r;
        std::memset(&r, 0, sizeof r);
        ASSERT_EQ(Core_Disk_Create_Blank(&r, nullptr), 1);
        Core_Disk_Info_Record info;
        Core_Disk_Get_Disk_Info(0, &info);
        blank_.assign(info.pBuffer, info.pBuffer + info.Length);
        Type_Line("10 REM");
        ASSERT_TRUE(Command("SAVE\"QVSNAP\"", 2, 600)) << Screen();
        ASSERT_TRUE(Command("SOUND 1,200,3000,15", 3, 100)) << Screen();
        const Bytes cdt = cpc6128::Read_File(cpc6128::Testdata("media/basicvsc-rpg/c_loader_rpg.cdt"));
        ASSERT_FALSE(cdt.empty());
        ASSERT_TRUE(Insert_Tape(Core_Tape_Load_CDT_File, cdt));
        Tape_Command("RUN\"");
        ASSERT_TRUE(Run_Until({"Loading"}, 400)) << Screen();
        ASSERT_TRUE(Run_Frames(50));
    }

    // A command typed, then frames until the screen shows `readies` "Ready" lines.
    bool Command(const std::string& line, int readies, int frames) {
        Type_Line(line);
        if (HasFatalFailure()) return false;
        return Run_Until_Check(
            [&] {
                const std::string s = Screen();
                int n = 0;
                for (size_t at = s.find("Ready"); at != std::string::npos; at = s.find("Ready", at + 1)) n++;
                return n >= readies;
            },
            frames);
    }

    // Snapshot taken from the busy machine, `frames` frames run; then another run restores it.
    void Snapshot_Round_Trip(int frames) {
        Busy_Machine();
        if (HasFatalFailure()) return;
        const u32 n = Core_File_Write_SNA(nullptr, 0);
        Bytes snap(n);
        ASSERT_EQ(Core_File_Write_SNA(snap.data(), n), n);
        const std::vector<u64> expected = Record(frames);

        Run_Elsewhere();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Core_File_Check_SNA(snap.data(), n), 2);
        ASSERT_TRUE(Core_File_Load_SNA(snap.data(), n, 1));
        snap.assign(n, 0);  // the core keeps nothing of the caller's buffer
        EXPECT_EQ(Record(frames), expected);

        // The restored disc holds the saved file once written back; the blank one did not.
        EXPECT_FALSE(Contains(blank_.data(), blank_.size(), "QVSNAP  BAS"));
        Core_Disk_Info_Record info;
        Core_Disk_Get_Disk_Info(0, &info);
        ASSERT_NE(info.pBuffer, nullptr);
        ASSERT_TRUE(Core_Disk_Write_DSK_File(info.pBuffer, 0));
        Core_Disk_Get_Disk_Info(0, &info);
        EXPECT_TRUE(Contains(info.pBuffer, info.Length, "QVSNAP  BAS"));
        Core_Tape_Info_Record tape;
        Core_Tape_Info(&tape);
        EXPECT_NE(tape.pBuffer, nullptr);
        EXPECT_EQ(tape.Play, 1);
    }

    // The same with the blob, without and with images, restored over the machine run on.
    void Blob_Round_Trip(int frames) {
        Busy_Machine();
        if (HasFatalFailure()) return;
        for (u8 media : {0, 1}) {
            const u32 n = Core_Get_Internal_Data(nullptr, 0, 0, media);
            Bytes blob(n);
            ASSERT_EQ(Core_Get_Internal_Data(blob.data(), n, 0, media), n) << int(media);
            const std::vector<u64> expected = Record(frames);
            if (media) {
                // The disc changed in place (same length): the blob's image replaces its bytes.
                Core_Disk_Info_Record info;
                Core_Disk_Get_Disk_Info(0, &info);
                std::memset(info.pBuffer + 0x200, 0x3C, 0x1000);
            }
            ASSERT_TRUE(Run_Frames(30));
            EXPECT_EQ(Core_Set_Internal_Data(blob.data(), n - 1, media), 0u);
            ASSERT_EQ(Core_Set_Internal_Data(blob.data(), n, media), n) << int(media);
            EXPECT_EQ(Record(frames), expected) << int(media);
        }
        // A disc of another length takes no images from the blob, and the machine stays as it is.
        const u32 n = Core_Get_Internal_Data(nullptr, 0, 0, 1);
        Bytes blob(n);
        ASSERT_EQ(Core_Get_Internal_Data(blob.data(), n, 0, 1), n);
        const Bytes dsk = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
        ASSERT_TRUE(Insert_Disc(dsk, 0, false));
        const u32 pc = Core_z80_Read_Register(21);
        EXPECT_EQ(Core_Set_Internal_Data(blob.data(), (u32)blob.size(), 1), 0u);
        EXPECT_EQ(Core_z80_Read_Register(21), pc);
    }

    // Snapshots of other programs: their registers, and `frames` frames on, their picture.
    void Foreign_Snapshots(int frames) {
        const Foreign_Case cases[] = {
            {"media/cpcrogue/cpcrogue.sna", 0x4A8C, 0xBFFA, 1, 3, false, false},
            {"media/basicvsc-rpg/c_loader_rpg.sna", 0x10D4, 0xBFFA, 1, 3, false, true},
            {"snapshots/wunderbar-v2/1A.sna", 0x49AA, 0xA000, 1, 2, true, false},
            {"snapshots/wunderbar-v2/6A.sna", 0x4D0B, 0x5EA3, 1, 2, true, false},
        };
        for (const Foreign_Case& c : cases) {
            const Bytes b = cpc6128::Read_File(cpc6128::Testdata(c.path));
            ASSERT_FALSE(b.empty()) << c.path;
            EXPECT_EQ(b[0x10], c.version);
            EXPECT_EQ(Core_File_Check_SNA(b.data(), (u32)b.size()), 1) << c.path;
            ASSERT_TRUE(Core_File_Load_SNA(b.data(), (u32)b.size(), 1)) << c.path;
            EXPECT_EQ(Core_z80_Read_Register(21), c.pc) << c.path;
            EXPECT_EQ(Core_z80_Read_Register(20), c.sp) << c.path;
            EXPECT_EQ(Core_z80_Read_Register(24), c.im) << c.path;
            // Later on, the program draws (and the demo's picture moves).
            std::vector<u64> hashes = Record(frames);
            size_t changes = 0;
            for (size_t i = 1; i < hashes.size(); i++) changes += hashes[i] != hashes[i - 1];
            if (c.moving) {
                EXPECT_GT(changes, 5u) << c.path;
            }
            if (c.tape_loader) {
                // Its own loader reads the cassette line with the motor on, its screen at &4000.
                const u32 pc = Core_z80_Read_Register(21);
                EXPECT_TRUE(pc >= 0x110D && pc < 0x1190) << std::hex << pc;
                Core_Info_Reg_PPI ppi;
                Core_PPI_Read_Internal_Value(&ppi);
                EXPECT_EQ(ppi.Moteur_Cassette, 1);
                EXPECT_EQ(Core_CRTC_Read_Register(12), 0x10);
                continue;
            }
            u32 first = out_.pBuffer_VIDEO[200 * CORE_VIDEO_WIDTH + 100];
            size_t other = 0;
            for (int y = 60; y < 320; y++)
                for (int x = 180; x < 940; x++) other += out_.pBuffer_VIDEO[y * CORE_VIDEO_WIDTH + x] != first;
            EXPECT_GT(other, 2000u) << c.path << ": " << Save_Frame("sna_foreign");
        }
    }

    Bytes blank_;
};

}  // namespace sna_round_trip
