// Whole machine running the 6128 firmware on CRTC types 0, 1 and 2 in turn: boots to the
// BASIC prompt (not timed), then measures emulated seconds at the prompt. Prints master ticks
// per second and the ratio to real time (16 million ticks per emulated second) for each type.
// Skips when the ROMs are absent.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "bench_hote.h"

#ifndef QV_TESTDATA_DIR
#define QV_TESTDATA_DIR "../shared/testdata"
#endif

namespace {

std::vector<unsigned char> Lire_Rom(const std::string& dossier, const char* nom) {
    std::ifstream f(dossier + "/" + nom, std::ios::binary);
    if (!f) return {};
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < CORE_ROM_SIZE) return {};
    d.resize(CORE_ROM_SIZE);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    double secondes_emulees = 10.0;
    if (argc > 1) secondes_emulees = std::atof(argv[1]);
    if (!(secondes_emulees > 0.0) || secondes_emulees > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600] [ROM folder]\n", argv[0]);
        return 2;
    }
    const std::string dossier = argc > 2 ? argv[2] : QV_TESTDATA_DIR "/roms";
    const std::vector<unsigned char> os = Lire_Rom(dossier, "OS_6128_EN.rom");
    const std::vector<unsigned char> basic = Lire_Rom(dossier, "BASIC_6128_EN.rom");
    const std::vector<unsigned char> amsdos = Lire_Rom(dossier, "AMSDOS.rom");
    if (os.empty() || basic.empty() || amsdos.empty()) {
        std::printf("firmware_bench: skipped, 6128 ROMs not found in %s\n", dossier.c_str());
        return 0;
    }

    for (unsigned char type = 0; type <= 2; type++) {
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        in.MODELE_CPC = 2;
        in.CRTC_TYPE = type;
        in.CONSTRUCTEUR = 7;
        in.FRQ_ECRAN = 1;  // 50 Hz
        in.ACTIVE_DRIVE = 1;
        CORE_PARAM_OUT out;
        std::memset(&out, 0, sizeof out);
        Core_Initialize_Emulator(&in, &out);
        Core_Load_ROM(os.data(), basic.data());
        Core_Load_EXT_ROM(amsdos.data(), 7);
        Core_Hard_Reset();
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
