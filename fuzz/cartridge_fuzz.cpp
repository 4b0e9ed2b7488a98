// libFuzzer target: CPR cartridges and AMSDOS binary files, as the host hands them to the core.
// The first byte picks the reader; a refused cartridge must leave the loaded one in place, an
// accepted one holds bank 0. With bit 6 set the cartridge goes to a 6128: taken, it makes the
// machine a 6128 Plus; refused, the 6128 keeps its model and firmware.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core_Quorvale_DLL.h"

namespace {

bool Pret = false;
u8 Cartouche[12 + 8 + 16] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S', '!', 'c', 'b', '0', '0', 16, 0, 0, 0};
u8 Rom[CORE_ROM_SIZE];

void Demarrer(u8 modele) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = modele;
    p.CRTC_TYPE = modele == 4 ? 3 : 1;
    Core_Initialize_Emulator(&p, nullptr);
}

u8 Modele() {
    CORE_PARAM_IN p;
    Core_Read_General_Data(&p);
    if (p.MODELE_CPC == 4 && p.CRTC_TYPE != 3) abort();
    return p.MODELE_CPC;
}

// A cartridge given to a 6128 (its firmware a known lower ROM): taken, the machine is a 6128
// Plus; refused, the 6128 and its firmware stay.
void Sur_Un_6128(const u8* d, u32 n, u16 mode) {
    Demarrer(2);
    std::memset(Rom, 0xC9, sizeof Rom);
    Core_Load_ROM(Rom, nullptr);
    CORE_PARAM_OUT out;
    Core_Get_Param_OUT(&out);
    const int ok = Core_File_Load_CPR_Cartridge(d, n, mode);
    if (ok ? Modele() != 4 : Modele() != 2 || out.pLower_ROM[0] != 0xC9) abort();
    Demarrer(4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (!Pret) {
        Demarrer(4);
        Pret = true;
    }
    const u8* d = data + 1;
    const u32 n = (u32)(size - 1);
    switch (data[0] % 3) {
    case 0: {
        if (data[0] & 0x40) {
            Sur_Un_6128(d, n, data[0] & 0x80 ? 1 : 0);
            break;
        }
        // A known one-bank cartridge first: a refused file keeps it.
        Cartouche[20] = 0x5A;
        if (Core_File_Load_CPR_Cartridge(Cartouche, sizeof Cartouche, 0) != 1) abort();
        const int ok = Core_File_Load_CPR_Cartridge(d, n, data[0] & 0x80 ? 1 : 0);
        Core_Cartridge_Info info;
        Core_File_Get_Cartridge_Info(&info);
        if (info.Nb_Bank > 32 || Modele() != 4) abort();
        if (!ok && (info.Nb_Bank != 1 || info.pBank[0] == nullptr || info.pBank[0][0] != 0x5A)) abort();
        if (ok && (info.Nb_Bank == 0 || info.pBank[0] == nullptr)) abort();
        (void)Core_Disk_Check_File(d, n);
        break;
    }
    case 1: {
        Core_Binary_Info info;
        const bool ok = Core_File_Binary_Get_Info(d, n, &info);
        const bool loaded = Core_File_Load_BIN_AMSDOS(d, n);
        if (loaded && !ok) abort();
        (void)Core_Disk_Check_File(d, n);
        break;
    }
    default: {
        // Raw binary at an address from the next two bytes.
        if (n < 2) return 0;
        const u16 adresse = (u16)(d[0] | d[1] << 8);
        (void)Core_File_Load_BIN(d + 2, n - 2, adresse, data[0] & 0x80);
        break;
    }
    }
    return 0;
}
