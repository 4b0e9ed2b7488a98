// The whole machine on both roads a host takes: the static core linked into the program and run
// by the program's own frame step, and the shared library opened with dlopen and driven through
// the exported entry, one call per master tick, as a host does. Four workloads, each timed on both
// roads in the same run: a 6128 at the BASIC prompt, a disc game after RUN"CPCROGUE, a Plus
// cartridge with sprites, DMA and raster interrupts, a 6128 loading a tape. Prints each figure as
// a ratio to real time (16 million ticks a second). Workloads whose files are missing are skipped
// ("-"). Usage: roads_bench [seconds] [workload] [road].
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "app/frame_step.h"
#include "media/disc_use.h"
#include "bench_plus.h"

#ifndef QV_TESTDATA_DIR
#define QV_TESTDATA_DIR "../shared/testdata"
#endif
#ifndef QV_CORE_LIBRARY
#define QV_CORE_LIBRARY "libquorvale_core.so"
#endif

namespace {

// Every core function the workloads call.
#define QV_ROUTE_API(X)                                                                                       \
    X(Core_Initialize_Emulator) X(Core_Load_ROM) X(Core_Load_EXT_ROM) X(Core_Hard_Reset) X(Core_Key_Direct_Write) \
    X(Core_Execute_Emulation) X(Core_Disk_Load_DSK_File) X(Core_Tape_Load_CDT_File) X(Core_Tape_PLAY_ON)       \
    X(Core_File_Load_CPR_Cartridge) X(Core_Get_Param_OUT)

struct Api {
#define QV_CHAMP(nom) decltype(&::nom) nom = nullptr;
    QV_ROUTE_API(QV_CHAMP)
#undef QV_CHAMP
};

Api Api_Statique() {
    Api a;
#define QV_STATIQUE(nom) a.nom = &::nom;
    QV_ROUTE_API(QV_STATIQUE)
#undef QV_STATIQUE
    return a;
}

// False with a message when the library or one of its functions is missing.
bool Api_Partagee(Api& a) {
    void* lib = dlopen(QV_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::printf("roads_bench: shared road skipped, %s\n", dlerror());
        return false;
    }
#define QV_PARTAGE(nom)                                                    \
    a.nom = reinterpret_cast<decltype(a.nom)>(dlsym(lib, #nom));           \
    if (a.nom == nullptr) {                                                \
        std::printf("roads_bench: shared road skipped, no %s\n", #nom);    \
        return false;                                                      \
    }
    QV_ROUTE_API(QV_PARTAGE)
#undef QV_PARTAGE
    return true;
}

// The frame loop of a road: the static one is the program's own frame step (linked with the core
// and optimised with it at link time); the shared one makes its calls through the address dlsym
// gave, in the frame step's own loop (frame_calls: sixteen call sites in turn, the frame flag
// read after each).
struct Entree_Statique {
    int Trame() const { return run_emulated_frame(FrameStep()); }
};
struct Entree_Partagee {
    decltype(&Core_Execute_Emulation) f;
    int Trame() const {
        bool done = false;
        unsigned char trame = 0;
        unsigned short code = 0;
        return frame_calls([&](int) __attribute__((always_inline)) {
            f(&done, &trame, &code);
            return trame != 0;
        });
    }
};

// Whole frames until at least `ticks` master ticks have run. Returns the ticks run.
template <class ENTREE>
unsigned long long Executer(ENTREE entree, unsigned long long ticks) {
    unsigned long long n = 0;
    while (n < ticks) n += (unsigned long long)entree.Trame();
    return n;
}

std::vector<unsigned char> Lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return {};
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const std::string DONNEES = QV_TESTDATA_DIR;

struct Roms {
    std::vector<unsigned char> os, basic, amsdos;
    bool Presentes() const { return os.size() >= CORE_ROM_SIZE && basic.size() >= CORE_ROM_SIZE && amsdos.size() >= CORE_ROM_SIZE; }
};

void Initialiser(const Api& a, const CORE_PARAM_IN& in) {
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    a.Core_Initialize_Emulator(&in, &out);
}

// A 6128 (CRTC type 0, 50 Hz, disc interface) reset and run to its BASIC prompt.
template <class ENTREE>
void Demarrer_6128(const Api& a, ENTREE entree, const Roms& r) {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = 2;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    in.ACTIVE_DRIVE = 1;
    Initialiser(a, in);
    a.Core_Load_ROM(r.os.data(), r.basic.data());
    a.Core_Load_EXT_ROM(r.amsdos.data(), 7);
    a.Core_Hard_Reset();
    unsigned char matrice[16];
    std::memset(matrice, 0xFF, sizeof matrice);
    a.Core_Key_Direct_Write(matrice);
    Executer(entree, 3ull * 16000000ull);
}

// Types text through the key matrix (UK layout, the few characters the workloads need), each key
// held three frames and released three.
template <class ENTREE>
void Taper(const Api& a, ENTREE entree, const char* texte) {
    struct Touche {
        char c;
        unsigned char ligne, bit, majuscule;
    };
    static const Touche TOUCHES[] = {
        {'a', 8, 5, 0}, {'c', 7, 6, 0}, {'e', 7, 2, 0}, {'g', 6, 4, 0}, {'n', 5, 6, 0}, {'o', 4, 2, 0},
        {'p', 3, 3, 0}, {'r', 6, 2, 0}, {'t', 6, 3, 0}, {'u', 5, 2, 0}, {'"', 8, 1, 1}, {'|', 3, 2, 1},
        {'\n', 2, 2, 0}};
    unsigned char matrice[16];
    std::memset(matrice, 0xFF, sizeof matrice);
    for (const char* p = texte; *p; p++) {
        for (const Touche& t : TOUCHES) {
            if (t.c != *p) continue;
            matrice[t.ligne] &= (unsigned char)~(1u << t.bit);
            if (t.majuscule) matrice[2] &= (unsigned char)~(1u << 5);
            a.Core_Key_Direct_Write(matrice);
            Executer(entree, 3ull * 16u * 19968u);
            std::memset(matrice, 0xFF, sizeof matrice);
            a.Core_Key_Direct_Write(matrice);
            Executer(entree, 3ull * 16u * 19968u);
        }
    }
}

// With QV_ROADS_FRAMES set to a folder, each workload's last frame goes there as a PPM picture,
// to check what the figures measured.
void Ecrire_Trame(const Api& a, const char* nom) {
    const char* dossier = std::getenv("QV_ROADS_FRAMES");
    if (dossier == nullptr) return;
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    a.Core_Get_Param_OUT(&out);
    std::FILE* f = std::fopen((std::string(dossier) + "/" + nom + ".ppm").c_str(), "wb");
    if (f == nullptr || out.pBuffer_VIDEO == nullptr) {
        if (f) std::fclose(f);
        return;
    }
    std::fprintf(f, "P6 %d %d 255\n", CORE_VIDEO_WIDTH, CORE_VIDEO_HEIGHT);
    for (int i = 0; i < CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT; i++) {
        const u32 p = out.pBuffer_VIDEO[i];
        const unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// Each workload sets the machine up untimed; then the timed run. Ratio to real time, 0 when skipped.
template <class ENTREE>
__attribute__((noinline)) double Chronometrer(const Api& a, ENTREE entree, double secondes, const char* nom) {
    const unsigned long long ticks = (unsigned long long)(secondes * 16e6) & ~15ull;
    const auto debut = std::chrono::steady_clock::now();
    const unsigned long long n = Executer(entree, ticks);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    Ecrire_Trame(a, nom);
    return n / s / 16e6;
}

template <class ENTREE>
double Invite_BASIC(const Api& a, ENTREE entree, const Roms& r, double secondes) {
    if (!r.Presentes()) return 0;
    Demarrer_6128(a, entree, r);
    return Chronometrer(a, entree, secondes, "prompt");
}

template <class ENTREE>
double Jeu_Disquette(const Api& a, ENTREE entree, const Roms& r, double secondes) {
    const std::vector<unsigned char> dsk = Lire(DONNEES + "/media/cpcrogue/cpcrogue.dsk");
    if (!r.Presentes() || dsk.empty()) return 0;
    Demarrer_6128(a, entree, r);
    Core_Disk_Init demande;
    std::memset(&demande, 0, sizeof demande);
    demande.pData = dsk.data();
    demande.Length = (u32)dsk.size();
    if (a.Core_Disk_Load_DSK_File(&demande, nullptr) != 1) return 0;
    Taper(a, entree, "run\"cpcrogue\n");
    // Loading from the disc, then the game's own loop.
    Executer(entree, 12ull * 16000000ull);
    return Chronometrer(a, entree, secondes, "dsk");
}

template <class ENTREE>
double Cartouche_Plus(const Api& a, ENTREE entree, double secondes) {
    Initialiser(a, banc_plus::Parametres_GX4000());
    const std::vector<unsigned char> cpr = banc_plus::Cartouche(true);
    if (a.Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 0) != 1) return 0;
    a.Core_Hard_Reset();
    Executer(entree, 16000000ull);
    return Chronometrer(a, entree, secondes, "plus");
}

template <class ENTREE>
double Chargement_Cassette(const Api& a, ENTREE entree, const Roms& r, double secondes) {
    std::vector<unsigned char> cdt = Lire(DONNEES + "/media/cpcrogue/cpcrogue.cdt");
    if (!r.Presentes() || cdt.empty()) return 0;
    Demarrer_6128(a, entree, r);
    Core_Tape_Info_Record demande;
    std::memset(&demande, 0, sizeof demande);
    demande.pBuffer = cdt.data();
    demande.Length = (u32)cdt.size();
    if (a.Core_Tape_Load_CDT_File(&demande, nullptr) != 1) return 0;
    a.Core_Tape_PLAY_ON();
    // |TAPE, RUN" and a key at "Press PLAY then any key": the firmware reads the blocks.
    Taper(a, entree, "|tape\nrun\"\n");
    Executer(entree, 16000000ull);
    Taper(a, entree, "\n");
    // Past the tape's leading pause: the timed run reads blocks.
    Executer(entree, 3ull * 16000000ull);
    return Chronometrer(a, entree, secondes, "tape");
}

}  // namespace

int main(int argc, char** argv) {
    double secondes = 5.0;
    if (argc > 1) secondes = std::atof(argv[1]);
    // One workload (prompt, dsk, plus, tape) and one road (static, shared) may be named, for profiles.
    const std::string choix = argc > 2 ? argv[2] : "all";
    const std::string route = argc > 3 ? argv[3] : "both";
    if (!(secondes > 0.0) || secondes > 3600.0 || (choix != "all" && choix != "prompt" && choix != "dsk" &&
                                                   choix != "plus" && choix != "tape") ||
        (route != "both" && route != "static" && route != "shared")) {
        std::fprintf(stderr,
                     "usage: %s [emulated seconds of each timed run, 0-3600] [all|prompt|dsk|plus|tape] "
                     "[both|static|shared]\n",
                     argv[0]);
        return 2;
    }
    Roms r;
    r.os = Lire(DONNEES + "/roms/OS_6128_EN.rom");
    r.basic = Lire(DONNEES + "/roms/BASIC_6128_EN.rom");
    r.amsdos = Lire(DONNEES + "/roms/AMSDOS.rom");
    if (!r.Presentes()) std::printf("roads_bench: 6128 workloads skipped, ROMs not found in %s/roms\n", DONNEES.c_str());

    const Api statique = Api_Statique();
    // The static road runs as the program does: with its watch on AMSDOS's file calls set.
    amsdos_watch_start();
    Api partagee;
    const bool avec_statique = route != "shared";
    const bool avec_partagee = route != "static" && Api_Partagee(partagee);
    auto pris = [&](const char* nom) { return choix == "all" || choix == nom; };
    const Entree_Statique es;
    const Entree_Partagee ep{partagee.Core_Execute_Emulation};

    struct Ligne {
        const char* nom;
        double s, p;
    } lignes[] = {
        {"BASIC prompt (6128, CRTC 0)", avec_statique && pris("prompt") ? Invite_BASIC(statique, es, r, secondes) : 0,
         avec_partagee && pris("prompt") ? Invite_BASIC(partagee, ep, r, secondes) : 0},
        {"DSK game loop (cpcrogue.dsk)", avec_statique && pris("dsk") ? Jeu_Disquette(statique, es, r, secondes) : 0,
         avec_partagee && pris("dsk") ? Jeu_Disquette(partagee, ep, r, secondes) : 0},
        {"Plus cartridge (sprites, DMA)", avec_statique && pris("plus") ? Cartouche_Plus(statique, es, secondes) : 0,
         avec_partagee && pris("plus") ? Cartouche_Plus(partagee, ep, secondes) : 0},
        {"tape loading (cpcrogue.cdt)", avec_statique && pris("tape") ? Chargement_Cassette(statique, es, r, secondes) : 0,
         avec_partagee && pris("tape") ? Chargement_Cassette(partagee, ep, r, secondes) : 0},
    };
    std::printf("roads_bench: %.1f emulated seconds per figure, ratio to real time\n", secondes);
    std::printf("%-30s %8s %8s %8s\n", "workload", "static", "shared", "sh/st");
    for (const Ligne& l : lignes) {
        if (l.s == 0 && l.p == 0) {
            std::printf("%-30s %8s %8s\n", l.nom, "-", "-");
            continue;
        }
        char s[16] = "-", p[16] = "-", q[16] = "-";
        if (l.s > 0) std::snprintf(s, sizeof s, "%.2fx", l.s);
        if (l.p > 0) std::snprintf(p, sizeof p, "%.2fx", l.p);
        if (l.s > 0 && l.p > 0) std::snprintf(q, sizeof q, "%.0f%%", 100.0 * l.p / l.s);
        std::printf("%-30s %8s %8s %8s\n", l.nom, s, p, q);
    }
    return 0;
}
