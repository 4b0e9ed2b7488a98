// A file the user names, read the same way on every road.
#include "config/user_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "512 KiB", "1 MiB", "1 GiB": the cap in the largest whole unit.
std::string size_text(u64 bytes) {
    static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB"};
    int unit = 0;
    while (unit < 3 && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        unit++;
    }
    return std::to_string(bytes) + " " + kUnits[unit];
}

UserFile refused(UserFileError error, int sys_error = 0, u64 cap = 0) {
    UserFile f;
    f.error = error;
    f.sys_error = sys_error;
    f.cap = cap;
    return f;
}

// The size is looked at first; the file is then read to its end, never past cap + 1 bytes (a
// file that grows while it is read), or to its first `head` bytes.
UserFile read_open(int fd, u64 cap, bool empty_ok, size_t head) {
    struct stat st;
    if (fstat(fd, &st) != 0) return refused(USER_FILE_SYSTEM, errno);
    if (S_ISDIR(st.st_mode)) return refused(USER_FILE_FOLDER);
    if (!S_ISREG(st.st_mode)) return refused(USER_FILE_SPECIAL);
    const u64 size = static_cast<u64>(st.st_size);
    if (size > cap) return refused(USER_FILE_TOO_LARGE, 0, cap);
    if (size == 0 && !empty_ok) return refused(USER_FILE_EMPTY);
    const u64 limit = head < cap ? head : cap + 1;
    UserFile f;
    size_t got = 0;
    try {
        f.bytes.resize(static_cast<size_t>(size < limit ? size : limit));
        for (;;) {
            if (got == f.bytes.size()) {
                if (got >= limit) break;
                f.bytes.resize(static_cast<size_t>(got + 65536 < limit ? got + 65536 : limit));
            }
            const ssize_t n = read(fd, f.bytes.data() + got, f.bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return refused(USER_FILE_SYSTEM, errno);
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        return refused(USER_FILE_SYSTEM, ENOMEM);
    }
    if (got > cap) return refused(USER_FILE_TOO_LARGE, 0, cap);
    f.bytes.resize(got);
    if (got == 0 && !empty_ok) return refused(USER_FILE_EMPTY);
    return f;
}

UserFile read_path(const std::string& path, u64 cap, bool empty_ok, size_t head) {
    if (path.empty()) return refused(USER_FILE_SYSTEM, ENOENT);
    // Without blocking: a FIFO with no writer, or a device, is refused below, never waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refused(USER_FILE_SYSTEM, errno);
    UserFile f = read_open(fd, cap, empty_ok, head);
    close(fd);
    return f;
}

}  // namespace

std::string UserFile::reason(UiLang lang) const {
    switch (error) {
        case USER_FILE_READ: return std::string();
        case USER_FILE_SYSTEM: return std::strerror(sys_error);
        case USER_FILE_EMPTY: return I18n::tr_in(lang, MSG_FILE_EMPTY);
        case USER_FILE_FOLDER: return I18n::tr_in(lang, MSG_FILE_FOLDER);
        case USER_FILE_SPECIAL: return I18n::tr_in(lang, MSG_FILE_SPECIAL);
        case USER_FILE_TOO_LARGE: return I18n::fill(I18n::tr_in(lang, MSG_FILE_TOO_LARGE), {size_text(cap)});
    }
    return std::string();
}

UserFile read_user_file(const std::string& path, u64 cap, bool empty_ok) {
    return read_path(path, cap, empty_ok, SIZE_MAX);
}

UserFile read_user_file_head(const std::string& path, u64 cap, size_t head) {
    return read_path(path, cap, false, head);
}

std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string rest = path;
    while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
    const std::string folder = cwd;
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}
