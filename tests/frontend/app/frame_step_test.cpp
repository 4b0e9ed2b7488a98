// The program's frame step: the number of calls it reports for each frame, against a plain
// loop of one call at a time from the same reset, and the limit when no frame comes.
#include <gtest/gtest.h>

#include <vector>

#include "helpers/frontend_machine.h"

namespace {

// One call at a time until the frame flag, as the step counts them.
int Frame_Une_A_Une() {
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    for (int call = 1; call < kFrameCallLimit; call++) {
        Core_Execute_Emulation(&done, &trame, &code);
        if (trame) return call;
    }
    return kFrameCallLimit - 1;
}

class FrameStepLoop : public FrontendMachine {};

TEST_F(FrameStepLoop, CallsPerFrameMatchPlainLoop) {
    // The first frames after a reset end anywhere in the microsecond while the monitor locks.
    std::vector<int> pas, reference;
    for (int f = 0; f < 40; f++) pas.push_back(run_emulated_frame(FrameStep()));
    Core_Hard_Reset();
    for (int f = 0; f < 40; f++) reference.push_back(Frame_Une_A_Une());
    EXPECT_EQ(pas, reference);
    bool hors_bloc = false;
    for (int n : reference) hors_bloc |= n % 16 != 0;
    EXPECT_TRUE(hors_bloc) << "no frame ended inside a block of sixteen calls";
    EXPECT_EQ(reference.back(), 19968 * 16);  // a locked 50 Hz frame
}

TEST_F(FrameStepLoop, PausedCoreReachesLimit) {
    ASSERT_TRUE(Frames(2));
    Core_Pause_Emulation(1);
    EXPECT_EQ(run_emulated_frame(FrameStep()), kFrameCallLimit - 1);
    Core_Pause_Emulation(0);
    EXPECT_TRUE(Frame());
}

}  // namespace
