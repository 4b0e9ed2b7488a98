// libFuzzer target: CRTC state records, as a snapshot or a machine state brings them, loaded
// under each classic CRTC type, then the machine runs on with debugger writes between lines.
// With bit 3 of the first byte set: a Plus ASIC record and register page instead, on the type-3
// CRTC, then the machine runs on with writes into the page (sprites, palette, scroll) between
// lines.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"

namespace {
bool Pret = false;

void Executer(int us) {
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    for (int t = 0; t < 16 * us; t++) Core_Execute_Emulation(&done, &trame, &code);
}

// The ASIC record, then the sprite attributes, palette and registers of the page, then writes
// (page offset high, low, value), one every 16 us, with sprite pixels of every kind around.
int Plus(const uint8_t* data, size_t size) {
    Core_Change_CRTC(3, 0);
    size_t k = 1;
    GA_INTERNAL_DATA_ASIC d;
    std::memset(&d, 0, sizeof d);
    const size_t n = size - k < sizeof d ? size - k : sizeof d;
    std::memcpy(&d, data + k, n);
    k += n;
    for (u32 o = 0; o < 0x1000; o++) G_PAGE_ASIC[o] = (u8)(o * 37 + (o >> 8));
    for (u32 o : {0x2000u, 0x2400u, 0x2800u}) {
        const size_t m = size - k < 0x80 ? size - k : 0x80;
        std::memcpy(G_PAGE_ASIC + o, data + k, m);
        k += m;
    }
    GA.Ecriture_Data_Interne_ASIC();
    GA.Charge_Internal_Value_ASIC(d);
    for (int us = 0; us < 2000; us += 16) {
        if (k + 2 < size) {
            Core_ASIC_Write_IO_Page((u16)(0x4000 | ((data[k] << 8 | data[k + 1]) & 0x3FFF)), data[k + 2]);
            k += 3;
        }
        Executer(16);
    }
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (!Pret) {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        // A 6128 Plus: it takes the ASIC's CRTC and the classic types alike.
        p.MODELE_CPC = 4;
        Core_Initialize_Emulator(&p, nullptr);
        static u8 rom[16384];
        std::memset(rom, 0, sizeof rom);
        rom[0] = 0xF3;  // DI
        rom[1] = 0x76;  // HALT
        Core_Load_ROM(rom, rom);
        Pret = true;
    }
    if (data[0] & 8) return Plus(data, size);
    Core_Change_CRTC(data[0] % 3, (data[0] >> 2) & 1);
    CRTC_INTERNAL_DATA d;
    std::memset(&d, 0, sizeof d);
    const size_t n = size - 1 < sizeof d ? size - 1 : sizeof d;
    std::memcpy(&d, data + 1, n);
    CRTC.Charge_Internal_Value(d);
    // The bytes after the record: debugger writes (number, value), one every 64 us.
    size_t k = 1 + n;
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    for (int us = 0; us < 2000; us++) {
        if ((us & 63) == 0 && k + 1 < size) {
            Core_CRTC_Write_Register(data[k], data[k + 1]);
            k += 2;
        }
        for (int t = 0; t < 16; t++) Core_Execute_Emulation(&done, &trame, &code);
    }
    Core_Info_Reg_CRTC info;
    std::memset(&info, 0, sizeof info);
    Core_CRTC_Read_Internal_Value(&info);
    return 0;
}
