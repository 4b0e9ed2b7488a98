// Script engine: when waits resume, which files run as Lua, loads that fail, and the safe
// forms (abort from another thread, text-only chunks, error values of any type).
#include <gtest/gtest.h>

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "config/core_params.h"
#include "config/run_params.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"
#include "input/typein.h"
#include "script/csl_script.h"

using fe_test::TempDir;

namespace {

class ScriptEngine : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&in, 0, sizeof in);
        init_Data_Core_Params(&in, false, 0, 2, 0);
        std::memset(&out, 0, sizeof out);
        Core_Initialize_Emulator(&in, &out);
    }
    bool Load(const std::string& text, bool csl = false, bool sandboxed = false) {
        return script.load_from_string(text, csl, &in, &out, &params, CslCallbacks(), sandboxed);
    }
    // Ticks after the starting one until the script ends (-1: still running after limit).
    int TicksToEnd(int limit = 1000) {
        for (int i = 1; i <= limit; i++)
            if (!script.tick()) return i;
        return -1;
    }
    bool Logged(const std::string& text) const { return LogCapture::has(text); }

    LogCapture log;
    CORE_PARAM_IN in;
    CORE_PARAM_OUT out;
    EmuAppParams params;
    CslScript script;
};

TEST_F(ScriptEngine, FrameWaitsResumeOnTime) {
    const struct {
        const char* lua;
        int ticks;  // ticks after the one that started the wait, the resuming one included
    } cases[] = {
        {"wait_frames(2)", 3}, {"wait(19968)", 2}, {"wait(19969)", 3}, {"wait(0)", 1},
        {"wait_frames(0)", 1}, {"cpc.waitFrames(1)", 2}, {"wait(-5)", 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(c.lua)) << c.lua;
        ASSERT_TRUE(script.tick()) << c.lua;  // runs the body up to its wait
        EXPECT_EQ(TicksToEnd(), c.ticks) << c.lua;
        EXPECT_FALSE(script.is_running());
        EXPECT_TRUE(script.last_error().empty()) << script.last_error();
    }
}

TEST_F(ScriptEngine, KeyOutputStartsTheTypeInAndTimesOut) {
    ASSERT_TRUE(Load("key_output('0123456789')"));
    ASSERT_TRUE(script.tick());
    EXPECT_EQ(params.autotype_text, "0123456789");
    EXPECT_EQ(params.autotype_pos, 0);
    EXPECT_EQ(params.frames_per_key, 4);
    EXPECT_EQ(params.autotype_delay, 5);
    // Nothing types it here: the wait gives up after 4 x 10 + 20 frames.
    EXPECT_EQ(TicksToEnd(), 60);

    // Typing finished: the next tick resumes.
    ASSERT_TRUE(Load("key_output('ab') poke(0, 1)"));
    ASSERT_TRUE(script.tick());
    params.autotype_pos = -1;
    EXPECT_EQ(TicksToEnd(), 1);
}

// A key_output whose wait ran out while the text before it is still being typed (a machine
// that took its keys slowly) follows that text instead of replacing it.
TEST_F(ScriptEngine, KeyOutputAfterATimedOutOneFollowsItsText) {
    ASSERT_TRUE(Load("key_output('10 REM ab') key_output('cd')"));
    ASSERT_TRUE(script.tick());
    params.autotype_pos = 3;
    params.autotype_counter = 2;
    EXPECT_NE(TicksToEnd(), -1);   // both waits run out: nothing types here
    EXPECT_EQ(params.autotype_text, "10 REM abcd");
    EXPECT_EQ(params.autotype_pos, 3);
    EXPECT_EQ(params.autotype_counter, 2);
    // Typing finished: the next text starts afresh.
    params.autotype_pos = -1;
    ASSERT_TRUE(Load("key_output('xy')"));
    ASSERT_TRUE(script.tick());
    EXPECT_EQ(params.autotype_text, "xy");
    EXPECT_EQ(params.autotype_pos, 0);
}

TEST_F(ScriptEngine, KeyEscapesAndDelays) {
    const struct {
        const char* lua;
        const char* typed;  // null: nothing typed, no wait
        int per_key;
    } cases[] = {
        {"key_output('A\\\\(RET)')", "A\n", 4},
        // Keys with no character: the character layer's code points for keys (U+E000 + code).
        {"key_output([[\\(ENT)\\(TAB)\\(ESC)\\(DEL)\\({)\\(})\\(\\)\\(')]])",
         "\xEE\x86\x92\t\xEE\x82\x97\xEE\x82\x90{}\\'", 4},
        {"key_output('\\\\(SHI)')", "\xEE\x82\x93", 4},
        {"key_output('\\\\(KOF)')", nullptr, 0},
        // An escape of no key is typed as written (and said in the log).
        {"key_output('\\\\(XYZ)')", "\\(XYZ)", 4},
        {"key_output('')", nullptr, 0},
        {"key_output('a\\\\(b')", "a\\(b", 4},
        {"key_output('\\\\(SHI)x\\\\y')", "\xEE\x82\x93x\\y", 4},
        {"key_delay(0, 100000) key_output('x')", "x", 5},
        {"key_delay(0, 69887) key_output('x')", "x", 4},
        {"key_delay(0, 69888, 1) key_output('x')", "x", 4},
        {"key_delay(0, 400000) key_output('x')", "x", 20},
    };
    for (const auto& c : cases) {
        params = EmuAppParams();
        ASSERT_TRUE(Load(c.lua)) << c.lua;
        const bool waiting = script.tick();
        if (!c.typed) {
            EXPECT_FALSE(waiting) << c.lua;  // no wait: the body ran to its end
            EXPECT_EQ(params.autotype_pos, -1) << c.lua;
            continue;
        }
        EXPECT_TRUE(waiting) << c.lua;
        EXPECT_EQ(params.autotype_text, c.typed) << c.lua;
        EXPECT_EQ(params.frames_per_key, c.per_key) << c.lua;
    }
}

// An apostrophe inside a '...' text of CSL: its escape neither ends the text nor starts a
// comment, and types the apostrophe; so do texts holding the long string's closing brackets.
TEST_F(ScriptEngine, ApostropheAndBracketsInsideQuotedCslText) {
    const struct {
        const char* csl;
        const char* typed;
    } cases[] = {
        {"key_output 'It\\(')s; done\\(RET)' ; a remark", "It's; done\n"},
        {"key_output '\\(')\\(')'", "''"},
        {"key_output 'a]]b\\(RET)'", "a]]b\n"},
        {"key_output 'x]\\(RET)]'", "x]\n]"},
    };
    for (const auto& c : cases) {
        params = EmuAppParams();
        ASSERT_TRUE(Load(c.csl, true)) << c.csl << ": " << script.last_error();
        EXPECT_TRUE(script.tick()) << c.csl << ": " << script.last_error();
        EXPECT_EQ(params.autotype_text, c.typed) << c.csl;
    }
}

TEST_F(ScriptEngine, FileKindsByExtension) {
    TempDir dir;
    // "wait_frames 1" is CSL; as Lua it does not compile.
    for (const char* name : {"a.LUA", "b.lua.txt", "c", "d.csl", "e.Lua"}) {
        std::ofstream(dir.file(name)) << "wait_frames 1\n";
    }
    const struct {
        const char* name;
        bool loads;
    } cases[] = {{"a.LUA", false}, {"b.lua.txt", true}, {"c", true}, {"d.csl", true}, {"e.Lua", false}};
    for (const auto& c : cases)
        EXPECT_EQ(script.load(dir.file(c.name), &in, &out, &params, CslCallbacks()), c.loads) << c.name;
    EXPECT_TRUE(Logged("CSL parse error:"));
}

TEST_F(ScriptEngine, FailedLoads) {
    ASSERT_TRUE(Load("wait_frames(100)"));
    ASSERT_TRUE(script.tick());
    // A file that does not open leaves the running script alone.
    EXPECT_FALSE(script.load("/nonexistent/x.csl", &in, &out, &params, CslCallbacks()));
    EXPECT_EQ(script.last_error(), "Cannot open script: /nonexistent/x.csl: No such file or directory");
    EXPECT_TRUE(script.is_running());
    EXPECT_TRUE(script.tick());
    // Text that does not compile replaces it.
    EXPECT_FALSE(Load("((("));
    EXPECT_FALSE(script.is_running());
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(script.status().state, CslRunState::FAILED);
    EXPECT_NE(script.status().error.find("unexpected symbol"), std::string::npos) << script.status().error;
}

TEST_F(ScriptEngine, FinishedScriptStaysFinished) {
    ASSERT_TRUE(Load("x = 1"));
    EXPECT_EQ(script.status().state, CslRunState::RUNNING);
    EXPECT_FALSE(script.tick());
    EXPECT_FALSE(script.is_running());
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(script.status().state, CslRunState::DONE);
    EXPECT_TRUE(Logged("CSL: script completed"));
}

TEST_F(ScriptEngine, RuntimeErrorsKeepAMessage) {
    const struct {
        const char* lua;
        const char* message;
    } cases[] = {
        {"error({})", "(error object is a table value)"},
        {"error(setmetatable({}, {__tostring = function() error('again') end}))", "(error object is a table value)"},
        {"error(nil)", "(error object is a nil value)"},
        {"error(42)", "42"},
        {"error('plain', 0)", "plain"},
        {"wait_frames('x')", "bad argument #1 to 'wait_frames'"},
        {"crtc_select(5)", "crtc_select: invalid CRTC 5 (valid: 0-4)"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(c.lua)) << c.lua;
        EXPECT_FALSE(script.tick()) << c.lua;
        EXPECT_NE(script.last_error().find(c.message), std::string::npos) << c.lua << " -> " << script.last_error();
        EXPECT_EQ(script.status().state, CslRunState::FAILED);
    }
    EXPECT_TRUE(Logged("CSL: runtime error: (error object is a table value)"));
}

// Whatever a script does with its handlers, an abort from another thread ends it within a second
// and none of them runs after it: a message handler, a __close method, a finalizer set through
// the debug library; nor can the script take the engine's hook away.
TEST_F(ScriptEngine, EndlessLoopAbortedFromAnotherThread) {
    for (const char* lua : {
             "while true do end",
             "while true do pcall(function() while true do end end) end",
             "local co = coroutine.wrap(function() while true do end end) co()",
             "xpcall(function() while true do end end, function(e) cpc.setRam(0x4000, 'H') while true do end end)",
             "do local x <close> = setmetatable({}, {__close = function() cpc.setRam(0x4000, 'H') while true do end end}) "
             "while true do end end",
             "coroutine.wrap(function() local x <close> = setmetatable({}, {__close = function() "
             "cpc.setRam(0x4000, 'H') end}) while true do end end)()",
             "local ok = pcall(debug.sethook) cpc.setRam(0x4001, ok and 'Y' or 'N') while true do end",
             "debug.setmetatable({}, {__gc = function() while true do end end}) while true do collectgarbage() end",
         }) {
        out.pCPC_MEM[0x4000] = 0;
        ASSERT_TRUE(Load(lua));
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            script.request_abort();
        });
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(script.tick()) << lua;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        stopper.join();
        EXPECT_LT(ms, 1000) << lua;
        EXPECT_FALSE(script.is_running());
        EXPECT_EQ(script.last_error(), "script aborted") << lua;
        EXPECT_EQ(script.status().state, CslRunState::ABORTED);
        EXPECT_EQ(out.pCPC_MEM[0x4000], 0) << lua;
    }
    EXPECT_EQ(out.pCPC_MEM[0x4001], 'N');
    // A waiting script stops at its next tick; a new load runs again.
    ASSERT_TRUE(Load("wait_frames(50)"));
    ASSERT_TRUE(script.tick());
    script.request_abort();
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(script.status().state, CslRunState::ABORTED);
    ASSERT_TRUE(Load("wait_frames(1)"));
    EXPECT_TRUE(script.tick());
    script.abort();
    EXPECT_FALSE(script.is_running());
}

// A script's typing ends with it, whatever other text waits around it; its texts wait under the
// limit of all typed text.
TEST_F(ScriptEngine, TypingEndsWithTheScriptAndKeepsToTheLimit) {
    ASSERT_TRUE(Load("key_output('ABCDEF')"));
    ASSERT_TRUE(script.tick());
    params.autotype_pos = 2;  // typing C
    params.autotype_counter = 3;
    script.abort();
    EXPECT_EQ(params.autotype_text, "AB");
    EXPECT_EQ(params.autotype_counter, 0);
    EXPECT_EQ(typein_queued(params), 0u);
    // The debug server's "WEB" is being typed when the script starts typing.
    auto after_web_text = [&](const char* lua) {
        params = EmuAppParams();
        params.autotype_text = "WEB";
        params.autotype_pos = 1;
        ASSERT_TRUE(Load(lua));
        ASSERT_TRUE(script.tick());
    };
    // Text of the debug server before and after the script's stays.
    after_web_text("key_output('XY')");
    params.autotype_text += "ZZ";
    script.abort();
    EXPECT_EQ(params.autotype_text, "WEBZZ");
    EXPECT_EQ(params.autotype_pos, 1);
    // Text of the debug server between two of the script's texts stays too.
    after_web_text("key_output('XY') key_output('UV') wait_frames(100)");
    params.autotype_text += "ZZ";
    for (int i = 0; i < 100 && params.autotype_text.size() < 9; i++) script.tick();
    ASSERT_EQ(params.autotype_text, "WEBXYZZUV");
    script.abort();
    EXPECT_EQ(params.autotype_text, "WEBZZ");
    // A reset cleared the script's text and the server typed anew: the new text stays.
    after_web_text("key_output('XY')");
    params.autotype_text = "NEWTEXT";
    params.autotype_pos = 0;
    script.abort();
    EXPECT_EQ(params.autotype_text, "NEWTEXT");

    const struct {
        size_t waiting, typed;
        const char* error;  // "" when typed
    } cases[] = {
        {0, 65536, ""},
        {0, 65537, "key_output: 65537 characters to type with 0 waiting: at most 65536 wait"},
        {65000, 536, ""},
        {65000, 537, "key_output: 537 characters to type with 65000 waiting: at most 65536 wait"},
    };
    for (const auto& c : cases) {
        params = EmuAppParams();
        if (c.waiting) {
            params.autotype_text.assign(c.waiting, 'w');
            params.autotype_pos = 0;
        }
        ASSERT_TRUE(Load("key_output(string.rep('k', " + std::to_string(c.typed) + "))"));
        EXPECT_EQ(script.tick(), !*c.error) << c.typed;
        const std::string error = script.last_error();
        EXPECT_EQ(error.substr(error.size() - std::strlen(c.error)), c.error) << error;
        EXPECT_EQ(params.autotype_text.size(), *c.error ? c.waiting : c.waiting + c.typed);
        script.abort();
    }
}

std::string dumped_chunk() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "return string.dump(function() return 1 end)");
    size_t len = 0;
    const char* p = lua_tolstring(L, -1, &len);
    std::string chunk(p, len);
    lua_close(L);
    return chunk;
}

TEST_F(ScriptEngine, PrecompiledChunksAreRefused) {
    const std::string chunk = dumped_chunk();
    EXPECT_FALSE(Load(chunk));
    EXPECT_NE(script.last_error().find("binary chunk"), std::string::npos) << script.last_error();

    TempDir dir;
    std::ofstream(dir.file("bin.lua"), std::ios::binary) << chunk;
    std::ofstream(dir.file("bin.csl"), std::ios::binary) << chunk;
    EXPECT_FALSE(script.load(dir.file("bin.lua"), &in, &out, &params, CslCallbacks()));
    // Inside a script: load, loadfile, dofile and csl_load take text only.
    const std::string lua = "assert(load(string.dump(function() end)) == nil)\n"
                            "assert(loadfile('" + dir.file("bin.lua") + "') == nil)\n"
                            "assert(not pcall(dofile, '" + dir.file("bin.lua") + "'))\n"
                            "assert(load('return 5')() == 5)\n"
                            "csl_load('" + dir.file("bin.csl") + "')\n";
    ASSERT_TRUE(Load(lua));
    EXPECT_FALSE(script.tick());
    EXPECT_NE(script.last_error().find("csl_load parse error in"), std::string::npos) << script.last_error();
}

TEST_F(ScriptEngine, SandboxedTextHasNoFileOrProcessAccess) {
    ASSERT_TRUE(Load("assert(io == nil and package == nil and debug == nil and require == nil)\n"
                     "assert(dofile == nil and loadfile == nil and os.execute == nil and os.remove == nil)\n"
                     "assert(os.getenv == nil and os.exit == nil)\n"
                     "assert(os.clock and os.time and os.date and os.difftime)\n"
                     "assert(string.format and table.concat and math.floor and utf8.char and coroutine.wrap)\n"
                     "assert(load(string.dump(function() end)) == nil)\n"
                     "wait_frames(1) assert(cpc.getZ80().PC)",
                     false, true));
    EXPECT_TRUE(script.tick());
    EXPECT_TRUE(script.tick());
    EXPECT_FALSE(script.tick());
    EXPECT_TRUE(script.last_error().empty()) << script.last_error();
    // The program's own scripts keep the standard libraries.
    ASSERT_TRUE(Load("assert(io and os.execute and package and debug)"));
    EXPECT_FALSE(script.tick());
    EXPECT_TRUE(script.last_error().empty()) << script.last_error();
}

TEST_F(ScriptEngine, CslLoadRunsNestedFilesThatWait) {
    TempDir dir;
    std::ofstream(dir.file("MAIN.csl")) << "poke 16384 1\r\ncsl_load 'SUB'\r\npoke 16386 3\r\n";
    std::ofstream(dir.file("SUB.CSL")) << "wait_frames 2\r\npoke 16385 2\r\ncsl_load 'LAST.csl'\r\n";
    std::ofstream(dir.file("LAST.csl")) << "wait_frames 1\r\n";
    u8* ram = out.pCPC_MEM;
    ram[0x4000] = ram[0x4001] = ram[0x4002] = 0;
    ASSERT_TRUE(script.load(dir.file("MAIN.csl"), &in, &out, &params, CslCallbacks()));
    EXPECT_TRUE(script.tick());
    EXPECT_EQ(ram[0x4000], 1);
    EXPECT_EQ(ram[0x4001], 0);
    EXPECT_EQ(TicksToEnd(), 5);
    EXPECT_TRUE(script.last_error().empty()) << script.last_error();
    EXPECT_EQ(ram[0x4001], 2);
    EXPECT_EQ(ram[0x4002], 3);

    const struct {
        const char* main;
        const char* message;
    } failures[] = {
        {"csl_load 'NOPE'", "csl_load: cannot open 'NOPE'"},
        {"csl_load 'BAD'", "csl_load parse error in '"},
        {"csl_load 'FAILS'", "csl_load runtime error in '"},
        {"csl_load 'SELF'", "C stack overflow"},
    };
    std::ofstream(dir.file("BAD.csl")) << "x = = 1\n";
    std::ofstream(dir.file("FAILS.csl")) << "wait_frames 1\ncrtc_select 9\n";
    std::ofstream(dir.file("SELF.csl")) << "csl_load 'SELF'\n";
    for (const auto& f : failures) {
        std::ofstream(dir.file("M.csl")) << f.main << "\n";
        ASSERT_TRUE(script.load(dir.file("M.csl"), &in, &out, &params, CslCallbacks()));
        EXPECT_EQ(TicksToEnd(), f.main == std::string("csl_load 'FAILS'") ? 3 : 1) << f.main;
        EXPECT_NE(script.last_error().find(f.message), std::string::npos) << f.main << " -> " << script.last_error();
    }
}

TEST_F(ScriptEngine, SsmWaitResumesAfterTheMarker) {
    ASSERT_TRUE(Load("wait_ssm0000() poke(16384, 9)"));
    EXPECT_FALSE(script.wants_ssm_mode());
    EXPECT_TRUE(script.tick());
    EXPECT_TRUE(script.wants_ssm_mode());
    EXPECT_TRUE(script.tick());
    EXPECT_TRUE(script.tick());
    script.signal_ssm0000();
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(out.pCPC_MEM[0x4000], 9);
    // A marker seen before the wait is armed does not count.
    ASSERT_TRUE(Load("wait_frames(0) wait_ssm0000()"));
    script.signal_ssm0000();
    EXPECT_TRUE(script.tick());
    EXPECT_TRUE(script.tick());
    EXPECT_TRUE(script.tick());
}

}  // namespace

// The pattern functions keep Lua's results (they are the engine's own, which stop on an abort).
TEST_F(ScriptEngine, PatternFunctionsGiveLuasResults) {
    const struct {
        const char* expr;
        const char* want;
    } cases[] = {
        {"string.find('hello world', 'o w')", "5 7"},
        {"string.find('a.b', '.', 1, true)", "2 2"},
        {"string.find('abc', 'b', -1)", "nil"},
        {"string.find('key = 42', '(%w+)%s*=%s*(%d+)')", "1 8 key 42"},
        {"string.match('  trim  ', '^%s*(.-)%s*$')", "trim"},
        {"string.match('f(a(b)c) x', '%b()')", "(a(b)c)"},
        {"string.match('THE (quick) fox', '%f[%a]%a+', 5)", "quick"},
        {"string.match('hello', '()ll()')", "3 5"},
        {"string.match('abab', '(ab)%1')", "ab"},
        {"string.gsub('hello world', 'o', '0')", "hell0 w0rld 2"},
        {"string.gsub('abc', '%w', '%0%0', 2)", "aabbc 2"},
        {"string.gsub('$x $y', '%$(%w+)', {x = 'X'})", "X $y 2"},
        {"string.gsub('a b', '%w', function(c) return c:upper() end)", "A B 2"},
        {"string.gsub('abc', '', '-')", "-a-b-c- 4"},
        {"(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end "
         "return table.concat(t, ' ') end)()",
         "a1 b2"},
        {"('x'):rep(3):gsub('x', '%%')", "%%% 3"},
        {"select(2, pcall(string.find, 'a', '[a'))", "malformed pattern (missing ']')"},
        {"select(2, pcall(string.gsub, 'a', 'a', '%2'))", "invalid capture index %2"},
        {"select(2, pcall(string.match, 'a', '%'))", "malformed pattern (ends with '%')"},
    };
    for (const auto& c : cases) {
        const std::string lua = "local r = table.pack(" + std::string(c.expr) +
                                ") for i = 1, r.n do r[i] = tostring(r[i]) end "
                                "cpc.setRam(0x4000, table.concat(r, ' ') .. '\\0')";
        ASSERT_TRUE(Load(lua, false, true)) << c.expr;
        EXPECT_FALSE(script.tick()) << c.expr;
        EXPECT_TRUE(script.last_error().empty()) << c.expr << ": " << script.last_error();
        EXPECT_STREQ(reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000), c.want) << c.expr;
    }
}

// What runs out of the abort hook's reach: a finalizer of a script file runs where the abort
// reaches it; a posted script may set none, and may not grow past 64 MiB.
TEST_F(ScriptEngine, FinalizersAndMemoryStayWithinReach) {
    ASSERT_TRUE(Load("setmetatable({}, {__gc = function() while true do end end}) collectgarbage() "
                     "cpc.setRam(0x4000, 'A')"));
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        script.request_abort();
    });
    const auto t0 = std::chrono::steady_clock::now();
    script.tick();
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    // Without the abort a finalizer runs as in Lua.
    ASSERT_TRUE(Load("local mt = {__gc = function(o) cpc.setRam(0x4001, o.v) end} "
                     "setmetatable({v = 'F'}, mt) collectgarbage() collectgarbage()"));
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(out.pCPC_MEM[0x4001], 'F');

    ASSERT_TRUE(Load("setmetatable({}, {__gc = function() end})", false, true));
    EXPECT_FALSE(script.tick());
    EXPECT_NE(script.last_error().find("setmetatable: __gc is not allowed"), std::string::npos) << script.last_error();
    ASSERT_TRUE(Load("local s = string.rep('x', 65 * 2^20)", false, true));
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(script.last_error(), "not enough memory: a script sent to the debug server may use at most 64 MiB");
    // A 30 MiB string: the buffer it is built in and the string itself fit.
    ASSERT_TRUE(Load("local s = string.rep('x', 30 * 2^20) cpc.setRam(0x4002, #s == 30 * 2^20 and 'Y' or 'N')", false,
                     true));
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(out.pCPC_MEM[0x4002], 'Y') << script.last_error();
    // The program's own scripts have no limit.
    ASSERT_TRUE(Load("local s = string.rep('x', 80 * 2^20) cpc.setRam(0x4003, #s == 80 * 2^20 and 'Y' or 'N')"));
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(out.pCPC_MEM[0x4003], 'Y') << script.last_error();
}

namespace {
// Bytes the process has allocated and not freed.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
}  // namespace

// The program's end frees the state of the last script, run to its end, stopped or still
// waiting, without running anything of it: a finalizer set after its object (which runs where no
// hook reaches), one set with its object. What a file of the script holds still reaches it
// through C's stream. Each state holds a string of 1 MiB: after the end, less than 256 KiB of
// what the load and the run allocated is left (the file's stream, the engine's own).
TEST_F(ScriptEngine, TheEndFreesTheStateRunningNothing) {
    TempDir dir;
    const std::string file = dir.file("kept.txt");
    const std::string finalizers =
        "local t = setmetatable({}, {__gc = true}) getmetatable(t).__gc = function() cpc.setRam(0x4000, 'F') "
        "while true do end end keep = {t, setmetatable({}, {__gc = function() cpc.setRam(0x4001, 'G') end}), "
        "io.open('" + file + "', 'w'):write('written'), string.rep('m', 1 << 20)} ";
    for (const char* then : {"", "wait_frames(1000)", "posted"}) {
        const bool posted = std::strcmp(then, "posted") == 0;
        CslScript engine;
        out.pCPC_MEM[0x4000] = out.pCPC_MEM[0x4001] = 0;
        const std::string lua = posted ? "keep = {string.rep('m', 1 << 20), {1, 2, 3}}" : finalizers + then;
        const size_t before = heap_in_use();
        ASSERT_TRUE(engine.load_from_string(lua, false, &in, &out, &params, CslCallbacks(), posted));
        EXPECT_EQ(engine.tick(), std::strcmp(then, "wait_frames(1000)") == 0) << then;
        EXPECT_TRUE(engine.last_error().empty()) << engine.last_error();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_GT(heap_in_use(), before + (1u << 20)) << then;
        engine.close_at_end();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        EXPECT_LT(heap_in_use(), before + (256u << 10)) << then;
        EXPECT_FALSE(engine.is_running());
        EXPECT_EQ(out.pCPC_MEM[0x4000], 0) << then;
        EXPECT_EQ(out.pCPC_MEM[0x4001], 0) << then;
    }
    std::fflush(nullptr);
    std::string text;
    std::getline(std::ifstream(file), text);
    EXPECT_EQ(text, "written");
}

// os.exit ends the script at once, whatever catches errors or waits to close, and asks the
// program to end with the status given; the call with a bad status is an error like Lua's.
TEST_F(ScriptEngine, OsExitEndsTheScriptAndAsksItsStatus) {
    const struct {
        const char* lua;
        int status;  // -1: no exit, an error
    } cases[] = {
        {"os.exit(0)", 0},
        {"os.exit(1)", 1},
        {"os.exit(true, true)", 0},
        {"os.exit(false)", 1},
        {"os.exit()", 0},
        {"pcall(os.exit, 7)", 7},
        {"coroutine.wrap(function() os.exit(4) end)()", 4},
        {"do local x <close> = setmetatable({}, {__close = function() cpc.setRam(0x4000, 'C') end}) os.exit(5) end", 5},
        {"os.exit(2.5)", -1},
    };
    for (const auto& c : cases) {
        CslScript engine;
        out.pCPC_MEM[0x4000] = out.pCPC_MEM[0x4001] = 0;
        ASSERT_TRUE(engine.load_from_string(std::string(c.lua) + " cpc.setRam(0x4001, 'A')", false, &in, &out, &params,
                                            CslCallbacks()))
            << c.lua;
        EXPECT_FALSE(engine.tick()) << c.lua;
        int status = -1;
        EXPECT_EQ(engine.exit_asked(&status), c.status >= 0) << c.lua;
        EXPECT_EQ(out.pCPC_MEM[0x4001], 0) << c.lua << ": the script went on";
        EXPECT_EQ(out.pCPC_MEM[0x4000], 0) << c.lua << ": a handler ran";
        if (c.status < 0) {
            EXPECT_NE(engine.last_error().find("number has no integer representation"), std::string::npos)
                << engine.last_error();
            continue;
        }
        EXPECT_EQ(status, c.status) << c.lua;
        EXPECT_EQ(engine.status().state, CslRunState::DONE) << c.lua;
        EXPECT_TRUE(engine.last_error().empty()) << c.lua << ": " << engine.last_error();
        EXPECT_TRUE(Logged("CSL: script ended by os.exit(" + std::to_string(c.status) + "): the program ends")) << c.lua;
    }
}

// A script sent to the debug server holds the machine at most half a second in one call: a call
// still at work then is the script's error. The program's own scripts have no such limit.
TEST_F(ScriptEngine, PostedCallsEndAfterHalfASecond) {
    const std::string backtracking = "(string.rep('a', 300), '.-.-.-.-.-b')";
    const std::string huge_length = "setmetatable({}, {__len = function() return 1 << 40 end})";
    const struct {
        std::string lua;
        const char* call;
    } cases[] = {
        {"string.find" + backtracking, "string.find"},
        {"string.match" + backtracking, "string.match"},
        {"string.gsub" + backtracking.substr(0, backtracking.size() - 1) + ", '')", "string.gsub"},
        {"for x in string.gmatch" + backtracking + " do end", "string.gmatch"},
        {"local t = {} for i = 1, 1000000 do t[i] = i end table.sort(t, function(a, b) return a > b end)",
         "table.sort"},
        {"table.insert(" + huge_length + ", 1, 0)", "table.insert"},
        {"table.remove(" + huge_length + ", 1)", "table.remove"},
        {"table.move({}, 1, 1 << 40, 2)", "table.move"},
        {"local ok, e = load('return ' .. string.rep('1 < 2', 200000, ' or ')) error(e, 0)", "load"},
        {"os.date(string.rep('%H', 6000000))", "os.date"},
        // The time of the script's own code the call runs counts too: a comparator, a replacement
        // function or table, a chunk's reader, a metamethod, even one that catches each error.
        {"table.sort({3, 1, 2}, function(a, b) while true do end end)", "table.sort"},
        {"table.sort({3, 1, 2}, function(a, b) while true do pcall(error, 'x') end end)", "table.sort"},
        {"table.sort({3, 1, 2}, function(a, b) while true do pcall(function() while true do end end) end end)",
         "table.sort"},
        {"table.sort({3, 1, 2}, function(a, b) while true do pcall(string.find, string.rep('a', 300), '.-.-.-.-.-b') "
         "end end)",
         "table.sort"},
        {"local lt = {__lt = function() while true do end end} "
         "table.sort({setmetatable({}, lt), setmetatable({}, lt)})",
         "table.sort"},
        {"string.gsub(string.rep('a', 100000), 'a', function() local t = os.clock() "
         "while os.clock() - t < 0.001 do end end)",
         "string.gsub"},
        {"string.gsub('abc', '%w', setmetatable({}, {__index = function() while true do end end}))", "string.gsub"},
        {"table.insert(setmetatable({}, {__len = function() while true do end end}), 1)", "table.insert"},
        {"table.concat(setmetatable({}, {__len = function() return 3 end, __index = function() while true do end end}))",
         "table.concat"},
        {"local ok, e = load(function() while true do end end) error(e, 0)", "load"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(c.lua, false, true)) << c.lua;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(script.tick()) << c.lua;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_NE(script.last_error().find(std::string(c.call) + ": more than 0.5 s in one call (a script sent to the "
                                                                  "debug server may hold the machine no longer)"),
                  std::string::npos)
            << c.lua << ": " << script.last_error();
        EXPECT_LT(ms, 3000) << c.lua;
    }
    // Machine functions refuse at once a text they could only refuse after reading it all.
    ASSERT_TRUE(Load("cpc.setRam(0x4000, cpc.injectBasic(string.rep('\\n', (1 << 20) + 1)) and 'T' or 'F')", false,
                     true));
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(out.pCPC_MEM[0x4000], 'F');
    EXPECT_TRUE(Logged("CSL injectBasic: program too large (1048577 bytes of text; a script sent to the debug server "
                       "injects at most 1 MiB)"));
    ASSERT_TRUE(Load("key_output(string.rep('a', 6 * 65536 + 1))", false, true));
    EXPECT_FALSE(script.tick());
    EXPECT_NE(script.last_error().find("key_output: more than 65536 characters to type: at most 65536 wait"),
              std::string::npos)
        << script.last_error();
    // Nothing repeated 2^40 times is nothing at once (Lua's own string.rep counts the times).
    ASSERT_TRUE(Load("cpc.setRam(0x4000, string.rep('', 1 << 40) == '' and 'E' or 'F')", false, true));
    EXPECT_FALSE(script.tick());
    EXPECT_EQ(out.pCPC_MEM[0x4000], 'E');
    // A plain search takes time in proportion to the subject, however the pattern repeats.
    ASSERT_TRUE(Load("local s = string.rep('a', 1 << 24) "
                     "cpc.setRam(0x4000, string.find(s, string.rep('a', 1 << 23) .. 'b', 1, true) == nil and 'N' or 'F')",
                     false, true));
    EXPECT_FALSE(script.tick());
    EXPECT_TRUE(script.last_error().empty()) << script.last_error();
    EXPECT_EQ(out.pCPC_MEM[0x4000], 'N');
    // The program's own scripts run the call to its end.
    ASSERT_TRUE(Load("local t = {} for i = 1, 200000 do t[i] = i end table.sort(t, function(a, b) return a > b end) "
                     "cpc.setRam(0x4000, t[1] == 200000 and t[200000] == 1 and 'S' or 'U')"));
    EXPECT_FALSE(script.tick());
    EXPECT_TRUE(script.last_error().empty()) << script.last_error();
    EXPECT_EQ(out.pCPC_MEM[0x4000], 'S');
}

// What an expression gives in a state of Lua's own, as the tests below write it.
std::string plain_lua(const std::string& expr) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string lua = "local r = table.pack(" + expr + ") for i = 1, r.n do r[i] = tostring(r[i]) end "
                            "return table.concat(r, ' ')";
    std::string result = "no result";
    if (luaL_dostring(L, lua.c_str()) == LUA_OK && lua_isstring(L, -1)) result = lua_tostring(L, -1);
    lua_close(L);
    return result;
}

// The engine's table functions, string functions and os.date give Lua's results and errors, in a
// posted script (metamethods and comparators called back); os.execute, io.popen, the io
// library's files ($D: a folder of the test's) and the loading of files in a script file.
TEST_F(ScriptEngine, LibraryFunctionsGiveLuasResults) {
    TempDir dir;
    const struct {
        const char* expr;
        const char* want;  // null: an error, compared with Lua's
        bool file = false;
    } cases[] = {
        {"(function() local t = {1, 2, 3} table.insert(t, 4) table.insert(t, 1, 0) return table.concat(t, ',') end)()",
         "0,1,2,3,4"},
        {"(function() local t = {1, 2, 3} return table.remove(t, 1), table.remove(t), table.concat(t, ',') end)()",
         "1 3 2"},
        {"(function() local t = {} return table.remove(t), #t end)()", "nil 0"},
        {"table.concat(table.move({1, 2, 3, 4, 5}, 2, 4, 1), ',')", "2,3,4,4,5"},
        {"table.concat(table.move({1, 2, 3, 4, 5}, 1, 3, 3), ',')", "1,2,1,2,3"},
        {"table.concat(table.move({1, 2}, 1, 2, 2, {9, 9, 9}), ',')", "9,1,2"},
        {"(function() local t = {5, 2, 8, 1, 9, 3} table.sort(t) return table.concat(t, ',') end)()", "1,2,3,5,8,9"},
        {"(function() local t = {'b', 'c', 'a'} table.sort(t, function(a, b) return a > b end) "
         "return table.concat(t, ',') end)()",
         "c,b,a"},
        {"select(2, pcall(table.insert, {1}, 5, 0))", nullptr},
        {"select(2, pcall(table.insert, {1}, 1, 2, 3))", nullptr},
        {"select(2, pcall(table.remove, {1}, 5))", nullptr},
        {"select(2, pcall(table.move, {}, -1, math.maxinteger, 1))", nullptr},
        {"select(2, pcall(table.move, {1}, 1, 2, math.maxinteger))", nullptr},
        {"select(2, pcall(table.sort, {3, 1, 2}, 5))", nullptr},
        {"select(2, pcall(table.sort, 5))", nullptr},
        {"select(2, pcall(table.sort, {3, 2, 1, 4, 5, 6, 1, 2}, function(a, b) return true end))", nullptr},
        {"select(2, pcall(table.sort, {1, 'x'}))", nullptr},
        {"select(2, pcall(os.date, string.rep('%Y', 3000) .. '%Q'))", nullptr},
        // Lua reads "*t" as a C string: a NUL after it still asks for the table.
        {"type(os.date('*t\\0' .. string.rep('x', 3000))), type(os.date('!*t\\0' .. string.rep('%Y', 3000)))",
         "table table"},
        {"string.rep('ab', 5, ',')", "ab,ab,ab,ab,ab"},
        {"string.rep('xyz', 1)", "xyz"},
        {"#string.rep('', 1 << 20), #string.rep('a', 0), #string.rep('abc', 1000001, '--')", "0 0 5000003"},
        {"select(2, pcall(string.rep, 'x', 1 << 40))", nullptr},
        {"table.concat({1, 2, 'x', 3.5}, '-')", "1-2-x-3.5"},
        {"table.concat({1, 2, 3}, ', ', 2, 3), table.concat({}, 'x'), table.concat({1, 2}, '', 3, 2)", "2, 3  "},
        {"select(2, pcall(table.concat, {1, {}, 3}))", nullptr},
        {"select(2, pcall(table.concat, {1, 2}, ',', 1, 3))", nullptr},
        {"select(2, pcall(table.concat, 5))", nullptr},
        {"('Hello, World 123'):upper(), ('Hello, World 123'):lower(), ('abcdef'):reverse(), string.upper(123)",
         "HELLO, WORLD 123 hello, world 123 fedcba 123"},
        {"#string.upper(string.rep('aB', 1 << 20)), string.lower(string.rep('aB', 1 << 20)):sub(-3)", "2097152 bab"},
        {"select(2, pcall(string.upper))", nullptr},
        // Values with metatables, whose metamethods the functions call.
        {"table.concat(setmetatable({}, {__len = function() return 2 end, __index = function(_, i) return 'v' .. i end}),"
         " '+')",
         "v1+v2"},
        {"(function() local t = setmetatable({}, {__index = function(_, i) return i * 10 end, "
         "__newindex = function(t, k, v) rawset(t, k, v) end, __len = function() return 3 end}) "
         "table.insert(t, 1, 'x') return rawget(t, 1), rawget(t, 2), rawget(t, 4) end)()",
         "x 10 30"},
        {"(function() local mt = {__lt = function(a, b) return a.v < b.v end} local t = {} "
         "for i, v in ipairs({5, 3, 9, 1}) do t[i] = setmetatable({v = v}, mt) end table.sort(t) "
         "return t[1].v, t[2].v, t[4].v end)()",
         "1 3 9"},
        {"string.gsub('abc', '%w', setmetatable({}, {__index = function(_, k) return k:upper() end}))", "ABC 3"},
        {"(function() local parts = {'return ', '4', '2'} local i = 0 "
         "return load(function() i = i + 1 return parts[i] end)() end)()",
         "42"},
        {"select(2, pcall(table.sort, {3, 2, 1}, function(a, b) error('cmp', 0) end))", "cmp"},
        {"select(2, pcall(table.sort, {3, 2, 1, 4}, function(a, b) return a < b end, 'x'))", nullptr},
        {"os.execute()", "true", true},
        {"os.execute('true')", "true exit 0", true},
        {"os.execute('exit 3')", "nil exit 3", true},
        {"os.execute('kill -9 $$')", "nil signal 9", true},
        {"io.popen('echo hi; echo there'):read('a')", "hi\nthere\n", true},
        {"io.popen('sleep 0.2; echo late'):read('a')", "late\n", true},
        {"io.popen('exit 5'):close()", "nil exit 5", true},
        {"(function() local f = io.popen('cat > /dev/null', 'w') f:write('x') return f:close() end)()",
         "true exit 0", true},
        {"io.type(io.popen('true'))", "file", true},
        {"select(2, pcall(io.popen, 'true', 'rw'))", nullptr, true},
        {"(function() local f = io.open('$D/t', 'w') local w = f:write('one\\n', 2, '\\n', 'three') == f f:close() "
         "local g = io.open('$D/t') return w, g:read('l'), g:read('n'), g:read('a'), g:read('a'), g:read('l'), "
         "g:seek('cur'), g:seek('set', 1), g:read(2), g:close() end)()",
         "true one 2 \nthree  nil 11 1 ne true", true},
        {"(function() local f = io.open('$D/a', 'w') f:write('abc') f:close() f = io.open('$D/a', 'a') "
         "local p = f:seek() f:write('de') local q = f:seek() f:close() f = io.open('$D/a', 'a+') local r = f:seek() "
         "f:write('f') f:seek('set') return p, q, r, f:read('a'), f:close() end)()",
         "3 5 0 abcdef true", true},
        {"(function() local f = io.open('$D/u', 'w+b') f:write('12 34 x') f:seek('set') "
         "local a, b, c, d = f:read('n', 'n', 1, 'l') return a, b, c, d, f:seek('end'), f:setvbuf('no'), f:flush() end)()",
         "12 34   x 7 true true", true},
        {"(function() local t = {} for a, b in io.lines('$D/t', 1, 'l') do t[#t + 1] = a .. '|' .. tostring(b) end "
         "return table.concat(t, ','), io.lines('$D/t', 'L')() end)()",
         "o|ne,2|,t|hree one\n", true},
        {"(function() local f = io.open('$D/t') f:close() return io.type(f), select(2, pcall(f.read, f)), "
         "select(2, pcall(io.lines, '$D/t', table.unpack({}, 1, 251)))  end)()",
         nullptr, true},
        {"select(2, pcall(io.lines, '$D/none'))", nullptr, true},
        {"io.open('$D/none')", nullptr, true},
        {"select(2, pcall(io.open, '$D/t', 'rw'))", "bad argument #2 to 'io.open' (invalid mode)", true},
        {"io.open('$D'):read(1)", "nil Is a directory 21", true},
        {"(function() local f = io.open('/dev/null', 'r+') return f:write('x') == f, f:read('a'), f:read('l'), "
         "f:seek('end'), f:close() end)()",
         "true  nil 0 true", true},
        {"(function() io.output('$D/o') io.write('out', 1) io.close() io.input('$D/o') local r = io.read('a') "
         "io.close(io.input()) return r, io.type(io.input()), pcall(io.read) end)()",
         "out1 closed file false default input file is closed", true},
        {"(function() local f = io.open('$D/c.lua', 'w') f:write('#!/bin/lua\\nreturn 6 * 7, ...') f:close() "
         "return dofile('$D/c.lua'), loadfile('$D/c.lua')(1) end)()",
         "42 42 1", true},
        {"(function() local f = io.open('$D/b.lua', 'w') f:write('\\239\\187\\191return 5') f:close() "
         "f = io.open('$D/p.lua', 'w') f:write('\\239return 5') f:close() "
         "return loadfile('$D/b.lua')(), loadfile('$D/p.lua') end)()",
         nullptr, true},
        {"(function() local f = io.open('$D/s.lua', 'w') f:write('return +') f:close() "
         "return loadfile('$D/s.lua'), select(2, loadfile('$D/none')), select(2, pcall(dofile, '$D/s.lua')) end)()",
         nullptr, true},
        // The package library: modules (a submodule in a folder), its searches and their messages.
        {"(function() os.execute('mkdir -p $D/pk') local f = io.open('$D/pm.lua', 'w') f:write('return 6 * 7, ...') "
         "f:close() f = io.open('$D/pk/sub.lua', 'w') f:write('return {name = ...}') f:close() "
         "package.path = '$D/?.lua' local a, b = require('pm') local c, d = require('pk.sub') "
         "return a, b, c.name, d, package.loaded.pm, require('pm') end)()",
         "42 $D/pm.lua pk.sub $D/pk/sub.lua 42 42", true},
        {"(function() package.path = '$D/?.lua;$D/?/init.lua' package.cpath = '$D/?.so' "
         "return select(2, pcall(require, 'nomod')), select(2, pcall(require, 'pk.none')) end)()",
         "module 'nomod' not found:\n\tno field package.preload['nomod']\n\tno file '$D/nomod.lua'\n\t"
         "no file '$D/nomod/init.lua'\n\tno file '$D/nomod.so' module 'pk.none' not found:\n\t"
         "no field package.preload['pk.none']\n\tno file '$D/pk/none.lua'\n\tno file '$D/pk/none/init.lua'\n\t"
         "no file '$D/pk/none.so'\n\tno file '$D/pk.so'",
         true},
        {"(function() local f = io.open('$D/bad.lua', 'w') f:write('return +') f:close() package.path = '$D/?.lua' "
         "return select(2, pcall(require, 'bad')) end)()",
         "error loading module 'bad' from file '$D/bad.lua':\n\t$D/bad.lua:1: unexpected symbol near '+'", true},
        {"(function() local f = io.open('$D/cm.so', 'w') f:write('not a library') f:close() package.path = '' "
         "package.cpath = '$D/?.so' return select(2, pcall(require, 'cm')), select(2, pcall(require, 'cm.sub')) end)()",
         nullptr, true},
        {"package.searchpath('pk.sub', '$D/?.lua'), package.searchpath('pk.sub', '$D/?.lua', '', '_')", nullptr, true},
        {"select(2, package.searchpath('x.y', '$D/?.lua;;$D/?', '.', '_')), package.searchpath('m', '')",
         "no file '$D/x_y.lua'\n\tno file ''\n\tno file '$D/x_y' nil no file ''", true},
        {"package.loadlib('$D/none.so', 'f')", nullptr, true},
        {"package.loadlib('libc.so.6', '*'), type(package.loadlib('libc.so.6', 'getpid')), "
         "select(3, package.loadlib('libc.so.6', 'no_such_function_here'))",
         "true function init", true},
    };
    for (const auto& c : cases) {
        std::string expr = c.expr, want = c.want ? c.want : "";
        for (std::string* text : {&expr, &want})
            for (size_t at; (at = text->find("$D")) != std::string::npos;) text->replace(at, 2, dir.path());
        const std::string lua = "local r = table.pack(" + expr +
                                ") for i = 1, r.n do r[i] = tostring(r[i]) end "
                                "cpc.setRam(0x4000, table.concat(r, ' ') .. '\\0')";
        ASSERT_TRUE(Load(lua, false, !c.file)) << expr;
        EXPECT_FALSE(script.tick()) << expr;
        EXPECT_TRUE(script.last_error().empty()) << expr << ": " << script.last_error();
        const std::string got = reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000);
        EXPECT_EQ(got, plain_lua(expr)) << expr;
        if (c.want) {
            EXPECT_EQ(got, want) << expr;
        }
    }
    // A long os.date format, made piece by piece, gives Lua's text.
    const std::string date = "os.date('!' .. string.rep('%Y-%m-%d %H:%M:%S %Ec %% x', 800), 86400 * 365)";
    ASSERT_TRUE(Load("cpc.setRam(0x4000, " + date + " .. '\\0')", false, true));
    EXPECT_FALSE(script.tick());
    const std::string made = reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000);
    EXPECT_EQ(made.size(), 800u * 48);  // "1971-01-01 00:00:00 Fri Jan  1 00:00:00 1971 % x"
    EXPECT_EQ(made, plain_lua(date));
}

namespace {
// A pipe whose buffer is full (filled through a non-blocking description of its own).
bool full_pipe(int fds[2]) {
    if (pipe(fds) != 0) return false;
    const int filler = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
    if (filler < 0) return false;
    const std::string chunk(4096, 'x');
    while (write(filler, chunk.data(), chunk.size()) > 0) {
    }
    close(filler);
    return true;
}
}  // namespace

// A long call of a script stops on an abort from another thread, as a loop of Lua code does; a
// command it waits for ends with it, process and all (the commands write their process id in
// the file "pid"). So do the calls that wait for a pipe, a FIFO or a standard descriptor nobody
// reads or writes (standard input: a pipe nobody writes to; standard output: a full pipe).
TEST_F(ScriptEngine, LongCallsStopOnAnAbort) {
    TempDir dir;
    const std::string pid_file = dir.file("pid");
    const std::string pid_cmd = "'echo $$ > " + pid_file + "; exec sleep 30'";
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int idle_in[2], full_out[2];
    ASSERT_EQ(pipe(idle_in), 0);
    ASSERT_TRUE(full_pipe(full_out));
    const struct {
        std::string setup;
        std::string call;
        int fd = -1;  // the standard descriptor pointed at idle_in or full_out
    } cases[] = {
        {"t = {} for i = 1, 3000000 do t[i] = (i * 7919) % 1000003 end", "table.sort(t)"},
        {"", "table.move({}, 1, 1 << 40, 2)"},
        {"", "table.insert(setmetatable({}, {__len = function() return 1 << 40 end}), 1, 0)"},
        {"t = 'return ' .. string.rep('1 < 2', 200000, ' or ')", "load(t)"},
        {"t = {} for i = 1, 10000000 do t[i] = 'x' end", "table.concat(t, ',')"},
        {"t = string.rep('a', 1 << 26)", "t:upper()"},
        {"t = string.rep('A', 1 << 26)", "t:lower()"},
        {"t = string.rep('ab', 1 << 25)", "t:reverse()"},
        {"", "os.execute(" + pid_cmd + ")"},
        {"", "io.popen(" + pid_cmd + "):close()"},
        {"", "io.popen(" + pid_cmd + "):read('a')"},
        {"", "io.popen(" + pid_cmd + ", 'w'):write(string.rep('x', 1 << 20))"},
        {"", "io.open('" + fifo + "')"},
        {"", "io.open('" + fifo + "', 'w')"},
        {"", "for l in io.lines('" + fifo + "') do end"},
        {"", "dofile('" + fifo + "')"},
        {"package.path = '" + fifo + "'", "require('m')"},
        {"package.path = '' package.cpath = '" + fifo + "'", "require('m')"},
        {"", "package.searchpath('m', '" + fifo + "')"},
        {"", "io.read()", 0},
        {"", "for l in io.lines() do end", 0},
        {"", "loadfile()", 0},
        {"", "print(string.rep('p', 100000))", 1},
        {"", "io.write('w') io.stdout:flush()", 1},
    };
    for (const auto& c : cases) {
        std::remove(pid_file.c_str());
        volatile u8* ram = out.pCPC_MEM;
        ram[0x4000] = ram[0x4001] = 0;
        int saved = -1;
        if (c.fd >= 0) {
            std::fflush(stdout);
            saved = dup(c.fd);
            dup2(c.fd == 0 ? idle_in[0] : full_out[1], c.fd);
        }
        const bool loaded =
            Load(std::string(c.setup) + " cpc.setRam(0x4000, 'S') " + c.call + " cpc.setRam(0x4001, 'E')");
        std::atomic<int64_t> asked_ms{0};
        std::thread stopper([&] {
            while (loaded && ram[0x4000] != 'S') std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            asked_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
            script.request_abort();
        });
        const bool running = loaded && script.tick();
        const int64_t end_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        stopper.join();
        if (saved >= 0) {
            dup2(saved, c.fd);
            close(saved);
        }
        ASSERT_TRUE(loaded) << c.call;
        EXPECT_FALSE(running) << c.call;
        EXPECT_LT(end_ms - asked_ms, 500) << c.call;
        EXPECT_EQ(script.status().state, CslRunState::ABORTED) << c.call << ": " << script.last_error();
        EXPECT_EQ(script.last_error(), "script aborted") << c.call;
        EXPECT_EQ(ram[0x4001], 0) << c.call;
        int pid = 0;
        if (std::ifstream(pid_file) >> pid) {
            EXPECT_NE(kill(pid, 0), 0) << c.call << ": process " << pid << " is left";
        }
    }
    for (const int fd : {idle_in[0], idle_in[1], full_out[0], full_out[1]}) close(fd);
}

namespace {
CslScript* s_polled = nullptr;
std::vector<int64_t> s_poll_times;
bool s_poll_in_code = true;
void host_poll_stops_after_three() {
    s_poll_times.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    s_poll_in_code = s_poll_in_code && s_polled->activity().in_code;
    if (s_poll_times.size() == 3) s_polled->request_abort();
}
}  // namespace

// While a script runs, the host looks at its window every 50 ms or more seldom, inside a long
// call too; it may stop the script there (the window closed). It looks by time, so a loop of
// calls that each take long is looked at within a second as well (script files and posted
// scripts alike).
TEST_F(ScriptEngine, HostLooksAtItsWindowWhileAScriptRuns) {
    s_polled = &script;
    CslScript::set_host_poll(host_poll_stops_after_three);
    const struct {
        const char* lua;
        bool posted;
    } cases[] = {
        {"while true do end", true},
        {"while true do pcall(string.find, string.rep('a', 300), '.-.-.-.-.-b') end", true},
        {"local t = {} for i = 1, 300000 do t[i] = 'abcdef' end while true do local s = table.concat(t, ',') end",
         false},
        {"local s = string.rep('a', 1 << 24) while true do local u = s:upper() end", false},
        {"local s = string.rep('a', 1 << 22) while true do local n = #string.format('%q', s) end", false},
        {"io.popen('sleep 30'):read('a')", false},
    };
    for (const auto& c : cases) {
        const char* lua = c.lua;
        s_poll_times.clear();
        ASSERT_TRUE(Load(lua, false, c.posted));
        EXPECT_FALSE(script.tick()) << lua;
        EXPECT_EQ(script.status().state, CslRunState::ABORTED) << lua;
        ASSERT_EQ(s_poll_times.size(), 3u) << lua;
        EXPECT_GE(s_poll_times[1] - s_poll_times[0], 50) << lua;
        EXPECT_GE(s_poll_times[2] - s_poll_times[1], 50) << lua;
        EXPECT_LT(s_poll_times[2] - s_poll_times[0], 2000) << lua;
        EXPECT_FALSE(script.activity().in_code);
    }
    EXPECT_TRUE(s_poll_in_code);
    CslScript::set_host_poll(nullptr);
}

namespace {
// The host's look at its window, blocking once while asked to (a display that does not answer).
std::atomic<bool> s_look_blocks{false};
std::atomic<bool> s_look_waits{false};
void host_look_that_blocks() {
    if (!s_look_blocks.exchange(false)) return;
    s_look_waits = true;
    while (s_look_waits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

// The stop watchdog's view: a main thread held in a blocking call (here the host's look at its
// window, the display not answering) keeps its count of steps. Held by another thread, it stops
// at its next step and goes on once let go; seized, it never goes on with the script once the
// call returns.
TEST_F(ScriptEngine, HeldAndSeizedMainThreadStopsAtItsNextStep) {
    CslScript::set_host_poll(host_look_that_blocks);
    const std::string lua = "for i = 1, 3000000 do end cpc.setRam(0x4000, 'G')";
    for (const bool seized : {false, true}) {
        // Never destroyed, nor what it is handed, when seized: its thread stays parked in the
        // script until the process ends.
        CslScript* engine = new CslScript;
        static CORE_PARAM_IN engine_in = in;
        static CORE_PARAM_OUT engine_out = out;
        static EmuAppParams engine_params;
        static std::atomic<bool> returned;
        returned = false;
        // Outside a script's code there is nothing to hold or seize.
        EXPECT_FALSE(engine->hold());
        EXPECT_FALSE(engine->seize());
        ASSERT_TRUE(engine->load_from_string(lua, false, &engine_in, &engine_out, &engine_params, CslCallbacks()));
        out.pCPC_MEM[0x4000] = 0;
        s_look_blocks = true;
        std::thread main_thread([engine] {
            engine->tick();
            returned = true;
        });
        for (int i = 0; i < 500 && !s_look_waits; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(s_look_waits);
        const CslScript::Activity before = engine->activity();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const CslScript::Activity after = engine->activity();
        EXPECT_TRUE(before.in_code);
        EXPECT_TRUE(after.in_code);
        EXPECT_EQ(after.steps, before.steps);
        // Where it may be calling the display: the look at the window.
        EXPECT_TRUE(after.at_host);
        EXPECT_TRUE(seized ? engine->seize() : engine->hold());
        s_look_waits = false;  // the call returns
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(returned);
        EXPECT_EQ(out.pCPC_MEM[0x4000], 0);
        if (seized) {
            static CslScript* parked = engine;
            (void)parked;
            main_thread.detach();
            break;
        }
        EXPECT_FALSE(engine->activity().at_host);
        engine->let_go();
        main_thread.join();
        EXPECT_EQ(out.pCPC_MEM[0x4000], 'G');
        EXPECT_FALSE(engine->activity().in_code);
        delete engine;
    }
    CslScript::set_host_poll(nullptr);
}

// A posted script's print never waits: lines a full standard output does not take are lost.
TEST_F(ScriptEngine, PostedPrintNeverWaits) {
    int fds[2];
    ASSERT_TRUE(full_pipe(fds));
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    ASSERT_TRUE(Load("for i = 1, 1000 do print(string.rep('p', 100), i) end cpc.setRam(0x4000, 'D')", false, true));
    out.pCPC_MEM[0x4000] = 0;
    const bool running = script.tick();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(running);
    EXPECT_TRUE(script.last_error().empty()) << script.last_error();
    EXPECT_EQ(out.pCPC_MEM[0x4000], 'D');
}

namespace {
// What a pipe holds once its writers are closed.
std::string drained(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
}
}  // namespace

// The standard files on pipes (streams of the engine's own) give Lua's results: what a script
// reads from standard input, writes to standard output and error, in the same order and
// buffering. On a terminal, a prompt written before a read shows before the read waits.
TEST_F(ScriptEngine, StandardFilesGiveLuasResults) {
    const struct {
        std::string expr;
        const char* want;      // its results
        const char* want_out;  // standard output, standard error
        const char* want_err;
    } cases[] = {
        {"(function() local n, rest = io.read('n', 'l') local t = {} for l in io.lines() do t[#t + 1] = l end "
         "return n, rest, table.concat(t, '|'), io.read('a'), io.read('l') end)()",
         "12  apples second line|third  nil", "", ""},
        {"(function() print(1, nil, 'x') io.write('a', 2.5, '\\n') io.stdout:write('b') io.stderr:write('e') "
         "io.stdout:setvbuf('no') io.write('c') print('d') return io.stdout:seek() end)()",
         "nil Illegal seek 29", "1\tnil\tx\na2.5\nbcd\n", "e"},
        {"(function() local t = {} for l in io.lines(nil, 'n') do t[#t + 1] = l end "
         "local f, e = loadfile() return #t, f, e, io.stdin:close() end)()",
         "1 nil stdin:2: syntax error near 'second' nil cannot close standard file", "", ""},
    };
    for (const auto& c : cases) {
        std::string results[2], outs[2], errs[2];
        for (int lua = 0; lua < 2; lua++) {
            int in[2], o[2], e[2];
            ASSERT_EQ(pipe(in), 0);
            ASSERT_EQ(pipe(o), 0);
            ASSERT_EQ(pipe(e), 0);
            ASSERT_EQ(write(in[1], "12 apples\nsecond line\nthird", 27), 27);
            close(in[1]);
            std::fflush(stdout);
            std::fflush(stderr);
            int saved[3];
            for (int fd = 0; fd < 3; fd++) {
                saved[fd] = dup(fd);
                dup2(fd == 0 ? in[0] : fd == 1 ? o[1] : e[1], fd);
            }
            if (lua) {
                results[1] = plain_lua(c.expr);
                std::fflush(stdout);
                std::clearerr(stdin);
            } else {
                const bool loaded = Load("local r = table.pack(" + c.expr +
                                         ") for i = 1, r.n do r[i] = tostring(r[i]) end "
                                         "cpc.setRam(0x4000, table.concat(r, ' ') .. '\\0')");
                const bool running = loaded && script.tick();
                results[0] = loaded && !running ? reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000) : "no result";
            }
            for (int fd = 0; fd < 3; fd++) {
                dup2(saved[fd], fd);
                close(saved[fd]);
            }
            for (const int fd : {in[0], o[1], e[1]}) close(fd);
            outs[lua] = drained(o[0]);
            errs[lua] = drained(e[0]);
            close(o[0]);
            close(e[0]);
        }
        EXPECT_TRUE(script.last_error().empty()) << c.expr << ": " << script.last_error();
        EXPECT_EQ(results[0], c.want) << c.expr;
        EXPECT_EQ(outs[0], c.want_out) << c.expr;
        EXPECT_EQ(errs[0], c.want_err) << c.expr;
        EXPECT_EQ(results[0], results[1]) << c.expr;
        EXPECT_EQ(outs[0], outs[1]) << c.expr;
        EXPECT_EQ(errs[0], errs[1]) << c.expr;
    }

    // A terminal: the answer is typed once the prompt shows.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal to open";
    const int term = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(term, 0);
    std::fflush(stdout);
    int saved[2];
    for (int fd = 0; fd < 2; fd++) {
        saved[fd] = dup(fd);
        dup2(term, fd);
    }
    const bool loaded = Load("io.write('name? ') local n = io.read('l') cpc.setRam(0x4000, n .. '\\0')");
    bool prompted = false;
    std::thread typist([&] {
        std::string shown;
        for (int i = 0; i < 200 && shown.find("name? ") == std::string::npos; i++) {
            pollfd p{master, POLLIN, 0};
            char buf[256];
            if (poll(&p, 1, 10) == 1) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) shown.append(buf, static_cast<size_t>(n));
            }
        }
        prompted = shown.find("name? ") != std::string::npos;
        (void)!write(master, "bob\n", 4);
    });
    const bool running = loaded && script.tick();
    typist.join();
    for (int fd = 0; fd < 2; fd++) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    close(term);
    close(master);
    EXPECT_FALSE(running);
    EXPECT_TRUE(prompted);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000), "bob");
}

// A FIFO's open waits for its other end, and its reads and writes give what the other end sent
// or took: a writer that opens 100 ms late and writes twice, 100 ms apart; a reader that opens
// 100 ms late and takes 200000 bytes 4 KiB at a time; a writer that comes and goes writing
// nothing (an empty text); a module require loads from what a late writer sends; a search of the
// package library that leaves what the writer sent for the reader after it.
TEST_F(ScriptEngine, FifosGiveWhatTheOtherEndDoes) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string read_all = "local f = io.open('" + fifo + "') local t = f:read('a') f:close() "
                                 "cpc.setRam(0x4000, '[' .. t .. ']\\0')";
    const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    const auto run = [&](const std::string& lua, const std::function<void()>& other_end) {
        out.pCPC_MEM[0x4000] = 0;
        ASSERT_TRUE(Load(lua));
        std::thread other(other_end);
        EXPECT_FALSE(script.tick()) << lua;
        other.join();
        EXPECT_TRUE(script.last_error().empty()) << lua << ": " << script.last_error();
    };
    run(read_all, [&] {
        later();
        const int fd = open(fifo.c_str(), O_WRONLY);
        (void)!write(fd, "hello", 5);
        later();
        (void)!write(fd, " world", 6);
        close(fd);
    });
    EXPECT_STREQ(reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000), "[hello world]");
    size_t taken = 0;
    run("local f = io.open('" + fifo + "', 'w') f:write(string.rep('x', 200000)) f:close()", [&] {
        later();
        const int fd = open(fifo.c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) taken += static_cast<size_t>(n);
        close(fd);
    });
    EXPECT_EQ(taken, 200000u);
    run(read_all, [&] {
        later();
        close(open(fifo.c_str(), O_WRONLY));
    });
    EXPECT_STREQ(reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000), "[]");
    // require loads a module from what the writer sends; a search leaves it unread.
    const auto writes = [&](const char* text) {
        return [&, text] {
            later();
            const int fd = open(fifo.c_str(), O_WRONLY);
            (void)!write(fd, text, std::strlen(text));
            later();
            close(fd);
        };
    };
    run("package.path = '" + fifo + "' local v, where = require('m') cpc.setRam(0x4000, v .. ' ' .. where .. '\\0')",
        writes("return 6 * 7"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000)), "42 " + fifo);
    run("local p = package.searchpath('m', '" + fifo + "') local f = io.open(p) "
        "cpc.setRam(0x4000, '[' .. f:read('a') .. ']\\0') f:close()",
        writes("abc"));
    EXPECT_STREQ(reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000), "[abc]");
    // A library is loaded from a regular file only: a FIFO or a folder is refused at once.
    for (const std::string& path : {fifo, dir.path()}) {
        run("cpc.setRam(0x4000, table.concat({tostring(package.loadlib('" + path + "', '*'))}, ' ') .. ' ' .. "
            "select(2, package.loadlib('" + path + "', '*')) .. ' ' .. select(3, package.loadlib('" + path +
                "', 'f')) .. '\\0')",
            [] {});
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pCPC_MEM + 0x4000)),
                  "nil " + path + ": not a regular file open");
    }
}
