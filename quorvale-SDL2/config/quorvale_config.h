// Configuration folder and the key=value file "quorvale-lite.conf".
#pragma once

#include <map>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "config/user_file.h"

struct EmuAppParams;

using ConfigMap = std::map<std::string, std::string>;

// The ranges the file's numbers and the command line's share: CRTC types 0..4, audio latency
// 1..1000 ms (volume 0..100 %, port 1..65535).
constexpr int kCrtcTypeMax = 4;
constexpr int kLatencyMsMin = 1;
constexpr int kLatencyMsMax = 1000;

// Settings the file carries besides the run parameters; defaults are those of a first run.
struct ConfigSettings {
    std::string kbd_layout = "fr";
    std::string lang = "FR";            // ROM language
    std::string ui_lang;                // user-interface language name
    bool ui_lang_explicit = false;      // the file (or command line) named it
    bool no_splash = false;
    bool screen_crop = true;
    bool show_overlay = false;
    int volume_percent = 100;
    u8 sound_output = 1;                // 1 stereo, 0 mono
    bool web_server = true;
    u16 web_server_port = 8765;
    std::string last_disk[2];
};

// The account's home folder: HOME, else the password database's entry; empty when neither has one.
std::string home_folder();
void config_set_dir(const std::string& dir);
// -C DIR, else QUORVALE_CONFIG_DIR, else XDG_CONFIG_HOME/quorvale-lite, else the home folder's
// .config/quorvale-lite; empty when there is none (nothing is read or written then).
std::string config_get_dir();
// A file of the configuration folder; empty when there is no folder.
std::string config_file(const char* name);
std::string config_get_path();
// Why nothing is read or written when config_get_dir() is empty.
extern const char* const kNoConfigFolder;
std::string exe_dir();
std::string exe_path();

// Creates every folder on the way to the folder of path.
void make_parent_dirs(const std::string& path);
// The file path names once its symbolic links are followed (each target taken from the link's
// own folder); path itself when it is no link. Empty, errno ELOOP, when the links go round.
std::string link_target(const std::string& path);
// Writes the user's file path names, through its symbolic links to their target (the links
// stay): a temporary file beside the target, synced and renamed over it, then the folder
// synced; a failure at any point leaves the old file (errno says why). A target with other
// hard links is written in place instead, after a synced copy beside it, so that each of its
// names keeps the new content. A file that is there keeps its mode; mode is a new file's. A
// folder or special file is not written over.
bool write_file_replacing(const std::string& path, const void* data, size_t size, unsigned mode);
// An advisory lock (flock) on the folder that holds path's target, for as long as it lives: two
// programs that each take it around a check of a file and its replacement (write_file_replacing)
// never interleave them. Nothing is written into the folder. Another holder is waited for, two
// seconds at most (busy() then); an empty path, or a folder that cannot be locked (a filesystem
// without locks), holds nothing.
class FolderLock {
public:
    explicit FolderLock(const std::string& path);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Another holder kept the folder locked past the wait.
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};
// A new file: the content written to a synced temporary file beside it, which then takes its name
// in one step that fails where anything is (a hard link; an exclusive creation where the
// filesystem has no hard links), never a look at the name first. When base + ext is taken,
// base + "_2" + ext, "_3" and so on: programs writing the same name at once each get their own.
// The path written, empty on failure (errno says why).
std::string write_file_new(const std::string& base, const std::string& ext, const void* data, size_t size,
                           unsigned mode);
// The user's data folder: XDG_DATA_HOME, else HOME + "/.local/share" (a missing or empty HOME
// counts as ".").
std::string data_folder();

// The keys of the file's text: "key=value" lines, both trimmed of spaces and tabs; lines
// without "=" and "#" comments are passed over. A value between quotes (as config_text writes
// the values that need them) reads without them and its escapes; any other value, those of
// earlier builds included, reads as it stands.
ConfigMap config_parse(const std::string& text);
// The text config_parse reads back as cfg: values with a space or tab at either end, a control
// character or a quote first are quoted, with \\, \", \n, \r, \t and \xHH escapes. A key that
// would not read back (config_key_writable) is left out; *written (when given) counts the others.
std::string config_text(const ConfigMap& cfg, size_t* written = nullptr);
bool config_key_writable(const std::string& key);
// The file's keys; an unreadable file (a folder, a FIFO, over 1 MiB) gives none and is logged,
// and *read (when given) says why; a missing file is a first run.
ConfigMap config_load(const std::string& path, UserFile* read = nullptr);
// Written as write_file_replacing writes (through a symbolic link to its target); an empty path
// (no configuration folder) is refused with a message.
bool config_save(const std::string& path, const ConfigMap& cfg);

// Looks at the command line before it is parsed: "-C DIR", "-CDIR", "--config DIR" and
// "--config=DIR" set the configuration folder (the last one wins), so the file read at start
// is the one written at exit. Returns true when "--reset" is present.
bool config_prescan(int argc, const char* const* argv);

// Applies the keys of the file in their fixed order. A number that is not a whole decimal
// number within its key's range, or a switch neither 0 nor 1, is said in the log with its key
// (and the range); the number in force is kept, a switch is off.
void config_apply(const ConfigMap& cfg, EmuAppParams& params, ConfigSettings& s);
// Start-up: reads the file unless reset; logs as it goes. Why the file could not be read (ok
// when it was, or is missing, or reset): such a file is not written over at exit.
UserFile config_startup(bool reset, EmuAppParams& params, ConfigSettings& s);
// The map written at exit.
ConfigMap config_build(const EmuAppParams& params, const ConfigSettings& s, bool fullscreen_now);
// Volume 0.0-1.0 to the percentage the file stores.
int volume_to_percent(float volume);
