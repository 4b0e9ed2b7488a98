// The machine writing to the tape while the deck does not record: what it writes is lost, and the
// user is told once per motor run.
#pragma once

#include "Core_Quorvale_DLL.h"

class TapeWriteWatch {
public:
    // Changes of the write line, in one motor run, that make a tape write: the firmware makes two
    // a bit (about 2,000 a second), so a few dozen bits at the start of a block.
    static constexpr u32 kChanges = 64;

    // Once per frame with Core_Tape_State() and Core_Tape_Write_Changes(): true at the frame
    // where the machine is seen writing with the motor on and the deck not recording, at most
    // once between the motor starting and stopping.
    bool frame(u8 tape_state, u32 write_changes);

private:
    bool motor_ = false;   // motor on at the last frame
    bool told_ = false;    // this motor run was reported
    u32 from_ = 0;         // count where this run began, or where recording last stopped
};
