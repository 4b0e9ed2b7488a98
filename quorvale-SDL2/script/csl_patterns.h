// The pattern functions of the string table, replaced by ones that stop when the script is
// aborted (a backtracking pattern can run in C for hours).
#pragma once

struct lua_State;
struct CslScriptState;

// Sets string.find, string.match, string.gmatch and string.gsub of a state whose string
// library is open.
void csl_open_patterns(lua_State* L, CslScriptState* s);
