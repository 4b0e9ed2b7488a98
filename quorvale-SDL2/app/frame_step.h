// One emulated frame: the queued key writes go to the core, then master ticks run until the
// frame is published (at most 999,999 calls when no frame end comes).
#pragma once

#include "Core_Quorvale_DLL.h"
#include "render/crtc_visualiser.h"

struct FrameStep {
    // Called at the end of every instruction with the core's report: (prefix << 8) | opcode of
    // an opcode the processor does not implement (the marker opcodes), 0 for any other.
    void (*marker)(u16 opcode) = nullptr;
    // With a view selected: the capture (cleared first, sampled after every 16th call) and the
    // registers of the sample before.
    CrtcFrameCapture* capture = nullptr;
    u8* prev_regs = nullptr;
};

constexpr int kFrameCallLimit = 1000000;

// Makes one_call(n) for n = 1, 2, ... until it returns true (the frame flag) or the limit.
// Returns the n that published the frame, kFrameCallLimit - 1 when none did. Sixteen calls a
// turn, each from its own place: the core's tick body changes with the phase of the microsecond,
// sixteen phases in turn, and a call site that always meets the same body is one the processor
// predicts (a single site runs about a fifth slower).
template <class CALL>
inline int frame_calls(CALL one_call) {
    int call = 1;
    for (; call + 16 <= kFrameCallLimit; call += 16) {
#pragma GCC unroll 16
        for (int k = 0; k < 16; k++)
            if (one_call(call + k)) return call + k;
    }
    for (; call < kFrameCallLimit; call++)
        if (one_call(call)) return call;
    return call - 1;
}

// Returns the number of calls made. A pause the core owes a lift (core_pause_owed: the
// program's pause stands for it) is lifted, also when the core takes the request in this frame.
int run_emulated_frame(const FrameStep& step);

// Marker opcodes, the undefined ED instructions emulated software runs as signals: ED FF and
// ED FE act at once; ED 00 directly followed by ED 00 signals; any other instruction between
// two markers breaks the pair.
enum MarkerAction : int { MARKER_NONE = 0, MARKER_SNAPSHOT, MARKER_SCREENSHOT, MARKER_PAIR_0000 };
struct MarkerPairing {
    bool begin = false;  // a marker waits for its partner
    u8 first = 0;        // its second byte
};
// One instruction end (the report the marker callback gets).
MarkerAction marker_step(MarkerPairing& m, u16 opcode);
