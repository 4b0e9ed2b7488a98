// Script engine: when waits resume, which files run as Lua, loads that fail, and the safe
// forms (abort from another thread, text-only chunks, error values of any type).
#include <gtest/gtest.h>

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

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
