// Disc write-back: what the machine saved on a disc reaches its image file when the disc leaves
// its drive (another disc, a blank disc, a snapshot, the end of the program).
#pragma once

#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "config/quorvale_i18n.h"

// Stores the drive's changed tracks in the core's copy of its image (DSK or HFE, as loaded) and
// writes the copy to path: a temporary file beside it, flushed and renamed over it; then clears
// the drive's written flag. False, the old file kept, when the image cannot take the changes or
// the file cannot be written.
bool save_disk_to(u8 drive, const char* path);

// Folder of the discs that have no file of their own: <data folder>/quorvale-lite/discs.
std::string disc_save_folder();

// A changed disc leaving its drive: written to the file it came from or, for a disc without one
// (blank, restored by a snapshot), whose file another program changed since, or whose file
// cannot be written (read-only to the user, root included, or a write that fails), to a new
// file disc_<YYYYMMDD_HHMMSS>_<A|B>.dsk (.hfe) in the disc folder ("_2", "_3"... before the
// extension when another program has that name, however close their saves), which becomes the
// drive's file; the title says why. A file written over keeps its mode. An IPF image is never written:
// its changed disc goes to the disc folder as an extended DSK image. True when nothing was
// lost; false when the changes could be saved nowhere: the drive keeps its disc and written
// flag, and disc_save_failure says what was tried.
bool write_back_drive(u8 drive);
void write_back_all();
// A file about to be read, on whatever road: every drive whose disc came from it (the same file,
// through links too, or the same name) first has its changes written back, so that what is read
// holds what the machine saved on it.
void write_back_before_reading(const std::string& path);

// The drive's last write-back failed everywhere and its disc still holds those changes.
bool disc_changes_unsaved(u8 drive);
// The files that write-back tried, each with the system's reason ("path (reason), ...").
std::string disc_save_failure(u8 drive);
// At the end of the program, in the log: each disc whose changes could be saved nowhere, with
// the files tried; each file AMSDOS was still writing, which is not on its disc.
void log_discs_at_end();
// "the changes on disc A could not be saved (...)" in the language, for refusals.
std::string disc_unsaved_reason(u8 drive, UiLang lang);

// The drive's disc came from path (empty: from no file), read as data; its time and bytes are
// kept so that a file another program changed is never overwritten, while one only touched (its
// time changed, not its bytes) still takes the disc's changes.
void disc_file_loaded(u8 drive, const char* path, const u8* data = nullptr, u64 size = 0);
// The file at path is the drive's and holds the bytes the drive last read from it or wrote to
// it: nothing in it changed.
bool disc_file_unchanged(u8 drive, const std::string& path);

// Around a snapshot load: changed discs are written back first; a disc the snapshot replaced
// forgets its file. A disc a snapshot brought, without a file of its own, holds no change to
// save until the machine writes on it: loaded again and again, it is never saved.
class DiscSnapshotGuard {
public:
    DiscSnapshotGuard();
    // A drive (0 or 1) whose changes could not be saved, -1 when none: a snapshot that replaces
    // the discs must not load then.
    int unsaved_drive() const;
    // brought_discs: the snapshot brought discs of its own (and emptied the drives).
    void loaded(bool brought_discs);

private:
    std::vector<u8> before_[2];
    bool had_[2];
};
