// Whole Plus machine (a GX4000) running the cartridge of bench_plus.h. Prints
// master ticks per second and the ratio to real time (16 million ticks per emulated second).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "bench_hote.h"
#include "bench_plus.h"

// Boots a GX4000 on the generated cartridge, lets its program settle for an emulated second, then
// times the host loop over the requested duration.
int main(int argc, char** argv) {
    double secondes_emulees = 10.0;
    if (argc > 1) secondes_emulees = std::atof(argv[1]);
    // Written as a negation so that NaN is refused too; text that is not a number gives 0 from
    // atof and also ends here.
    if (!(secondes_emulees > 0.0) || secondes_emulees > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600]\n", argv[0]);
        return 2;
    }
    const CORE_PARAM_IN in = banc_plus::Parametres_GX4000();
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    Core_Initialize_Emulator(&in, &out);
    const std::vector<unsigned char> cpr = banc_plus::Cartouche();
    if (Core_File_Load_CPR_Cartridge(cpr.data(), (unsigned)cpr.size(), 0) != 1) {
        std::fprintf(stderr, "plus_bench: cartridge refused\n");
        return 1;
    }
    // The reset follows the cartridge load, so the run starts with the cartridge already in place.
    Core_Hard_Reset();
    unsigned long long instructions = 0, trames = 0;
    // One emulated second to set up (not timed).
    Executer_Ticks<false, false>(16000000ull, instructions, trames);
    // Read between the two runs, so the DCSR printed at the end is the value after set-up, outside
    // the timed span.
    Core_Info_Reg_GA ga;
    Core_GA_Read_Internal_Value(&ga);
    const unsigned long long ticks = (unsigned long long)(secondes_emulees * 16e6);
    const auto debut = std::chrono::steady_clock::now();
    // Only frames are counted here. The set-up run counted nothing, so trames starts at 0 and
    // covers just these ticks, while instructions stays 0.
    Executer_Ticks<false, true>(ticks, instructions, trames);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    const double par_seconde = ticks / s;
    std::printf("plus_bench: GX4000, ASIC unlocked, DCSR %02X, %llu master ticks (%llu frames) in %.3f s\n", ga.DCSR,
                ticks, trames, s);
    std::printf("plus_bench: %.1f million master ticks per second, %.2fx real time\n", par_seconde / 1e6,
                par_seconde / 16e6);
    return 0;
}
