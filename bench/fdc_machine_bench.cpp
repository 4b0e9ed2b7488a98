// Whole machine with a disc in drive A and its motor running: a small program in RAM keeps
// the CPU busy while the floppy controller's reader turns the disc. Prints master ticks per
// second and the ratio to real time (16 million ticks per emulated second).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "bench_hote.h"
#include "disc/Core_Disk_Globals.h"
#include "disc/Core_FDC.h"

namespace {

// Lower ROM: DI; LD BC,&FA7E; LD A,1; OUT (C),A (motor on); LD BC,&7F8D; OUT (C),C (ROMs off);
// then, from RAM right after the boot code, a busy loop that polls the controller's status register:
// loop: LD BC,&FB7E; IN A,(C); LD HL,&C000; LD (HL),A; JR loop.
const unsigned char Demarrage[] = {0xF3, 0x01, 0x7E, 0xFA, 0x3E, 0x01, 0xED, 0x79, 0x01, 0x8D, 0x7F, 0xED, 0x49};
const unsigned char Boucle[] = {0x01, 0x7E, 0xFB, 0xED, 0x78, 0x21, 0x00, 0xC0, 0x77, 0x18, 0xF5};

unsigned char Rom[16384];
unsigned char Image[16];

}  // namespace

int main(int argc, char** argv) {
    double secondes_emulees = 10.0;
    if (argc > 1) secondes_emulees = std::atof(argv[1]);
    if (!(secondes_emulees > 0.0) || secondes_emulees > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600]\n", argv[0]);
        return 2;
    }
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = 2;
    p.ACTIVE_DRIVE = 1;
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&p, &out);
    std::memset(Rom, 0, sizeof Rom);
    std::memcpy(Rom, Demarrage, sizeof Demarrage);
    Core_Load_ROM(Rom, nullptr);
    std::memset(out.pCPC_MEM, 0, 0x10);
    std::memcpy(out.pCPC_MEM + sizeof Demarrage, Boucle, sizeof Boucle);
    // A formatted-looking disc: every track full of sync runs and marks for the reader to chew on.
    G_CORE_FDC_pBuffer_file_DISK[0] = Image;
    G_CORE_FDC_Total_Side[0] = 1;
    for (int t = 0; t < 80; t++)
        for (int i = 0; i < 6410; i++) G_CORE_FDC_DISK[0][0][t][i] = (i % 64 < 12) ? 0x00 : (i % 64 < 15 ? 0xA1 : 0x4E);

    const unsigned long long ticks = (unsigned long long)(secondes_emulees * 16e6);
    const auto debut = std::chrono::steady_clock::now();
    unsigned long long instructions = 0, trames = 0;
    Executer_Ticks<false, false>(ticks, instructions, trames);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    const double par_seconde = ticks / s;
    std::printf("fdc_machine_bench: motor %s, %llu master ticks in %.3f s\n", FDC.motor_on ? "on" : "OFF", ticks, s);
    std::printf("fdc_machine_bench: %.1f million master ticks per second, %.2fx real time\n", par_seconde / 1e6,
                par_seconde / 16e6);
    G_CORE_FDC_pBuffer_file_DISK[0] = nullptr;
    return 0;
}
