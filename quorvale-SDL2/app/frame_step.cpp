// One emulated frame.
#include "app/frame_step.h"

#include "config/core_params.h"
#include "config/core_thread.h"
#include "input/key_tap_queue.h"

int run_emulated_frame(const FrameStep& step) {
    // The tick entry itself is checked once a frame (test builds), not at every tick.
    core_thread_check("Core_Execute_Emulation");
    key_queue_drain();
    // An instruction a view ran to its end between the frames is reported first.
    u16 ended_opcode = 0;
    if (core_take_instruction_ended(&ended_opcode) && step.marker) step.marker(ended_opcode);
    bool instr_done = false;
    u8 frame_ready = 0;
    u16 opcode = 0;
    // A pause the core was asked for is lifted: the program runs this frame. A request the core
    // takes during the frame halts it at once, with nothing run: lifted there, the frame goes on.
    const bool lift = core_pause_owed();
    if (lift) Core_Pause_Emulation(0);
    if (!step.marker && !step.capture && !lift) {
        return frame_calls([&](int) __attribute__((always_inline)) {
            Core_Execute_Emulation(&instr_done, &frame_ready, &opcode);
            return frame_ready != 0;
        });
    }
    if (step.capture) crtc_capture_init(*step.capture);
    // The core sets the done flag at each instruction end and never clears it; it serves its
    // pending requests on the call after an end, entered with the flag set. With markers the
    // flag is cleared after that call, so that every instruction end shows.
    bool served = false;
    return frame_calls([&](int n) __attribute__((always_inline)) {
        if (Core_Execute_Emulation(&instr_done, &frame_ready, &opcode) != 0 && lift) {
            Core_Pause_Emulation(0);
            core_pause_lifted();
            return false;
        }
        if (step.marker) {
            if (served) {
                instr_done = false;
                served = false;
            } else if (instr_done) {
                step.marker(opcode);
                served = true;
            }
        }
        if (step.capture && (n & 15) == 0) crtc_capture_sample(*step.capture, step.prev_regs);
        return frame_ready != 0;
    });
}

MarkerAction marker_step(MarkerPairing& m, u16 opcode) {
    const u8 hi = static_cast<u8>(opcode >> 8), lo = static_cast<u8>(opcode & 0xFF);
    if (hi != 0xED) {
        m.begin = false;
        return MARKER_NONE;
    }
    if (m.begin) {
        const bool pair = lo == 0 && m.first == 0;
        m.begin = false;
        m.first = 0;
        return pair ? MARKER_PAIR_0000 : MARKER_NONE;
    }
    if (lo == 0xFF) return MARKER_SNAPSHOT;
    if (lo == 0xFE) return MARKER_SCREENSHOT;
    m.begin = true;
    m.first = lo;
    return MARKER_NONE;
}
