// Plus guard: fixed cartridges drive the ASIC through sprites, soft scroll, DMA sound, raster
// interrupts, palette writes under the beam, mode changes inside a byte and CPU reads of sprite
// data; hashes of every published frame, of the pixel and sync stream and of the chips' state
// records taken along the way must keep the values recorded from this engine before its fast
// paths. Any change to the Plus tick that
// alters one pixel, one sample of state or one register shows here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/fnv_digest.h"
#include "helpers/cpr_writer.h"
#include "helpers/pasmo_symbols.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

using fnv::Empreinte;

struct Resultat {
    u64 trames = 0, pixels = 0, etats = 0;
    int nb_trames = 0;
};

std::vector<u8> Lire(const char* chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Machine {
public:
    explicit Machine(std::vector<u8> banque) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 6;
        p.CRTC_TYPE = 3;
        p.FRQ_ECRAN = 1;
        CORE_PARAM_OUT out;
        std::memset(&out, 0, sizeof out);
        Core_Initialize_Emulator(&p, &out);
        banque.resize(16384, 0);
        const std::vector<u8> cpr = cprw::Cpr({{"cb00", banque}});
        ok_ = Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 0) == 1;
        Core_Hard_Reset();
    }
    ~Machine() { Core_File_Unload_Cartridge(); }
    bool Ok() const { return ok_; }

    // Runs until `trames` more frames have been published.
    void Trames(int trames) {
        const int fin = r_.nb_trames + trames;
        for (long n = 0; r_.nb_trames < fin && n < 4L * 312 * 1024 * trames; n++) {
            Core_Execute_Emulation(&done_, &trame_, &code_);
            const u32 pixel = (u32)GA.Couleur_Pixel_12 | (u32)GA.Derniere_Sync << 12 | (u32)GA.Phase << 16;
            pixels_.Octets(&pixel, sizeof pixel);
            pixels_.Octets(&GA.Couleur_Courante, sizeof GA.Couleur_Courante);
            if (trame_) {
                G_CORE_bTop_Affichage_GA = 0;
                // The first frame is drawn over what the monitor left: not hashed.
                if (r_.nb_trames > 0) trames_.Octets(G_CORE_iBuffer_VIDEO, sizeof G_CORE_iBuffer_VIDEO);
                r_.nb_trames++;
            }
            if (++ticks_ % 4999 == 0) {
                GA_INTERNAL_DATA ga;
                GA_INTERNAL_DATA_ASIC asic;
                CRTC_INTERNAL_DATA crtc;
                GA.Sauve_Internal_Value(ga);
                GA.Sauve_Internal_Value_ASIC(asic);
                CRTC.Sauve_Internal_Value(crtc);
                etats_.Octets(&ga, sizeof ga);
                etats_.Octets(&asic, sizeof asic);
                etats_.Octets(&crtc, sizeof crtc);
                etats_.Octets(G_PAGE_ASIC, sizeof G_PAGE_ASIC);
                etats_.Octets(PSG.R, sizeof PSG.R);
                const u16 bus[2] = {z80.Bus_Adresse, (u16)(z80.Bus_D | done_ << 8)};
                etats_.Octets(bus, sizeof bus);
            }
        }
    }
    // A Gate Array write from outside the program (mode, pen, ink), as an OUT would make it.
    void Gate_Array(u8 v) { GA.Acces_Registre_GA(v); }

    Resultat Fin() {
        r_.trames = trames_.h;
        r_.pixels = pixels_.h;
        r_.etats = etats_.h;
        return r_;
    }

private:
    bool ok_ = false;
    bool done_ = false;
    u8 trame_ = 0;
    u16 code_ = 0;
    Empreinte trames_, pixels_, etats_;
    Resultat r_;
    unsigned long ticks_ = 0;
};

#if defined(QV_PLUS_SPRITE_BENCH_BIN) && defined(QV_ASIC_VIDEO_BIN)

// The benchmark cartridge: 16 moving 32 x 32 sprites, the soft scroll stepping every frame, DMA
// on every line and a raster handler rewriting pen 0; the mode changed from outside between
// frames, so the scroll and the sprites run in every mode and the changes give hybrid bytes.
Resultat Scenario_Sprites() {
    Machine m(Lire(QV_PLUS_SPRITE_BENCH_BIN));
    if (!m.Ok()) return {};
    m.Trames(6);
    for (u8 mode : {0, 2, 3, 1, 0}) {
        m.Gate_Array((u8)(0x88 | mode));
        m.Trames(2);
    }
    return m.Fin();
}

// The video cartridge: sprites 0 and 1 overlapping, mode 0, soft scroll 5, a raster interrupt
// swapping the border, split screen, and the CPU reading sprite 0's pixels without end.
Resultat Scenario_Video() {
    std::vector<u8> image = Lire(QV_ASIC_VIDEO_BIN);
    const std::map<std::string, unsigned> sym = pasmo::Read_Symbols(QV_ASIC_VIDEO_SYM);
    if (image.empty() || sym.empty()) return {};
    image.resize(16384, 0);
    auto param = [&](const char* nom, unsigned k = 0) -> u8& { return image.at(sym.at(nom) + k); };
    param("mode") = 0;
    param("scroll") = 0x35;
    param("split_line") = 150;
    param("split_hi") = 0x30;
    param("split_lo") = 0x40;
    param("pri") = 90;
    param("border_b") = 0x0F;
    param("spin") = 1;
    for (int k = 0; k < 34; k++) param("palette", k) = (u8)(0x11 * (k % 15) + k);
    const u8 attributs[2][8] = {{0x20, 0x01, 50, 0, 0x0A, 0x0A, 0x0A, 0x0A}, {0x30, 0x01, 60, 0, 0x0F, 0x0F, 0x0F, 0x0F}};
    std::memcpy(&param("spr_attr"), attributs, sizeof attributs);
    for (int i = 0; i < 512; i++) param("spr_image", i) = (u8)((i * 7 + i / 16) & 15);
    for (int i = 0; i < 256; i++) param("pattern", i) = (u8)(i * 37 + 11);
    Machine m(image);
    if (!m.Ok()) return {};
    m.Trames(8);
    return m.Fin();
}

#endif

// Values recorded from this engine before its fast paths (what the faster paths must keep).
TEST(PlusGuard, FramesPixelsAndRecordsKeepTheirHashes) {
#if !defined(QV_PLUS_SPRITE_BENCH_BIN) || !defined(QV_ASIC_VIDEO_BIN)
    GTEST_SKIP() << "pasmo not found: the cartridges were not assembled";
#else
    const Resultat s = Scenario_Sprites();
    EXPECT_EQ(s.nb_trames, 16);
    EXPECT_EQ(s.trames, 0x84a725a404f18bfbull) << std::hex << "0x" << s.trames;
    EXPECT_EQ(s.pixels, 0xc143d517b390aaf0ull) << std::hex << "0x" << s.pixels;
    EXPECT_EQ(s.etats, 0x8bfae99826d071c8ull) << std::hex << "0x" << s.etats;
    const Resultat v = Scenario_Video();
    EXPECT_EQ(v.nb_trames, 8);
    EXPECT_EQ(v.trames, 0x871c2eb0bd730e33ull) << std::hex << "0x" << v.trames;
    EXPECT_EQ(v.pixels, 0xb3c2b87c1aa2bcc7ull) << std::hex << "0x" << v.pixels;
    EXPECT_EQ(v.etats, 0x662b54ba26609724ull) << std::hex << "0x" << v.etats;
#endif
}

}  // namespace
