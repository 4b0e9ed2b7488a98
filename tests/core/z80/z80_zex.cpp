// Runs a CP/M instruction exerciser (ZEXDOC or ZEXALL) on the Z80 alone, with a
// minimal BDOS (functions 2 and 9), and compares its output with the expected text.
// Usage: z80_zex program.com expected.txt
// They run for minutes, so they are skipped unless QV_LONG_TESTS is set to 1:
//   QV_LONG_TESTS=1 ./scripts/test.sh -L long
// Exit: 0 all tests OK, 1 a difference, 77 skipped (not asked for, or material missing).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

static u8 g_mem[65536];

static bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: z80_zex program.com expected.txt\n");
        return 2;
    }
    const char* longs = std::getenv("QV_LONG_TESTS");
    if (!longs || std::string(longs) != "1") {
        std::printf("SKIPPED: long test, set QV_LONG_TESTS=1 to run it\n");
        return 77;
    }
    std::string program, expected;
    if (!ReadFile(argv[1], program) || !ReadFile(argv[2], expected)) {
        std::printf("SKIPPED: test material not found (%s)\n", argv[1]);
        return 77;
    }
    if (program.size() > 0xFE00 - 0x100) {
        std::fprintf(stderr, "program too large\n");
        return 2;
    }
    for (size_t i = 0; i < program.size(); i++) g_mem[0x100 + i] = (u8)program[i];
    g_mem[0x0005] = 0xC9;  // BDOS entry: the call is served below, then returns
    g_mem[0x0006] = 0x00;  // top of the transient area, read by the program for SP
    g_mem[0x0007] = 0xFE;

    GA.WAIT_Z80 = 1;
    GA.INT_Z80 = 1;
    GA.CLK_Z80 = 0;
    z80.Initialisation_Z80A();
    z80.PC = 0x100;
    z80.SP = 0xFE00;
    unsigned short code = 0;
    std::string output;
    unsigned long long edges = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        bool done = false;
        GA.CLK_Z80 ^= 1;
        z80.Executer_Z80A(code, done);
        edges++;
        if (z80.MREQ == 0 && z80.RD == 0) z80.Bus_D = g_mem[z80.Bus_Adresse];
        if (z80.Requete_Ecriture_Memoire) g_mem[z80.Bus_Adresse] = z80.Bus_D;
        if (!done) continue;
        if (z80.PC == 0x0005) {
            if (z80.C == 2) {
                output += (char)z80.E;
                std::putchar(z80.E);
            } else if (z80.C == 9) {
                for (u16 a = (u16)(z80.D << 8 | z80.E); g_mem[a] != '$'; a++) {
                    output += (char)g_mem[a];
                    std::putchar(g_mem[a]);
                }
            }
            std::fflush(stdout);
        } else if (z80.PC == 0x0000) {
            break;
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("\n%llu T-states in %.1f s\n", edges / 2, s);

    const std::vector<std::string> got = Lines(output), want = Lines(expected);
    for (size_t i = 0; i < want.size(); i++) {
        if (i >= got.size() || got[i] != want[i]) {
            std::printf("FAILED at line %zu: expected \"%s\" got \"%s\"\n", i + 1, want[i].c_str(),
                        i < got.size() ? got[i].c_str() : "(nothing)");
            return 1;
        }
    }
    std::printf("PASSED\n");
    return 0;
}
