// Z80 alone on a flat 64 KiB memory: clock edges per second and the ratio to the
// real machine (8 million edges a second). The program loops over a mix of loads,
// arithmetic, indexed stores, CB rotates, stack and call traffic, a block copy and I/O.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

static u8 g_mem[65536];

int main(int argc, char** argv) {
    long long edges = 400000000LL;
    if (argc > 1) edges = std::atoll(argv[1]);
    static const u8 program[] = {
        0x31, 0xF0, 0xFF,        // 0000 LD SP,FFF0
        0xDD, 0x21, 0x00, 0x80,  // 0003 LD IX,8000
        0x21, 0x00, 0x40,        // 0007 LD HL,4000
        0x06, 0x00,              // 000A LD B,0
        0x7E,                    // 000C LD A,(HL)
        0x80,                    // 000D ADD A,B
        0xDD, 0x77, 0x05,        // 000E LD (IX+5),A
        0x23,                    // 0011 INC HL
        0xCB, 0x01,              // 0012 RLC C
        0xC5,                    // 0014 PUSH BC
        0xCD, 0x30, 0x00,        // 0015 CALL 0030
        0xC1,                    // 0018 POP BC
        0xAE,                    // 0019 XOR (HL)
        0x10, 0xF0,              // 001A DJNZ 000C
        0x11, 0x00, 0x50,        // 001C LD DE,5000
        0x01, 0x40, 0x00,        // 001F LD BC,0040
        0xED, 0xB0,              // 0022 LDIR
        0xD3, 0xFE,              // 0024 OUT (FE),A
        0xDB, 0xFE,              // 0026 IN A,(FE)
        0xC3, 0x07, 0x00,        // 0028 JP 0007
    };
    static const u8 sub[] = {
        0xE5,              // 0030 PUSH HL
        0x2A, 0x00, 0x60,  // 0031 LD HL,(6000)
        0x19,              // 0034 ADD HL,DE
        0x22, 0x00, 0x60,  // 0035 LD (6000),HL
        0xE1,              // 0038 POP HL
        0xC9,              // 0039 RET
    };
    std::memcpy(g_mem, program, sizeof(program));
    std::memcpy(g_mem + 0x30, sub, sizeof(sub));

    GA.WAIT_Z80 = 1;
    GA.INT_Z80 = 1;
    GA.CLK_Z80 = 0;
    z80.Initialisation_Z80A();
    unsigned short code = 0;
    long long instructions = 0;
    u8 port_value = 0;

    const auto t0 = std::chrono::steady_clock::now();
    for (long long i = 0; i < edges; i++) {
        bool done = false;
        GA.CLK_Z80 ^= 1;
        z80.Executer_Z80A(code, done);
        instructions += done;
        if (z80.MREQ == 0 && z80.RD == 0) z80.Bus_D = g_mem[z80.Bus_Adresse];
        if (z80.Requete_Ecriture_Memoire) g_mem[z80.Bus_Adresse] = z80.Bus_D;
        if (z80.IORQ == 0) {
            if (z80.RD == 0) z80.Bus_D = port_value;
            else if (z80.WR == 0 && z80.Strobe_IO) port_value = z80.Bus_D;
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = (double)edges / s;
    std::printf("Z80 alone: %lld edges, %lld instructions in %.3f s\n", edges, instructions, s);
    std::printf("%.1f million edges/s, %.1f x real speed (8 million edges/s)\n", rate / 1e6, rate / 8e6);
    return g_mem[0x6000] == 0x5A ? 1 : 0;  // keeps the work observable
}
