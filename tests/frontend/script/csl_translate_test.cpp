// CSL lines as Lua: commands become calls, everything else stays Lua; comments, quotes and
// argument lists.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "script/csl_translate.h"

namespace {

// Checks the CSL to Lua translator from three sides. A table pairs CSL input with the exact Lua
// text that csl_to_lua must return, then the helpers trim, csl_is_keyword and args_to_lua are
// called directly. The last test translates the SHAKER scripts found in the test data folder,
// compiles each result in a fresh Lua state without running it, and reads the name of the next
// script out of the translated text. It skips when no script is found.
struct Case {
    const char* csl;
    // The whole expected output: a last line without a newline still gains one, while empty input
    // stays empty.
    const char* lua;
};

TEST(CslTranslate, LinesAsLua) {
    const Case cases[] = {
        {"reset", "reset()\n"},
        {"reset soft", "reset(\"soft\")\n"},
        {"wait 2000000 ; two seconds", "wait(2000000) -- two seconds\n"},
        {"key_delay 70000 70000 400000", "key_delay(70000, 70000, 400000)\n"},
        {"crtc_select 1,2", "crtc_select(1,2)\n"},
        {"disk_insert 'game.dsk'", "disk_insert('game.dsk')\n"},
        {"key_output 'RUN\\(RET)'", "key_output([[RUN\\(RET)]])\n"},
        {"  wait_frames 50", "  wait_frames(50)\n"},
        {"for i=1,10 do", "for i=1,10 do\n"},
        {"; a remark", " -- a remark\n"},
        // Quotes hide ';' and each other.
        {"key_output 'a;b'", "key_output('a;b')\n"},
        {"key_output \"a;b\" ; c", "key_output(\"a;b\") -- c\n"},
        {"key_output \"it's\" ; c", "key_output(\"it's\") -- c\n"},
        {"key_output 'say \"x;y\"'", "key_output('say \"x;y\"')\n"},
        // A Lua comment line stays whole; unknown words (WAIT) pass through.
        {"  -- note ; not a CSL comment", "  -- note ; not a CSL comment\n"},
        {"WAIT 5", "WAIT 5\n"},
        {"x = 1 ; set", "x = 1  -- set\n"},
        // Argument lists.
        {"poke 1, 2, 3", "poke(1, 2, 3)\n"},
        {"disk_insert a,b", "disk_insert(\"a,b\")\n"},
        {"disk_insert 'x.dsk',0", "disk_insert('x.dsk', \",\", 0)\n"},
        {"disk_insert 'x.dsk', 0", "disk_insert('x.dsk', \",\", 0)\n"},
        {"wait -5 .5 +", "wait(-5, .5, +)\n"},
        {"key_output 1e3 &FF", "key_output(\"1e3\", \"&FF\")\n"},
        {"key_output [[a b]] c", "key_output([[a b]], \"c\")\n"},
        {"key_output 'open", "key_output('open)\n"},
        // The apostrophe's key escape stays inside the text; closing brackets in a text pick a
        // long string of a higher level.
        {"key_output 'it\\(')s;x' ; c", "key_output([[it\\(')s;x]]) -- c\n"},
        {"key_output 'a]]\\(RET)'", "key_output([=[a]]\\(RET)]=])\n"},
        {"key_output 'a]\\(RET)]'", "key_output([=[a]\\(RET)]]=])\n"},
        {"crtc_select 1A", "crtc_select(\"1A\")\n"},
        // CR LF lines, tabs and an empty text.
        {"wait 3000000\t\t; 3fa\r", "wait(3000000) -- 3fa\r\n"},
        {"key_output ' ' \r", "key_output(' ')\n"},
        {"", ""},
        {"reset\nwait 5", "reset()\nwait(5)\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(csl_to_lua(c.csl), c.lua) << "CSL: " << c.csl;
}

TEST(CslTranslate, TrimAndKeywords) {
    EXPECT_EQ(trim(" \t\r\nab c\r\n\t "), "ab c");
    // Vertical tab and form feed are kept, although isspace counts them as blanks.
    EXPECT_EQ(trim("\v x \f"), "\v x \f");
    EXPECT_TRUE(csl_is_keyword("wait_ssm0000"));
    EXPECT_TRUE(csl_is_keyword("poke"));
    // Keywords are case-sensitive, in line with WAIT 5 passing through unchanged in the table
    // above.
    EXPECT_FALSE(csl_is_keyword("WAIT"));
    EXPECT_EQ(args_to_lua("  "), "");
}

// Every SHAKER script compiles as Lua, and its csl_load lines give the suites' chaining.
TEST(CslTranslate, ShakerScriptsCompileAndChain) {
    const std::string root = std::string(QV_TESTDATA_DIR) + "/crtc/shaker/csl";
    std::map<std::string, std::string> next;
    int files = 0;
    for (const char* module : {"A", "B", "C", "D", "E"}) {
        const std::string dir = root + "/MODULE_" + module;
        DIR* d = opendir(dir.c_str());
        // A missing module folder is passed over here; if only some are missing, the count of 24
        // below fails instead of the test skipping.
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The length test keeps size() - 4 from wrapping round on names such as "." and wants
            // at least one character before the extension.
            if (name.size() < 5 || name.substr(name.size() - 4) != ".CSL") continue;
            std::ifstream in(dir + "/" + name, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string lua = csl_to_lua(text.str());
            lua_State* L = luaL_newstate();
            // Mode "t" refuses precompiled chunks. The chunk is loaded but not called, so the
            // command functions need not exist in this state. On failure Lua leaves its message on
            // top of the stack.
            EXPECT_EQ(luaL_loadbufferx(L, lua.data(), lua.size(), name.c_str(), "t"), LUA_OK)
                << name << ": " << lua_tostring(L, -1);
            lua_close(L);
            const size_t at = lua.find("csl_load('");
            if (at != std::string::npos) {
                // 10 is the length of the searched text, so csl_load('SHAKER-A-1.CSL') gives
                // SHAKER-A-1.CSL, stored below without its extension.
                const size_t end = lua.find('\'', at + 10);
                std::string target = lua.substr(at + 10, end - at - 10);
                if (target.size() > 4 && target.substr(target.size() - 4) == ".CSL") target.resize(target.size() - 4);
                next[name.substr(0, name.size() - 4)] = target;
            }
            files++;
        }
        closedir(d);
    }
    if (files == 0) GTEST_SKIP() << "SHAKER scripts not found in " << root;
    EXPECT_EQ(files, 24);
    EXPECT_EQ(next["SHAKER-A-0"], "SHAKER-A-1");
    EXPECT_EQ(next["SHAKER-A-4"], "SHAKER-A-3");
    EXPECT_EQ(next["SHAKER-B-4"], "SHAKER-B-3");
    EXPECT_EQ(next["SHAKER-E-2"], "SHAKER-E-4");
    // A script without a csl_load line gets no entry; count() checks that without inserting one,
    // as next[] would.
    EXPECT_EQ(next.count("SHAKER-E-3"), 0u);
}

}  // namespace
