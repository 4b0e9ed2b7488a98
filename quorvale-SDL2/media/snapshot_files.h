// Snapshot files: the running machine's snapshot, the numbered slots kept per medium in the
// user's data folder, and the local time stamp of the files named by the moment they are taken.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"

// "YYYYMMDD_HHMMSS" of the local time, empty when the clock cannot be read.
std::string local_time_stamp();
// The clock the stamp reads, std::time; a test fixes the second with one of its own.
extern std::time_t (*g_stamp_clock)(std::time_t*);

// The snapshot of the running machine, its length asked of the core first; empty on failure.
std::vector<u8> snapshot_bytes();

// <data folder>/quorvale-lite/saves/<medium>/<medium>_slot<n>.sna ("default" for no medium).
std::string snapshot_slot_path(const std::string& media_name, int slot);
// Saves the machine to the slot (a temporary file renamed over it: a failed save keeps the old
// file); the path, empty on failure.
std::string snapshot_slot_save(const std::string& media_name, int slot);
// Loads the slot with a hard reset first; the path, empty when the slot is missing or refused.
// A slot file that is there but cannot be read or is refused is said with why and sets *refused.
std::string snapshot_slot_load(const std::string& media_name, int slot, bool* refused = nullptr);

// The newest snapshot_*.sna file that F4 wrote in the folder (by its time, then its name);
// empty when there is none.
std::string newest_snapshot(const std::string& folder);
