// Whole machine running the 6128 firmware on CRTC types 0, 1, 2 and 4 in turn: boots to the
// BASIC prompt (not timed), then measures emulated seconds at the prompt. Prints master ticks
// per second and the ratio to real time (16 million ticks per emulated second) for each type.
// Skips when the ROMs are absent. With a tape file (CDT/TZX or WAV) as third argument the deck
// plays it all along: PLAY down and the cassette motor switched on at the prompt.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "bench_6128.h"
#include "bench_hote.h"

#ifndef QV_TESTDATA_DIR
#define QV_TESTDATA_DIR "../shared/testdata"
#endif

namespace {

std::vector<unsigned char> Lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return {};
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    double secondes_emulees = 10.0;
    if (argc > 1) secondes_emulees = std::atof(argv[1]);
    if (!(secondes_emulees > 0.0) || secondes_emulees > 3600.0) {
        std::fprintf(stderr, "usage: %s [emulated seconds, 0-3600] [ROM folder] [tape file]\n", argv[0]);
        return 2;
    }
    const std::string dossier = argc > 2 ? argv[2] : QV_TESTDATA_DIR "/roms";
    std::vector<unsigned char> bande;
    if (argc > 3) {
        bande = Lire(argv[3]);
        if (bande.empty()) {
            std::fprintf(stderr, "firmware_bench: cannot read %s\n", argv[3]);
            return 2;
        }
    }

    for (unsigned char type : {0, 1, 2, 4}) {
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

        if (!bande.empty()) {
            Core_Tape_Info_Record demande;
            std::memset(&demande, 0, sizeof demande);
            demande.pBuffer = bande.data();
            demande.Length = (unsigned)bande.size();
            const bool cdt = bande.size() >= 8 && std::memcmp(bande.data(), "ZXTape!\x1A", 8) == 0;
            if ((cdt ? Core_Tape_Load_CDT_File : Core_Tape_Load_WAV_File)(&demande, nullptr) != 1) {
                std::fprintf(stderr, "firmware_bench: %s is not a tape\n", argv[3]);
                return 2;
            }
            Core_Tape_PLAY_ON();
            Core_PPI_Write_Register(3, 0x09);  // port C bit 4: cassette motor on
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
        if (!bande.empty()) {
            unsigned short position = 0, longueur = 0;
            wchar_t nom[13];
            Core_Tape_Info_Counter(&position, &longueur, nom);
            std::printf("firmware_bench: CRTC %d: tape %s, counter %u of %u\n", type,
                        Core_Tape_State() == 2 ? "playing" : "stopped", position, longueur);
        }
    }
    return 0;
}
