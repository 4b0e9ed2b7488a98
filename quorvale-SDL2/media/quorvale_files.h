// Front-end shell: reading media files, recognising them and handing them to the core;
// the standard ROM set of each model.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "config/user_file.h"

struct EmuAppParams;

// Why the last snapshot load through the core was refused.
enum SnapshotRefusal : int {
    SNA_REFUSED_NONE = 0,
    SNA_REFUSED_NOT_SNA,
    SNA_REFUSED_DAMAGED,
    SNA_REFUSED_UNSAVED_DISC,   // it brings discs, and a drive holds changes saved nowhere
    SNA_REFUSED_DISC_IN_USE,    // it brings discs, and the CPC writes a file or its controller writes on a drive
    SNA_REFUSED_UNSAVED_TAPE,   // it brings a tape, and the deck holds a recording saved nowhere
    SNA_REFUSED_MACHINE,        // a model and CRTC pair, or ROMs, the program cannot give it
};
SnapshotRefusal last_snapshot_refusal();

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
    // Whether the loader of kind would take the image, touching no drive: 0 when it would,
    // else the loader's CORE_DISK_* code (damaged or cut short, not this format, unsupported).
    int (*disk_test)(int kind, const u8* data, u32 length) = nullptr;
    void (*disk_read_side_b)(u8 flag, u8 drive) = nullptr;
    bool (*disk_create_blank)(u8 drive) = nullptr;
    bool (*tape_load_cdt)(const char16_t* name, const u8* data, u32 length) = nullptr;
    bool (*tape_load_wav)(const char16_t* name, const u8* data, u32 length) = nullptr;
    bool (*sna_load)(const u8* data, u32 length, bool hard_reset_first) = nullptr;
    u32 (*sna_write)(u8* destination, u32 capacity) = nullptr;
    bool (*cpr_load)(const u8* data, u32 length, u8 mode) = nullptr;
    // File watch registration of a loaded medium (drive -1 for a tape).
    void (*watch_track)(const char* path, int drive) = nullptr;
    // A drive's disc no longer comes from its watched file (a blank disc went in).
    void (*watch_untrack_drive)(int drive) = nullptr;
};
extern CoreMediaOps g_core_media;
// Points every entry the linked core provides at the core's own function, and sets the core's
// watch on the firmware's file calls (disc_use).
void bind_core_media();

// Media state.
extern std::string g_current_media_name;
extern std::string g_current_disk_path[2];

// A file that could not be read, said with its reason: "Cannot open: PATH: why" in the log, the
// notice "Cannot open: FILE: why" in the user's language. Before there is a window to say it in
// (g_media_notice unset), the notice waits for media_notice_bind.
void file_unreadable(const char* path, const UserFile& file);
// The notice alone, for a caller whose own log line says it.
void file_unreadable_notice(const char* path, const UserFile& file);
// The one read of a medium's file, on every road that opens one (command line, drop, dialog,
// file watch, the discs of the last run, snapshots and their slots, scripts): a drive whose disc
// came from that file first has its changes written back to it; then the file is read whole (at
// most kMediaFileCap bytes).
UserFile read_media(const std::string& path);
// read_media; a file that cannot be read is said as above.
bool read_media_file(const char* path, UserFile* file);

cpc_file_type autodetect_format(const u8* data, u64 size);
bool is_wav_image(const u8* data, u64 size);

// Reading, detection, then the loader of the kind; a file that cannot be read, or that no
// loader recognises, is refused with a message.
bool load_file(const char* path, u8 drive);
// load_file on bytes already read.
bool load_media_bytes(const char* path, const u8* data, u64 size, u8 drive);
// The image is checked first, and the drive's disc written back (or kept, with the refusal said,
// when its changes could be saved nowhere); only then does the image replace it. A refused image
// leaves the drive's disc, its file and the medium name as they were; the log and the notice say
// why ("Disc refused: FILE: reason").
bool load_disk(const char* path, const u8* data, u64 size, cpc_file_type kind, u8 drive);
// A snapshot from a file: refused ones are said in the log and the notice ("Snapshot refused:
// FILE: reason").
bool load_snapshot(const char* path, const u8* data, u64 size);
// A CRO container: refused ones are said in the log and the notice ("CRO refused: FILE: reason").
bool load_cro(const char* path, const u8* data, u64 size);
// A file no loader recognises: "Not a file Quorvale opens: FILE" in the log and the notice.
void file_not_opened(const char* path);
// A tape the deck refuses, or stops in before its end, is said in the log and the notice. The
// GX4000, which has no disc drive and no tape deck, refuses discs and tapes; the 6128 Plus, which has
// no tape deck, refuses tapes.
bool load_tape(const char* path, const u8* data, u64 size, cpc_file_type kind);
// A cartridge the core refused: said in the log and the notice.
void cartridge_refused(const char* path);
// Told the texts that say what became of a medium (the program shows them in the window title).
extern void (*g_media_notice)(const std::string& text);
// Sets g_media_notice and tells it the notices of unreadable files that waited for it.
void media_notice_bind(void (*notice)(const std::string& text));
// Every such text goes through here; the count of texts said so far.
void media_notice(const std::string& text);
unsigned media_notice_count();
// The last text said (why the last refused load was refused), in the user's language.
const std::string& last_media_notice();
bool create_blank_disk(u8 drive);
// Timed snapshot folder/snapshot_<YYYYMMDD_HHMMSS>[_<medium>].sna, never over another file
// (a second one in the same second is "_2"); the path, empty on failure.
std::string save_snapshot(const char* folder);
std::string strip_path_ext(const std::string& path);

// UTF-8 path to the zero-terminated UTF-16 name of the core's records (at most max_units units
// before the terminator, never a split surrogate pair); empty on invalid UTF-8.
std::u16string path_to_u16(const char* path, size_t max_units = 999);

// ---- Standard ROM set ----
// Why a ROM set did not load; what() is the English text of the log: "ROM not found: " + path,
// "ROM size invalid: " + path + ..., "OS cartridge not found: " + path, "Failed to parse OS
// cartridge: " + path.
struct RomSetError : std::runtime_error {
    enum Kind { ROM_NOT_FOUND, ROM_SIZE_INVALID, CARTRIDGE_NOT_FOUND, CARTRIDGE_UNREADABLE };
    RomSetError(Kind k, const std::string& file, const std::string& text, u64 bytes = 0)
        : std::runtime_error(text), kind(k), path(file), size(bytes) {}
    Kind kind;
    std::string path;
    u64 size;  // ROM_SIZE_INVALID: the file's size
};
// Throw RomSetError.
void load_std_roms(const std::string& os_path, const std::string& basic_path, const std::string& amsdos_path);
void load_os_cartridge(const std::string& path);
// The cartridge in the machine is the system cartridge load_os_cartridge put in (not one the
// user gave: a game's, a snapshot's).
bool system_cartridge_in_machine();
// The file starts as a CPR cartridge.
bool is_cartridge_file(const std::string& path);
// A 6128 Plus or 464 Plus gets its system cartridge, also when a cartridge is to start (which
// replaces it once accepted); without the system cartridge only a cartridge to start lets it run.
void load_roms_for_model(const EmuAppParams& p);
// The first file of the model's own ROM set that is missing or cannot be that file (a classic
// model's three 16 KiB ROMs, the system cartridge of the 6128 Plus and 464 Plus); empty when
// the set is whole. The GX4000 has no set of its own: always empty.
std::string rom_set_missing(const EmuAppParams& p);
