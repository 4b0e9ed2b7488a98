// Whole machine running the 6128 firmware on CRTC types 0, 1 and 2 in turn: boots to the
// BASIC prompt (not timed), then measures emulated seconds at the prompt. Prints master ticks
// per second and the ratio to real time (16 million ticks per emulated second) for each type.
// Skips when the ROMs are absent.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "bench_6128.h"
#include "bench_hote.h"

#ifndef QV_TESTDATA_DIR
#define QV_TESTDATA_DIR "../shared/testdata"
#endif

int main(int argc, char** argv) {
    double secondes_emulees = 10.0;
    if (argc > 1) secondes_emulees = std::atof(argv[1]);
    if (!(secondes_emulees > 0.0) || secondes_emulees > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600] [ROM folder]\n", argv[0]);
        return 2;
    }
    const std::string dossier = argc > 2 ? argv[2] : QV_TESTDATA_DIR "/roms";
    for (unsigned char type = 0; type <= 2; type++) {
        if (!Demarrer_6128(dossier, type)) {
            std::printf("firmware_bench: skipped, 6128 ROMs not found in %s\n", dossier.c_str());
            return 0;
        }
        unsigned char matrice[16];
        std::memset(matrice, 0xFF, sizeof matrice);
        Core_Key_Direct_Write(matrice);

        bool done = false;
        unsigned char trame = 0;
        unsigned short code = 0;
        // Start-up to the prompt: the banner and "Ready" come within 150 frames.
        int trames_demarrage = 0;
        for (unsigned long long k = 0; k < 4ull * 16000000ull; k++) {
            Core_Execute_Emulation(&done, &trame, &code);
            trames_demarrage += trame;
        }

        const unsigned long long ticks = (unsigned long long)(secondes_emulees * 16e6);
        unsigned long long instructions = 0, trames = 0;
        const auto debut = std::chrono::steady_clock::now();
        Executer_Ticks<false, true>(ticks, instructions, trames);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        const double par_seconde = ticks / s;
        std::printf("firmware_bench: CRTC %d: 6128 at the BASIC prompt after %d frames, %llu master ticks (%llu frames) "
                    "in %.3f s\n",
                    type, trames_demarrage, ticks, trames, s);
        std::printf("firmware_bench: CRTC %d: %.1f million master ticks per second, %.2fx real time\n", type,
                    par_seconde / 1e6, par_seconde / 16e6);
    }
    return 0;
}
