// CPU-level test harness: the global z80 on a flat 64 KiB memory and a 64 KiB I/O
// space, served from the pins after every clock edge. WAIT and INT stay inactive
// unless a test drives them through GA.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

struct Z80Harness {
    struct IoAccess {
        uint16_t port;
        uint8_t value;
        char rw;  // 'r' or 'w'
    };

    std::vector<uint8_t> mem = std::vector<uint8_t>(65536, 0);
    uint8_t int_vector = 0xFF;           // byte answered to an interrupt acknowledge
    std::deque<uint8_t> inputs;          // bytes returned by successive IN cycles
    uint8_t input_default = 0xFF;        // when inputs is empty
    std::function<uint8_t(uint16_t)> on_in;                 // optional
    std::function<void(uint16_t, uint8_t)> on_out;          // optional
    std::vector<IoAccess> io_log;
    bool log_io = true;
    uint64_t edges = 0;
    unsigned short code = 0;

    Z80Harness() { Reset(); }

    // Power-on state of the CPU with the harness driving WAIT, INT and the clock.
    void Reset() {
        GA.WAIT_Z80 = 1;
        GA.INT_Z80 = 1;
        GA.CLK_Z80 = 0;
        z80.Initialisation_Z80A();
        io_open_ = false;
        edges = 0;
        code = 0;
        io_log.clear();
    }

    // One clock edge, then the bus is served as the Gate Array and the ports would.
    bool Edge() {
        bool done = false;
        GA.CLK_Z80 ^= 1;
        z80.Executer_Z80A(code, done);
        Serve();
        edges++;
        return done;
    }

    void Serve() {
        if (z80.MREQ == 0 && z80.RD == 0) z80.Bus_D = mem[z80.Bus_Adresse];
        if (z80.Requete_Ecriture_Memoire) mem[z80.Bus_Adresse] = z80.Bus_D;
        if (z80.IORQ == 0) {
            if (z80.M1 == 0) {
                z80.Bus_D = int_vector;
            } else if (z80.RD == 0) {
                if (!io_open_) {
                    io_open_ = true;
                    uint8_t v;
                    if (on_in) {
                        v = on_in(z80.Bus_Adresse);
                    } else if (!inputs.empty()) {
                        v = inputs.front();
                        inputs.pop_front();
                    } else {
                        v = input_default;
                    }
                    in_value_ = v;
                    if (log_io) io_log.push_back({z80.Bus_Adresse, v, 'r'});
                }
                z80.Bus_D = in_value_;
            } else if (z80.WR == 0 && z80.Strobe_IO && !io_open_) {
                io_open_ = true;
                if (on_out) on_out(z80.Bus_Adresse, z80.Bus_D);
                if (log_io) io_log.push_back({z80.Bus_Adresse, z80.Bus_D, 'w'});
            }
        } else {
            io_open_ = false;
        }
    }

    // Runs edges until an instruction completes; returns its T-states (prefixes
    // included), or -1 when none completes within max_edges.
    int Step(int max_edges = 4096) {
        uint64_t start = edges;
        for (int i = 0; i < max_edges; i++) {
            if (Edge()) return (int)((edges - start + 1) / 2);
        }
        return -1;
    }

    // Copies bytes into memory.
    void Load(uint16_t address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) mem[(uint16_t)(address + i)] = bytes[i];
    }

private:
    bool io_open_ = false;
    uint8_t in_value_ = 0xFF;
};
