// Front-end shell: logging, run parameters and the small steps that configure the core.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>

#include "Core_Quorvale_DLL.h"

// ---- Logging ----

enum LogLevel : int { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3 };

using LogHandler = void (*)(LogLevel level, const char* fmt, va_list args);

class Logger {
public:
    static int min_level;        // messages below are dropped (default info)
    static LogHandler handler;   // first receiver of every kept message
    static FILE* log_file;       // also receives every kept message when open

    static void log(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Closes the open file, then opens path for appending (none for null or empty); false when
    // the file cannot be opened (errno says why).
    static bool set_log_file(const char* path);
};

// "=== Quorvale Lite 1.10.2 (<name>) ===" then the configuration folder.
void log_startup_banner(const char* frontend_name);
// Hex dump of a buffer at info level, bytes_per_line bytes a line.
void dump_hexa(const u8* data, int length, int bytes_per_line);

// ---- Run parameters ----

struct EmuAppParams {
    bool fullscreen = false;
    std::string rom_dir;
    std::string rom_lang = "FR";
    std::string model_name = "6128";
    u8 model = 2;
    std::string rom_os_path;
    std::string rom_basic_path;
    std::string rom_amsdos_path;
    std::string rom_plus_cartridge_path;   // empty until set_standard_ROMS has run after construction
    i32 crtc_type = 1;      // the type the machine runs: 3 on the Plus models and the GX4000
    i32 crtc_classic = 1;   // the classic models' type (0, 1, 2 or 4), kept while a Plus runs
    i32 auto_exit_frames = -1;
    std::string file_to_load;
    std::string autotype_text;
    i32 autotype_pos = -1;
    i32 frames_per_key = 4;
    i32 autotype_counter = 0;
    i32 autotype_delay = 0;
    bool autotype_line_sent = false;  // a RETURN of the text went to the machine
    i32 autotype_full_wait = 0;       // frames the next character waited for the firmware; -1: gave up
    std::deque<u16> vk_queue;
    i32 vk_counter = 0;
    i32 latency_ms = 80;

    EmuAppParams();
    // Folder (null: QUORVALE_ROM_PATH when set and not empty, else "./ROMs"), language and model
    // (null keeps the current one); rebuilds the four ROM paths.
    void set_standard_ROMS(const char* folder, const char* lang, const char* model);
    void logConfig() const;
};

u8 cpc_model_from_string(const char* name);
const char* cpc_model_to_type_string(u8 model);
// A ROM language named in any case, in the case the ROM file names use ("FR", "EN", "SP",
// "DA"); null for any other name.
const char* rom_lang_canonical(const char* name);
// 6128+, 464+ and GX4000.
bool cpc_model_is_plus(u8 model);
// CRTC type 3 is the CRTC inside the Plus ASIC: a classic model (464, 664, 6128) cannot have it,
// and the Plus models and the GX4000 have no other.
bool crtc_fits_model(int crtc, u8 model);
// Why the type is refused on the model, for the log, the debug server and scripts.
std::string crtc_model_refusal(int crtc, u8 model);
// The classic models' CRTC types: 0, 1, 2 and 4.
bool crtc_is_classic(int crtc);
// The type a model runs: 3 on the Plus models and the GX4000; on the others the classic type
// given (1 when it is not a classic type).
int crtc_of_model(u8 model, int classic);
u16 kbd_layout_to_core_keyboard(const char* name);

void init_Data_Core_Params(CORE_PARAM_IN* p, bool debug, u8 crtc, u8 model, u16 host_layout);
// Core_Initialize_Emulator with a copy of the machine record. A Plus model's copy carries the
// classic type kept (the core runs 3 and keeps the other for a classic snapshot).
void core_initialize_machine(const CORE_PARAM_IN& record, CORE_PARAM_OUT* out, int classic);
const char* cycle_screen_type(CORE_PARAM_IN* p);
const char* toggle_sound_output(CORE_PARAM_IN* p);
void restore_joystick_state(const CORE_PARAM_IN* p);
void cpc_reset(bool hard);
void Log_Core_Params(const CORE_PARAM_IN* p);

// The character layer (host input mapping) plugs its type-in operations in here.
struct TypeInHooks {
    // Code point at byte position pos of text[0..len); its byte length (at least 1) goes to *used.
    u32 (*utf8_decode)(const char* text, size_t len, size_t pos, size_t* used) = nullptr;
    bool (*needs_shift)(u32 codepoint) = nullptr;
    void (*type_codepoint)(u32 codepoint, bool pressed) = nullptr;
    // A CPC key code of the debug server, with the SHIFT or CONTROL its entry needs.
    void (*type_key)(u16 code, bool pressed) = nullptr;
    // The firmware's key buffer is full: a key typed now would be dropped.
    bool (*firmware_keys_full)() = nullptr;
    // The core let go of every key (a reset): the input layers forget the keys they hold, and
    // with drop_queued the key changes queued for the core too.
    void (*keys_reset)(bool drop_queued) = nullptr;
    // The run parameters whose typed text a hard reset ends.
    EmuAppParams* params = nullptr;
};
extern TypeInHooks g_typein_hooks;

// Once the text has sent a RETURN, a character waits while the firmware's key buffer is full,
// at most this long: a program that never takes its keys (one that tests the keys' state) then
// gets the rest of the text at once.
constexpr i32 kTypeInFullWaitFrames = 1500;
void autotype_tick(EmuAppParams& p);
void vk_key_tick(EmuAppParams& p);
// Ends all typed text: the type-in text, the CPC keys of the debug server and the key changes
// queued for the core (a hard reset, a model change).
void typein_clear(EmuAppParams& p);
// Bytes of type-in text not typed yet.
size_t typein_queued(const EmuAppParams& p);
