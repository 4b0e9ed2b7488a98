// Run parameters: the machine, ROM files, window and typed text a run starts with.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "Core_Quorvale_DLL.h"

// A BASIC program posted in turn with typed text (the debug server, a .bas file): it goes in
// once the text before it is typed (it waits at byte `at` of the type-in text) and BASIC waits
// at its prompt; text posted after it waits for it, its reset and its RUN.
struct TypeInProgram {
    size_t at = 0;
    std::string text;
    bool reset = false;  // a hard reset first
    bool run = false;    // RUN typed once it is in
    bool started = false;  // its turn came (the reset done)
    u32 started_at = 0;    // the machine's VSYNC count then
    // A script's call waiting for it: set to 1 once in, 0 when refused or ended unread.
    std::shared_ptr<int> outcome;
};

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
    i32 autotype_command_wait = 0;    // frames it waited for BASIC to read a line; -1: gave up
    u8 autotype_lock = 0;             // the firmware lock the text taps now (bits of firmware_locks)
    i32 autotype_lock_counter = 0;
    u8 autotype_locks_off = 0;        // locks the text turned off, turned on again at its end
    // The place in autotype_text where host keys pressed while the text before it was typed
    // wait: the text after it (posted later) waits for them; -1 none.
    i32 autotype_host_keys_at = -1;
    std::deque<TypeInProgram> autotype_programs;  // in the order posted
    std::deque<u16> vk_queue;
    i32 vk_counter = 0;
    i32 latency_ms = 80;

    EmuAppParams();
    // Folder (null: QUORVALE_ROM_PATH when set and not empty, else "./ROMs"), language and model
    // (null keeps the current one); rebuilds the four ROM paths.
    void set_standard_ROMS(const char* folder, const char* lang, const char* model);
    void logConfig() const;
};
