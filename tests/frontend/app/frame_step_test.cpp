// The program's frame step: the number of calls it reports for each frame, against a plain
// loop of one call at a time from the same reset, and the limit when no frame comes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/core_params.h"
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

// ---- Marker opcodes ----
// A machine whose lower ROM holds DI, the program under test and JR $, stepped with markers on:
// the actions of every instruction end, in order.
struct MarkerRun {
    int pairs = 0, snapshots = 0, screenshots = 0;
    std::vector<u16> reports;  // the non-zero reports, one per marker instruction
};

MarkerRun g_run;
MarkerPairing g_pairing;

void Record(u16 opcode) {
    if (opcode) g_run.reports.push_back(opcode);
    switch (marker_step(g_pairing, opcode)) {
        case MARKER_PAIR_0000: g_run.pairs++; break;
        case MARKER_SNAPSHOT: g_run.snapshots++; break;
        case MARKER_SCREENSHOT: g_run.screenshots++; break;
        case MARKER_NONE: break;
    }
}

class Markers : public ::testing::Test {
protected:
    void Run(const std::vector<u8>& program, int frames = 3) {
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        init_Data_Core_Params(&in, false, 0, 2, 0);
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
        std::vector<u8> rom(16384, 0);
        rom[0] = 0xF3;  // DI
        std::memcpy(rom.data() + 1, program.data(), program.size());
        rom[1 + program.size()] = 0x18;  // JR $
        rom[2 + program.size()] = 0xFE;
        Core_Load_ROM(rom.data(), rom.data());
        Core_Hard_Reset();
        g_run = MarkerRun();
        g_pairing = MarkerPairing();
        FrameStep step;
        step.marker = Record;
        for (int f = 0; f < frames; f++) ASSERT_LT(run_emulated_frame(step), kFrameCallLimit - 1);
    }
};

TEST_F(Markers, OnlyTwoMarkersWithNothingBetweenSignal) {
    struct Case {
        const char* name;
        std::vector<u8> program;
        int pairs, snapshots, screenshots, markers;
    };
    const Case cases[] = {
        {"ED 00, ED 00", {0xED, 0x00, 0xED, 0x00}, 1, 0, 0, 2},
        {"ED 00, LD A,0, ED 00", {0xED, 0x00, 0x3E, 0x00, 0xED, 0x00}, 0, 0, 0, 2},
        {"ED 00, NOP, ED 00", {0xED, 0x00, 0x00, 0xED, 0x00}, 0, 0, 0, 2},
        {"ED 00, NEG, ED 00", {0xED, 0x00, 0xED, 0x44, 0xED, 0x00}, 0, 0, 0, 2},
        {"ED 00, LD IX,0, ED 00", {0xED, 0x00, 0xDD, 0x21, 0x00, 0x00, 0xED, 0x00}, 0, 0, 0, 2},
        {"ED 00 three times", {0xED, 0x00, 0xED, 0x00, 0xED, 0x00}, 1, 0, 0, 3},
        {"ED 00 four times", {0xED, 0x00, 0xED, 0x00, 0xED, 0x00, 0xED, 0x00}, 2, 0, 0, 4},
        {"ED 00, ED 01, ED 00, ED 00", {0xED, 0x00, 0xED, 0x01, 0xED, 0x00, 0xED, 0x00}, 1, 0, 0, 4},
        {"ED 00, NOP, ED 00, ED 00", {0xED, 0x00, 0x00, 0xED, 0x00, 0xED, 0x00}, 1, 0, 0, 3},
        {"ED FF", {0xED, 0xFF}, 0, 1, 0, 1},
        {"ED FE, ED FE", {0xED, 0xFE, 0xED, 0xFE}, 0, 0, 2, 2},
        {"ED 00, ED FF", {0xED, 0x00, 0xED, 0xFF}, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        Run(c.program);
        EXPECT_EQ(g_run.pairs, c.pairs) << c.name;
        EXPECT_EQ(g_run.snapshots, c.snapshots) << c.name;
        EXPECT_EQ(g_run.screenshots, c.screenshots) << c.name;
        // Each marker instruction is reported once.
        EXPECT_EQ(static_cast<int>(g_run.reports.size()), c.markers) << c.name;
    }
}

// With markers on, a pause request of the host is still served at an instruction boundary.
TEST_F(Markers, PauseRequestServed) {
    Run({0xED, 0x00, 0xED, 0x00});
    Core_Pause_Emulation(1);
    FrameStep step;
    step.marker = Record;
    EXPECT_EQ(run_emulated_frame(step), kFrameCallLimit - 1);
    Core_Pause_Emulation(0);
    EXPECT_LT(run_emulated_frame(step), kFrameCallLimit - 1);
}

}  // namespace
