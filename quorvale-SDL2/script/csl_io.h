// The files of a script from the program's user in the engine's own forms: a file whose calls may
// wait (a pipe, a FIFO, a terminal, a socket, a device) is a stream whose reads, writes and open
// wait in slices of at most 50 ms, looking between two slices at the abort flag and letting the
// host look at its window; on an abort the call ends (with the error "Interrupted system call")
// and the script stops as on any abort. Regular files, folders and the memory devices
// (/dev/null) are C's own streams, as in Lua's library.
#pragma once

#include <cstdio>

struct lua_State;

// Replaces, in a state with the standard libraries: the streams of io.stdin, io.stdout and
// io.stderr, io.open, io.lines, io.input, io.output, print, debug.debug, package.searchpath,
// package.loadlib and the searchers of require that look for files, with the same results and
// messages as Lua's own. require loads a Lua file from the stream its search opened, text only;
// a C library loads from a regular file only (any other kind is refused: "PATH: not a regular
// file").
void csl_open_io(lua_State* L);

// fopen(name, mode) for a mode Lua's io.open accepts; a FIFO's open waits for its other end as
// above. Null, errno set, when it cannot open (EINTR: an abort ended the wait).
FILE* csl_open_stream(const char* name, const char* mode);

// A stream of the engine's own on a pipe's end (made non-blocking), closed with it; null, errno
// set and fd left open, when none can be made.
FILE* csl_pipe_stream(int fd, const char* mode);

// luaL_loadfilex(L, name, "t") over these streams (standard input for a null name).
int csl_load_file(lua_State* L, const char* name);
