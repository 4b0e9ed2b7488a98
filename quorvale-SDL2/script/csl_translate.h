// CSL, the line-oriented command language of emulator test scripts, turned into Lua line for
// line: a line whose first word is a CSL command becomes one call, any other line stays Lua.
#pragma once

#include <string>

// Text without leading and trailing space, tab, CR and LF.
std::string trim(const std::string& text);
// True for the 34 CSL command words (exact, case-sensitive).
bool csl_is_keyword(const std::string& word);
// Argument text of one command as a Lua argument list (without the parentheses).
std::string args_to_lua(const std::string& args);
// Whole CSL text as Lua, one output line per input line.
std::string csl_to_lua(const std::string& csl);
