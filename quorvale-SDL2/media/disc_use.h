// Whether the machine is using a drive's disc, so that no other disc may take its place: AMSDOS
// holds a file open on the drive, the controller writes on it, or the motor turns.
//
// What AMSDOS holds open is learnt from what the firmware did, never from RAM alone: the core
// watches the cassette entries of the firmware's jumpblock (CAS IN OPEN &BC77, CAS IN CLOSE
// &BC7A, CAS IN ABANDON &BC7D, CAS OUT OPEN &BC8C, CAS OUT CLOSE &BC8F, CAS OUT ABANDON &BC92,
// through which BASIC's LOAD, SAVE, OPENIN, OPENOUT, CLOSEIN and CLOSEOUT go), the firmware's
// restart at &0000 and every reset, and follows each call to its return. A file is held on a
// drive while
//  - one of those calls runs on the disc (AMSDOS's entry, not the cassette manager's RST 1 that
//    |TAPE puts back): an open reads the directory before AMSDOS records the file, a close writes
//    the last data and the directory after AMSDOS dropped it; the drive is the one AMSDOS's
//    record shows, else the one the file name or AMSDOS's default drive gives;
//  - or an open was made and no close, abandon, restart or snapshot came since, and AMSDOS's
//    own record still shows that file open on that drive (its workspace, whose address it keeps
//    at &BE7D: +8 the drive of the file open for reading, +&2C that of the file open for
//    writing, &FF none, each followed by its user number and 8-character name).
// RAM may so end a hold, never begin one: a failed open, or a program that cleared AMSDOS's
// memory or runs its own disc routines, holds nothing.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "config/quorvale_i18n.h"

enum DiscUse : int {
    DISC_FREE = 0,
    DISC_RUNNING,    // the motor turns or the controller reads: only the file watch waits
    DISC_WRITING,    // the controller runs a WRITE or FORMAT on the drive
    DISC_FILE_OPEN,  // AMSDOS holds a file open on the drive (OPENIN, OPENOUT, a SAVE to its end)
};

// The watch on the firmware's entries set in the core; every call seen before is forgotten (a
// snapshot brings a machine that holds no file open).
void amsdos_watch_start();
// The drive (0, 1) AMSDOS's record in the 64 KiB of base RAM shows its file open for reading
// (output false) or writing on, with a user number and a name; -1 where none is, or where no
// AMSDOS workspace stands (no disc ROM, RAM a program took over).
int amsdos_record_drive(const u8* ram, bool output);
// AMSDOS holds a file open on the drive, as above.
bool amsdos_file_open_on(u8 drive);
// The name AMSDOS was given at the open of the file it is writing on the drive (its record
// showing it open, or its close still at work); empty when it writes none.
std::string amsdos_file_being_written(u8 drive);

// DISC_FREE for an empty drive.
DiscUse disc_in_use(u8 drive);
// Why no other disc may go into the drive now, empty when one may: AMSDOS holds a file open on
// it, or the controller writes on it. Every road that puts a disc in asks this.
std::string disc_swap_refusal(u8 drive, UiLang lang);
