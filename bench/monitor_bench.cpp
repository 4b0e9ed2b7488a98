// Monitor model alone: a 50 Hz sync pattern fed tick by tick.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "video/Core_CTM644.h"

// Times the monitor model on a sync signal computed from the tick number alone, so equal durations
// feed it identical input.
int main(int argc, char** argv) {
    G_CORE_FRQ_ECRAN = 1;
    CTM.Initialiser();
    double secondes = 10.0;
    if (argc > 1) secondes = std::atof(argv[1]);
    if (!(secondes > 0.0) || secondes > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600]\n", argv[0]);
        return 2;
    }
    const u64 ticks = (u64)(secondes * 16000000.0);
    u64 somme = 0;
    const auto debut = std::chrono::steady_clock::now();
    for (u64 t = 0; t < ticks; t++) {
        // A line is 1024 ticks, 64 microseconds at 16 MHz; 312 lines make 19,968 microseconds,
        // about 50 frames a second.
        const u32 col = (u32)(t & 1023);
        const u64 ligne = (t >> 10) % 312;
        const int h = col < 64;
        const int v = ligne < 4;
        somme += (u32)CTM.Envoyer_Signal_video_CTM(!(h ^ v), (u32)t & 0x00FFFFFF);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    std::printf("monitor: %llu ticks in %.3f s = %.1f Mticks/s, %.1fx real time (%llu frames, checksum %llu)\n",
                (unsigned long long)ticks, s, ticks / s / 1e6, secondes / s,
                (unsigned long long)G_CORE_iCompteur_VBL, (unsigned long long)somme);
    return 0;
}
