// Whether the machine is using a drive's disc.
#include "media/disc_use.h"

#include <cstring>

namespace {

// AMSDOS (the 6128's v0.5 and the Plus cartridge's v0.7 alike) keeps the address of its
// workspace at &BE7D, where its initialisation stores IY, and works on it through IY. In the
// workspace: +0 the default drive and +1 the user number, both 0 after the initialisation; +8
// the drive of the file open for reading and +&2C that of the file open for writing, &FF while
// none is open (CAS IN OPEN and CAS OUT OPEN copy the drive there, CAS IN/OUT CLOSE and ABANDON
// put &FF back; CAS OUT OPEN refuses a second file while +&2C is not &FF). SAVE writes its file
// through CAS OUT OPEN to CAS OUT CLOSE, so a SAVE holds the drive from its first write to its
// last.
constexpr u16 kWorkspacePointer = 0xBE7D;
constexpr u16 kDrive = 0x00, kUser = 0x01, kInputDrive = 0x08, kOutputDrive = 0x2C;

bool file_drive(u8 v) { return v == 0 || v == 1 || v == 0xFF; }

}  // namespace

bool amsdos_file_open_on(const u8* ram, u8 drive) {
    if (ram == nullptr || drive > 1) return false;
    const u16 ws = static_cast<u16>(ram[kWorkspacePointer] | ram[kWorkspacePointer + 1] << 8);
    // A workspace below the firmware's data, holding values AMSDOS gives its fields.
    if (ws < 0x0040 || ws + kOutputDrive >= kWorkspacePointer) return false;
    const u8* w = ram + ws;
    if (w[kDrive] > 1 || w[kUser] > 15 || !file_drive(w[kInputDrive]) || !file_drive(w[kOutputDrive])) return false;
    return w[kInputDrive] == drive || w[kOutputDrive] == drive;
}

DiscUse disc_in_use(u8 drive) {
    Core_Info_Reg_FDC fdc;
    std::memset(&fdc, 0, sizeof fdc);
    Core_FDC_Read_Internal_Value(&fdc);
    if (fdc.Motor != 0 || (fdc.MSR & 0x10) != 0) return DISC_RUNNING;
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    Core_Get_Param_OUT(&out);
    return amsdos_file_open_on(out.pCPC_MEM, drive) ? DISC_FILE_OPEN : DISC_FREE;
}
