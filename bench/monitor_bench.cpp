// Monitor model alone: a 50 Hz sync pattern fed tick by tick.
#include <chrono>
#include <cstdio>

#include "Core_CTM644.h"

int main() {
    G_CORE_FRQ_ECRAN = 1;
    CTM.Initialiser();
    const u64 secondes = 10;
    const u64 ticks = secondes * 16000000ull;
    u64 somme = 0;
    const auto debut = std::chrono::steady_clock::now();
    for (u64 t = 0; t < ticks; t++) {
        const u32 col = (u32)(t & 1023);
        const u64 ligne = (t >> 10) % 312;
        const int h = col < 64;
        const int v = ligne < 4;
        somme += (u32)CTM.Envoyer_Signal_video_CTM(!(h ^ v), (u32)t & 0x00FFFFFF);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    std::printf("monitor: %llu ticks in %.3f s = %.1f Mticks/s, %.1fx real time (%llu frames, checksum %llu)\n",
                (unsigned long long)ticks, s, ticks / s / 1e6, (double)secondes / s,
                (unsigned long long)G_CORE_iCompteur_VBL, (unsigned long long)somme);
    return 0;
}
