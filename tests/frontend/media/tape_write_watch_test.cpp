// The machine writing to the tape while the deck does not record is reported once per motor run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/tape_write_watch.h"

namespace {

struct Frame {
    u8 state;     // Core_Tape_State: 0/4 motor off, 1 motor on (no tape or stopped), 2 playing, 3 recording
    u32 changes;  // Core_Tape_Write_Changes
};

struct MotorRuns {
    const char* name;
    std::vector<Frame> frames;
    std::vector<size_t> reported;  // frames at which the report is expected
};

TEST(TapeWriteWatch, OncePerMotorRunWhileNotRecording) {
    const u32 n = TapeWriteWatch::kChanges;
    const MotorRuns runs[] = {
        {"SAVE with no tape: reported once, again after the motor stopped and started",
         {{0, 0}, {1, 0}, {1, 2}, {1, n + 1}, {1, n + 2000}, {1, n + 4000}, {0, n + 4000}, {1, n + 4000},
          {1, 2 * n + 4000}, {1, 2 * n + 9000}},
         {3, 8}},
        {"SAVE on a tape that plays (PLAY down, no REC)", {{4, 100}, {2, 100}, {2, 100 + n}}, {2}},
        {"a tape loading: the motor runs, the write line never moves",
         {{4, 7}, {2, 7}, {2, 8}, {2, 8}, {4, 8}, {2, 8}}, {}},
        {"recording keeps what is written; REC released with the motor on, the writing is lost",
         {{4, 0}, {3, 0}, {3, 5000}, {3, 9000}, {2, 9000}, {2, 9000 + n - 1}, {2, 9000 + n}}, {6}},
        {"fewer changes than a write makes", {{1, 0}, {1, 10}, {1, n - 1}, {0, n - 1}, {1, n - 1}, {1, 2 * n - 2}},
         {}},
        {"writes with the motor off are not the tape's", {{0, 0}, {0, 5000}, {4, 9000}, {1, 9000}, {1, 9010}}, {}},
        {"the count wraps", {{1, 0xFFFFFFF0u}, {1, 0xFFFFFFF0u + n}}, {1}},
    };
    for (const MotorRuns& r : runs) {
        SCOPED_TRACE(r.name);
        TapeWriteWatch w;
        std::vector<size_t> got;
        for (size_t i = 0; i < r.frames.size(); i++)
            if (w.frame(r.frames[i].state, r.frames[i].changes)) got.push_back(i);
        EXPECT_EQ(got, r.reported);
    }
}

}  // namespace
