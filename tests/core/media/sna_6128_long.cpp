// Snapshot and blob round trips of a busy 6128 over ten emulated seconds, on the optimised core.
#include "helpers/sna_round_trip.h"

namespace {

using sna_round_trip::Sna6128;

TEST_F(Sna6128, SnapshotsOfOtherProgramsFiveSeconds) { Foreign_Snapshots(250); }

TEST_F(Sna6128, SnapshotRoundTripTenSeconds) { Snapshot_Round_Trip(500); }

TEST_F(Sna6128, BlobRoundTripTenSeconds) { Blob_Round_Trip(500); }

}  // namespace
