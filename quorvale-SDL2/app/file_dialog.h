// The file-selection and drive-selection dialogs of the OPEN_FILE action: the desktop's
// zenity, else kdialog, started without a shell (argument vectors, output through a pipe).
#pragma once

#include <cstddef>
#include <string>

enum DialogRun : int {
    DIALOG_NOT_STARTED = 0,   // no such program (or it could not be started)
    DIALOG_RAN = 1,
};

// Runs argv[0] looked up on PATH with its standard output read through a pipe (the first
// max_bytes kept) and its standard error sent to /dev/null; *status is its exit status
// (128 + the signal when a signal ended it).
DialogRun run_dialog(const char* const* argv, size_t max_bytes, std::string* out, int* status);

// First line of a dialog's answer, trailing line feeds and carriage returns removed.
std::string dialog_first_line(const std::string& output);
// A drive answer: B (1) when it starts with "b" or "B", else A (0).
int drive_from_answer(const std::string& answer);
// Disc images (.dsk, .hfe, .ipf, any case) ask for a drive.
bool path_wants_drive(const std::string& path);

// The chosen path, empty when none (cancelled, or no dialog program).
std::string choose_file_dialog();
// 0 (A) or 1 (B).
int choose_drive_dialog();
// The whole action: paused while the dialogs are open, then the chosen file is opened.
void open_file_dialog(bool* freeze, void (*open)(const char* path, int drive));
