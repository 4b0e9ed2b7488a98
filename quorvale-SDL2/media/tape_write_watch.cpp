#include "media/tape_write_watch.h"

bool TapeWriteWatch::frame(u8 tape_state, u32 write_changes) {
    // Core_Tape_State: 0 and 4 motor off; 1 and 2 motor on and not recording; 3 recording.
    const bool motor = tape_state >= 1 && tape_state <= 3;
    if (!motor) {
        motor_ = told_ = false;
        return false;
    }
    if (!motor_ || tape_state == 3) from_ = write_changes;
    motor_ = true;
    if (told_ || write_changes - from_ < kChanges) return false;
    told_ = true;
    return true;
}
