// Whether the machine is using a drive's disc, so that no other disc may take its place: the
// motor turns, the controller runs a command, or AMSDOS holds a file open on the drive.
#pragma once

#include "Core_Quorvale_DLL.h"

enum DiscUse : int {
    DISC_FREE = 0,
    DISC_RUNNING,    // the motor turns or a command is in progress
    DISC_FILE_OPEN,  // AMSDOS holds a file open on the drive (OPENIN, OPENOUT, a SAVE to its end)
};

// AMSDOS holds a file open on the drive, as its workspace in the 64 KiB of base RAM says; false
// where no AMSDOS workspace stands (no disc ROM, or RAM a program took over).
bool amsdos_file_open_on(const u8* ram, u8 drive);
DiscUse disc_in_use(u8 drive);
