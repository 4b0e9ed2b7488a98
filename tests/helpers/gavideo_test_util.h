// Shared set-up of the Gate Array video tests: a 6128 with a type 0 CRTC programmed for the
// standard 50 Hz screen at &C000, a lower ROM that only runs DI / HALT, and pens whose
// hardware colour is their own number (border 26).
#pragma once

#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"

namespace gavideo {

inline void Demarrer_Machine() {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = 2;
    p.CRTC_TYPE = 0;
    Core_Initialize_Emulator(&p, nullptr);
    static u8 rom[16384];
    std::memset(rom, 0, sizeof rom);
    rom[0] = 0xF3;  // DI
    rom[1] = 0x76;  // HALT
    Core_Load_ROM(rom, rom);
    static const u8 regs[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    for (u8 r = 0; r < 16; r++) Core_CRTC_Write_Register(r, regs[r]);
    for (u16 pen = 0; pen < 16; pen++) Core_GA_Write_Internal_Value((u16)(8 + pen), pen);
    Core_GA_Write_Internal_Value(6, 26);
    std::memset(G_CORE_CPC_MEM + 0xC000, 0, 0x4000);
    // The same two instructions in RAM: tests page the lower ROM out before the first tick,
    // and the CPU would otherwise run the RAM pattern (RST &38 over and over), pushing from
    // whatever SP an earlier test left (a reset keeps the registers) into screen memory.
    G_CORE_CPC_MEM[0] = 0xF3;
    G_CORE_CPC_MEM[1] = 0x76;
}

inline void Tick() {
    bool done = false;
    u8 frame = 0;
    u16 code = 0;
    Core_Execute_Emulation(&done, &frame, &code);
}

constexpr int TICKS_US = 16;
constexpr int TICKS_LIGNE = 64 * TICKS_US;
constexpr int TICKS_TRAME = 312 * TICKS_LIGNE;

}  // namespace gavideo
