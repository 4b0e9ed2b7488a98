// Whether another disc may take the place of the one in a drive: only what could lose data holds
// a drive, a file AMSDOS is writing on it, or the controller writing on it. A file open only for
// reading, a read (of a LOAD, a CAT, an open waiting at "Retry, Ignore or Cancel?") and a
// controller left between the phases of a command hold nothing: a real drive has no lock, and a
// program that asks for its next disc gets it.
//
// What AMSDOS writes is learnt from what the firmware did, never from RAM alone: the core watches
// the output entries of the firmware's jumpblock (CAS OUT OPEN &BC8C, CAS OUT CLOSE &BC8F, CAS OUT
// ABANDON &BC92, through which BASIC's SAVE, OPENOUT and CLOSEOUT go), the firmware's restart at
// &0000 and every reset, and follows each call to its return. The latest of those calls since the
// last restart holds the drive while
//  - it is an open, made on the disc (AMSDOS's entry, not the cassette manager's RST 1 that |TAPE
//    puts back), and AMSDOS's own record shows the file open for writing on the drive (its
//    workspace, whose address it keeps at &BE7D: +&2C the drive, &FF none, then the user number
//    and the 8-character name): from the open AMSDOS completed, returned or not, to its close,
//    its abandon, or the record showing no file;
//  - or it has not returned and the disc turns for it (the motor on, or a command running): an
//    open reads the directory before AMSDOS records the file, a close writes the last data and
//    the directory after AMSDOS dropped it; the drive is the one the record shows, else the one
//    the open's file name or AMSDOS's default drive gives. A call whose return a program dropped
//    ends with its disc's motor, a later call or a reset.
// RAM may so end a hold, never begin one: a failed open, or a program that cleared AMSDOS's
// memory or runs its own disc routines, holds nothing.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "config/quorvale_i18n.h"

enum DiscUse : int {
    DISC_FREE = 0,
    DISC_WRITING,    // the controller runs a WRITE (DELETED) DATA or FORMAT TRACK on the drive
    DISC_FILE_OPEN,  // AMSDOS writes a file on the drive (OPENOUT to CLOSEOUT, a SAVE to its end)
};

// The watch on the firmware's entries set in the core; every call seen before is forgotten (a
// snapshot brings a machine that holds no file open).
void amsdos_watch_start();
// The drive (0, 1) AMSDOS's record in the 64 KiB of base RAM shows its file open for reading
// (output false) or writing on, with a user number and a name; -1 where none is, or where no
// AMSDOS workspace stands (no disc ROM, RAM a program took over).
int amsdos_record_drive(const u8* ram, bool output);
// AMSDOS writes a file on the drive, as above.
bool amsdos_file_open_on(u8 drive);
// The name AMSDOS was given at the open of the file it is writing on the drive (its record
// showing it open, or its close still at work); empty when it writes none.
std::string amsdos_file_being_written(u8 drive);

// DISC_FREE for an empty drive.
DiscUse disc_in_use(u8 drive);
// Why no other disc may go into the drive now, empty when one may: AMSDOS writes a file on it,
// or the controller writes on it. Every road that puts a disc in asks this, the file watch too.
std::string disc_swap_refusal(u8 drive, UiLang lang);
