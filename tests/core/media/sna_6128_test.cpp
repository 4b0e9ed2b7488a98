// Snapshots on a 6128 with its firmware: snapshots written by other programs run; a running
// machine (sound, a disc with a SAVE not yet in its file, a tape half loaded) saved as a snapshot
// or a blob comes back in another run and shows the same frames and sound from then on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/sna_round_trip.h"

namespace {

using sna_round_trip::Bytes;
using sna_round_trip::Sna6128;

// One second here; five in the long run.
TEST_F(Sna6128, SnapshotsOfOtherProgramsRun) { Foreign_Snapshots(50); }

TEST_F(Sna6128, CompressedSnapshotsWithUnknownChunks) {
    const struct {
        const char* name;
        u16 pc;
    } cases[] = {{"release.sna", 0x0000}, {"debug.sna", 0x8000}, {"output.sna", 0x4000}};
    for (const auto& c : cases) {
        const Bytes b = cpc6128::Read_File(cpc6128::Testdata(std::string("snapshots/rasm-v3-compressed/") + c.name));
        ASSERT_FALSE(b.empty()) << c.name;
        ASSERT_TRUE(Core_File_Load_SNA(b.data(), (u32)b.size(), 1)) << c.name;
        EXPECT_EQ(Core_z80_Read_Register(21), c.pc) << c.name;
        EXPECT_EQ(Core_z80_Read_Register(20), 0xC000u) << c.name;
        EXPECT_EQ(Core_CRTC_Read_Register(0), 0x3F) << c.name;
        ASSERT_TRUE(Run_Frames(5));
    }
}

// One second here; ten in the long run.
TEST_F(Sna6128, SnapshotRoundTripWithDiscTapeAndSound) { Snapshot_Round_Trip(50); }

TEST_F(Sna6128, BlobRoundTripWithAndWithoutImages) { Blob_Round_Trip(50); }

TEST_F(Sna6128, DeferredBlobIsWrittenAtTheNextInstructionEnd) {
    ASSERT_TRUE(Run_Frames(20));
    const u32 n = Core_Get_Internal_Data(nullptr, 0, 0, 0);
    Bytes deferred(n, 0x55);
    EXPECT_EQ(Core_Get_Internal_Data(deferred.data(), n, 1, 0), 0u);
    EXPECT_EQ(deferred[0], 0x55) << "nothing written before the tick serves it";
    bool done = false;
    u16 code = 0;
    for (int i = 0; i < 1000 && G_CORE_EXPORT_DATA_REQUEST; i++) {
        u8 frame = 0;
        Core_Execute_Emulation(&done, &frame, &code);
    }
    ASSERT_EQ(G_CORE_EXPORT_DATA_REQUEST, 0u);
    EXPECT_EQ(0, std::memcmp(deferred.data(), out_.pCPC_MEM, 0x10000));
    EXPECT_EQ(Core_Set_Internal_Data(deferred.data(), n, 0), n);
    // Too small: the destination is zeroed.
    Bytes small(1000, 0x55);
    EXPECT_EQ(Core_Get_Internal_Data(small.data(), (u32)small.size(), 0, 0), 0u);
    EXPECT_EQ(small, Bytes(1000, 0));
}

}  // namespace
