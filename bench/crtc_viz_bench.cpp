// The program's frame step on the 6128 firmware at the BASIC prompt, with the CRTC visualiser
// off and with a view selected (a CRTC sample every microsecond, the view drawn after each
// frame). Prints the ratio to real time (one frame = 19,968 emulated microseconds) of each.
// Skips when the ROMs are absent.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "app/frame_step.h"
#include "bench_6128.h"
#include "render/crtc_visualiser.h"

#ifndef QV_TESTDATA_DIR
#define QV_TESTDATA_DIR "../shared/testdata"
#endif

namespace {

double Mesurer(int trames, const FrameStep& pas, int mode, CrtcFrameCapture* cap, u32* pixels) {
    const auto debut = std::chrono::steady_clock::now();
    for (int i = 0; i < trames; i++) {
        run_emulated_frame(pas);
        if (cap) crtc_viz_draw(mode, *cap, pixels, kCrtcVizCols);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    return trames * 0.019968 / s;
}

}  // namespace

int main(int argc, char** argv) {
    const int trames = argc > 1 ? std::atoi(argv[1]) : 500;
    if (trames <= 0 || trames > 180000) {
        std::fprintf(stderr, "usage: %s [frames, 1-180000] [ROM folder]\n", argv[0]);
        return 2;
    }
    const std::string dossier = argc > 2 ? argv[2] : QV_TESTDATA_DIR "/roms";
    if (!Demarrer_6128(dossier)) {
        std::printf("crtc_viz_bench: skipped, 6128 ROMs not found in %s\n", dossier.c_str());
        return 0;
    }

    const FrameStep sans_vue;
    for (int i = 0; i < 200; i++) run_emulated_frame(sans_vue);   // to the prompt, not timed

    std::unique_ptr<CrtcFrameCapture> cap(new CrtcFrameCapture);
    std::vector<u32> pixels(kCrtcVizRows * kCrtcVizCols);
    u8 precedents[kCrtcVizRegs] = {};
    FrameStep avec_vue;
    avec_vue.capture = cap.get();
    avec_vue.prev_regs = precedents;

    const double r0 = Mesurer(trames, sans_vue, 0, nullptr, nullptr);
    const double r1 = Mesurer(trames, avec_vue, CRTC_VIZ_SIGNAL, cap.get(), pixels.data());
    std::printf("crtc_viz_bench: %d frames at the BASIC prompt\n", trames);
    std::printf("crtc_viz_bench: no view %.2fx real time, view selected %.2fx real time\n", r0, r1);
    return 0;
}
