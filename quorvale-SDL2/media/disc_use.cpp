// Whether the machine writes on a drive's disc: the file AMSDOS writes, learnt from the
// firmware's calls the core saw and AMSDOS's own record; the controller's WRITE or FORMAT.
#include "media/disc_use.h"

#include <cstring>

namespace {

// The calls watched, in the order given to the core.
enum Call : u8 { OUT_OPEN, OUT_CLOSE, OUT_ABANDON, RESTART, kCalls };
constexpr u16 kAddress[kCalls] = {0xBC8C, 0xBC8F, 0xBC92, 0x0000};
// The three cassette entries are followed to their return; the restart never returns.
constexpr u8 kFollowed = 0x07;
static_assert(kCalls <= CORE_CALL_WATCH_MAX, "the core watches at most CORE_CALL_WATCH_MAX entries");
// An entry holding RST 1 (LOW JUMP) leads to the firmware's own cassette manager: no disc.
constexpr u8 kLowJump = 0xCF;

// AMSDOS (the 6128's v0.5 and the Plus cartridge's v0.7 alike) keeps the address of its
// workspace at &BE7D. In it: +0 the default drive, +1 the default user; the file open for
// reading at +8, the one open for writing at +&2C, each as its drive (&FF: none), user number and
// 8-character name (then its 3-character type).
constexpr u16 kWorkspacePointer = 0xBE7D;
constexpr u16 kDrive = 0x00, kUser = 0x01;
constexpr u16 kFile[2] = {0x08, 0x2C};
constexpr u16 kFileEnd = 0x2C + 2 + 11;

// AMSDOS's workspace in base RAM, or null where none stands.
const u8* workspace(const u8* ram) {
    if (ram == nullptr) return nullptr;
    const u16 ws = static_cast<u16>(ram[kWorkspacePointer] | ram[kWorkspacePointer + 1] << 8);
    // Below the firmware's data, holding values AMSDOS gives its fields.
    if (ws < 0x0040 || ws + kFileEnd >= kWorkspacePointer) return nullptr;
    const u8* w = ram + ws;
    return w[kDrive] <= 1 && w[kUser] <= 15 ? w : nullptr;
}

// A name AMSDOS writes into a record: printable characters (bit 7 may mark an attribute), the
// first one not a space. Cleared memory holds none.
bool record_name(const u8* name) {
    for (int i = 0; i < 8; i++) {
        const u8 c = name[i] & 0x7F;
        if (c < 0x20 || c > 0x7E || (i == 0 && c == 0x20)) return false;
    }
    return true;
}

struct Calls {
    Core_Call_Watch_Hit hit[kCalls];
    u64 restart;  // the latest reset of the processor or fetch at &0000
    const Core_Call_Watch_Hit& operator[](Call c) const { return hit[c]; }
};

Calls read_calls() {
    Calls c;
    std::memset(&c, 0, sizeof c);
    u64 reset = 0;
    Core_Call_Watch_Read(c.hit, kCalls, &reset);
    c.restart = reset > c.hit[RESTART].Sequence ? reset : c.hit[RESTART].Sequence;
    return c;
}

const u8* base_ram() {
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    Core_Get_Param_OUT(&out);
    return out.pCPC_MEM;
}

// The controller as the guard sees it.
struct Controller {
    bool turning;  // the motor on, or a command running
    int writing;   // the drive a WRITE (DELETED) DATA or FORMAT TRACK writes on in its execution phase; -1 none
};

Controller read_controller() {
    Core_Info_Reg_FDC fdc;
    std::memset(&fdc, 0, sizeof fdc);
    Core_FDC_Read_Internal_Value(&fdc);
    Controller c{fdc.Motor != 0 || (fdc.MSR & 0x10) != 0, -1};
    // The record is packed: its text fields may sit at odd addresses.
    char16_t phase[sizeof fdc.Phase / sizeof(char16_t)];
    std::memcpy(phase, reinterpret_cast<const u8*>(&fdc) + offsetof(Core_Info_Reg_FDC, Phase), sizeof phase);
    static const char16_t kExecution[] = u"EXECUTION";
    const bool execution = std::memcmp(phase, kExecution, sizeof kExecution) == 0;
    // Only the execution phase writes: the command phase waits for its bytes, the result phase
    // for its reader.
    const u8 command = fdc.Command & 0x1F;
    if (execution && (command == 0x05 || command == 0x09 || command == 0x0D)) c.writing = fdc.Drive & 1;
    return c;
}

// The output stream's latest call since the last restart; kCalls when none was made.
Call latest_call(const Calls& c) {
    Call latest = kCalls;
    u64 sequence = c.restart;
    for (Call call : {OUT_OPEN, OUT_CLOSE, OUT_ABANDON})
        if (c[call].Sequence > sequence) {
            sequence = c[call].Sequence;
            latest = call;
        }
    return latest;
}

// The file name the open was given (B bytes from HL), as far as the core kept it.
std::string given_name(const Core_Call_Watch_Hit& open) {
    const size_t n = open.B < sizeof open.Bytes_HL ? open.B : sizeof open.Bytes_HL;
    std::string name;
    for (size_t i = 0; i < n; i++) {
        const u8 c = open.Bytes_HL[i];
        name.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return name;
}

// The drives (bit 0 A, bit 1 B) an open's name leads to: the drive before its ':' ("B:LOG",
// "0B:LOG"), else AMSDOS's default drive; both when neither can be told.
u8 named_drives(const Core_Call_Watch_Hit& open, const u8* ws) {
    const size_t n = open.B < sizeof open.Bytes_HL ? open.B : sizeof open.Bytes_HL;
    for (size_t i = 0; i < n && i < 4; i++) {
        if (open.Bytes_HL[i] != ':') continue;
        for (size_t k = 0; k < i; k++) {
            const u8 c = open.Bytes_HL[k] & 0xDF;
            if (c == 'A' || c == 'B') return static_cast<u8>(1 << (c - 'A'));
        }
        break;
    }
    return ws != nullptr ? static_cast<u8>(1 << ws[kDrive]) : 3;
}

// The drives (bit 0 A, bit 1 B) AMSDOS writes a file on, as disc_use.h says.
u8 written_drives(const Calls& c, const u8* ram, bool turning) {
    const Call last = latest_call(c);
    if (last == kCalls || c[last].Bytes_PC[0] == kLowJump) return 0;
    const bool returned = c[last].Returned != 0;
    // Closed or abandoned.
    if (last != OUT_OPEN && returned) return 0;
    const int shown = amsdos_record_drive(ram, true);
    if (shown >= 0) return static_cast<u8>(1 << shown);
    // No file recorded: an open that failed, or a call at work on the disc.
    if (returned || !turning) return 0;
    return named_drives(c[OUT_OPEN], workspace(ram));
}

}  // namespace

void amsdos_watch_start() { Core_Call_Watch_Set(kAddress, kCalls, kFollowed); }

int amsdos_record_drive(const u8* ram, bool output) {
    const u8* ws = workspace(ram);
    if (ws == nullptr) return -1;
    const u8* file = ws + kFile[output ? 1 : 0];
    if (file[0] > 1 || file[1] > 15 || !record_name(file + 2)) return -1;
    return file[0];
}

bool amsdos_file_open_on(u8 drive) {
    if (drive > 1) return false;
    return (written_drives(read_calls(), base_ram(), read_controller().turning) & (1 << drive)) != 0;
}

std::string amsdos_file_being_written(u8 drive) {
    if (drive > 1) return std::string();
    const Calls c = read_calls();
    // An abandon drops what was written; the open's name is the file's.
    if (latest_call(c) == OUT_ABANDON || c[OUT_OPEN].Sequence <= c.restart) return std::string();
    if (!(written_drives(c, base_ram(), read_controller().turning) & (1 << drive))) return std::string();
    return given_name(c[OUT_OPEN]);
}

DiscUse disc_in_use(u8 drive) {
    // An empty drive holds nothing to write over: the disc AMSDOS asks for ("disc missing",
    // Retry) goes in while its call waits.
    Core_Disk_Info_Record disc;
    std::memset(&disc, 0, sizeof disc);
    Core_Disk_Get_Disk_Info(drive, &disc);
    if (disc.pBuffer == nullptr) return DISC_FREE;
    const Controller fdc = read_controller();
    if (written_drives(read_calls(), base_ram(), fdc.turning) & (1 << drive)) return DISC_FILE_OPEN;
    if (fdc.writing == drive) return DISC_WRITING;
    return DISC_FREE;
}

std::string disc_swap_refusal(u8 drive, UiLang lang) {
    const std::string letter(1, static_cast<char>('A' + (drive & 1)));
    switch (drive <= 1 ? disc_in_use(drive) : DISC_FREE) {
        case DISC_FILE_OPEN: return I18n::fill(I18n::tr_in(lang, MSG_DISC_FILE_OPEN), {letter});
        case DISC_WRITING: return I18n::fill(I18n::tr_in(lang, MSG_DISC_WRITING), {letter});
        default: return std::string();
    }
}
