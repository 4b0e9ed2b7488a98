// Standard library functions of scripts in the engine's own forms: those that may run long look at
// the abort flag as they work, and hold the main loop at most half a second in a script sent to
// the debug server, the script's own code they call included; os.exit ends the program through
// its usual end; os.execute and io.popen run their command in a process group of its own, ended
// with the script; a posted script's print never waits.
#pragma once

#include <cstddef>

struct lua_State;
struct CslScriptState;
struct CslLongCall;

// Replaces, in the state's libraries: load (text only, read in pieces), table.insert, remove,
// move, sort and concat, string.rep (by doubling), upper, lower and reverse, os.date; os.exit,
// os.execute and io.popen in a script from the program's user; print in a script sent to the
// debug server. The engine's state is each function's first upvalue.
void csl_open_library(lua_State* L, CslScriptState* s);

// Loads a chunk of text (never a precompiled one) in pieces, looking between two pieces at the
// abort flag (s may be null) and at the limit of a long call (call may be null). An abort or a
// call over its limit is the load's error; Lua cleans up after it.
int csl_load_pieces(lua_State* L, const char* text, size_t len, const char* chunk_name, CslScriptState* s,
                    const CslLongCall* call);
