// CPR cartridges and AMSDOS binary files as the core reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpr_writer.h"
#include "machine/Core_Globals.h"

namespace {

using cprw::Bank;
using cprw::Cpr;
using cprw::Filled;

class CartridgeFile : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 4;
        p.CRTC_TYPE = 3;
        Core_Initialize_Emulator(&p, nullptr);
    }
    void TearDown() override { Core_File_Unload_Cartridge(); }
    static Core_Cartridge_Info Info() {
        Core_Cartridge_Info i;
        Core_File_Get_Cartridge_Info(&i);
        return i;
    }
    static int Load(const std::vector<u8>& f) { return Core_File_Load_CPR_Cartridge(f.data(), (u32)f.size(), 0); }
};

TEST_F(CartridgeFile, BanksOfTheChunks) {
    std::vector<cprw::Chunk> huit;
    for (int n = 0; n < 8; n++) huit.push_back({Bank(n), Filled((u8)(0x10 + n))});
    ASSERT_EQ(Load(Cpr(huit)), 1);
    EXPECT_EQ(Info().Nb_Bank, 8);
    for (int n = 0; n < 8; n++) EXPECT_EQ(Info().pBank[n][100], 0x10 + n) << n;

    // cb00 and cb02 only: three banks, bank 1 left at &FF.
    ASSERT_EQ(Load(Cpr({{"cb00", Filled(1)}, {"cb02", Filled(3)}})), 1);
    EXPECT_EQ(Info().Nb_Bank, 3);
    EXPECT_EQ(Info().pBank[1], nullptr);
    EXPECT_EQ(G_CARTRIDGE_BANK[0x4000 + 5], 0xFF);
    EXPECT_EQ(Info().pBank[2][0], 3);

    // Over 16 KiB: the first 16 KiB; a short chunk leaves the rest of its bank at 0; an odd
    // length and its pad byte; another chunk between banks; "Ams!" is a form too.
    std::vector<u8> longue = Filled(7, 20000);
    longue[16383] = 0x55;
    ASSERT_EQ(Load(Cpr({{"cb00", longue}, {"JUNK", Filled(9, 5)}, {"cb01", Filled(4, 3)}}, "Ams!")), 1);
    EXPECT_EQ(Info().Nb_Bank, 2);
    EXPECT_EQ(Info().pBank[0][16383], 0x55);
    EXPECT_EQ(Info().pBank[1][2], 4);
    EXPECT_EQ(Info().pBank[1][3], 0);
}

// A bank identifier inside the data of another chunk is data, not a chunk.
TEST_F(CartridgeFile, ChunksAreWalkedNotSearched) {
    std::vector<u8> code = Filled(0, 64);
    const char leurre[] = "cb01\x04\x00\x00\x00zzzz";
    std::memcpy(code.data() + 10, leurre, 12);
    ASSERT_EQ(Load(Cpr({{"cb00", code}, {"cb01", Filled(0x66, 16)}})), 1);
    EXPECT_EQ(Info().pBank[1][0], 0x66);
    EXPECT_EQ(Info().pBank[1][4], 0x66);
}

// Refused files keep the cartridge in place.
TEST_F(CartridgeFile, RefusedFilesKeepTheCartridge) {
    ASSERT_EQ(Load(Cpr({{"cb00", Filled(0x42)}})), 1);
    std::vector<u8> tronque = Cpr({{"cb00", Filled(1)}, {"cb01", Filled(2)}});
    tronque.resize(tronque.size() - 100);
    std::vector<u8> entete_coupe = Cpr({{"cb00", Filled(1, 16)}});
    entete_coupe.insert(entete_coupe.end(), {'c', 'b', '0'});
    std::vector<u8> pas_riff = Cpr({{"cb00", Filled(1)}});
    pas_riff[0] = 'X';
    std::vector<u8> onze = Cpr({});
    onze.resize(11);
    const std::vector<std::pair<const char*, std::vector<u8>>> cas = {
        {"truncated chunk", tronque},
        {"truncated chunk header", entete_coupe},
        {"not RIFF", pas_riff},
        {"ams!", Cpr({{"cb00", Filled(1)}}, "ams!")},
        {"empty", {}},
        {"11 bytes", onze},
        // Nothing for the machine to start from: no bank, or no bank 0.
        {"a form without a bank (its first 12 bytes)", Cpr({})},
        {"a form with another chunk only", Cpr({{"JUNK", Filled(1, 16)}})},
        {"bank 5 alone", Cpr({{"cb05", Filled(5)}})},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(Load(c.second), 0) << c.first;
        EXPECT_EQ(Info().Nb_Bank, 1) << c.first;
        EXPECT_EQ(G_CARTRIDGE_BANK[0], 0x42) << c.first;
    }
}

// Chunks that do not follow one another refuse the whole file, never a success with banks
// missing: a bank chunk's length raised so that it runs over the next banks' chunks (by 64 KiB,
// the walk then landing in a bank's data; or by exactly four chunks, the walk landing on cb05),
// or a chunk name of bytes that are no characters. Zeros after the last chunk pad the file.
TEST_F(CartridgeFile, DamagedChunkLengthsRefuseTheFile) {
    std::vector<cprw::Chunk> huit;
    for (int n = 0; n < 8; n++) {
        std::vector<u8> bank = Filled((u8)(0x10 + n));
        std::fill(bank.end() - 64, bank.end(), 0);  // a bank ending in zeros, as real ones do
        huit.push_back({Bank(n), bank});
    }
    const std::vector<u8> good = Cpr(huit);
    const u32 cb00_length = 12 + 4;
    auto raised = [&](u32 by) {
        std::vector<u8> f = good;
        const u32 n = 16384 + by;
        for (int i = 0; i < 4; i++) f[cb00_length + i] = (u8)(n >> (8 * i));
        return f;
    };
    std::vector<u8> nameless = Cpr({{Bank(0), Filled(1)}, {std::string("\0\0\0\0", 4), Filled(0, 8)}, {Bank(1), Filled(2)}});
    std::vector<u8> cut = good;
    cut.resize(cut.size() - 1);
    const std::vector<std::pair<const char*, std::vector<u8>>> refused = {
        {"cb00 length + 64 KiB", raised(65536)},
        {"cb00 length over cb01-cb04 exactly", raised(4 * (16384 + 8))},
        {"cb00 length + 8", raised(8)},
        {"a chunk named with zero bytes", nameless},
        {"cut by one byte", cut},
    };
    for (const auto& c : refused) {
        ASSERT_EQ(Load(Cpr({{"cb00", Filled(0x42)}})), 1);
        EXPECT_EQ(Load(c.second), 0) << c.first;
        EXPECT_EQ(Info().Nb_Bank, 1) << c.first;
        EXPECT_EQ(G_CARTRIDGE_BANK[0], 0x42) << c.first;
    }
    for (size_t pad : {1, 7, 8, 100}) {
        std::vector<u8> padded = good;
        padded.insert(padded.end(), pad, 0);
        ASSERT_EQ(Load(padded), 1) << pad;
        EXPECT_EQ(Info().Nb_Bank, 8) << pad;
        for (int n = 0; n < 8; n++) EXPECT_EQ(Info().pBank[n][100], 0x10 + n) << pad << " bank " << n;
    }
}

// The Plus system cartridge of the test material: 8 banks; with cb00's length raised by 64 KiB
// it is refused and the cartridge in place stays.
TEST_F(CartridgeFile, DamagedSystemCartridgeIsRefused) {
    std::ifstream f(std::string(QV_TESTDATA_DIR) + "/plus/cartridges/system_fr_burnin_rubber_basic.cpr",
                    std::ios::binary);
    if (!f) GTEST_SKIP() << "system_fr_burnin_rubber_basic.cpr not found";
    const std::vector<u8> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Core_File_Check_CPR(file.data(), (u32)file.size()), 1);
    ASSERT_EQ(Load(file), 1);
    EXPECT_EQ(Info().Nb_Bank, 8);
    for (int n = 0; n < 8; n++) EXPECT_NE(Info().pBank[n], nullptr) << n;
    ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "cb00");
    std::vector<u8> damaged = file;
    damaged[16 + 2] += 1;  // length + 65,536
    EXPECT_EQ(Core_File_Check_CPR(damaged.data(), (u32)damaged.size()), 1);  // the form is still a cartridge
    ASSERT_EQ(Load(Cpr({{"cb00", Filled(0x42)}})), 1);
    EXPECT_EQ(Load(damaged), 0);
    EXPECT_EQ(Info().Nb_Bank, 1);
    EXPECT_EQ(G_CARTRIDGE_BANK[0], 0x42);
}

// ---- AMSDOS headers ----

std::vector<u8> Amsdos(u8 type, u16 adresse, u16 longueur, u16 execution, size_t donnees, bool somme_juste = true) {
    std::vector<u8> f(128 + donnees, 0);
    const char nom[] = "GAME    BIN";
    std::memcpy(f.data() + 1, nom, 11);
    f[18] = type;
    f[19] = (u8)longueur;
    f[20] = (u8)(longueur >> 8);
    f[21] = (u8)adresse;
    f[22] = (u8)(adresse >> 8);
    f[24] = (u8)longueur;
    f[25] = (u8)(longueur >> 8);
    f[26] = (u8)execution;
    f[27] = (u8)(execution >> 8);
    u16 s = 0;
    for (int i = 0; i < 67; i++) s = (u16)(s + f[i]);
    if (!somme_juste) s++;
    f[67] = (u8)s;
    f[68] = (u8)(s >> 8);
    for (size_t i = 0; i < donnees; i++) f[128 + i] = (u8)(i * 7 + 1);
    return f;
}

TEST(AmsdosFile, HeadersAndLoads) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = 2;
    Core_Initialize_Emulator(&p, nullptr);
    std::vector<u8> court = Amsdos(2, 0x4000, 100, 0x4000, 100);
    court.resize(100);
    const struct {
        const char* nom;
        std::vector<u8> f;
        bool info, charge;
    } cas[] = {
        {"binary", Amsdos(2, 0x4000, 100, 0x4010, 100), true, true},
        {"ends at &FFFF", Amsdos(2, 0xFF00, 0x100, 0xFF00, 0x100), true, true},
        {"past &FFFF", Amsdos(2, 0xFF01, 0x100, 0xFF00, 0x100), true, false},
        {"data cut short", Amsdos(2, 0x4000, 100, 0x4000, 99), true, false},
        {"BASIC file", Amsdos(0, 0x170, 100, 0, 100), false, false},
        {"bad checksum", Amsdos(2, 0x4000, 100, 0x4000, 100, false), false, false},
        {"buffer shorter than a header", court, false, false},
    };
    for (const auto& c : cas) {
        std::memset(G_CORE_CPC_MEM + 0x4000, 0, 0x100);
        Core_Binary_Info info;
        EXPECT_EQ(Core_File_Binary_Get_Info(c.f.data(), (u32)c.f.size(), &info), c.info) << c.nom;
        if (c.info) {
            EXPECT_EQ(std::string((const char*)info.Nom, 16), std::string("GAME    BIN     ")) << c.nom;
            EXPECT_EQ(info.Adresse_Chargement, c.f[21] | c.f[22] << 8) << c.nom;
            EXPECT_EQ(info.Adresse_Execution, c.f[26] | c.f[27] << 8) << c.nom;
            EXPECT_EQ(info.Longueur_Logique, c.f[24] | c.f[25] << 8) << c.nom;
        }
        EXPECT_EQ(Core_File_Load_BIN_AMSDOS(c.f.data(), (u32)c.f.size()), c.charge) << c.nom;
        const u16 a = (u16)(c.f[21] | c.f[22] << 8);
        if (c.charge) {
            EXPECT_EQ(std::memcmp(G_CORE_CPC_MEM + a, c.f.data() + 128, c.f[24] | c.f[25] << 8), 0) << c.nom;
        }
    }
    EXPECT_EQ(Core_Disk_Check_File(cas[0].f.data(), (u32)cas[0].f.size()), CORE_MEDIA_AMSDOS);
    // A raw binary: bounded by &FFFF, written through the memory map when asked.
    const u8 octets[4] = {1, 2, 3, 4};
    EXPECT_TRUE(Core_File_Load_BIN(octets, 4, 0xFFFC, 0));
    EXPECT_EQ(G_CORE_CPC_MEM[0xFFFF], 4);
    EXPECT_FALSE(Core_File_Load_BIN(octets, 4, 0xFFFD, 0));
}

}  // namespace
