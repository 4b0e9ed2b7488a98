// Sound generator benchmark: one step per emulated microsecond, with all three tones, noise
// and the envelope running and the mixed ring filled. Prints steps per second and the ratio
// to real time (one million steps per emulated second).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core_Quorvale_DLL.h"

int main(int argc, char** argv) {
    double secondes_emulees = 20.0;
    if (argc > 1) secondes_emulees = std::atof(argv[1]);
    if (!(secondes_emulees > 0.0) || secondes_emulees > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600]\n", argv[0]);
        return 2;
    }
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = 2;
    p.SORTIE_SON = 1;
    p.MIX_SOUND = 1;
    CORE_PARAM_OUT o;
    Core_Initialize_Emulator(&p, &o);
    const u8 regs[14] = {142, 0, 239, 0, 100, 1, 7, 0x30, 15, 0x10, 12, 40, 0, 14};
    for (u8 r = 0; r < 14; r++) Core_PSG_Write_Register(r, regs[r]);

    const long long pas = (long long)(secondes_emulees * 1e6);
    const auto t0 = std::chrono::steady_clock::now();
    for (long long i = 0; i < pas; i++) Core_PSG_Execute_Direct();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("sound generator: %.1f million steps/s, %.1f x real time (ring position %u)\n",
                (double)pas / s / 1e6, (double)pas / s / 1e6, *o.pPos_Voice[3]);
    return 0;
}
