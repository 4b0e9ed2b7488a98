// A short stretch of a workload for an instruction trace (Valgrind's lackey). Booting under the
// tracer would take hours, so the machine is set up natively and kept as a snapshot:
//   trace_run save prompt|dsk FILE.sna     6128 at its BASIC prompt, or in cpcrogue's title loop
//   trace_run run FILE.sna TICKS           restores it, runs 5,000 microseconds to settle, then
//                                          TICKS master ticks between two stores to `Marque`
// Before the timed stretch it prints "TRACE BASE <load address> MARK <address of Marque> TICKS <n>"
// on standard output, which trace_stats reads from the same pipe as the trace.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "bench/bench_6128.h"

namespace {

volatile int Marque = 0;
bool Fini = false;
unsigned char Trame = 0;
unsigned short Code = 0;

std::vector<unsigned char> Lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return {};
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

__attribute__((noinline)) unsigned long long Executer(unsigned long long ticks) {
    unsigned long long trames = 0;
    for (unsigned long long k = 0; k < ticks; k++) {
        Core_Execute_Emulation(&Fini, &Trame, &Code);
        trames += Trame;
    }
    return trames;
}

// The few keys of `run"cpcrogue`, each held three frames and released three.
void Taper(const char* texte) {
    struct Touche {
        char c;
        unsigned char ligne, bit, majuscule;
    };
    static const Touche TOUCHES[] = {{'c', 7, 6, 0}, {'e', 7, 2, 0}, {'g', 6, 4, 0}, {'n', 5, 6, 0}, {'o', 4, 2, 0},
                                     {'p', 3, 3, 0}, {'r', 6, 2, 0}, {'u', 5, 2, 0}, {'"', 8, 1, 1}, {'\n', 2, 2, 0}};
    unsigned char matrice[16];
    for (const char* p = texte; *p; p++) {
        for (const Touche& t : TOUCHES) {
            if (t.c != *p) continue;
            std::memset(matrice, 0xFF, sizeof matrice);
            matrice[t.ligne] &= (unsigned char)~(1u << t.bit);
            if (t.majuscule) matrice[2] &= (unsigned char)~(1u << 5);
            Core_Key_Direct_Write(matrice);
            Executer(3ull * 16u * 19968u);
            std::memset(matrice, 0xFF, sizeof matrice);
            Core_Key_Direct_Write(matrice);
            Executer(3ull * 16u * 19968u);
        }
    }
}

int Usage(const char* nom) {
    std::fprintf(stderr, "usage: %s save prompt|dsk FILE.sna | %s run FILE.sna TICKS\n", nom, nom);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage(argv[0]);
    const std::string mode = argv[1];
    const std::string donnees = QV_TESTDATA_DIR;
    if (!Demarrer_6128(donnees + "/roms")) {
        std::fprintf(stderr, "trace_run: the 6128 ROMs are not in %s/roms\n", donnees.c_str());
        return 1;
    }
    unsigned char matrice[16];
    std::memset(matrice, 0xFF, sizeof matrice);
    Core_Key_Direct_Write(matrice);

    if (mode == "save") {
        const std::string charge = argv[2];
        if (charge != "prompt" && charge != "dsk") return Usage(argv[0]);
        Executer(3ull * 16000000ull);
        std::vector<unsigned char> dsk;
        if (charge == "dsk") {
            dsk = Lire(donnees + "/media/cpcrogue/cpcrogue.dsk");
            Core_Disk_Init demande;
            std::memset(&demande, 0, sizeof demande);
            demande.pData = dsk.data();
            demande.Length = (u32)dsk.size();
            if (dsk.empty() || Core_Disk_Load_DSK_File(&demande, nullptr) != 1) {
                std::fprintf(stderr, "trace_run: cpcrogue.dsk not found or not a disc\n");
                return 1;
            }
            Taper("run\"cpcrogue\n");
            Executer(12ull * 16000000ull);
        }
        const u32 n = Core_File_Write_SNA(nullptr, 0);
        std::vector<unsigned char> sna(n);
        std::FILE* f = std::fopen(argv[3], "wb");
        if (n == 0 || Core_File_Write_SNA(sna.data(), n) != n || f == nullptr ||
            std::fwrite(sna.data(), 1, n, f) != n) {
            if (f) std::fclose(f);
            std::fprintf(stderr, "trace_run: cannot write %s\n", argv[3]);
            return 1;
        }
        std::fclose(f);
        return 0;
    }
    if (mode != "run") return Usage(argv[0]);
    const std::vector<unsigned char> sna = Lire(argv[2]);
    const unsigned long long ticks = std::strtoull(argv[3], nullptr, 0);
    if (sna.empty() || !Core_File_Load_SNA(sna.data(), (u32)sna.size(), 0) || ticks == 0) {
        std::fprintf(stderr, "trace_run: %s is not a snapshot, or no ticks asked\n", argv[2]);
        return 1;
    }
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&Executer), &info) == 0) return 1;
    std::printf("TRACE BASE %lx MARK %lx TICKS %llu\n", (unsigned long)info.dli_fbase,
                (unsigned long)(const void*)&Marque, ticks);
    std::fflush(stdout);
    // The tracer's output for these ticks comes after the line above in a shared pipe.
    Executer(16ull * 5000u);
    Marque = 1;
    const unsigned long long trames = Executer(ticks);
    Marque = 2;
    std::fprintf(stderr, "trace_run: %llu frames\n", trames);
    return 0;
}
