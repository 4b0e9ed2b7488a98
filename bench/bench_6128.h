// A 6128 with its firmware for the benchmarks: the English ROM set read from a folder, the
// machine set up (a CRTC type, 50 Hz, disc interface) and reset.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"

inline std::vector<unsigned char> Lire_Rom(const std::string& dossier, const char* nom) {
    std::ifstream f(dossier + "/" + nom, std::ios::binary);
    if (!f) return {};
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < CORE_ROM_SIZE) return {};
    d.resize(CORE_ROM_SIZE);
    return d;
}

// False, with nothing set up, when a ROM is missing.
inline bool Demarrer_6128(const std::string& dossier, unsigned char type_crtc = 0) {
    const std::vector<unsigned char> os = Lire_Rom(dossier, "OS_6128_EN.rom");
    const std::vector<unsigned char> basic = Lire_Rom(dossier, "BASIC_6128_EN.rom");
    const std::vector<unsigned char> amsdos = Lire_Rom(dossier, "AMSDOS.rom");
    if (os.empty() || basic.empty() || amsdos.empty()) return false;
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = 2;
    in.CRTC_TYPE = type_crtc;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;  // 50 Hz
    in.ACTIVE_DRIVE = 1;
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    Core_Initialize_Emulator(&in, &out);
    Core_Load_ROM(os.data(), basic.data());
    Core_Load_EXT_ROM(amsdos.data(), 7);
    Core_Hard_Reset();
    return true;
}
