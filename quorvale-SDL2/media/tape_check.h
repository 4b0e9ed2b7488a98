// What the deck makes of a tape file, told to the user: the blocks of a CDT/TZX image walked by
// the lengths of the TZX format, the first one the deck stops at (a type it does not play, or a
// block cut short by the end of the file), and the texts that say it.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"
#include "config/quorvale_i18n.h"

struct TapeCheck {
    bool cdt = false;           // a CDT/TZX image
    int blocks = 0;             // blocks in the file, a block cut short included
    int stop_block = 0;         // the block the deck stops at, from 1; 0: it plays every block
    u8 stop_type = 0;           // that block's type
    bool stop_cut = false;      // cut short by the end of the file (else a type not played)
    bool stop_unknown = false;  // a type the format does not define (its length may not fit)
    bool sound = false;         // a block before the stop makes sound
};

// Size of the TZX block at `block` (its type byte included) when the `available` bytes hold it
// whole; 0 when it is cut short.
u64 tzx_block_size(const u8* block, u64 available);
// Block types the deck plays or passes over; any other stops it.
bool tzx_block_played(u8 type);
// Block types the TZX format defines (up to version 1.20, the deprecated ones included).
bool tzx_block_known(u8 type);
TapeCheck tape_check(const u8* data, u64 size);

// The texts in a message language (English for the log, the user's for the title):
// "tape ends at block 12 of 40: block type 0x24 is not played" for a tape that loaded, empty
// when it plays whole; and the reason of a refused tape.
std::string tape_end_text(const TapeCheck& c, UiLang lang);
std::string tape_refusal_reason(const TapeCheck& c, bool wav, UiLang lang);

// The deck holds a recording the program has saved nowhere: a writable tape (a blank one, never
// a tape from a file) with anything written on it, or being recorded.
bool tape_recording_unsaved();
