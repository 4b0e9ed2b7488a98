// Opening a file named by the user (command line, drop, file dialog, file watch): scripts and
// BASIC text by their extension, every other file by its content, each to its loader; a
// cartridge (or a CRO container with bankable ROMs) turns the machine into a Plus.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"

struct EmuAppParams;
struct ProgramOptions;

struct FileOpenHost {
    EmuAppParams* params = nullptr;
    CORE_PARAM_IN* emu_params = nullptr;
    CORE_PARAM_OUT* emu_state = nullptr;
    ProgramOptions* opt = nullptr;   // keyboard layout, BASIC text waiting for injection
    void (*update_title)(const std::string& text) = nullptr;
    void (*set_title_base)(const std::string& text) = nullptr;
    // Starts the core again with the machine record; null: Core_Initialize_Emulator and the
    // joystick settings put back.
    void (*reinit_core)(const CORE_PARAM_IN& in, CORE_PARAM_OUT* out) = nullptr;
};
extern FileOpenHost g_file_open_host;

// Every file that cannot be read, or that its loader refuses, is said in the log and the notice
// (the window title) with why. True when the file was taken.
bool handle_file_open(const char* path, u8 drive);
// A text file the user named (BASIC text, text to type) appended to *text without its carriage
// returns; one that cannot be read is said (log and notice, or the notice once there is a
// window) and gives false.
bool read_user_text(const char* path, std::string* text);
// A script file read (refused when unreadable) and loaded; a refusal or syntax error is said
// in the log and the notice ("FILE:LINE: syntax error"). False when it did not load.
bool load_script_file(const char* path);
// The discs of the last run (the configuration's paths), each into its drive; the title names
// drive A's. One that cannot be opened is said ("Disc A of the last run not opened: PATH: why")
// and stays remembered. On the GX4000, which has no drive, they wait, remembered.
void open_remembered_discs(const std::string (&paths)[2]);
// What the configuration keeps for the drive at exit: the file of its disc; while the drive
// holds none, the disc of the last run that could not be opened.
std::string disc_to_remember(u8 drive);
// A watched file that changed, opened again: a disc into its drive, anything else as for drive A;
// the log says what became of it (opened again, refused). A disc file whose bytes are those the
// drive last read from it or wrote to it (only touched) stays the drive's: nothing is opened.
// One that changed waits while the machine writes on the disc (AMSDOS writing a file on the
// drive, the controller in a WRITE or FORMAT): false, nothing done, the title says it once. Changes
// the drive's disc holds then go to the disc folder, never over the new file.
bool file_watch_reopen(const char* path, int drive);
// Steps after reading: detection, loader, machine change, title. The bytes stay the caller's.
// True when a loader took the file.
bool open_media_bytes(const char* path, const u8* data, u64 size, u8 drive);
// The machine becomes a Plus (a 6128 Plus unless it is one already) and the core starts again;
// the ROMs and cartridge in place stay.
void reinit_as_plus(FileOpenHost& host);
