// libFuzzer target: any bytes opened as a file the user named (read back from a file, content
// detection, the route to each loader, BASIC text, CRO containers, the Plus re-initialisation)
// with stand-ins for the core's media calls, the same bytes read as a dialog's answer, and walked
// as CDT blocks (after the control byte, and behind a CDT header).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/file_dialog.h"
#include "app/file_open.h"
#include "app/quorvale_program.h"
#include "config/logging.h"
#include "config/run_params.h"
#include "media/quorvale_files.h"
#include "media/tape_check.h"

namespace {

// Stand-ins accept or refuse by the first byte, so both roads of every route run.
bool accept(const u8* data, u32 length) { return length > 0 && (data[0] & 1); }
bool disk(int, u8, const char16_t*, const u8* d, u32 n, u8* tracks, u8* sides) {
    *tracks = 40;
    *sides = 1;
    return accept(d, n);
}
// The image check refuses by the second bit, with one of the loaders' codes.
int disk_test(int, const u8* d, u32 n) { return n > 0 && (d[0] & 2) ? -1 - (d[0] >> 2 & 3) : 0; }
void eject(u8) {}
void side(u8, u8) {}
bool tape(const char16_t*, const u8* d, u32 n) { return accept(d, n); }
bool sna(const u8* d, u32 n, bool) { return accept(d, n); }
bool cpr(const u8* d, u32 n, u8) { return accept(d, n); }
void quiet(LogLevel, const char*, va_list) {}
void no_title(const std::string&) {}
void no_reinit(const CORE_PARAM_IN&, CORE_PARAM_OUT*) {}

// The file each input is written to: any name, or one of BASIC text.
std::string g_folder;

void write_input(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

EmuAppParams g_params;
ProgramOptions g_opt;
CORE_PARAM_IN g_in;
CORE_PARAM_OUT g_out;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool set_up = [] {
        Logger::handler = quiet;
        Logger::min_level = LOG_ERROR + 1;
        g_core_media.disk_load = disk;
        g_core_media.disk_eject = eject;
        g_core_media.disk_test = disk_test;
        g_core_media.disk_read_side_b = side;
        g_core_media.tape_load_cdt = tape;
        g_core_media.tape_load_wav = tape;
        g_core_media.sna_load = sna;
        g_core_media.cpr_load = cpr;
        g_file_open_host.params = &g_params;
        g_file_open_host.emu_params = &g_in;
        g_file_open_host.emu_state = &g_out;
        g_file_open_host.opt = &g_opt;
        g_file_open_host.update_title = no_title;
        g_file_open_host.set_title_base = no_title;
        g_file_open_host.reinit_core = no_reinit;
        char folder[] = "/tmp/qv_media_route_XXXXXX";
        if (mkdtemp(folder)) g_folder = folder;
        std::atexit([] {
            for (const char* name : {"/fuzz.bas", "/fuzz.bin"}) unlink((g_folder + name).c_str());
            rmdir(g_folder.c_str());
        });
        return true;
    }();
    (void)set_up;
    if (size == 0) return 0;
    g_params.model = static_cast<u8>(data[0] % 7);
    // Bit 6: a core without cartridge support (cartridges and cartridge banks refused).
    g_core_media.cpr_load = (data[0] & 0x40) ? nullptr : cpr;
    // Bit 5: the name of BASIC text.
    const std::string path = g_folder + ((data[0] & 0x20) ? "/fuzz.bas" : "/fuzz.bin");
    write_input(path, data + 1, size - 1);
    handle_file_open(path.c_str(), static_cast<u8>(data[0] >> 7));
    const std::string answer(reinterpret_cast<const char*>(data), size);
    dialog_first_line(answer);
    drive_from_answer(answer);
    path_wants_drive(answer);
    std::string cdt = "ZXTape!\x1A\x01\x14";
    cdt.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const TapeCheck check = tape_check(reinterpret_cast<const u8*>(cdt.data()), cdt.size());
    tape_end_text(check, static_cast<UiLang>(data[0] & 3));
    tape_refusal_reason(check, (data[0] & 4) != 0, static_cast<UiLang>(data[0] & 3));
    return 0;
}
