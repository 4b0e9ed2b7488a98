// Front-end shell: reading media files, recognising them and handing them to the core;
// the standard ROM set of each model.
#pragma once

#include <memory>
#include <string>

#include "Core_Quorvale_DLL.h"

struct EmuAppParams;

enum cpc_file_type : int {
    FILE_NONE = 0,
    FILE_SNA = 1,
    FILE_DSK = 2,
    FILE_HFE = 3,
    FILE_IPF = 4,
    FILE_TAPE = 5,
    FILE_CPR = 6,
    FILE_CRO = 7,
};

// Core entry points the media loaders need. They are bound at start-up to the core's disc,
// tape, snapshot, cartridge and keyboard functions; an entry left null makes its loader fail
// with "not supported" instead of calling into the core.
struct CoreMediaOps {
    // kind FILE_DSK, FILE_HFE or FILE_IPF; name is the image path in UTF-16 (zero-terminated);
    // fills the track and side counts on success.
    bool (*disk_load)(int kind, u8 drive, const char16_t* name, const u8* data, u32 length, u8* tracks,
                      u8* sides) = nullptr;
    void (*disk_eject)(u8 drive) = nullptr;
    void (*disk_read_side_b)(u8 flag, u8 drive) = nullptr;
    bool (*disk_create_blank)(u8 drive) = nullptr;
    bool (*tape_load_cdt)(const char16_t* name, const u8* data, u32 length) = nullptr;
    bool (*tape_load_wav)(const char16_t* name, const u8* data, u32 length) = nullptr;
    bool (*sna_load)(const u8* data, u32 length, bool hard_reset_first) = nullptr;
    u32 (*sna_write)(u8* destination, u32 capacity) = nullptr;
    bool (*cpr_load)(const u8* data, u32 length, u8 mode) = nullptr;
    void (*key_write_state)(u32 code, i32 pressed, i32 ext) = nullptr;
    // File watch registration of a loaded medium (drive -1 for a tape).
    void (*watch_track)(const char* path, int drive) = nullptr;
    // A drive's disc no longer comes from its watched file (a blank disc went in).
    void (*watch_untrack_drive)(int drive) = nullptr;
};
extern CoreMediaOps g_core_media;
// Points every entry the linked core provides at the core's own function.
void bind_core_media();

// Media state.
extern std::string g_current_media_name;
extern std::string g_current_disk_path[2];

// Whole file into a new buffer; null (and size 0) when it cannot be read or is empty.
std::unique_ptr<u8[]> load_bin(const char* path, u64* size);

cpc_file_type autodetect_format(const u8* data, u64 size);
bool is_wav_image(const u8* data, u64 size);

bool load_file(const char* path, u8 drive);
bool load_disk(const char* path, const u8* data, u64 size, cpc_file_type kind, u8 drive);
// A tape the deck refuses, or stops in before its end, is said in the log and the notice.
bool load_tape(const char* path, const u8* data, u64 size, cpc_file_type kind);
// A cartridge the core refused: said in the log and the notice.
void cartridge_refused(const char* path);
// Told the texts that say what became of a medium (the program shows them in the window title).
extern void (*g_media_notice)(const std::string& text);
bool create_blank_disk(u8 drive);
// Timed snapshot folder/snapshot_<YYYYMMDD_HHMMSS>[_<medium>].sna, never over another file
// (a second one in the same second is "_2"); the path, empty on failure.
std::string save_snapshot(const char* folder);
std::string strip_path_ext(const std::string& path);

// UTF-8 path to the zero-terminated UTF-16 name of the core's records (at most max_units units
// before the terminator, never a split surrogate pair); empty on invalid UTF-8.
std::u16string path_to_u16(const char* path, size_t max_units = 999);

// ---- Standard ROM set ----
// Throw std::runtime_error: "ROM not found: " + path, "ROM size invalid: " + path + ...,
// "OS cartridge not found: " + path, "Failed to parse OS cartridge: " + path.
void load_std_roms(const std::string& os_path, const std::string& basic_path, const std::string& amsdos_path);
void load_os_cartridge(const std::string& path);
// The file starts as a CPR cartridge.
bool is_cartridge_file(const std::string& path);
// A 6128 Plus or 464 Plus gets its system cartridge, also when a cartridge is to start (which
// replaces it once accepted); without the system cartridge only a cartridge to start lets it run.
void load_roms_for_model(const EmuAppParams& p);
// The first file of the model's own ROM set that is missing or cannot be that file (a classic
// model's three 16 KiB ROMs, the system cartridge of the 6128 Plus and 464 Plus); empty when
// the set is whole. The GX4000 has no set of its own: always empty.
std::string rom_set_missing(const EmuAppParams& p);
