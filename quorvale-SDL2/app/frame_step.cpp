// One emulated frame.
#include "app/frame_step.h"

#include "input/key_tap_queue.h"

int run_emulated_frame(const FrameStep& step) {
    key_queue_drain();
    bool instr_done = false;
    u8 frame_ready = 0;
    u16 opcode = 0;
    if (!step.marker && !step.capture) {
        return frame_calls([&](int) __attribute__((always_inline)) {
            Core_Execute_Emulation(&instr_done, &frame_ready, &opcode);
            return frame_ready != 0;
        });
    }
    if (step.capture) crtc_capture_init(*step.capture);
    return frame_calls([&](int n) __attribute__((always_inline)) {
        Core_Execute_Emulation(&instr_done, &frame_ready, &opcode);
        if (step.marker && instr_done && opcode != 0) step.marker(opcode);
        if (step.capture && (n & 15) == 0) crtc_capture_sample(*step.capture, step.prev_regs);
        return frame_ready != 0;
    });
}
