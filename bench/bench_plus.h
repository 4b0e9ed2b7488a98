// The Plus benchmarks' cartridge, of our own: the ASIC unlocked and its register page mapped, the
// three DMA channels writing the sound generator on every line and a raster interrupt each frame
// whose handler restarts the channels and changes pen 0; on request four sprites as well.
#pragma once

#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"

namespace banc_plus {

// A GX4000 at 50 Hz.
inline CORE_PARAM_IN Parametres_GX4000() {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = 6;
    in.CRTC_TYPE = 3;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    return in;
}

// Bank 0 of the cartridge; with sprites, four of them (16 x 16, magnified twice) shown as well.
inline std::vector<unsigned char> Programme(bool sprites) {
    std::vector<unsigned char> b(16384, 0);
    const unsigned char debut[] = {0xF3, 0xC3, 0x60, 0x00};  // DI; JP &0060
    std::memcpy(b.data(), debut, sizeof debut);
    // &0038, the raster interrupt: the channels' addresses and prescalers again, pen 0 := R.
    const unsigned char im1[] = {0xF5, 0xC5, 0xD5, 0xE5, 0x21, 0x20, 0x01, 0x11, 0x00, 0x6C, 0x01, 0x0C,
                                 0x00, 0xED, 0xB0, 0xED, 0x5F, 0x32, 0x00, 0x64, 0xE1, 0xD1, 0xC1, 0xF1,
                                 0xFB, 0xC9};
    std::memcpy(b.data() + 0x38, im1, sizeof im1);
    // &0060: the CRTC's registers (table at &0180), unlock through &BC00, RMR2 &B8, DMA registers
    // and lists, PRI 100, DCSR 7, IM 1, HALT.
    const unsigned char principal[] = {
        0x31, 0x00, 0xC0, 0x21, 0x80, 0x01, 0x01, 0x00, 0xBC, 0xED, 0x49, 0x04, 0x7E, 0xED, 0x79, 0x05,
        0x23, 0x0C, 0x79, 0xFE, 0x0E, 0x20, 0xF2, 0x01, 0x00, 0xBC, 0x21, 0x00, 0x01, 0x16, 0x11, 0x7E,
        0xED, 0x79, 0x23, 0x15, 0x20, 0xF9, 0x01, 0xB8, 0x7F, 0xED, 0x49, 0x21, 0x20, 0x01, 0x11, 0x00,
        0x6C, 0x01, 0x0C, 0x00, 0xED, 0xB0, 0x21, 0x40, 0x01, 0x11, 0x00, 0xA0, 0x01, 0x30, 0x00, 0xED,
        0xB0, 0x3E, 0x64, 0x32, 0x00, 0x68, 0x3E, 0x07, 0x32, 0x0F, 0x6C, 0xED, 0x56, 0xFB, 0x76, 0x18,
        0xFD};
    std::memcpy(b.data() + 0x60, principal, sizeof principal);
    if (sprites) {
        // CALL &0200 before IM 1, then the same end.
        const unsigned char appel[] = {0xCD, 0x00, 0x02, 0xED, 0x56, 0xFB, 0x76, 0x18, 0xFD};
        std::memcpy(b.data() + 0x60 + sizeof principal - 6, appel, sizeof appel);
        // &0200: sprite pixels &4000-&43FF := low byte of their address, sprite colours 1-15,
        // sprite n at X = 40 + 60n, Y = 50 + 30n, magnification x2 both ways.
        std::vector<unsigned char> s = {0x21, 0x00, 0x40, 0x01, 0x00, 0x04, 0x75, 0x23, 0x0B, 0x78, 0xB1,
                                        0x20, 0xF9, 0x21, 0x22, 0x64, 0x06, 0x1E, 0x70, 0x23, 0x10, 0xFC,
                                        0xDD, 0x21, 0x00, 0x60};
        for (int n = 0; n < 4; n++) {
            const unsigned char valeurs[5] = {(unsigned char)(40 + 60 * n), 0, (unsigned char)(50 + 30 * n), 0, 0x0A};
            for (int i = 0; i < 5; i++) s.insert(s.end(), {0xDD, 0x36, (unsigned char)(8 * n + i), valeurs[i]});
        }
        s.push_back(0xC9);
        std::memcpy(b.data() + 0x200, s.data(), s.size());
    }
    const unsigned char crtc[14] = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00, 0x07, 0x00, 0x00, 0x30, 0x00};
    std::memcpy(b.data() + 0x180, crtc, sizeof crtc);
    const unsigned char sequence[17] = {0xFF, 0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62,
                                        0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD, 0xEE};
    std::memcpy(b.data() + 0x100, sequence, sizeof sequence);
    // Channel c: list at &A000 + 16c, prescaler 0.
    for (int c = 0; c < 3; c++) {
        b[0x120 + 4 * c] = (unsigned char)(16 * c);
        b[0x121 + 4 * c] = 0xA0;
        // REPEAT 4095; LOAD R(8 + c) = 15; LOAD R(8 + c) = 0; LOOP; STOP. The handler sends the
        // channel back to its REPEAT every frame, long before the count runs out.
        const unsigned char liste[10] = {0xFF, 0x2F, 0x0F, (unsigned char)(8 + c), 0x00, (unsigned char)(8 + c),
                                         0x01, 0x40, 0x20, 0x40};
        std::memcpy(b.data() + 0x140 + 16 * c, liste, sizeof liste);
    }
    return b;
}

inline std::vector<unsigned char> Cartouche(bool sprites = false) {
    const std::vector<unsigned char> banque = Programme(sprites);
    std::vector<unsigned char> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S', '!', 'c', 'b', '0', '0'};
    const unsigned n = (unsigned)banque.size();
    for (int i = 0; i < 4; i++) f.push_back((unsigned char)(n >> (8 * i)));
    f.insert(f.end(), banque.begin(), banque.end());
    return f;
}

}  // namespace banc_plus
