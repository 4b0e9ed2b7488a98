// Cost of the floppy controller's tick: idle, and with the motor on and the reader running.
#include <chrono>
#include <cstdio>

#include "disc/Core_Disk_Globals.h"
#include "disc/Core_FDC.h"
#include "machine/Core_Globals.h"
#include "z80/Core_z80.h"

namespace {

// Returns the host seconds spent on the ticks alone. The controller is not reset here, so a second
// call carries on from the state the first one left.
double Measure(unsigned seconds_emulated) {
    const unsigned long ticks = 4000000ul * seconds_emulated;  // 4 ticks per microsecond
    auto t0 = std::chrono::steady_clock::now();
    // The argument alternates true, false, starting with true at tick 0. Five emulated seconds
    // make 20,000,000 calls, the 20e6 by which main divides to get ns per tick.
    for (unsigned long i = 0; i < ticks; i++) FDC.Executer_FDC_765((i & 1) == 0);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main() {
    static u8 image[16];
    G_CORE_ACTIVE_DRIVE = 1;
    // These bus lines are active low: 1 keeps the processor side silent.
    z80.IORQ = z80.RD = z80.WR = 1;
    FDC.Initialiser();
    double idle = Measure(5);
    std::printf("FDC idle: 5 s emulated in %.3f s (%.1f x real time, %.2f ns/tick)\n", idle, 5.0 / idle,
                idle * 1e9 / 20e6);

    G_CORE_FDC_pBuffer_file_DISK[0] = image;
    FDC.motor_on = 1;
    FDC.motor_spin = 1600000;
    double spinning = Measure(5);
    std::printf("FDC motor on, reader running: 5 s emulated in %.3f s (%.1f x real time, %.2f ns/tick)\n", spinning,
                5.0 / spinning, spinning * 1e9 / 20e6);
    G_CORE_FDC_pBuffer_file_DISK[0] = nullptr;
    return 0;
}
