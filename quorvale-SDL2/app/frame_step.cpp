// One emulated frame.
#include "app/frame_step.h"

#include "input/key_tap_queue.h"

int run_emulated_frame(const FrameStep& step) {
    key_queue_drain();
    bool instr_done = false;
    u8 frame_ready = 0;
    u16 opcode = 0;
    int call = 1;
    if (!step.marker && !step.capture) {
        // Sixteen calls a turn, each from its own place: the core's tick body changes with the
        // phase of the microsecond, sixteen phases in turn, and a call site that always meets
        // the same body is one the processor predicts (a single site runs about a fifth slower).
        for (; call + 16 <= kFrameCallLimit; call += 16) {
#pragma GCC unroll 16
            for (int k = 0; k < 16; k++) {
                Core_Execute_Emulation(&instr_done, &frame_ready, &opcode);
                if (frame_ready) return call + k;
            }
        }
        for (; call < kFrameCallLimit; call++) {
            Core_Execute_Emulation(&instr_done, &frame_ready, &opcode);
            if (frame_ready) return call;
        }
        return call - 1;
    }
    if (step.capture) crtc_capture_init(*step.capture);
    // The same sixteen sites, with the marker and the capture after each call.
    const auto un_appel = [&](int n) __attribute__((always_inline)) {
        Core_Execute_Emulation(&instr_done, &frame_ready, &opcode);
        if (step.marker && instr_done && opcode != 0) step.marker(opcode);
        if (step.capture && (n & 15) == 0) crtc_capture_sample(*step.capture, step.prev_regs);
        return frame_ready != 0;
    };
    for (; call + 16 <= kFrameCallLimit; call += 16) {
#pragma GCC unroll 16
        for (int k = 0; k < 16; k++)
            if (un_appel(call + k)) return call + k;
    }
    for (; call < kFrameCallLimit; call++)
        if (un_appel(call)) return call;
    return call - 1;
}
