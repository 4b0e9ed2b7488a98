// Helpers for driving the PPI and the sound generator through the Z80's pins, without a CPU.
#pragma once

#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"
#include "z80/Core_z80.h"

namespace chipbus {

inline CORE_PARAM_IN Param(u8 crtc = 0) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.CRTC_TYPE = crtc;
    p.MODELE_CPC = crtc == 3 ? 4 : 2;  // the Plus ASIC's CRTC on a Plus
    p.SORTIE_SON = 1;
    p.MIX_SOUND = 1;
    p.FRQ_ECRAN = 1;
    p.CONSTRUCTEUR = 7;
    return p;
}

inline void Init(const CORE_PARAM_IN& p) {
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&p, &out);
}

inline void Adresse(u16 port) {
    z80.Bus_Adresse = port;
    for (int i = 0; i < 16; i++) z80.Bus_A[i] = (port >> i) & 1;
}

// The pins of an I/O cycle: address, data, IORQ and RD (IN) or WR (OUT) active.
inline void Cycle_IO(u16 port, bool lecture, u8 octet) {
    Adresse(port);
    z80.Bus_D = octet;
    z80.IORQ = 0;
    z80.RD = lecture ? 0 : 1;
    z80.WR = lecture ? 1 : 0;
}

inline void Liberer() {
    z80.IORQ = z80.RD = z80.WR = 1;
    PPI.Ecriture_Servie = 0;
    PPI.Lecture_Comptee = 0;
}

// One OUT cycle as the tick serves it: the PPI is stepped on several even phases.
inline void Out(u16 port, u8 value, int steps = 3) {
    Adresse(port);
    z80.Bus_D = value;
    z80.IORQ = 0;
    z80.WR = 0;
    z80.RD = 1;
    for (int i = 0; i < steps; i++) PPI.Executer_PPI_8255A();
    Liberer();
}

inline u8 In(u16 port) {
    Adresse(port);
    z80.Bus_D = 0xFF;
    z80.IORQ = 0;
    z80.RD = 0;
    z80.WR = 1;
    PPI.Executer_PPI_8255A();
    const u8 v = z80.Bus_D;
    Liberer();
    return v;
}

inline void Psg(int microseconds) {
    for (int i = 0; i < microseconds; i++) PSG.Executer_AY_3_8912();
}

// The firmware's way of writing a sound register: select, then write, each followed by inactive.
inline void Ecrire_Registre_Par_Bus(u8 reg, u8 value) {
    Out(0xF400, reg);
    Out(0xF600, 0xC0);
    Psg(2);
    Out(0xF600, 0x00);
    Psg(2);
    Out(0xF400, value);
    Out(0xF600, 0x80);
    Psg(2);
    Out(0xF600, 0x00);
    Psg(2);
}

// Reads a sound register through PPI port A as an input, as the firmware's keyboard scan does.
inline u8 Lire_Registre_Par_Bus(u8 reg, u8 line = 0) {
    Out(0xF400, reg);
    Out(0xF600, 0xC0);
    Psg(2);
    Out(0xF600, 0x00);
    Psg(2);
    Out(0xF700, 0x92);  // port A input
    Out(0xF600, (u8)(0x40 | (line & 0x0F)));  // read function on a keyboard line
    Psg(2);
    const u8 v = In(0xF400);
    Out(0xF600, 0x00);
    Psg(2);
    Out(0xF700, 0x82);  // port A output again
    return v;
}

}  // namespace chipbus
