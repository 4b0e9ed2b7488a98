// The files of a script from the program's user in the engine's own forms. A stream that may wait
// is a glibc cookie stream (fopencookie): Lua's io library formats and buffers through it as
// through any FILE, and its read and write functions wait here, in slices. A descriptor the
// engine opened is non-blocking; a standard descriptor, shared with the shell and the other
// programs on its terminal or pipe, keeps its flags and is read or written only when poll says
// it is ready (a write then at most PIPE_BUF bytes, which a pipe takes whole). Lua errors leave
// the Lua functions here by longjmp: nothing in them has a destructor.
#include "script/csl_io.h"

#include <lua.hpp>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "script/csl_script_state.h"

namespace {

// The longest wait between two looks at the abort flag and the window.
constexpr int kSliceMs = 50;
// How often a FIFO's open looks for its other end.
constexpr int kOpenRetryMs = 10;
// The memory devices (/dev/null, zero, full, random): never wait.
constexpr unsigned kMemoryDevices = 1;
// Formats io.lines takes at most (Lua's own limit).
constexpr int kMaxLineFormats = 250;

struct Stream {
    int fd;
    bool own;          // non-blocking, the engine's own; else shared, polled before each call
    int ahead = -1;    // a byte a FIFO's open read while it looked for the writer
    FILE* file = nullptr;
    // The streams open, listed (so that a leak check sees what C's library holds).
    Stream* prev = nullptr;
    Stream* next = nullptr;
};
Stream* s_streams = nullptr;

// A call that would block waits on only while a script's code runs and no abort is asked: errno
// says why it ends (EINTR: an abort; EAGAIN: no script runs, as at the program's end, when what a
// stream still holds is written only as far as it goes at once).
bool may_wait() {
    CslScriptState* s = csl_engine_in_code();
    if (!s) {
        errno = EAGAIN;
        return false;
    }
    if (!csl_long_call_look(csl_long_call(nullptr, s, "io"))) {
        errno = EINTR;
        return false;
    }
    return true;
}

// One slice of waiting for fd to be ready (fd < 0: a slice of ms); false, errno set, when the
// wait ends.
bool wait_slice(int fd, short events, int ms = kSliceMs) {
    if (!may_wait()) return false;
    pollfd p{fd, events, 0};
    poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, ms);
    return true;
}

// Ready now; a hang-up or an error counts (the call then says what it is).
bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, 0) > 0;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

bool may_block(const struct stat& st) {
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
           (S_ISCHR(st.st_mode) && major(st.st_rdev) != kMemoryDevices);
}

// Buffered by lines, or not at all.
bool by_lines(FILE* f) { return __flbf(f) || __fbufsize(f) == 1; }

// The standard descriptors' streams (null: C's own stream, Lua's).
FILE* s_standard[3] = {nullptr, nullptr, nullptr};

FILE* standard(int fd) {
    if (s_standard[fd]) return s_standard[fd];
    return fd == 0 ? stdin : fd == 1 ? stdout : stderr;
}

ssize_t stream_read(void* cookie, char* buf, size_t size) {
    Stream* st = static_cast<Stream*>(cookie);
    if (size == 0) return 0;
    if (st->ahead >= 0) {
        buf[0] = static_cast<char>(st->ahead);
        st->ahead = -1;
        return 1;
    }
    // As C's streams do: a read of a stream buffered by lines first writes out standard output
    // buffered by lines (the prompt before the answer).
    FILE* out = s_standard[1];
    if (st->file && out && out != st->file && by_lines(st->file) && __flbf(out)) fflush(out);
    for (;;) {
        if (st->own || ready(st->fd, POLLIN)) {
            const ssize_t n = read(st->fd, buf, size);
            if (n >= 0 || !would_block()) return n;
        }
        if (!wait_slice(st->fd, POLLIN)) return -1;
    }
}

// All of it, or the count written before an error (the stream then has its error flag).
ssize_t stream_write(void* cookie, const char* buf, size_t size) {
    Stream* st = static_cast<Stream*>(cookie);
    size_t done = 0;
    while (done < size) {
        if (st->own || ready(st->fd, POLLOUT)) {
            size_t n = size - done;
            if (!st->own && n > PIPE_BUF) n = PIPE_BUF;
            const ssize_t w = write(st->fd, buf + done, n);
            if (w > 0) {
                done += static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && !would_block()) break;
        }
        if (!wait_slice(st->fd, POLLOUT)) break;
    }
    return static_cast<ssize_t>(done);
}

int stream_seek(void* cookie, off64_t* pos, int whence) {
    const off64_t at = lseek64(static_cast<Stream*>(cookie)->fd, *pos, whence);
    if (at < 0) return -1;
    *pos = at;
    return 0;
}

int stream_close(void* cookie) {
    Stream* st = static_cast<Stream*>(cookie);
    const int r = st->own ? close(st->fd) : 0;
    (st->prev ? st->prev->next : s_streams) = st->next;
    if (st->next) st->next->prev = st->prev;
    delete st;
    return r;
}

// The stream on st, which it owns from then on (null, errno set: st deleted, its descriptor
// left open); a terminal's is buffered by lines as C's own are.
FILE* make_stream(Stream* st, const char* mode) {
    const cookie_io_functions_t io{stream_read, stream_write, stream_seek, stream_close};
    FILE* f = fopencookie(st, mode, io);
    if (!f) {
        delete st;
        return nullptr;
    }
    st->file = f;
    st->next = s_streams;
    if (s_streams) s_streams->prev = st;
    s_streams = st;
    if (isatty(st->fd)) setvbuf(f, nullptr, _IOLBF, BUFSIZ);
    return f;
}

// The stream of a standard descriptor, made once (again when the descriptor has become another
// kind); null when C's own never waits there. Standard error is unbuffered.
FILE* standard_stream(int fd) {
    static bool tty[3];
    struct stat st;
    if (fstat(fd, &st) != 0 || !may_block(st)) {
        s_standard[fd] = nullptr;
        return nullptr;
    }
    const bool terminal = isatty(fd);
    static FILE* made[3];
    if (!made[fd] || tty[fd] != terminal) {
        made[fd] = make_stream(new Stream{fd, false}, fd == 0 ? "r" : "w");
        if (made[fd] && fd == 2) setvbuf(made[fd], nullptr, _IONBF, 0);
        tty[fd] = terminal;
    }
    s_standard[fd] = made[fd];
    return made[fd];
}

// A FIFO opened for reading: waits, as open() does, until a writer has it open; a byte it wrote
// already is read ahead. False, errno set, when the wait ends.
bool await_writer(Stream* st) {
    for (;;) {
        char c;
        const ssize_t n = read(st->fd, &c, 1);
        if (n == 1) {
            st->ahead = static_cast<unsigned char>(c);
            return true;
        }
        if (n < 0 && errno != EINTR) return errno == EAGAIN || errno == EWOULDBLOCK;  // a writer, silent yet
        // None yet, unless one came and went since the open (a hang-up).
        pollfd p{st->fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) return true;
        if (!wait_slice(st->fd, POLLIN, kOpenRetryMs)) return false;
    }
}

// ---- Lua functions ----

// Lua's check of an io.open mode: [rwa]%+?b*
bool mode_ok(const char* mode) {
    if (*mode == '\0' || !std::strchr("rwa", *mode++)) return false;
    if (*mode == '+') mode++;
    return std::strspn(mode, "b") == std::strlen(mode);
}

// A file's close (f:close(), io.close, the collector), as Lua's.
int file_close(lua_State* L) {
    luaL_Stream* p = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    const int res = std::fclose(p->f);
    return luaL_fileresult(L, res == 0, nullptr);
}

luaL_Stream* new_file(lua_State* L) {
    luaL_Stream* p = static_cast<luaL_Stream*>(lua_newuserdatauv(L, sizeof(luaL_Stream), 0));
    p->closef = nullptr;  // closed until opened
    luaL_setmetatable(L, LUA_FILEHANDLE);
    p->f = nullptr;
    p->closef = file_close;
    return p;
}

// Pushes the file opened, or raises Lua's error.
void open_checked(lua_State* L, const char* name, const char* mode) {
    luaL_Stream* p = new_file(L);
    p->f = csl_open_stream(name, mode);
    if (!p->f) luaL_error(L, "cannot open file '%s' (%s)", name, std::strerror(errno));
}

// io.open(filename [, mode])
int l_open(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    luaL_Stream* p = new_file(L);
    luaL_argcheck(L, mode_ok(mode), 2, "invalid mode");
    errno = 0;
    p->f = csl_open_stream(name, mode);
    return p->f ? 1 : luaL_fileresult(L, 0, name);
}

// io.lines([filename, ...]): the file's own lines function (first upvalue), which closes a file
// opened here once it is read through.
int l_lines(lua_State* L) {
    if (lua_isnone(L, 1)) lua_pushnil(L);
    const bool opened = !lua_isnil(L, 1);
    if (opened) {
        const char* name = luaL_checkstring(L, 1);
        open_checked(L, name, "r");
    } else {
        lua_getfield(L, LUA_REGISTRYINDEX, "_IO_input");
    }
    lua_replace(L, 1);
    const int n = lua_gettop(L) - 1;
    luaL_argcheck(L, n <= kMaxLineFormats, kMaxLineFormats + 2, "too many arguments");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushvalue(L, 2);
    lua_insert(L, 1);  // the file below the function, kept
    lua_call(L, n + 1, 1);
    if (!opened) return 1;
    // Its third upvalue: close the file at the end.
    lua_pushboolean(L, 1);
    lua_setupvalue(L, -2, 3);
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushvalue(L, 1);  // the file, the loop's to-be-closed value
    return 4;
}

// io.input and io.output: a file name opens the file (mode), a file becomes the default.
int default_file(lua_State* L, const char* key, const char* mode) {
    if (!lua_isnoneornil(L, 1)) {
        const char* name = lua_tostring(L, 1);
        if (name) {
            open_checked(L, name, mode);
        } else {
            const luaL_Stream* p = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
            if (!p->closef) luaL_error(L, "attempt to use a closed file");
            lua_pushvalue(L, 1);
        }
        lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    return 1;
}

int l_input(lua_State* L) { return default_file(L, "_IO_input", "r"); }
int l_output(lua_State* L) { return default_file(L, "_IO_output", "w"); }

// print(...), on the standard output's stream.
int l_print(lua_State* L) {
    FILE* out = standard(1);
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) {
        size_t len = 0;
        const char* text = luaL_tolstring(L, i, &len);
        if (i > 1) std::fwrite("\t", 1, 1, out);
        std::fwrite(text, 1, len, out);
        lua_pop(L, 1);
    }
    std::fwrite("\n", 1, 1, out);
    std::fflush(out);
    return 0;
}

// debug.debug(): commands read from standard input (text only, as every chunk of a script).
int l_debug(lua_State* L) {
    for (;;) {
        char line[250];
        FILE* err = standard(2);
        std::fputs("lua_debug> ", err);
        std::fflush(err);
        if (!std::fgets(line, sizeof line, standard(0)) || std::strcmp(line, "cont\n") == 0) return 0;
        if (luaL_loadbufferx(L, line, std::strlen(line), "=(debug command)", "t") != LUA_OK ||
            lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::fprintf(err, "%s\n", luaL_tolstring(L, -1, nullptr));
            std::fflush(err);
        }
        lua_settop(L, 0);
    }
}

// table[name] = fn with the given upvalue (none when up is 0).
void set_function(lua_State* L, int table, const char* name, lua_CFunction fn, int up = 0) {
    table = lua_absindex(L, table);
    if (up) lua_pushvalue(L, up);
    lua_pushcclosure(L, fn, up ? 1 : 0);
    lua_setfield(L, table, name);
}

// ---- loading a file ----

struct LoadFile {
    int n;  // bytes read ahead in buff
    FILE* f;
    char buff[BUFSIZ];
};

const char* read_load_file(lua_State*, void* data, size_t* size) {
    LoadFile* lf = static_cast<LoadFile*>(data);
    if (lf->n > 0) {
        *size = static_cast<size_t>(lf->n);
        lf->n = 0;
    } else {
        if (std::feof(lf->f)) return nullptr;
        *size = std::fread(lf->buff, 1, sizeof lf->buff, lf->f);
    }
    return lf->buff;
}

int file_error(lua_State* L, const char* what, int name_index) {
    const char* why = std::strerror(errno);
    const char* name = lua_tostring(L, name_index) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, name, why);
    lua_remove(L, name_index);
    return LUA_ERRFILE;
}

// A UTF-8 byte order mark is skipped; the bytes of a part of one stay read ahead.
int skip_bom(LoadFile* lf) {
    const char* mark = "\xEF\xBB\xBF";
    lf->n = 0;
    int c;
    do {
        c = std::getc(lf->f);
        if (c == EOF || c != *reinterpret_cast<const unsigned char*>(mark++)) return c;
        lf->buff[lf->n++] = static_cast<char>(c);
    } while (*mark != '\0');
    lf->n = 0;
    return std::getc(lf->f);
}

// A first line starting with '#' is skipped; true when there was one.
bool skip_comment(LoadFile* lf, int* cp) {
    int c = *cp = skip_bom(lf);
    if (c != '#') return false;
    do c = std::getc(lf->f);
    while (c != EOF && c != '\n');
    *cp = std::getc(lf->f);
    return true;
}

// luaL_loadfilex(L, name, "t") over the stream f, whose chunk name ("@name", "=stdin") is at
// name_index: the chunk, or the message (the name removed); f closed when close_f.
int load_stream(lua_State* L, FILE* f, bool close_f, int name_index) {
    LoadFile lf;
    lf.f = f;
    lf.n = 0;
    int c;
    if (skip_comment(&lf, &c)) lf.buff[lf.n++] = '\n';  // the line numbers stay right
    // A precompiled chunk is refused by the load below ("t"): nothing is read again for it.
    if (c == LUA_SIGNATURE[0]) lf.n = 0;
    if (c != EOF) lf.buff[lf.n++] = static_cast<char>(c);
    errno = 0;
    const int status = lua_load(L, read_load_file, &lf, lua_tostring(L, name_index), "t");
    const int read_failed = std::ferror(lf.f);
    if (close_f) std::fclose(lf.f);
    if (read_failed) {
        lua_settop(L, name_index);
        return file_error(L, "read", name_index);
    }
    lua_remove(L, name_index);
    return status;
}

// ---- the package library ----

// Lua's registry table of the C libraries loaded (closed with the state).
const char* const kLoadedLibraries = "_CLIBS";
// What look_for_function says besides 0 (found).
constexpr int kLibraryFailed = 1;
constexpr int kFunctionAbsent = 2;

// A wait of the package library ended by an abort: the script stops here.
int stop_waiting(lua_State* L) {
    CslScriptState* s = csl_engine_in_code();
    return s ? csl_abort_now(L, s) : csl_abort_error(L);
}

// Whether the file opens for reading, as Lua's search opens and closes it; a FIFO counts once a
// writer has come (it is left unread), waited for in slices.
bool file_opens(lua_State* L, const char* name) {
    int fd;
    while ((fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (!wait_slice(-1, 0, kOpenRetryMs)) return errno == EINTR ? stop_waiting(L) : false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Data, or a writer gone since the open.
        while (!ready(fd, POLLIN)) {
            if (wait_slice(fd, POLLIN)) continue;
            const int why = errno;
            close(fd);
            return why == EINTR ? stop_waiting(L) : false;
        }
    }
    close(fd);
    return true;
}

// The file opened for reading as io.open opens it: its stream in *f.
bool file_opened(lua_State* L, const char* name, FILE** f) {
    *f = csl_open_stream(name, "r");
    if (*f) return true;
    return errno == EINTR ? stop_waiting(L) : false;
}

// Lua's searchpath: the names of path (its templates split at ';', '?' replaced by name, in which
// sep is replaced by dirsep) tried in turn. Pushes and returns the first that opens (its stream
// in *kept, when kept is given); else pushes the message that lists every name tried, and
// returns null.
const char* search_path(lua_State* L, const char* name, const char* path, const char* sep, const char* dirsep,
                        FILE** kept) {
    if (*sep != '\0' && std::strchr(name, *sep)) name = luaL_gsub(L, name, sep, dirsep);
    const char* names = luaL_gsub(L, path, LUA_PATH_MARK, name);
    for (const char* at = names; *names != '\0';) {
        const char* end = std::strchr(at, *LUA_PATH_SEP);
        const char* file = lua_pushlstring(L, at, end ? static_cast<size_t>(end - at) : std::strlen(at));
        if (kept ? file_opened(L, file, kept) : file_opens(L, file)) return file;
        lua_pop(L, 1);
        if (!end) break;
        at = end + 1;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addstring(&b, "no file '");
    luaL_addgsub(&b, names, LUA_PATH_SEP, "'\n\tno file '");
    luaL_addstring(&b, "'");
    luaL_pushresult(&b);
    return nullptr;
}

// package[pname], which must be a string (the package table is the first upvalue).
const char* package_path(lua_State* L, const char* pname) {
    lua_getfield(L, lua_upvalueindex(1), pname);
    const char* path = lua_tostring(L, -1);
    if (!path) luaL_error(L, "'package.%s' must be a string", pname);
    return path;
}

// A searcher's answer: the loader and its file name, or the error of a module that did not load.
int checked_load(lua_State* L, bool loaded, const char* filename) {
    if (!loaded)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                          lua_tostring(L, -1));
    lua_pushstring(L, filename);
    return 2;
}

// The library at path, loaded once per state; from a regular file only when path names a file
// (dlopen would wait where no abort reaches for a FIFO's writer, and fail after). Null with the
// message pushed when it cannot be loaded.
void* loaded_library(lua_State* L, const char* path, bool global) {
    lua_getfield(L, LUA_REGISTRYINDEX, kLoadedLibraries);
    lua_getfield(L, -1, path);
    void* lib = lua_touserdata(L, -1);
    lua_pop(L, 2);
    if (lib) return lib;
    struct stat st;
    if (std::strchr(path, '/') && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        lua_pushfstring(L, "%s: not a regular file", path);
        return nullptr;
    }
    lib = dlopen(path, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!lib) {
        lua_pushstring(L, dlerror());
        return nullptr;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kLoadedLibraries);
    lua_pushlightuserdata(L, lib);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, path);
    lua_rawseti(L, -2, luaL_len(L, -2) + 1);
    lua_pop(L, 1);
    return lib;
}

// Lua's lookforfunc: the library at path loaded, then its function sym pushed ("*": true pushed,
// the library's symbols made global); 0, else kLibraryFailed or kFunctionAbsent with the message.
int look_for_function(lua_State* L, const char* path, const char* sym) {
    void* lib = loaded_library(L, path, *sym == '*');
    if (!lib) return kLibraryFailed;
    if (*sym == '*') {
        lua_pushboolean(L, 1);
        return 0;
    }
    const lua_CFunction f = reinterpret_cast<lua_CFunction>(dlsym(lib, sym));
    if (!f) {
        lua_pushstring(L, dlerror());
        return kFunctionAbsent;
    }
    lua_pushcfunction(L, f);
    return 0;
}

// Lua's loadfunc: luaopen_NAME ('.' of the module's name as '_'); for a name "X-Y", luaopen_X,
// then luaopen_Y.
int load_function(lua_State* L, const char* filename, const char* modname) {
    modname = luaL_gsub(L, modname, ".", "_");
    const char* mark = std::strchr(modname, '-');
    if (mark) {
        const char* open = lua_pushlstring(L, modname, static_cast<size_t>(mark - modname));
        const int found = look_for_function(L, filename, lua_pushfstring(L, "luaopen_%s", open));
        if (found != kFunctionAbsent) return found;
        modname = mark + 1;
    }
    return look_for_function(L, filename, lua_pushfstring(L, "luaopen_%s", modname));
}

// The searcher of Lua files on package.path.
int searcher_lua(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    FILE* f = nullptr;
    const char* filename = search_path(L, name, package_path(L, "path"), ".", LUA_DIRSEP, &f);
    if (!filename) return 1;
    lua_pushfstring(L, "@%s", filename);
    return checked_load(L, load_stream(L, f, true, lua_gettop(L)) == LUA_OK, filename);
}

// The searcher of C libraries on package.cpath.
int searcher_c(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* filename = search_path(L, name, package_path(L, "cpath"), ".", LUA_DIRSEP, nullptr);
    if (!filename) return 1;
    return checked_load(L, load_function(L, filename, name) == 0, filename);
}

// The searcher of a submodule "a.b" in the C library of its root "a".
int searcher_c_root(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* dot = std::strchr(name, '.');
    if (!dot) return 0;
    const char* root = lua_pushlstring(L, name, static_cast<size_t>(dot - name));
    const char* cpath = package_path(L, "cpath");
    const char* filename = search_path(L, root, cpath, ".", LUA_DIRSEP, nullptr);
    if (!filename) return 1;
    const int found = load_function(L, filename, name);
    if (found == kLibraryFailed) return checked_load(L, false, filename);
    if (found == kFunctionAbsent) {
        lua_pushfstring(L, "no module '%s' in file '%s'", name, filename);
        return 1;
    }
    lua_pushstring(L, filename);
    return 2;
}

// package.searchpath(name, path [, sep [, rep]])
int l_searchpath(lua_State* L) {
    const char* found = search_path(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                                    luaL_optstring(L, 4, LUA_DIRSEP), nullptr);
    if (found) return 1;
    luaL_pushfail(L);
    lua_insert(L, -2);
    return 2;
}

// package.loadlib(path, funcname)
int l_loadlib(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const char* init = luaL_checkstring(L, 2);
    const int found = look_for_function(L, path, init);
    if (found == 0) return 1;
    luaL_pushfail(L);
    lua_insert(L, -2);
    lua_pushstring(L, found == kLibraryFailed ? "open" : "init");
    return 3;
}

// package.searchpath, package.loadlib and the searchers of files (the preload one stays Lua's).
void open_package(lua_State* L) {
    if (lua_getglobal(L, LUA_LOADLIBNAME) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    const int package = lua_gettop(L);
    set_function(L, package, "searchpath", l_searchpath);
    set_function(L, package, "loadlib", l_loadlib);
    if (lua_getfield(L, package, "searchers") == LUA_TTABLE) {
        const lua_CFunction searchers[] = {searcher_lua, searcher_c, searcher_c_root};
        for (int i = 0; i < 3; i++) {
            lua_pushvalue(L, package);
            lua_pushcclosure(L, searchers[i], 1);
            lua_rawseti(L, -2, i + 2);
        }
    }
    lua_pop(L, 2);
}

}  // namespace

FILE* csl_open_stream(const char* name, const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
    // O_APPEND: fdopen sets it and, as fopen, puts an "a" file at its end.
    if (mode[0] == 'a') flags |= O_CREAT;
    int fd;
    while ((fd = open(name, flags | O_NONBLOCK, 0666)) < 0) {
        // A FIFO opened for writing alone while it has no reader, a file under a lease: once more
        // a little later.
        struct stat st;
        const int why = errno;
        const bool fifo = why == ENXIO && (flags & O_ACCMODE) == O_WRONLY && stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
        if (!fifo && why != EWOULDBLOCK && why != EINTR) {
            errno = why;
            return nullptr;
        }
        if (!wait_slice(-1, 0, kOpenRetryMs)) return nullptr;
    }
    struct stat st;
    FILE* f = nullptr;
    if (fstat(fd, &st) != 0) {
        // (errno says why)
    } else if (!may_block(st)) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        f = fdopen(fd, mode);
    } else {
        Stream* stream = new Stream{fd, true};
        if (S_ISFIFO(st.st_mode) && (flags & O_ACCMODE) == O_RDONLY && !await_writer(stream))
            delete stream;
        else
            f = make_stream(stream, mode);
    }
    if (!f) {
        const int why = errno;
        close(fd);
        errno = why;
    }
    return f;
}

FILE* csl_pipe_stream(int fd, const char* mode) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return make_stream(new Stream{fd, true}, mode);
}

int csl_load_file(lua_State* L, const char* name) {
    const int name_index = lua_gettop(L) + 1;
    if (!name) {
        lua_pushliteral(L, "=stdin");
        return load_stream(L, standard(0), false, name_index);
    }
    lua_pushfstring(L, "@%s", name);
    errno = 0;
    FILE* f = csl_open_stream(name, "r");
    if (!f) return file_error(L, "open", name_index);
    return load_stream(L, f, true, name_index);
}

void csl_open_io(lua_State* L) {
    if (lua_getglobal(L, LUA_IOLIBNAME) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    const int io = lua_gettop(L);
    const char* const names[] = {"stdin", "stdout", "stderr"};
    for (int fd = 0; fd < 3; fd++) {
        lua_getfield(L, io, names[fd]);
        luaL_Stream* p = static_cast<luaL_Stream*>(luaL_testudata(L, -1, LUA_FILEHANDLE));
        FILE* f = standard_stream(fd);
        if (p && f) p->f = f;
        lua_pop(L, 1);
    }
    set_function(L, io, "open", l_open);
    set_function(L, io, "input", l_input);
    set_function(L, io, "output", l_output);
    // The files' own lines function, as Lua's library made it.
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_getfield(L, -1, "__index");
    lua_getfield(L, -1, "lines");
    set_function(L, io, "lines", l_lines, -1);
    lua_pop(L, 4);
    lua_pushcfunction(L, l_print);
    lua_setglobal(L, "print");
    if (lua_getglobal(L, LUA_DBLIBNAME) == LUA_TTABLE) set_function(L, -1, "debug", l_debug);
    lua_pop(L, 1);
    open_package(L);
}
