// Whole-machine benchmark: a boot ROM of our own programs the CRTC with the standard screen,
// pages the ROMs out and runs a busy loop in RAM, on CRTC types 0, 1 and 2 in turn. Prints
// master ticks per second and the ratio to real time (16 million ticks per emulated second)
// for each type.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Core_Quorvale_DLL.h"
#include "bench_hote.h"

namespace {

// Lower ROM: DI; LD BC,&BC00; then per register LD A,reg; OUT (C),A; INC B; LD A,value;
// OUT (C),A; DEC B; finally LD BC,&7F8D; OUT (C),C. The fetch after the OUT comes from RAM.
const unsigned char Demarrage[] = {
    0xF3, 0x01, 0x00, 0xBC,
    0x3E, 0x00, 0xED, 0x79, 0x04, 0x3E, 0x3F, 0xED, 0x79, 0x05,  // R0 = &3F
    0x3E, 0x01, 0xED, 0x79, 0x04, 0x3E, 0x28, 0xED, 0x79, 0x05,  // R1 = &28
    0x3E, 0x02, 0xED, 0x79, 0x04, 0x3E, 0x2E, 0xED, 0x79, 0x05,  // R2 = &2E
    0x3E, 0x03, 0xED, 0x79, 0x04, 0x3E, 0x8E, 0xED, 0x79, 0x05,  // R3 = &8E
    0x3E, 0x04, 0xED, 0x79, 0x04, 0x3E, 0x26, 0xED, 0x79, 0x05,  // R4 = &26
    0x3E, 0x06, 0xED, 0x79, 0x04, 0x3E, 0x19, 0xED, 0x79, 0x05,  // R6 = &19
    0x3E, 0x07, 0xED, 0x79, 0x04, 0x3E, 0x1E, 0xED, 0x79, 0x05,  // R7 = &1E
    0x3E, 0x09, 0xED, 0x79, 0x04, 0x3E, 0x07, 0xED, 0x79, 0x05,  // R9 = 7
    0x3E, 0x0C, 0xED, 0x79, 0x04, 0x3E, 0x30, 0xED, 0x79, 0x05,  // R12 = &30
    0x01, 0x8D, 0x7F, 0xED, 0x49,
};

// In RAM right after the boot code: JP &4000.
const unsigned char Saut[] = {0xC3, 0x00, 0x40};

// At &4000: fill the screen forever.
// LD HL,&C000; LD B,0; loop: LD (HL),A; INC HL; INC A; DJNZ loop; JR &4000
const unsigned char Boucle[] = {0x21, 0x00, 0xC0, 0x06, 0x00, 0x77, 0x23, 0x3C, 0x10, 0xFB, 0x18, 0xF4};

unsigned char Rom[16384];

}  // namespace

int main(int argc, char** argv) {
    double secondes_emulees = 20.0;
    if (argc > 1) secondes_emulees = std::atof(argv[1]);
    if (!(secondes_emulees > 0.0) || secondes_emulees > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600]\n", argv[0]);
        return 2;
    }

    for (unsigned char type = 0; type <= 2; type++) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 2;
        p.CRTC_TYPE = type;
        p.ACTIVE_DRIVE = 1;
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&p, &out);
        std::memcpy(Rom, Demarrage, sizeof Demarrage);
        Core_Load_ROM(Rom, nullptr);
        std::memcpy(out.pCPC_MEM + sizeof Demarrage, Saut, sizeof Saut);
        std::memcpy(out.pCPC_MEM + 0x4000, Boucle, sizeof Boucle);

        const unsigned long long ticks = (unsigned long long)(secondes_emulees * 16e6);
        unsigned long long instructions = 0;
        const std::clock_t cpu_debut = std::clock();
        const auto debut = std::chrono::steady_clock::now();
        unsigned long long trames = 0;
        Executer_Ticks<true, false>(ticks, instructions, trames);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        const double s_cpu = double(std::clock() - cpu_debut) / CLOCKS_PER_SEC;
        const double par_seconde = ticks / s;
        std::printf("bench_machine: CRTC %d: %llu master ticks in %.3f s, %llu instructions\n", type, ticks, s,
                    instructions);
        std::printf("bench_machine: CRTC %d: %.1f million master ticks per second, %.2fx real time\n", type,
                    par_seconde / 1e6, par_seconde / 16e6);
        // On a busy host the processor time tells what the core itself costs.
        if (s_cpu > 0.0)
            std::printf("bench_machine: CRTC %d: by processor time %.3f s: %.2fx real time\n", type, s_cpu,
                        ticks / s_cpu / 16e6);
    }
    return 0;
}
