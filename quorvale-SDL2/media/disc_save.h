// Disc write-back: what the machine saved on a disc reaches its image file when the disc leaves
// its drive (another disc, a blank disc, a snapshot, the end of the program).
#pragma once

#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"

// Stores the drive's changed tracks in the core's copy of its image (DSK or HFE, as loaded) and
// writes the copy to path: a temporary file beside it, flushed and renamed over it; then clears
// the drive's written flag. False, the old file kept, when the image cannot take the changes or
// the file cannot be written.
bool save_disk_to(u8 drive, const char* path);

// Folder of the discs that have no file of their own: <data folder>/quorvale-lite/discs.
std::string disc_save_folder();

// A changed disc leaving its drive: written to the file it came from or, for a disc without one
// (blank, restored by a snapshot), whose file another program changed since, or whose file
// cannot be written, to a new file disc_<YYYYMMDD_HHMMSS>_<A|B>.dsk (.hfe) in the disc folder,
// which becomes the drive's file. A changed IPF disc is reported: IPF images are read-only.
// True when nothing was lost.
bool write_back_drive(u8 drive);
void write_back_all();

// The drive's disc came from path (empty: from no file); its time and size are kept so that a
// file another program changed is never overwritten.
void disc_file_loaded(u8 drive, const char* path);

// Around a snapshot load: changed discs are written back first; a disc the snapshot replaced
// forgets its file.
class DiscSnapshotGuard {
public:
    DiscSnapshotGuard();
    void loaded();

private:
    std::vector<u8> before_[2];
    bool had_[2];
};

// Told the text of each disc saved to a new file (the program shows it in the window title).
extern void (*g_disc_saved_notice)(const std::string& path);
