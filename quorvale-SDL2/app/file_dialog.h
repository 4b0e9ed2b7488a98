// The file-selection and drive-selection dialogs of the OPEN_FILE action: the desktop's
// zenity, else kdialog, started without a shell (argument vectors, output through a pipe), in a
// process group of their own that the program's stop ends.
#pragma once

#include <cstddef>
#include <string>

enum DialogRun : int {
    DIALOG_NOT_STARTED = 0,   // no such program (or it could not be started)
    DIALOG_RAN = 1,
    DIALOG_STOPPED = 2,       // the program stops: the dialog was ended
};

// Asked while a dialog is open, every 50 ms and after every signal: false ends the dialog (the
// program stops: a stop signal, the window closed). Null: the dialog is waited for.
using DialogGoOn = bool (*)();

// Runs argv[0] looked up on PATH with its standard output read through a pipe (the first
// max_bytes kept) and its standard error sent to /dev/null; *status is its exit status
// (128 + the signal when a signal ended it).
DialogRun run_dialog(const char* const* argv, size_t max_bytes, std::string* out, int* status,
                     DialogGoOn go_on = nullptr);

// First line of a dialog's answer, trailing line feeds and carriage returns removed.
std::string dialog_first_line(const std::string& output);
// A drive answer: B (1) when it starts with "b" or "B", else A (0).
int drive_from_answer(const std::string& answer);
// Disc images (.dsk, .hfe, .ipf, any case) ask for a drive.
bool path_wants_drive(const std::string& path);

// The chosen path, empty when none (cancelled, no dialog program, or the program stops).
std::string choose_file_dialog(DialogGoOn go_on = nullptr);
// 0 (A) or 1 (B); -1 when the program stops.
int choose_drive_dialog(DialogGoOn go_on = nullptr);
// The whole action: paused while the dialogs are open, then the chosen file is opened (nothing
// when the program stops meanwhile).
void open_file_dialog(bool* freeze, void (*open)(const char* path, int drive), DialogGoOn go_on = nullptr);
