// One emulated frame: the queued key writes go to the core, then master ticks run until the
// frame is published (at most 999,999 calls when no frame end comes).
#pragma once

#include "Core_Quorvale_DLL.h"
#include "render/crtc_visualiser.h"

struct FrameStep {
    // Marker opcodes: called for every completed instruction with a non-zero opcode.
    void (*marker)(u16 opcode) = nullptr;
    // With a view selected: the capture (cleared first, sampled after every 16th call) and the
    // registers of the sample before.
    CrtcFrameCapture* capture = nullptr;
    u8* prev_regs = nullptr;
};

constexpr int kFrameCallLimit = 1000000;

// Returns the number of calls made.
int run_emulated_frame(const FrameStep& step);
