// A file the user names, read the same way on every road (command line, drop, dialog, file
// watch, remembered at start, scripts, settings): followed through its links, opened without
// blocking, taken only when it is a regular file of a size its kind may have, read whole.
#pragma once

#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "config/quorvale_i18n.h"

// The largest file of each kind.
constexpr u64 kMediaFileCap = 1ull << 30;       // discs, tapes, snapshots, cartridges, ROMs
constexpr u64 kTextFileCap = 512ull << 10;      // BASIC text, scripts, text to type
constexpr u64 kSettingsFileCap = 1ull << 20;    // configuration, keymap

enum UserFileError : int {
    USER_FILE_READ = 0,
    USER_FILE_SYSTEM,      // open or read failed: sys_error says why
    USER_FILE_EMPTY,
    USER_FILE_FOLDER,
    USER_FILE_SPECIAL,     // a FIFO, a device, a socket
    USER_FILE_TOO_LARGE,   // over the cap
};

struct UserFile {
    std::vector<u8> bytes;
    UserFileError error = USER_FILE_READ;
    int sys_error = 0;
    u64 cap = 0;
    bool ok() const { return error == USER_FILE_READ; }
    // The bytes as text.
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    // Why it was not read, in a message language: the system's text ("No such file or
    // directory", "Permission denied"), or "is empty", "is a folder", "is not a regular file",
    // "too large (more than 512 KiB)".
    std::string reason(UiLang lang) const;
};

// Reads the file path names. An empty file is refused unless empty_ok; a file over cap bytes
// is refused before anything is read. A FIFO or device is never read from, so it cannot block.
UserFile read_user_file(const std::string& path, u64 cap, bool empty_ok = false);
// Its first `head` bytes only (fewer when it is shorter), with the same refusals.
UserFile read_user_file_head(const std::string& path, u64 cap, size_t head);

// The path from the root: a relative path is taken from the current folder.
std::string absolute_path(const std::string& path);
