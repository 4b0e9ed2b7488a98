// Configuration folder and the key=value file "quorvale-lite.conf".
#include "config/quorvale_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "config/cpc_models.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"

static std::string s_config_dir_override;

void config_set_dir(const std::string& dir) { s_config_dir_override = dir; }

static const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

std::string home_folder() {
    if (const char* v = env_nonempty("HOME")) return v;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string config_get_dir() {
    if (!s_config_dir_override.empty()) return s_config_dir_override;
    if (const char* v = env_nonempty("QUORVALE_CONFIG_DIR")) return v;
    if (const char* v = env_nonempty("XDG_CONFIG_HOME")) return std::string(v) + "/quorvale-lite";
    const std::string home = home_folder();
    return home.empty() ? std::string() : home + "/.config/quorvale-lite";
}

std::string config_file(const char* name) {
    const std::string dir = config_get_dir();
    return dir.empty() ? std::string() : dir + "/" + name;
}

std::string config_get_path() { return config_file("quorvale-lite.conf"); }

const char* const kNoConfigFolder =
    "no configuration folder: HOME is not set and the account has no home folder (set HOME, XDG_CONFIG_HOME "
    "or QUORVALE_CONFIG_DIR, or give -C DIR)";

std::string exe_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string exe_dir() {
    std::string p = exe_path();
    size_t cut = p.find_last_of("/\\");
    if (p.empty() || cut == std::string::npos) return ".";
    return p.substr(0, cut);
}

// ---------------------------------------------------------------------
// File format
// ---------------------------------------------------------------------

static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A value that would not read back as it is (a space or tab at either end, a line break or
// another control character, a quote first) is written between quotes, with \\, \", \n, \r,
// \t and \xHH for the bytes that need it.
static bool needs_quotes(const std::string& v) {
    if (v.empty()) return false;
    if (v != trim(v) || v[0] == '"') return true;
    for (const char c : v)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

static std::string quoted(const std::string& v) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : v) {
        const unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out += "\\x";
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value between quotes, when `v` is one written so; false for anything else (a value of an
// earlier build, or written by hand), which is taken as it stands.
static bool unquoted(const std::string& v, std::string* out) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    std::string text;
    for (size_t i = 1; i + 1 < v.size(); i++) {
        const char c = v[i];
        if (c == '"') return false;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (i + 2 >= v.size()) return false;
        const char e = v[++i];
        switch (e) {
            case '\\': text += '\\'; break;
            case '"': text += '"'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'x': {
                if (i + 3 >= v.size()) return false;
                const int hi = hex_digit(v[i + 1]), lo = hex_digit(v[i + 2]);
                if (hi < 0 || lo < 0) return false;
                text += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default: return false;
        }
    }
    *out = text;
    return true;
}

ConfigMap config_parse(const std::string& text) {
    ConfigMap cfg;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string value = trim(line.substr(eq + 1));
        std::string inner;
        if (unquoted(value, &inner)) value = inner;
        cfg[key] = value;
    }
    return cfg;
}

ConfigMap config_load(const std::string& path, UserFile* read) {
    UserFile file = read_user_file(path, kSettingsFileCap, true);
    if (!file.ok()) {
        if (file.error == USER_FILE_SYSTEM && file.sys_error == ENOENT) {
            Logger::log(LOG_DEBUG, "Config: no file at %s (first run or missing)", path.c_str());
            file = UserFile();
        } else {
            Logger::log(LOG_WARNING, "Config: %s cannot be read (%s): built-in defaults used, the file is left as it is",
                        path.c_str(), file.reason(UI_EN).c_str());
        }
        if (read) *read = file;
        return ConfigMap();
    }
    if (read) *read = UserFile();
    const ConfigMap cfg = config_parse(file.text());
    Logger::log(LOG_INFO, "Config: loaded %zu key(s) from %s", cfg.size(), path.c_str());
    return cfg;
}

// A key is written only when reading it back gives the same key: no line break, no "=", none
// that reads as a comment or trims differently. Every value reads back (quoted when it must be).
bool config_key_writable(const std::string& key) {
    if (key.empty() || key[0] == '#' || trim(key) != key) return false;
    return key.find_first_of("=\r\n") == std::string::npos;
}

std::string config_text(const ConfigMap& cfg, size_t* written) {
    std::string text = "# Quorvale-Lite configuration \u2014 written automatically on exit\n";
    size_t n = 0;
    for (const auto& kv : cfg) {
        if (!config_key_writable(kv.first)) continue;
        text += kv.first;
        text += '=';
        text += needs_quotes(kv.second) ? quoted(kv.second) : kv.second;
        text += '\n';
        n++;
    }
    if (written) *written = n;
    return text;
}

void make_parent_dirs(const std::string& path) {
    size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return;
    const std::string prefix = path.substr(0, last);
    for (size_t i = 1; i < prefix.size(); i++)
        if (prefix[i] == '/') mkdir(prefix.substr(0, i).c_str(), 0755);
    mkdir(prefix.c_str(), 0755);
}

static bool write_all(int fd, const u8* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t w = write(fd, data + done, size - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// A flushed temporary file beside path, its name in `name`; false (nothing left) on failure.
static bool write_temp(const std::string& path, const void* data, size_t size, unsigned mode, std::vector<char>& name) {
    const std::string tmpl = path + ".XXXXXX";
    name.assign(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    fchmod(fd, mode);
    bool ok = write_all(fd, static_cast<const u8*>(data), size);
    ok = (fsync(fd) == 0) && ok;
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        const int why = errno;
        unlink(name.data());
        errno = why;
    }
    return ok;
}

// The folder of path synced, so that a rename in it lasts through a power cut.
static void sync_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0) {
        // Folders some filesystems cannot sync: the rename stands all the same.
    }
    close(fd);
}

std::string link_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; hops++) {
        char to[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
        if (n <= 0) return at;
        const std::string next(to, static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
    }
    errno = ELOOP;
    return std::string();
}

FolderLock::FolderLock(const std::string& path) {
    if (path.empty()) return;
    const std::string target = link_target(path);
    if (target.empty()) return;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // Another holder replaces one file at a time: two seconds cover the largest image.
    for (int tries = 0; flock(fd_, LOCK_EX | LOCK_NB) != 0; tries++) {
        busy_ = errno == EWOULDBLOCK && tries >= 200;
        if ((errno != EWOULDBLOCK && errno != EINTR) || busy_) {
            close(fd_);
            fd_ = -1;
            return;
        }
        usleep(10000);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

// A file with other names (hard links) is written in place, so that every name keeps it: a
// synced copy of the new content waits beside it, room for it is taken first (a full disc
// refuses before a byte changes), and the copy goes once the file is written and synced. A
// write that fails half way leaves the copy, and says where.
static bool write_in_place(const std::string& target, const void* data, size_t size, std::vector<char>& copy) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        const int why = errno;
        close(fd);
        errno = why;
        return false;
    }
    bool ok = write_all(fd, static_cast<const u8*>(data), size);
    ok = ok && ftruncate(fd, static_cast<off_t>(size)) == 0;
    ok = ok && fsync(fd) == 0;
    const int why = errno;
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        Logger::log(LOG_ERROR, "%s could not be written in place (%s): its new content is in %s", target.c_str(),
                    std::strerror(why), copy.data());
        copy.clear();
        errno = why;
    }
    return ok;
}

bool write_file_replacing(const std::string& path, const void* data, size_t size, unsigned mode) {
    const std::string target = link_target(path);
    if (target.empty()) return false;
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    std::vector<char> name;
    if (!write_temp(target, data, size, exists ? (st.st_mode & 07777) : mode, name)) return false;
    bool ok;
    if (exists && st.st_nlink > 1) {
        ok = write_in_place(target, data, size, name);
    } else {
        ok = rename(name.data(), target.c_str()) == 0;
        if (ok) name.clear();
    }
    if (!name.empty()) {
        const int why = errno;
        unlink(name.data());
        errno = why;
    }
    if (ok) sync_folder(target);
    return ok;
}

// Claims the name path for the written temporary file temp, which then goes: a hard link is made
// only where no file is, so the name is taken whole or not at all. A filesystem without hard
// links gets the name created exclusively (empty), then the temporary renamed over it. False
// with errno EEXIST when anything is there already (a file, a folder, a link, dangling or not).
static bool claim_name(const char* temp, const std::string& path) {
    if (link(temp, path.c_str()) == 0) {
        unlink(temp);
        return true;
    }
    if (errno == EEXIST) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    if (rename(temp, path.c_str()) == 0) return true;
    const int why = errno;
    unlink(path.c_str());
    errno = why == EEXIST ? EIO : why;
    return false;
}

std::string write_file_new(const std::string& base, const std::string& ext, const void* data, size_t size,
                           unsigned mode) {
    std::vector<char> name;
    if (!write_temp(base + ext, data, size, mode, name)) return std::string();
    for (int n = 1; n < 1000; n++) {
        const std::string path = n == 1 ? base + ext : base + "_" + std::to_string(n) + ext;
        if (claim_name(name.data(), path)) {
            sync_folder(path);
            return path;
        }
        if (errno != EEXIST) break;
    }
    const int why = errno;
    unlink(name.data());
    errno = why;
    return std::string();
}

std::string data_folder() {
    if (const char* v = env_nonempty("XDG_DATA_HOME")) return v;
    const char* home = env_nonempty("HOME");
    return std::string(home ? home : ".") + "/.local/share";
}

bool config_save(const std::string& path, const ConfigMap& cfg) {
    if (path.empty()) {
        Logger::log(LOG_ERROR, "Config: not saved: %s", kNoConfigFolder);
        return false;
    }
    make_parent_dirs(path);

    for (const auto& kv : cfg)
        if (!config_key_writable(kv.first))
            Logger::log(LOG_WARNING, "Config: key \"%s\" not saved (line break, '=' or comment in the key)",
                        kv.first.c_str());
    size_t written = 0;
    const std::string text = config_text(cfg, &written);

    // Write beside the old file and rename over it: a failure at any point leaves the old file.
    if (!write_file_replacing(path, text.data(), text.size(), 0644)) {
        Logger::log(LOG_ERROR, "Config: cannot write to %s", path.c_str());
        return false;
    }
    Logger::log(LOG_INFO, "Config: saved %zu key(s) to %s", written, path.c_str());
    return true;
}

// ---------------------------------------------------------------------
// Start-up and stop
// ---------------------------------------------------------------------

bool config_prescan(int argc, const char* const* argv) {
    bool reset = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!a) continue;
        if (std::strcmp(a, "--reset") == 0) {
            reset = true;
        } else if (std::strcmp(a, "-C") == 0 || std::strcmp(a, "--config") == 0) {
            if (i + 1 < argc && argv[i + 1]) config_set_dir(argv[i + 1]);
        } else if (std::strncmp(a, "--config=", 9) == 0) {
            config_set_dir(a + 9);
        } else if (std::strncmp(a, "-C", 2) == 0 && a[2] != '\0' && a[1] != '-') {
            config_set_dir(a + 2);
        }
    }
    return reset;
}

// A value as the log shows it: as written in the file when it would not read back plainly.
static std::string shown(const std::string& v) { return needs_quotes(v) ? quoted(v) : "'" + v + "'"; }

// The number a key holds: a whole decimal number (a sign, then digits, nothing else) within
// lo..hi. Any other value is said with the key and the range, and `in_force` (the default, or
// what an earlier key set) is kept.
static bool config_number(const char* key, const std::string& v, long lo, long hi, long in_force, long* out) {
    const size_t digits = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
    const bool number = v.size() > digits && v.find_first_not_of("0123456789", digits) == std::string::npos;
    if (number) {
        errno = 0;
        const long long n = std::strtoll(v.c_str(), nullptr, 10);
        if (errno != ERANGE && n >= lo && n <= hi) {
            *out = static_cast<long>(n);
            return true;
        }
        Logger::log(LOG_WARNING, "Config: %s %s out of range (%ld..%ld): %ld kept", key, v.c_str(), lo, hi, in_force);
    } else {
        Logger::log(LOG_WARNING, "Config: %s %s is not a number (%ld..%ld): %ld kept", key, shown(v).c_str(), lo, hi,
                    in_force);
    }
    return false;
}

// A switch: "1" on, "0" off; any other value is off, and said.
static bool config_switch(const char* key, const std::string& v) {
    if (v != "1" && v != "0") Logger::log(LOG_WARNING, "Config: %s %s is neither 0 nor 1: 0 used", key, shown(v).c_str());
    return v == "1";
}

void config_apply(const ConfigMap& cfg, EmuAppParams& params, ConfigSettings& s) {
    auto get = [&cfg](const char* key, std::string* out) {
        auto it = cfg.find(key);
        if (it == cfg.end() || it->second.empty()) return false;
        *out = it->second;
        return true;
    };
    std::string v;
    long n = 0;
    if (get("cpc_model", &v)) params.model = cpc_model_from_string(v.c_str());
    if (get("crtc", &v) && config_number("crtc", v, 0, kCrtcTypeMax, params.crtc_type, &n))
        params.crtc_type = static_cast<int>(n);
    if (get("lang", &v)) {
        // Any case reads; the ROM file names want theirs.
        if (const char* l = rom_lang_canonical(v.c_str()))
            s.lang = l;
        else
            Logger::log(LOG_WARNING, "Config: ROM language '%s' unknown (FR EN SP DA): %s kept", v.c_str(),
                        s.lang.c_str());
    }
    if (get("keyboard_layout", &v)) {
        if (strcasecmp(v.c_str(), "fr") == 0 || strcasecmp(v.c_str(), "uk") == 0 || strcasecmp(v.c_str(), "us") == 0) {
            s.kbd_layout = v;
            for (char& c : s.kbd_layout) c = static_cast<char>(c | 0x20);
        } else {
            Logger::log(LOG_WARNING, "Config: keyboard layout '%s' unknown (fr uk us): %s kept", v.c_str(),
                        s.kbd_layout.c_str());
        }
    }
    if (get("fullscreen", &v)) params.fullscreen = config_switch("fullscreen", v);
    if (get("screen_crop", &v)) s.screen_crop = config_switch("screen_crop", v);
    if (get("audio_latency_ms", &v) &&
        config_number("audio_latency_ms", v, kLatencyMsMin, kLatencyMsMax, params.latency_ms, &n))
        params.latency_ms = static_cast<int>(n);
    if (get("show_overlay", &v)) s.show_overlay = config_switch("show_overlay", v);
    if (get("volume", &v) && config_number("volume", v, 0, 100, s.volume_percent, &n))
        s.volume_percent = static_cast<int>(n);
    if (get("sound_output", &v)) s.sound_output = v == "stereo" ? 1 : 0;
    if (get("no_splash", &v)) s.no_splash = config_switch("no_splash", v);
    if (get("lang_ui", &v)) {
        if (strcasecmp(I18n::to_string(I18n::from_string(v.c_str())), v.c_str()) == 0) {
            s.ui_lang = I18n::to_string(I18n::from_string(v.c_str()));
            s.ui_lang_explicit = true;
        } else {
            Logger::log(LOG_WARNING, "Config: interface language '%s' unknown (en fr es de): %s used", v.c_str(),
                        I18n::to_string(I18n::detect_from_env()));
        }
    }
    if (get("web_server", &v)) s.web_server = config_switch("web_server", v);
    if (get("web_server_port", &v) && config_number("web_server_port", v, 1, 65535, s.web_server_port, &n))
        s.web_server_port = static_cast<u16>(n);
    if (get("last_disk_a", &v)) s.last_disk[0] = v;
    if (get("last_disk_b", &v)) s.last_disk[1] = v;
}

UserFile config_startup(bool reset, EmuAppParams& params, ConfigSettings& s) {
    UserFile read;
    if (reset) {
        Logger::log(LOG_INFO, "Config: reset \u2014 built-in defaults used");
        return read;
    }
    const std::string path = config_get_path();
    if (path.empty()) {
        Logger::log(LOG_WARNING, "Config: %s; built-in defaults used, nothing is saved", kNoConfigFolder);
        return read;
    }
    Logger::log(LOG_INFO, "Config: %s", path.c_str());
    config_apply(config_load(path, &read), params, s);
    return read;
}

int volume_to_percent(float volume) { return static_cast<int>(volume * 100.0f + 0.5f); }

ConfigMap config_build(const EmuAppParams& params, const ConfigSettings& s, bool fullscreen_now) {
    ConfigMap m;
    m["audio_latency_ms"] = std::to_string(params.latency_ms);
    m["cpc_model"] = cpc_model_to_type_string(params.model);
    m["crtc"] = std::to_string(params.crtc_type);
    m["fullscreen"] = fullscreen_now ? "1" : "0";
    m["keyboard_layout"] = s.kbd_layout;
    m["lang"] = s.lang;
    m["lang_ui"] = s.ui_lang;
    if (!s.last_disk[0].empty()) m["last_disk_a"] = s.last_disk[0];
    if (!s.last_disk[1].empty()) m["last_disk_b"] = s.last_disk[1];
    m["no_splash"] = s.no_splash ? "1" : "0";
    m["screen_crop"] = s.screen_crop ? "1" : "0";
    m["show_overlay"] = s.show_overlay ? "1" : "0";
    m["sound_output"] = s.sound_output == 1 ? "stereo" : "mono";
    m["volume"] = std::to_string(s.volume_percent);
    m["web_server"] = s.web_server ? "1" : "0";
    m["web_server_port"] = std::to_string(s.web_server_port);
    return m;
}
