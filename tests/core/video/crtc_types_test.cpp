// What tells the CRTC types apart, each row run on types 0 to 4: a boot image of our own
// programs the chip, reads its ports into RAM and takes interrupts while the pins are traced
// microsecond by microsecond (type 3 runs it as the cartridge of a 6128 Plus); the rows that
// need a write on a given character drive the classic chips alone, edge by edge, as the tick
// clocks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "helpers/cpr_writer.h"
#include "helpers/crtc_guard.h"

namespace {

using namespace crtcguard;

constexpr int LIGNE = 64;
constexpr int TRAME = 312 * LIGNE;
const u8 STANDARD[16] = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0, 0, 0x30, 0, 0, 0};

// ---- Whole machine running the boot image ----

// &0000: DI; JP &0040. &0038: EI; RET. &0040: SP, IM 1, then each (register, value) pair of
// the table at &0100 (&FF ends it) through &BC00/&BD00; then the read-back of R12, R13 and R31
// into &8000-&8002; then, interrupts on, the status port &BE00 into &8003 forever.
const u8 PROGRAMME[] = {
    0x31, 0x00, 0xC0, 0xED, 0x56, 0x21, 0x00, 0x01, 0x01, 0x00, 0xBC,  // LD SP; IM 1; LD HL; LD BC
    0x7E, 0xFE, 0xFF, 0x28, 0x0B,                                      // LD A,(HL); CP &FF; JR Z
    0xED, 0x79, 0x23, 0x04, 0x7E, 0xED, 0x79, 0x05, 0x23, 0x18, 0xF0,  // select, write, next pair
    0x01, 0x0C, 0xBC, 0xED, 0x49, 0x06, 0xBF, 0xED, 0x78, 0x32, 0x00, 0x80,  // R12 -> &8000
    0x01, 0x0D, 0xBC, 0xED, 0x49, 0x06, 0xBF, 0xED, 0x78, 0x32, 0x01, 0x80,  // R13 -> &8001
    0x01, 0x1F, 0xBC, 0xED, 0x49, 0x06, 0xBF, 0xED, 0x78, 0x32, 0x02, 0x80,  // R31 -> &8002
    0x06, 0xBE, 0xFB, 0xED, 0x78, 0x32, 0x03, 0x80, 0x18, 0xF9,              // status loop
};

struct Echantillon {
    u8 hsync, vsync, dispen, hcc, vcc, rc, statut;
    u16 ma;
    u16 interruptions;  // the program's own count (&8010)
};

struct Machine {
    std::vector<Echantillon> trace;
    u8 lus[3];
    double interruptions_par_trame;
};

// The interrupt routine at &00F0 counts the interrupts in &8010.
const u8 INTERRUPTION[] = {0xE5, 0x2A, 0x10, 0x80, 0x23, 0x22, 0x10, 0x80, 0xE1, 0xFB, 0xC9};

// Boots the image on the type with the firmware's screen (R13 = &30 for the read-back) and
// the given changes, lets three frames pass, then traces four frames (or the lines asked).
Machine Lancer(u8 type, std::vector<std::pair<u8, u8>> changes, u8 ligne_split = 0, u16 adresse_split = 0,
               int lignes = 4 * 312, const std::function<void()>& avant_trace = nullptr) {
    static u8 rom[16384];
    std::memset(rom, 0, sizeof rom);
    const u8 debut[] = {0xF3, 0xC3, 0x40, 0x00};
    std::memcpy(rom, debut, sizeof debut);
    const u8 vecteur[] = {0xC3, 0xF0, 0x00};
    std::memcpy(rom + 0x38, vecteur, sizeof vecteur);
    std::memcpy(rom + 0xF0, INTERRUPTION, sizeof INTERRUPTION);
    std::memcpy(rom + 0x40, PROGRAMME, sizeof PROGRAMME);
    const u8 standard[16] = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0, 0, 0x30, 0x30, 0, 0};
    size_t k = 0x100;
    for (u8 r = 0; r < 16; r++) {
        rom[k++] = r;
        rom[k++] = standard[r];
    }
    for (auto& c : changes) {
        rom[k++] = c.first;
        rom[k++] = c.second;
    }
    rom[k] = 0xFF;

    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = type == 3 ? 4 : 2;
    p.CRTC_TYPE = type;
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&p, &out);
    Core_Load_ROM(rom, nullptr);
    if (type == 3) {
        const std::vector<u8> cpr = cprw::Cpr({{"cb00", std::vector<u8>(rom, rom + sizeof rom)}});
        Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 0);
        Core_Hard_Reset();
        // The split screen registers of the ASIC page, which the type-3 CRTC reads by itself.
        G_PAGE_ASIC[0x2801] = ligne_split;
        G_PAGE_ASIC[0x2802] = (u8)(adresse_split >> 8);
        G_PAGE_ASIC[0x2803] = (u8)adresse_split;
    }
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    auto micro = [&]() {
        for (int i = 0; i < 16; i++) Core_Execute_Emulation(&done, &trame, &code);
    };
    for (int i = 0; i < 3 * TRAME; i++) micro();
    if (avant_trace) avant_trace();
    Machine m;
    const u64 ints = G_CORE_iCompteur_Interruption_GA;
    for (int i = 0; i < lignes * LIGNE; i++) {
        micro();
        m.trace.push_back({(u8)CRTC.HSYNC, (u8)CRTC.VSYNC, (u8)CRTC.DISPEN, CRTC.HCC, CRTC.VCC, CRTC.RC,
                           out.pCPC_MEM[0x8003], CRTC.Sortie_MA,
                           (u16)(out.pCPC_MEM[0x8010] | out.pCPC_MEM[0x8011] << 8)});
    }
    m.interruptions_par_trame = (double)(G_CORE_iCompteur_Interruption_GA - ints) / 4.0;
    std::memcpy(m.lus, out.pCPC_MEM + 0x8000, 3);
    Core_File_Unload_Cartridge();
    return m;
}

std::vector<size_t> Montees(const std::vector<Echantillon>& t, u8 Echantillon::*pin) {
    std::vector<size_t> r;
    for (size_t i = 1; i < t.size(); i++)
        if (t[i].*pin && !(t[i - 1].*pin)) r.push_back(i);
    return r;
}

size_t Duree(const std::vector<Echantillon>& t, u8 Echantillon::*pin, size_t debut) {
    size_t n = 0;
    while (debut + n < t.size() && t[debut + n].*pin) n++;
    return n;
}

const Echantillon* Trouver(const Machine& m, u8 vcc, u8 rc, u8 hcc) {
    for (const auto& e : m.trace)
        if (e.vcc == vcc && e.rc == rc && e.hcc == hcc) return &e;
    return nullptr;
}

// HSYNC width in the middle of the picture (0: none).
size_t Largeur_HSYNC(const Machine& m) {
    for (size_t i = 1; i < m.trace.size(); i++)
        if (m.trace[i].vcc == 10 && m.trace[i].hsync && !m.trace[i - 1].hsync) return Duree(m.trace, &Echantillon::hsync, i);
    return 0;
}

// Characters with DISPEN in one frame, and the first such character of row 10's raster 3.
std::pair<int, int> Affichage(const Machine& m) {
    const std::vector<size_t> v = Montees(m.trace, &Echantillon::vsync);
    int n = 0, premier = -1;
    if (v.empty()) return {-1, -1};
    for (size_t i = v[0]; i < v[0] + TRAME && i < m.trace.size(); i++) {
        n += m.trace[i].dispen;
        if (premier < 0 && m.trace[i].dispen && m.trace[i].vcc == 10 && m.trace[i].rc == 3) premier = m.trace[i].hcc;
    }
    return {n, premier};
}

// ---- Fields measured at the pins ----

struct Champ {
    int lignes;                // from its first line to the next field's
    int interruptions;         // counted by the program's interrupt routine
    int vsync;                 // microseconds from its first line to the rise of its VSYNC (-1: none)
    std::vector<int> rangees;  // lines of each row, in order
};

// A line starts where MA does not follow the previous character; a row is the lines that
// start at one address; a field starts on the line that puts the start address (&3030) back
// on MA after a line of another row.
std::vector<Champ> Champs(const Machine& m) {
    const std::vector<Echantillon>& t = m.trace;
    std::vector<size_t> lignes;
    for (size_t i = 1; i < t.size(); i++)
        if (t[i].ma != (u16)(t[i - 1].ma + 1)) lignes.push_back(i);
    std::vector<size_t> debuts;  // indexes into lignes
    for (size_t k = 1; k < lignes.size(); k++)
        if (t[lignes[k]].ma == 0x3030 && t[lignes[k - 1]].ma != 0x3030) debuts.push_back(k);
    std::vector<Champ> c;
    for (size_t f = 0; f + 1 < debuts.size(); f++) {
        const size_t a = lignes[debuts[f]], b = lignes[debuts[f + 1]];
        Champ ch{(int)(b - a) / LIGNE, t[b].interruptions - t[a].interruptions, -1, {}};
        EXPECT_EQ((b - a) % LIGNE, 0u) << "a field of whole lines";
        for (size_t i = a; i < b && ch.vsync < 0; i++)
            if (t[i].vsync && !t[i - 1].vsync) ch.vsync = (int)(i - a);
        int n = 0;
        for (size_t k = debuts[f]; k < debuts[f + 1]; k++) {
            if (k > debuts[f] && t[lignes[k]].ma != t[lignes[k - 1]].ma) {
                ch.rangees.push_back(n);
                n = 0;
            }
            n++;
        }
        ch.rangees.push_back(n);
        c.push_back(ch);
    }
    return c;
}

class CrtcTypes : public ::testing::TestWithParam<u8> {
protected:
    void TearDown() override { Core_Change_CRTC(0, 0); }
    u8 Type() const { return GetParam(); }
    // The value of the row for this type.
    template <typename T>
    T Par_Type(T t0, T t1, T t2, T t3, T t4) const {
        const T v[5] = {t0, t1, t2, t3, t4};
        return v[Type() % 5];
    }
    template <typename T>
    T Par_Type(T t0, T t1, T t2) const {
        return Par_Type(t0, t1, t2, t2, t2);
    }
    // The rows that drive the chip alone clock it as the classic tick does.
    bool Classique() const { return Type() <= 2; }
};

TEST_P(CrtcTypes, PortsAndPinsWithTheFirmwareScreen) {
    const Machine m = Lancer(Type(), {});
    // Status port: in the display, in the vertical border.
    const Echantillon* affichage = Trouver(m, 10, 4, 30);
    const Echantillon* bordure = Trouver(m, 32, 4, 30);
    ASSERT_TRUE(affichage && bordure);
    // Types 3 and 4 read the selected register (R31, read as R15) on the status port too.
    EXPECT_EQ(affichage->statut, Par_Type(0xFF, 0x00, 0xFF, 0x00, 0x00));
    EXPECT_EQ(bordure->statut, Par_Type(0xFF, 0x20, 0xFF, 0x00, 0x00));
    // Read-back of R12 and R13 (both &30) and of R31 (R15 on types 3 and 4).
    EXPECT_EQ(m.lus[0], Par_Type(0x30, 0x00, 0x00, 0x30, 0x30));
    EXPECT_EQ(m.lus[1], Par_Type(0x30, 0x00, 0x00, 0x30, 0x30));
    EXPECT_EQ(m.lus[2], Par_Type(0x00, 0xFF, 0x00, 0x00, 0x00));
    // Frame of 312 lines of 64 us, six interrupts a frame.
    const std::vector<size_t> v = Montees(m.trace, &Echantillon::vsync);
    ASSERT_GE(v.size(), 3u);
    for (size_t i = 1; i < v.size(); i++) EXPECT_EQ(v[i] - v[i - 1], (size_t)TRAME);
    EXPECT_EQ(m.interruptions_par_trame, 6.0);
    // R3 = &8E: VSYNC 8 lines on types 0, 3 and 4 (R3's high nibble), 16 on the others; HSYNC 14.
    EXPECT_EQ(Duree(m.trace, &Echantillon::vsync, v[1]) / LIGNE, Par_Type(8u, 16u, 16u, 8u, 8u));
    EXPECT_EQ(Largeur_HSYNC(m), 14u);
    // DISPEN over columns 0-39 of rows 0-24.
    EXPECT_EQ(Affichage(m), std::make_pair(40 * 25 * 8, 0));
}

TEST_P(CrtcTypes, SyncWidthsFromR3) {
    const Machine v16 = Lancer(Type(), {{3, 0x0E}});
    const std::vector<size_t> v = Montees(v16.trace, &Echantillon::vsync);
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(Duree(v16.trace, &Echantillon::vsync, v[1]) / LIGNE, 16u);
    const Machine v2 = Lancer(Type(), {{3, 0x2E}});
    const std::vector<size_t> w = Montees(v2.trace, &Echantillon::vsync);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(Duree(v2.trace, &Echantillon::vsync, w[1]) / LIGNE, Par_Type(2u, 16u, 16u, 2u, 2u));
    // Width 0: no HSYNC on types 0 and 1, 16 characters on types 2, 3 and 4.
    const Machine h0 = Lancer(Type(), {{3, 0x80}});
    EXPECT_EQ(Largeur_HSYNC(h0), Par_Type(0u, 0u, 16u, 16u, 16u));
}

TEST_P(CrtcTypes, R8SkewAndDisplayOff) {
    // Skew 1 moves the display one character on types 0, 3 and 4; bits 4-5 = 3 turn it off.
    // Types 1 and 2 have neither.
    EXPECT_EQ(Affichage(Lancer(Type(), {{8, 0x10}})), std::make_pair(8000, Par_Type(1, 0, 0, 1, 1)));
    EXPECT_EQ(Affichage(Lancer(Type(), {{8, 0x30}})).first, Par_Type(0, 8000, 8000, 0, 0));
}

// Types 3 and 4 in interlace mode 2 step the raster by 2: with R9 = 30 or 31 the sum passes
// R9 before it wraps at 32, so the rows still end and the frame has its VSYNC every time.
TEST_P(CrtcTypes, InterlaceMode2WithR9Of30Or31EndsItsRows) {
    if (Classique()) GTEST_SKIP() << "interlace mode 2 of the Pre-ASIC and ASIC CRTCs";
    for (u8 r9 : {30, 31}) {
        const Machine m = Lancer(Type(), {{8, 3}, {9, r9}, {4, 8}, {6, 4}, {7, 6}});
        EXPECT_GE(Montees(m.trace, &Echantillon::vsync).size(), 3u) << "R9 " << int(r9);
    }
}

// Type 3 splits the screen where the ASIC says: the split line (the 9-bit line number's low
// byte) met at a display end puts the split address on MA from the next line, row offset 0.
TEST_P(CrtcTypes, SplitScreenOnTheMaOutputs) {
    if (Type() != 3) GTEST_SKIP() << "the split screen belongs to the ASIC's CRTC";
    const Machine m = Lancer(Type(), {}, 100, 0x0800);
    // Line 100 is row 12, raster 4 (the screen starts at &3030); line 101 (row 12, raster 5)
    // starts at the split address, and the rows after it go on from there.
    const Echantillon* avant = Trouver(m, 12, 4, 0);
    const Echantillon* apres = Trouver(m, 12, 5, 0);
    const Echantillon* suivante = Trouver(m, 13, 0, 0);
    ASSERT_TRUE(avant && apres && suivante);
    EXPECT_EQ(avant->ma, 0x3030 + 12 * 40);
    EXPECT_EQ(apres->ma, 0x0800);
    EXPECT_EQ(suivante->ma, 0x0800 + 40);
}

// ---- The chip alone, edge by edge ----

class Puce {
public:
    explicit Puce(u8 type, const u8 (&regs)[16]) : type_(type) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = type == 3 ? 4 : 2;  // the Plus ASIC's CRTC on a Plus
        p.CRTC_TYPE = type;
        Core_Initialize_Emulator(&p, nullptr);
        Relacher();
        z80.OUT_Pendant_Wait = 0;
        Programmer(regs);
        // One frame start with the registers in force.
        for (int i = 0; i < TRAME + LIGNE; i++) Micro();
    }
    // One microsecond as the tick clocks it; the HSYNC pin after phases 1 and 2 is kept.
    void Micro() {
        GA.CLK_CRTC = 0;
        Front(type_);
        if (ecriture_) {
            Relacher();
            ecriture_ = false;
        }
        hsync_phase1 = hsync_phase2 = CRTC.HSYNC;
        if (type_ == 1) {
            if (CRTC.Retard_Debut_VSYNC) CRTC.VSYNC = 1;
            if (CRTC.Retard_Bascule_HSYNC) CRTC.HSYNC ^= 1;
            hsync_phase1 = CRTC.HSYNC;
            if (CRTC.Retard_Debut_HSYNC) CRTC.HSYNC = 1;
            hsync_phase2 = CRTC.HSYNC;
        }
        if (type_ != 0 && CRTC.Requete_Debut_VSYNC) CRTC.VSYNC = 1;
        if (CRTC.Requete_Debut_HSYNC) CRTC.HSYNC = 1;
        if (CRTC.Requete_Fin_HSYNC) CRTC.HSYNC = 0;
        GA.CLK_CRTC = 1;
        Front(type_);
    }
    void Jusqu_A(u8 vcc, u8 rc, u8 hcc) {
        for (int i = 0; i < 3 * TRAME && !(CRTC.VCC == vcc && CRTC.RC == rc && CRTC.HCC == hcc); i++) Micro();
        ASSERT_TRUE(CRTC.VCC == vcc && CRTC.RC == rc && CRTC.HCC == hcc);
    }
    // Selects the register now; the value reaches the CRTC at the next counting edge.
    void Ecrire_Au_Prochain_Front(u8 reg, u8 v) {
        Bus(0xBC00, false, reg);
        CRTC.Servir_Acces_CPU();
        Relacher();
        CRTC.Servir_Acces_CPU();
        Bus(0xBD00, false, v);
        ecriture_ = true;
    }
    i32 hsync_phase1 = 0, hsync_phase2 = 0;

private:
    u8 type_;
    bool ecriture_ = false;
};

TEST_P(CrtcTypes, R6ReachedMidRowStopsTheDisplay) {
    if (!Classique()) GTEST_SKIP() << "edge by edge as the classic tick clocks the chip";
    Puce c(Type(), STANDARD);
    c.Jusqu_A(5, 2, 10);
    c.Ecrire_Au_Prochain_Front(6, 5);
    c.Micro();

    // Type 1 compares R6 as written; the others its copy taken at the start of the edge.
    EXPECT_EQ(CRTC.DISPEN, Par_Type(1, 0, 1));
    c.Micro();
    EXPECT_EQ(CRTC.DISPEN, 0);
}

TEST_P(CrtcTypes, R6ZeroAtTheFrameStartBlanksThatFrame) {
    if (!Classique()) GTEST_SKIP() << "edge by edge as the classic tick clocks the chip";
    Puce c(Type(), STANDARD);
    c.Jusqu_A(0, 0, 5);
    c.Ecrire_Au_Prochain_Front(6, 0);
    // From the next line to the end of the frame nothing is shown, even with R6 back at 25.
    c.Jusqu_A(0, 1, 0);
    int affiche = 0;
    for (int i = 0; i < 64 * 80; i++) {
        c.Micro();
        affiche += CRTC.DISPEN;
    }
    c.Ecrire_Au_Prochain_Front(6, 25);
    c.Micro();
    while (!(CRTC.VCC == 0 && CRTC.RC == 0 && CRTC.HCC == 0)) {
        affiche += CRTC.DISPEN;
        c.Micro();
    }
    EXPECT_EQ(affiche, 0);
    // The next frame shows again.
    int suivante = 0;
    for (int i = 0; i < TRAME; i++) {
        suivante += CRTC.DISPEN;
        c.Micro();
    }
    EXPECT_EQ(suivante, 8000);
}

// Type 2 decides VSYNC on the last character of the row before R7 and loses it for the
// frame when HSYNC is on there: HSYNC over the line start (R2 = 60) or up to the last
// character (R2 = 50). An HSYNC that ends one character before (R2 = 49) does not stop it.
TEST_P(CrtcTypes, VsyncLostWhenRowR7IsReachedDuringHsync) {
    if (!Classique()) GTEST_SKIP() << "edge by edge as the classic tick clocks the chip";
    const struct {
        u8 r2;
        int montees;
    } cas[] = {{60, Par_Type(3, 3, 0)}, {50, Par_Type(3, 3, 0)}, {49, 3}};
    for (const auto& k : cas) {
        u8 regs[16];
        std::memcpy(regs, STANDARD, 16);
        regs[2] = k.r2;
        Puce c(Type(), regs);
        int montees = 0;
        i32 avant = CRTC.VSYNC;
        for (int i = 0; i < 3 * TRAME; i++) {
            c.Micro();
            montees += CRTC.VSYNC && !avant;
            avant = CRTC.VSYNC;
        }
        EXPECT_EQ(montees, k.montees) << "R2 " << int(k.r2);
    }
}

// A width that expires on the character of R2: type 0 ends HSYNC there, type 1 drops it at
// phase 1 and raises it again at phase 2, type 2 keeps it on.
TEST_P(CrtcTypes, HsyncWidthExpiringAtR2) {
    if (!Classique()) GTEST_SKIP() << "edge by edge as the classic tick clocks the chip";
    const u8 regs[16] = {13, 10, 5, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    Puce c(Type(), regs);
    for (int i = 0; i < 200; i++) c.Micro();
    int vus = 0;
    for (int i = 0; i < 3 * 14 && vus < 2; i++) {
        const bool expire = CRTC.HCC == 4 && CRTC.HSYNC && CRTC.Compteur_HSYNC == 14;
        c.Micro();
        if (!expire) continue;
        vus++;
        EXPECT_EQ(c.hsync_phase1, Par_Type(0, 0, 1));
        EXPECT_EQ(c.hsync_phase2, Par_Type(0, 1, 1));
    }
    EXPECT_GE(vus, 1);
}

// R4 written with the current row during its last raster: types 1 and 2 end the frame after
// this row; type 0 tested the last row at the line start and runs on through all 128 rows.
TEST_P(CrtcTypes, R4WrittenOnTheLastRaster) {
    if (!Classique()) GTEST_SKIP() << "edge by edge as the classic tick clocks the chip";
    Puce c(Type(), STANDARD);
    c.Jusqu_A(10, 7, 10);
    c.Ecrire_Au_Prochain_Front(4, 10);
    int us = 0;
    do {
        c.Micro();
        us++;
    } while (CRTC.Compteur_Lignes != 0 && us < 4 * TRAME);
    if (Type() == 0)
        EXPECT_EQ(us, 54 + 128 * 8 * LIGNE);
    else
        EXPECT_EQ(us, 54);
}

// R9 = 31: 32 lines a row, on every type (five rows of 32 lines a frame).
TEST_P(CrtcTypes, R9Of31EndsItsRows) {
    if (!Classique()) GTEST_SKIP() << "edge by edge as the classic tick clocks the chip";
    const u8 regs[16] = {63, 40, 46, 0x8E, 4, 0, 3, 2, 0, 31, 0, 0, 0x30, 0, 0, 0};
    Puce c(Type(), regs);
    std::vector<int> montees;
    i32 avant = 0;
    for (int i = 0; i < 4 * 160 * LIGNE; i++) {
        c.Micro();
        if (CRTC.VSYNC && !avant) montees.push_back(i);
        avant = CRTC.VSYNC;
    }
    ASSERT_GE(montees.size(), 3u);
    for (size_t i = 1; i < montees.size(); i++) EXPECT_EQ(montees[i] - montees[i - 1], 160 * LIGNE);
}

// Fields of the firmware's screen (R4 38, R6 25, R7 30, R9 7, R3 &8E) programmed by the boot
// image, measured at the pins. Interlace (R8 bits 0-1 = 1 or 3) adds one line to every other
// field, the one whose VSYNC starts at the half line (R0 >> 1 = 31 characters into its line);
// R5 adds its lines to every field. With interlace video (R8 = 3) the raster steps by 2: types
// 0, 3 and 4 end a row of an odd R9 on R9 + 1 from an even raster and on R9 from an odd one,
// turning the odd-field bit at each row (rows of 5 and 4 lines), and with an even R9 on R9 plus
// that bit (4 lines); type 0 tests the last row at raster (R9 AND &FE) + the bit, so its last
// row ends at raster 6 from an even start. Type 1 ends a row where the raster, plus 1 for an
// even R9, meets R9 in bits 1-4, turning the bit at each row end for an even R9 (rows of 4, or
// 4 and 3 lines). Type 2 counts R9 + 1 lines a row whatever the mode, but in interlace video
// its raster counter steps by 2 from the field's parity, starts again past R9 + 2, and takes the
// next row's address where it meets R9 in bits 1-4: MA moves on every 4 lines with R9 = 7, and 4
// lines into each 7-line row with R9 = 6.
// Interlace video with odd R9 and R4 + 1 rows, fields counted from one start address to the next
// (VSYNC to VSYNC they are the mean of the two, the half line falling to either side):
// - type 0: rows of (R9 + 3) / 2 lines from an even raster, (R9 + 1) / 2 from an odd one; the
//   last row ends on raster (R9 AND &FE) + the bit, (R9 + 1) / 2 lines from either start; the
//   field that starts on an even raster has the extra line. R9 7, R4 38: 19 x 5 + 19 x 4 + 4 + 1
//   = 176 and 20 x 4 + 19 x 5 = 175; R9 15, R4 37: 19 x 9 + 19 x 8 + 1 = 324 and 19 x 8 + 18 x 9
//   + 8 = 322; R9 3, R4 77: 39 x 3 + 39 x 2 + 1 = 196 and 39 x 2 + 38 x 3 + 2 = 194.
// - types 3 and 4: the same rows with no cut last row: 176 + 1 and 175, 323 and 323 + 1, 195
//   and 195 + 1.
// - type 1: rows of (R9 + 1) / 2 lines: 39 x 4, 38 x 8, 78 x 2, and the extra line.
// - type 2: rows of R9 + 1 lines: 39 x 8, 38 x 16, 78 x 4, and the extra line.
// R5 then adds its lines to each field, on every type: the field with R5 is the field with
// R5 = 0 plus R5. The normal-height interlaced screen (R7 33, R6 24, R5 2) keeps the picture
// steady under VSYNC: from each VSYNC to the next field's start, successive fields differ by the
// half line (a line less the 31 characters at which VSYNC starts), and on type 0 by one line
// more, the last row cut short in the field that starts on an odd raster, as with R5 = 0.
TEST_P(CrtcTypes, FieldsMeasuredAtThePins) {
    struct Cas {
        std::string nom;
        std::vector<std::pair<u8, u8>> changes;
        int lignes[5][2];   // per type: the shorter and the longer field (equal: every field)
        int rangees[5][2];  // per type: lines of the first two rows of a field, in either order
        bool stable;        // VSYNC to the next field's start: the same in every other field
    };
    std::vector<Cas> cas = {
        {"R8 0", {}, {{312, 312}, {312, 312}, {312, 312}, {312, 312}, {312, 312}},
         {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}, false},
        {"R8 1, R5 0", {{8, 1}}, {{312, 313}, {312, 313}, {312, 313}, {312, 313}, {312, 313}},
         {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}, false},
        {"R8 1, R5 1", {{8, 1}, {5, 1}}, {{313, 314}, {313, 314}, {313, 314}, {313, 314}, {313, 314}},
         {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}, false},
        {"R5 1", {{5, 1}}, {{313, 313}, {313, 313}, {313, 313}, {313, 313}, {313, 313}},
         {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}, false},
        {"R5 5", {{5, 5}}, {{317, 317}, {317, 317}, {317, 317}, {317, 317}, {317, 317}},
         {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}, false},
        {"R5 31", {{5, 31}}, {{343, 343}, {343, 343}, {343, 343}, {343, 343}, {343, 343}},
         {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}, false},
        {"R8 3, R9 7", {{8, 3}}, {{175, 176}, {156, 157}, {312, 313}, {175, 177}, {175, 177}},
         {{4, 5}, {4, 4}, {4, 4}, {4, 5}, {4, 5}}, false},
        {"R8 3, R9 6", {{8, 3}, {9, 6}}, {{156, 157}, {136, 138}, {273, 274}, {156, 157}, {156, 157}},
         {{4, 4}, {3, 4}, {4, 7}, {4, 4}, {4, 4}}, false},
    };
    // Interlace video with odd R9: the fields with R5 = 0, then with R5 = 1, 2 and 5.
    const struct {
        u8 r9, r4;
        int lignes[5][2];
        int rangees[5][2];
    } video[] = {
        {7, 38, {{175, 176}, {156, 157}, {312, 313}, {175, 177}, {175, 177}},
         {{4, 5}, {4, 4}, {4, 4}, {4, 5}, {4, 5}}},
        {15, 37, {{322, 324}, {304, 305}, {608, 609}, {323, 324}, {323, 324}},
         {{8, 9}, {8, 8}, {8, 8}, {8, 9}, {8, 9}}},
        {3, 77, {{194, 196}, {156, 157}, {312, 313}, {195, 196}, {195, 196}},
         {{2, 3}, {2, 2}, {2, 2}, {2, 3}, {2, 3}}},
    };
    auto ajouter = [&](const std::string& nom, std::vector<std::pair<u8, u8>> changes, const int (&l)[5][2],
                       const int (&r)[5][2], int r5, bool stable) {
        Cas k{nom, std::move(changes), {}, {}, stable};
        for (int t = 0; t < 5; t++)
            for (int j = 0; j < 2; j++) {
                k.lignes[t][j] = l[t][j] + r5;
                k.rangees[t][j] = r[t][j];
            }
        cas.push_back(std::move(k));
    };
    for (const auto& v : video)
        for (u8 r5 : {0, 1, 2, 5}) {
            if (v.r9 == 7 && r5 == 0) continue;  // the firmware's screen: "R8 3, R9 7" above
            ajouter("R8 3, R9 " + std::to_string(v.r9) + ", R4 " + std::to_string(v.r4) + ", R5 " + std::to_string(r5),
                    {{8, 3}, {9, v.r9}, {4, v.r4}, {5, r5}}, v.lignes, v.rangees, r5, false);
        }
    ajouter("normal-height interlaced screen", {{9, 15}, {4, 37}, {7, 33}, {6, 24}, {5, 2}, {8, 3}}, video[1].lignes,
            video[1].rangees, 2, true);
    for (const Cas& k : cas) {
        SCOPED_TRACE(k.nom);
        const bool video_entrelacee = std::find(k.changes.begin(), k.changes.end(), std::make_pair<u8, u8>(8, 3)) !=
                                      k.changes.end();
        const Machine m = Lancer(Type(), k.changes, 0, 0, 6 * std::max(345, k.lignes[Type()][1] + 2));
        const std::vector<Champ> c = Champs(m);
        std::string vu;
        for (const Champ& ch : c)
            vu += " " + std::to_string(ch.lignes) + " (VSYNC " + std::to_string(ch.vsync / LIGNE) + "." +
                  std::to_string(ch.vsync % LIGNE) + ", rows " + std::to_string(ch.rangees[0]) + " " +
                  std::to_string(ch.rangees.size() > 1 ? ch.rangees[1] : 0) + ")";
        SCOPED_TRACE("fields:" + vu);
        ASSERT_GE(c.size(), 4u);
        const int* l = k.lignes[Type()];
        const bool entrelace = l[0] != l[1];
        for (size_t i = 0; i < c.size(); i++) {
            const Champ& ch = c[i];
            // Successive fields alternate between the two lengths.
            if (entrelace && i > 0) {
                EXPECT_NE(ch.lignes, c[i - 1].lignes) << i;
            }
            EXPECT_TRUE(ch.lignes == l[0] || ch.lignes == l[1]) << i;
            // VSYNC on the first line of row 30, at the half line in the longer field.
            if (!video_entrelacee) {
                const bool demi = entrelace && ch.lignes == l[1];
                EXPECT_EQ(ch.vsync, 240 * LIGNE + (demi ? 31 : 0)) << i;
            }
            if (k.changes.empty()) {
                EXPECT_EQ(ch.interruptions, 6) << i;
            }
            ASSERT_GE(ch.rangees.size(), 2u);
            const int a = std::min(ch.rangees[0], ch.rangees[1]), b = std::max(ch.rangees[0], ch.rangees[1]);
            EXPECT_EQ(a, k.rangees[Type()][0]) << i;
            EXPECT_EQ(b, k.rangees[Type()][1]) << i;
            if (k.stable && i > 0) {
                const int apres = ch.lignes * LIGNE - ch.vsync, avant = c[i - 1].lignes * LIGNE - c[i - 1].vsync;
                EXPECT_EQ(std::abs(apres - avant), Par_Type(LIGNE + 33, 33, 33, 33, 33)) << i;
            }
        }
    }
}

// ---- Types 3 and 4 with the machine running ----

void Tick_Machine() {
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    Core_Execute_Emulation(&done, &trame, &code);
}

// Ticks up to the output edge of the character (row, raster, HCC), just past it.
bool Jusqu_Au_Front_De_Sortie(u8 vcc, u8 rc, u8 hcc) {
    for (int i = 0; i < 2 * 16 * TRAME; i++) {
        if (CRTC.VCC == vcc && CRTC.RC == rc && CRTC.HCC == hcc && GA.Phase == 9) return true;
        Tick_Machine();
    }
    return false;
}

// A register write served by the output edge just passed, as the port serves it there.
void Ecrire_34(u8 type, u8 reg, u8 v) {
    const u8 bus = z80.Bus_D, choisi = CRTC.Registre_Selectionne;
    CRTC.Registre_Selectionne = reg;
    z80.Bus_D = v;
    CRTC.Invalider_Rapide();
    if (type == 3)
        CRTC.Ecriture_Registre_Interne_3();
    else
        CRTC.Ecriture_Registre_Interne_4();
    z80.Bus_D = bus;
    CRTC.Registre_Selectionne = choisi;
}

// The register read the counting edge serves, with the counters where they stand.
u8 Lire_34(u8 reg) {
    const u8 bus = z80.Bus_D;
    CRTC.Lire_Registre_Interne(reg);
    const u8 v = z80.Bus_D;
    z80.Bus_D = bus;
    return v;
}

// Status bytes A (register 10) and B (register 11) on the firmware's screen (R0 63, R1 40, R2 46,
// R3 &8E, R4 38, R6 25, R7 30, R9 7, start &3030), at characters of row 5 (its start address
// &30F8, so MA's low byte is &FF at character 7) and of the VSYNC row. Bit 3 of B is the field
// parity, shown here as 1; it changes every 16 frames.
TEST_P(CrtcTypes, StatusBytesOfThePreAsicAndAsicCrtcs) {
    if (Classique()) GTEST_SKIP() << "status bytes of types 3 and 4";
    struct Cas {
        u8 vcc, rc, hcc;
        u8 a, b;
    };
    const Cas cas[] = {
        {5, 0, 0, 0xFE, 0xBF},   // raster 0: B bit 7
        {5, 3, 7, 0x7E, 0x3F},   // MA low byte &FF away from R0: A bit 7 clear
        {5, 3, 31, 0xFC, 0x3F},  // half line
        {5, 3, 39, 0xFA, 0x3F},  // one before R1
        {5, 3, 46, 0xF6, 0x3F},  // R2
        {5, 3, 60, 0xEE, 0x3F},  // R2 + HSYNC width
        {5, 3, 63, 0xFF, 0x3F},  // R0
        {5, 7, 10, 0xFE, 0x1F},  // last raster: B bit 5 clear
        {5, 7, 63, 0xFF, 0x9F},  // last character of the row
        {24, 7, 63, 0xFF, 0x9D}, // row before R6
        {29, 7, 63, 0xFF, 0x9B}, // row before R7
        {38, 7, 63, 0xFF, 0x9E}, // last row
        {30, 3, 10, 0xFE, 0x3F}, // VSYNC, fourth line
        {30, 7, 10, 0xDE, 0x1F}, // VSYNC, its last (eighth) line: A bit 5 clear
    };
    std::vector<std::pair<u8, u8>> lus;
    int bascules = 0;
    Lancer(Type(), {}, 0, 0, 0, [&] {
        for (const Cas& c : cas) {
            ASSERT_TRUE(Jusqu_Au_Front_De_Sortie(c.vcc, c.rc, c.hcc));
            lus.push_back({Lire_34(10), (u8)(Lire_34(11) | 0x08)});
        }
        // The field parity over 40 frames: read at one place of each frame.
        int avant = -1, derniere = -1;
        for (int f = 0; f < 40; f++) {
            ASSERT_TRUE(Jusqu_Au_Front_De_Sortie(5, 3, 10));
            const int p = (Lire_34(11) >> 3) & 1;
            if (avant >= 0 && p != avant) {
                if (derniere >= 0) {
                    EXPECT_EQ(f - derniere, 16);
                }
                derniere = f;
                bascules++;
            }
            avant = p;
            Tick_Machine();
        }
    });
    ASSERT_EQ(lus.size(), sizeof cas / sizeof cas[0]);
    for (size_t i = 0; i < lus.size(); i++) {
        SCOPED_TRACE(testing::Message() << "row " << int(cas[i].vcc) << " raster " << int(cas[i].rc) << " char "
                                        << int(cas[i].hcc));
        EXPECT_EQ(lus[i].first, cas[i].a);
        EXPECT_EQ(lus[i].second, cas[i].b);
    }
    EXPECT_GE(bascules, 2);
}

// R1 written to 0 on the second-to-last character of a line: the display ends at the line
// start from then on (no display), and the row advance of that row's end takes the saved R1
// (40): on type 4 when the write falls on the raster before the last, on type 3 on the last
// raster. The next row then starts 40 characters on (&31E8 after row 10 at &31C0), otherwise
// it repeats row 10's addresses. Rows after it repeat (the advance is R1 = 0).
TEST_P(CrtcTypes, R1ZeroWithTheSavedR1) {
    if (Classique()) GTEST_SKIP() << "the saved R1 of types 3 and 4";
    for (u8 raster : {6, 7}) {
        SCOPED_TRACE(testing::Message() << "written on raster " << int(raster));
        const Machine m = Lancer(Type(), {}, 0, 0, 4 * 64, [&] {
            ASSERT_TRUE(Jusqu_Au_Front_De_Sortie(10, raster, 62));
            Ecrire_34(Type(), 1, 0);
        });
        const Echantillon* r11 = Trouver(m, 11, 0, 0);
        const Echantillon* r12 = Trouver(m, 12, 0, 0);
        ASSERT_TRUE(r11 && r12);
        // Type 3 looks at the R1-zero flag at the last raster's end only.
        const bool sauve = !(Type() == 3 && raster == 6);
        EXPECT_EQ(r11->ma, sauve ? 0x31E8 : 0x31C0);
        EXPECT_EQ(r12->ma, r11->ma);
        int affiche = 0;
        for (const Echantillon& e : m.trace)
            if (e.vcc >= 11) affiche += e.dispen;
        EXPECT_EQ(affiche, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, CrtcTypes, ::testing::Values(0, 1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<u8>& i) { return "Crtc" + std::to_string(i.param); });

}  // namespace

