// The Plus ASIC seen by software: our own cartridge (asic_probe.asm) unlocks it, maps its
// register page, programs the raster line, the vector and the DMA channels and counts the
// interrupts it takes; the rows that need a precise moment drive the Gate Array directly.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "io/Core_PSG.h"
#include "helpers/cpr_writer.h"
#include "helpers/pasmo_symbols.h"
#include "machine/Core_Globals.h"
#include "video/Core_ASIC.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

constexpr int LIGNE = 64;
constexpr int TRAME = 312 * LIGNE;

// DMA instruction words.
constexpr u16 LOAD(u8 reg, u8 v) { return (u16)(reg << 8 | v); }
constexpr u16 PAUSE(u16 n) { return (u16)(0x1000 | n); }
constexpr u16 REPEAT(u16 n) { return (u16)(0x2000 | n); }
[[maybe_unused]] constexpr u16 NOP = 0x4000;
constexpr u16 LOOP = 0x4001, INT = 0x4010, STOP = 0x4020;

class Asic : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QV_ASIC_PROBE_BIN
        GTEST_SKIP() << "pasmo not found: the probe cartridge was not assembled";
#else
        std::ifstream f(QV_ASIC_PROBE_BIN, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        sym_ = pasmo::Read_Symbols(QV_ASIC_PROBE_SYM);
        if (image_.empty() || sym_.empty()) GTEST_SKIP() << "probe cartridge not assembled";
        image_.resize(16384, 0);
#endif
    }
    void TearDown() override { Core_File_Unload_Cartridge(); }

    u8& Param(const char* name, unsigned k = 0) { return image_.at(sym_.at(name) + k); }
    // Channel c's list, at most eight words.
    void Liste(int c, std::vector<u16> mots) {
        for (size_t i = 0; i < mots.size(); i++) {
            Param("dma_list", 16 * c + 2 * (unsigned)i) = (u8)mots[i];
            Param("dma_list", 16 * c + 2 * (unsigned)i + 1) = (u8)(mots[i] >> 8);
        }
    }

    // A GX4000 (6) or a Plus (4, 5) on the probe as it stands.
    void Demarrer(u8 modele = 6) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = modele;
        p.CRTC_TYPE = 3;
        p.FRQ_ECRAN = 1;
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&p, &out_);
        const std::vector<u8> cpr = cprw::Cpr({{"cb00", image_}});
        ASSERT_EQ(Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 0), 1);
        Core_Hard_Reset();
    }
    void Micro() {
        for (int i = 0; i < 16; i++) Core_Execute_Emulation(&done_, &trame_, &code_);
    }
    void Micros(int n) {
        for (int i = 0; i < n; i++) Micro();
    }
    u8 Compte(int k) const { return out_.pCPC_MEM[0x8000 + k]; }

    std::vector<u8> image_;
    std::map<std::string, unsigned> sym_;
    CORE_PARAM_OUT out_;
    bool done_ = false;
    u8 trame_ = 0;
    u16 code_ = 0;
};

// Pure red pixels of the last frame.
int Pixels_Rouges(const CORE_PARAM_OUT& out) {
    int n = 0;
    for (int i = 0; i < CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT; i++) {
        const u32 p = out.pBuffer_VIDEO[i];
        n += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x30 && (p & 0xFF) < 0x30;
    }
    return n;
}

// The unlock sequence to &BC00, then RMR2 &B8 and &F0, 0 to &6420-&6421: a red border. A
// wrong 15th byte, the port &9C00 (A13 = 0), or no sequence leave the ASIC locked, and the
// two writes land in RAM.
TEST_F(Asic, UnlockSequenceMapsThePageAndTheBorderTurnsRed) {
    const struct {
        const char* name;
        u8 port, longueur, index, octet;
        bool deverrouille;
    } cas[] = {
        {"full sequence", 0xBC, 17, 0, 0xFF, true},
        {"wrong 15th byte", 0xBC, 17, 14, 0x8B, false},
        {"A13 = 0", 0x9C, 17, 0, 0xFF, false},
        {"no sequence", 0xBC, 1, 0, 0xFF, false},
    };
    const std::vector<u8> original = image_;
    for (const auto& c : cas) {
        image_ = original;
        Param("port_hi") = c.port;
        Param("unlock_len") = c.longueur;
        Param("unlock", c.index) = c.octet;
        Demarrer();
        Micros(4 * TRAME);
        EXPECT_EQ(GA.ASIC_Deverrouille, c.deverrouille ? 1 : 0) << c.name;
        EXPECT_EQ(G_PAGE_ASIC[0x2420] == 0xF0, c.deverrouille) << c.name;
        EXPECT_EQ(out_.pCPC_MEM[0x6420] == 0xF0, !c.deverrouille) << c.name;
        EXPECT_EQ(Pixels_Rouges(out_) > 10000, c.deverrouille) << c.name;
    }
}

// Raster interrupts: PRI = 100 gives one a frame, on line 100, with vector IVR + 6; PRI = 0
// leaves the six interrupts of the 52-line counter, on the same vector.
TEST_F(Asic, RasterInterruptOnceAFrameOnItsLine) {
    const struct {
        u8 pri;
        int par_trame;
    } cas[] = {{100, 1}, {0, 6}, {200, 1}};
    for (const auto& c : cas) {
        Param("pri") = c.pri;
        Demarrer();
        Micros(3 * TRAME);
        const u8 debut = Compte(3);
        int lignes_fausses = 0;
        u8 avant = debut;
        for (int i = 0; i < 4 * TRAME; i++) {
            Micro();
            if (Compte(3) != avant && c.pri != 0 && (CRTC.T3_Numero_Ligne & 0x1FF) != c.pri) lignes_fausses++;
            avant = Compte(3);
        }
        EXPECT_EQ((u8)(Compte(3) - debut), 4 * c.par_trame) << "PRI " << int(c.pri);
        EXPECT_EQ(lignes_fausses, 0) << "PRI " << int(c.pri);
        EXPECT_EQ(Compte(0) + Compte(1) + Compte(2) + Compte(4), 0);
    }
}

// One INT from each DMA channel: channel 2 reads vector IVR + 0, 1 + 2, 0 + 4; each is
// acknowledged once (IVR bit 0 clear: the acknowledge clears the channel's DCSR bit).
TEST_F(Asic, DmaInterruptVectorsByChannel) {
    for (int c = 0; c < 3; c++) Liste(c, {INT, STOP});
    Param("pri") = 150;
    Param("dcsr") = 7;
    Demarrer();
    Micros(4 * TRAME);
    EXPECT_EQ(Compte(0), 1);  // channel 2
    EXPECT_EQ(Compte(1), 1);  // channel 1
    EXPECT_EQ(Compte(2), 1);  // channel 0
    EXPECT_EQ(Compte(4), 0);
    EXPECT_EQ(G_PAGE_ASIC[0x2C0F] & 0x70, 0);
}

// The PSG register `reg` as the DMA leaves it, sampled every microsecond: the microseconds
// at which its value changed, with the new value.
struct Ecriture {
    int us;
    u8 valeur;
};

class AsicDma : public Asic {
protected:
    std::vector<Ecriture> Suivre(u8 reg, int us) {
        std::vector<Ecriture> r;
        u8 avant = Core_PSG_Read_Register(reg);
        for (int i = 0; i < us; i++) {
            Micro();
            const u8 v = Core_PSG_Read_Register(reg);
            if (v != avant) r.push_back({i, v});
            avant = v;
        }
        return r;
    }
    // Starts the probe with channel 0 on the list and its prescaler; runs to the list's end.
    std::vector<Ecriture> Lancer(std::vector<u16> liste, u8 prescaler = 0, u8 reg = 0) {
        Liste(0, liste);
        Param("dcsr") = 1;
        Param("pri") = 250;
        Param("prescaler") = prescaler;
        Demarrer();
        return Suivre(reg, 2 * TRAME);
    }
};

TEST_F(AsicDma, LoadWritesThePsgOncePerLine) {
    const std::vector<Ecriture> e = Lancer({LOAD(0, 0x55), LOAD(0, 0x66), LOAD(1, 0x0F), STOP});
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].valeur, 0x55);
    EXPECT_EQ(e[1].valeur, 0x66);
    EXPECT_EQ(e[1].us - e[0].us, LIGNE);
    EXPECT_EQ(Core_PSG_Read_Register(1), 0x0F);
    // STOP cleared the channel's enable.
    EXPECT_EQ(G_PAGE_ASIC[0x2C0F] & 1, 0);
}

// PAUSE n waits n x (prescaler + 1) lines after its own line.
TEST_F(AsicDma, PauseCountsPrescaledLines) {
    const struct {
        u8 prescaler;
        int lignes;
    } cas[] = {{0, 4}, {1, 7}, {3, 13}};
    for (const auto& c : cas) {
        const std::vector<Ecriture> e = Lancer({LOAD(0, 1), PAUSE(3), LOAD(0, 2), STOP}, c.prescaler);
        ASSERT_EQ(e.size(), 2u) << int(c.prescaler);
        EXPECT_EQ(e[1].us - e[0].us, c.lignes * LIGNE) << "prescaler " << int(c.prescaler);
    }
}

// REPEAT 3 ... LOOP runs its body three times, then goes on.
TEST_F(AsicDma, RepeatAndLoop) {
    const std::vector<Ecriture> e = Lancer({REPEAT(3), LOAD(0, 5), LOAD(0, 6), LOOP, LOAD(0, 7), STOP});
    std::vector<u8> valeurs;
    for (const Ecriture& x : e) valeurs.push_back(x.valeur);
    EXPECT_EQ(valeurs, (std::vector<u8>{5, 6, 5, 6, 5, 6, 7}));
}

// INT with IVR bit 0 set: DCSR bit 6 stays until the CPU writes it back.
TEST_F(AsicDma, IntBitStaysUntilWrittenWithIvrBit0) {
    Param("ivr") = 0x21;
    Liste(0, {INT, STOP});
    Param("dcsr") = 1;
    Param("pri") = 250;
    Demarrer();
    Micros(2 * TRAME);
    EXPECT_EQ(G_PAGE_ASIC[0x2C0F] & 0x40, 0x40);
    EXPECT_EQ(GA.DMA[0].Interruption, 1);
    GA.Ecriture_Page_ASIC(0x6C0F, 0x40);
    EXPECT_EQ(G_PAGE_ASIC[0x2C0F] & 0x40, 0);
    EXPECT_EQ(GA.DMA[0].Interruption, 0);
    const u8 pris = Compte(2);
    Micros(TRAME);
    EXPECT_EQ(Compte(2), pris);
}

// ---- The Gate Array alone ----

class AsicPage : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 4;
        p.CRTC_TYPE = 3;
        Core_Initialize_Emulator(&p, nullptr);
        // No upper ROM left loaded by an earlier machine: slots 0 and 7 come from the cartridge.
        std::fill(std::begin(G_EXT_ROM_LOADED), std::end(G_EXT_ROM_LOADED), 0u);
        Core_Recalculer_ROMDIS();
        GA.Page_ASIC_Active = 1;
    }
    void TearDown() override {
        G_CORE_JOYSTICK_ON = 0;
        GA.Page_ASIC_Active = 0;
    }
    u8 Lire(u16 a) { return GA.Lecture_memoire_ASIC(a, 0); }
    void Ecrire(u16 a, u8 v) { GA.Ecriture_memoire(a, v, 0, 0); }
};

// What a CPU read of the page gives after a write.
TEST_F(AsicPage, ReadsOfThePageMap) {
    const struct {
        u16 ecrite;
        u8 valeur;
        u16 lue;
        u8 attendu;
    } cas[] = {
        {0x4123, 0x5A, 0x4123, 0x0A},  // sprite pixel: low nibble
        {0x6001, 3, 0x6001, 0xFF},     // X high 3: negative
        {0x6001, 7, 0x6001, 0xFF},     // only bits 1-0 kept
        {0x6001, 1, 0x6001, 1},
        {0x6000, 0x34, 0x6004, 0x34},  // magnification reads as X low
        {0x6003, 2, 0x6003, 0},        // Y high: bit 0 only
        {0x6003, 1, 0x6007, 0xFF},
        {0x6401, 0xAB, 0x6401, 0x0B},  // green: 4 bits
        {0x6400, 0xAB, 0x6400, 0xAB},
    };
    for (const auto& c : cas) {
        Ecrire(c.ecrite, c.valeur);
        EXPECT_EQ(Lire(c.lue), c.attendu) << std::hex << c.ecrite << " " << c.lue;
    }
    // Sprite 0 at X &134 = 308 on its magnified size.
    Ecrire(0x6000, 0x34);
    Ecrire(0x6001, 1);
    Ecrire(0x6004, 0x0A);
    EXPECT_EQ(GA.Sprite_X[0], 0x134);
    EXPECT_EQ(GA.Sprite_Largeur[0], 32);
    EXPECT_EQ(GA.Sprite_Hauteur[0], 32);
    EXPECT_EQ(GA.Sprite_Visible[0], 1);
    // Write-only registers read as the data bus.
    z80.Bus_D = 0x77;
    EXPECT_EQ(Lire(0x6800), 0x77);
    // Unmapped, &6800 is RAM.
    GA.Page_ASIC_Active = 0;
    Ecrire(0x6800, 0x42);
    EXPECT_EQ(Lire(0x6800), 0x42);
}

// Analogue inputs with and without the Plus pad.
TEST_F(AsicPage, AnalogueInputs) {
    for (u16 k = 0; k < 8; k++) Ecrire((u16)(0x6808 + k), (u8)(0xC0 + k));
    const u8 sans[8] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0, 0x3F, 0};
    const u8 avec[8] = {0, 1, 2, 3, 0x3F, 0, 0x3F, 0};
    for (u16 k = 0; k < 8; k++) {
        G_CORE_JOYSTICK_ON = 0;
        EXPECT_EQ(Lire((u16)(0x6808 + k)), sans[k]) << k;
        G_CORE_JOYSTICK_ON = 2;
        EXPECT_EQ(Lire((u16)(0x6808 + k)), avec[k]) << k;
    }
}

// The acknowledge of a channel-1 interrupt: vector IVR + 2; IVR bit 0 keeps DCSR bit 5.
TEST_F(AsicPage, AcknowledgeOfAChannelInterruptAndIvrBit0) {
    for (u8 ivr : {0x20, 0x21}) {
        G_PAGE_ASIC[Core::ASIC_IVR] = ivr;
        GA.DMA[1].Interruption = 1;
        G_PAGE_ASIC[Core::ASIC_DCSR] = 0x20;
        z80.Bus_A[13] = 1;
        GA.Traitement_interruptions_ASIC();
        EXPECT_EQ(z80.Bus_D, 0x22) << int(ivr);
        EXPECT_EQ(G_PAGE_ASIC[Core::ASIC_DCSR] & 0x20, ivr & 1 ? 0x20 : 0) << int(ivr);
        EXPECT_EQ(GA.DMA[1].Interruption, ivr & 1) << int(ivr);
        GA.DMA[1].Interruption = 0;
    }
}

// A CPU access to the PPI on the step where a LOAD would start its write puts the write off:
// one step for any PPI cycle, two when the CPU itself selects a PSG write (port C &80) on a
// cycle the engine sees first; a plain OUT met during the wait counts as one.
TEST_F(AsicPage, CpuAccessToThePpiDelaysALoad) {
    const struct {
        bool ppi;
        u8 bus;
        unsigned sortie;
        int retard;
    } cas[] = {{false, 0, 0, 0}, {true, 0x00, 0, 1}, {true, 0x80, 0, 2}, {true, 0x80, 1, 1}};
    auto pas = [](bool ppi, u8 bus, unsigned sortie) {
        PSG.Ecrire_Registre(0, 0);
        GA.DMA[0] = GA_DMA_CANAL{};
        GA.DMA[0].Actif = 1;
        GA.DMA[0].Etat = 1;
        GA.DMA[0].Instruction = 0x0042;  // LOAD R0, &42
        GA.DMA_Actif = 1;
        GA.DMA_Canal_Courant = 0;
        bool tenu = false;
        int n = 0;
        for (; n < 20 && Core_PSG_Read_Register(0) != 0x42; n++) {
            const bool maintenant = ppi && !tenu && GA.DMA[0].Pas_LOAD == 7;
            tenu = tenu || maintenant;
            z80.IORQ = maintenant ? 0 : 1;
            z80.Bus_A[11] = 0;
            z80.M1 = 1;
            z80.Bus_D = bus;
            GA.Pas_DMA(maintenant ? sortie : 0);
        }
        z80.IORQ = 1;
        return n;
    };
    const int base = pas(false, 0, 0);
    EXPECT_EQ(base, 5);
    for (const auto& c : cas)
        EXPECT_EQ(pas(c.ppi, c.bus, c.sortie), base + c.retard) << c.ppi << " " << int(c.bus) << " " << c.sortie;
}

// Cartridge pages through RMR2 and the upper ROM number, and the RAM banks of each model.
TEST_F(AsicPage, CartridgePagingAndBanks) {
    for (unsigned k = 0; k < 32; k++) G_CARTRIDGE_BANK[k * 0x4000u] = (u8)k;
    GA.Page_ASIC_Active = 0;
    GA.ASIC_Deverrouille = 1;
    const struct {
        u8 banques, rmr2;
        u16 adresse;
        u8 page;
    } cas[] = {
        {8, 0xA5, 0x0000, 5},   // page 5 at &0000
        {8, 0xAB, 0x4000, 3},   // block 1: &4000
        {8, 0xB2, 0x8000, 2},   // block 2: &8000
        {4, 0xA6, 0x0000, 2},   // 4 banks: page & 3
        {32, 0xA7, 0x0000, 7},
    };
    for (const auto& c : cas) {
        G_CARTRIDGE.Nb_Bank = c.banques;
        GA.Acces_Registre_GA(c.rmr2);
        GA.Active_ROM_BASSE();
        EXPECT_EQ(Lire(c.adresse), c.page) << std::hex << int(c.rmr2);
    }
    GA.Acces_Registre_GA(0xA0);
    const struct {
        u8 banques, numero, page;
        u8 modele;
    } rom[] = {{32, 0x9F, 31, 4}, {4, 0x87, 3, 4}, {8, 0x85, 5, 4}, {8, 7, 3, 4}, {8, 7, 1, 6}, {8, 0, 1, 4}};
    for (const auto& c : rom) {
        G_CARTRIDGE.Nb_Bank = c.banques;
        G_CORE_MODELE_CPC = c.modele;
        GA.Selection_ROM_Haute_ASIC(c.numero);
        GA.ROM_Haute_Active = 1;
        EXPECT_EQ(Lire(0xC000), c.page) << std::hex << int(c.numero) << " model " << int(c.modele);
    }
    // &C4: bank 4 at &4000 on the 6128 Plus; the 464 Plus has no second 64K.
    GA.ROM_Haute_Active = 0;
    for (u8 modele : {4, 5}) {
        G_CORE_MODELE_CPC = modele;
        G_CORE_CPC_MEM[0x4000] = 0x11;
        Core_Mem_Ext_RAM(0)[0] = 0x22;
        GA.Acces_Registre_MMR(0xC4, 0);
        EXPECT_EQ(Lire(0x4000), modele == 4 ? 0x22 : 0x11) << int(modele);
        GA.Acces_Registre_MMR(0xC0, 0);
    }
}

}  // namespace

namespace {

// Sixteen LOADs alternating channel A's volume between 15 and 0 (tone and noise off): the
// channel's ring holds runs of 8 samples, one line each.
TEST_F(AsicDma, AlternatingVolumeGivesRunsOf8Samples) {
    std::vector<u16> liste = {LOAD(7, 0x3F)};
    for (int i = 0; i < 16; i++) liste.push_back(LOAD(8, i & 1 ? 0 : 15));
    liste.push_back(STOP);
    Liste(0, liste);
    Param("dcsr") = 1;
    Param("pri") = 250;
    Demarrer();
    const u32 debut = G_CORE_iPos_Voice[0] & 0xFFFC;
    Micros(2 * TRAME);
    const u32 fin = G_CORE_iPos_Voice[0] & 0xFFFC;
    std::vector<u32> echantillons;
    for (u32 p = debut; p != fin; p = (p + 4) & 0xFFFF) {
        u32 v;
        std::memcpy(&v, pBuffer_Data_Son_Voie_A + p, 4);
        echantillons.push_back(v);
    }
    std::vector<int> series;
    int n = 1;
    for (size_t i = 1; i < echantillons.size(); i++) {
        if (echantillons[i] == echantillons[i - 1]) {
            n++;
        } else {
            series.push_back(n);
            n = 1;
        }
    }
    // The silence before the first LOAD, then one run per line between the sixteen changes.
    ASSERT_EQ(series.size(), 16u);
    for (size_t i = 1; i < series.size(); i++) EXPECT_EQ(series[i], 8) << i;
}

}  // namespace
