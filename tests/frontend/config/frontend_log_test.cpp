// Logging (level filter, handler, log-file line format), the SDL log bridge and the message languages.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/core_params.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "helpers/frontend_test_util.h"
#include "input/typein.h"
#include "render/quorvale_sdl2_helpers.h"

using fe_test::EnvVar;
using fe_test::read_file;
using fe_test::TempDir;

namespace {

// Checks what the program says: log lines as they reach the handler, the log file, a terminal pipe
// and SDL, and the interface texts in four languages. A test handler formats each message and
// stores it with its level in g_seen, which both fixtures clear before a test and read afterwards.
// The logger's handler, level and file, like the current language and SDL's output function, are
// global, so a test that changes them has to put them back.
struct Captured {
    LogLevel level;
    std::string text;
};
std::vector<Captured> g_seen;

void capture(LogLevel level, const char* fmt, va_list args) {
    // The handler receives the format and its arguments, not a finished text. The buffer is well
    // above the 3000 characters of the longest message sent here, so a cut text would come from
    // the logger and not from this function.
    char buf[8192];
    vsnprintf(buf, sizeof buf, fmt, args);
    g_seen.push_back({level, buf});
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        Logger::min_level = LOG_INFO;
        Logger::handler = capture;
        Logger::set_log_file(log_path.c_str());
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the log file is closed
        // before its temporary folder object goes.
        Logger::set_log_file(nullptr);
        Logger::handler = nullptr;
        Logger::min_level = LOG_INFO;
    }
    std::vector<std::string> file_lines() {
        // Only text ended by a line feed counts as a line. A last line without one is left out,
        // which makes a message written without its line feed show up as a missing line.
        std::vector<std::string> lines;
        std::string text = read_file(log_path), line;
        for (char ch : text) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += ch;
            }
        }
        return lines;
    }
    TempDir dir;
    // Uses dir, so it must stay declared after it: members are initialised in the order of their
    // declaration.
    std::string log_path = dir.file("run.log");
};

TEST_F(LoggerTest, LevelFilterAndFileFormat) {
    Logger::log(LOG_DEBUG, "hidden %d", 1);
    // The level filter comes before both outputs: a message below min_level reaches neither the
    // handler nor the file.
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(file_lines().empty());

    Logger::min_level = LOG_DEBUG;
    Logger::log(LOG_DEBUG, "shown %d", 2);
    Logger::log(LOG_INFO, "info %s", "x");
    Logger::log(LOG_WARNING, "warn");
    Logger::log(LOG_ERROR, "err");
    // A level above LOG_ERROR passes the filter and is written with the letter I, as the fifth
    // entry of letters expects.
    Logger::log(static_cast<LogLevel>(4), "beyond");

    ASSERT_EQ(g_seen.size(), 5u);
    EXPECT_EQ(g_seen[0].level, LOG_DEBUG);
    EXPECT_EQ(g_seen[0].text, "shown 2");
    EXPECT_EQ(g_seen[1].text, "info x");

    const std::vector<std::string> lines = file_lines();
    ASSERT_EQ(lines.size(), 5u);
    // "[YYYY-MM-DD HH:MM:SS] [L] message"
    const std::string shape = "[0000-00-00 00:00:00] [";
    const char* letters[] = {"D", "I", "W", "E", "I"};
    const char* texts[] = {"shown 2", "info x", "warn", "err", "beyond"};
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        // Stops the test if the line is too short, since the loop and the substr calls below index
        // into it.
        ASSERT_GT(l.size(), shape.size() + 3) << l;
        // A 0 in the shape stands for any digit and every other character for itself, so the check
        // does not depend on the current time.
        for (size_t k = 0; k < shape.size(); k++) {
            if (shape[k] == '0')
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(l[k]))) << l;
            else
                EXPECT_EQ(l[k], shape[k]) << l;
        }
        // The shape is 23 characters long, so the level letter is at index 23, "] " at 24 and 25,
        // and the message starts at 26.
        EXPECT_EQ(l.substr(shape.size(), 1), letters[i]);
        EXPECT_EQ(l.substr(shape.size() + 1, 2), "] ");
        EXPECT_EQ(l.substr(shape.size() + 3), texts[i]);
    }
}

TEST_F(LoggerTest, LongMessageCutInFileOnly) {
    const std::string big(3000, 'z');
    Logger::log(LOG_INFO, "%s", big.c_str());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].text, big);
    const std::vector<std::string> lines = file_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The date and time always take the same width, so any sample will do to measure the prefix:
    // 26 characters.
    const size_t prefix = std::string("[2026-01-01 00:00:00] [I] ").size();
    // Of the 3000 characters the file keeps 2047, which makes a line of 2073 without its line
    // feed. The handler got the whole message.
    EXPECT_EQ(lines[0].size(), prefix + 2047);
}

TEST_F(LoggerTest, FileAppendsAndEmptyPathCloses) {
    Logger::log(LOG_INFO, "one");
    EXPECT_TRUE(Logger::set_log_file(log_path.c_str()));   // reopened for appending
    Logger::log(LOG_INFO, "two");
    EXPECT_TRUE(Logger::set_log_file(""));
    EXPECT_EQ(Logger::log_file, nullptr);
    Logger::log(LOG_INFO, "three");
    // "three" was logged after the file was closed and is not there; "one" is still there, so the
    // second opening did not empty the file.
    EXPECT_EQ(file_lines().size(), 2u);
    EXPECT_FALSE(Logger::set_log_file((dir.path() + "/no/such/folder/x.log").c_str()));
    // After a failed opening no file is left set, so the next call goes to the handler alone.
    EXPECT_EQ(Logger::log_file, nullptr);
    Logger::log(LOG_INFO, "still fine");
}

// A log file that stops taking lines (a full disc; a FIFO whose reader stopped reading) is said
// once to the handler, and never waited for.
TEST_F(LoggerTest, LogFileThatStopsTakingLinesIsSaidOnce) {
    // Every write to /dev/full fails with "no space left on device", which gives a full disc
    // without filling one. The test is skipped where the device does not exist.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(Logger::set_log_file("/dev/full"));
    Logger::log(LOG_INFO, "one");
    Logger::log(LOG_INFO, "two");
    Logger::log(LOG_WARNING, "three");
    // Three messages and one notice. The notice follows "one", the first line that failed, and is
    // not repeated for "two" and "three", although they are lost as well.
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].text, "one");
    EXPECT_EQ(g_seen[1].level, LOG_ERROR);
    EXPECT_EQ(g_seen[1].text,
              "Log file /dev/full: a line could not be written (No space left on device): lines are missing from it");
    EXPECT_EQ(g_seen[2].text, "two");
    EXPECT_EQ(g_seen[3].text, "three");

    const std::string fifo = dir.file("log.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first and without blocking: opening a FIFO to write waits for a
    // reader, or fails at once in non-blocking mode. This reader never reads, so the pipe fills
    // up.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(Logger::set_log_file(fifo.c_str()));
    g_seen.clear();
    const std::string line(200, 'l');
    for (int i = 0; i < 1000; i++) Logger::log(LOG_INFO, "%s", line.c_str());  // 200 KiB: more than a pipe holds
    int said = 0;
    for (const Captured& c : g_seen)
        said += c.text == "Log file " + fifo + ": a line could not be written (the FIFO did not take it): lines are "
                                                "missing from it";
    EXPECT_EQ(said, 1);
    // The handler still gets all 1000 messages, plus the single notice. With 227 bytes a line,
    // prefix and line feed included, a default Linux pipe of 64 KiB is full after some 288 of
    // them.
    EXPECT_EQ(g_seen.size(), 1001u);
    // The log lets go of the FIFO before the reader closes, because a write to a pipe without a
    // reader raises SIGPIPE.
    Logger::set_log_file(nullptr);
    close(reader);
}

// The terminal's side of the log: a pipe that does not take a line loses it at once, the lines
// lost are counted and said before the next line that goes through; the description the program
// was given stays blocking for the others that share it.
TEST(LogTerminal, FullPipeLosesLinesWithoutWaiting) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Opening the pipe again through /proc gives a separate open file description. O_NONBLOCK set
    // on a dup of fds[1] would be shared with it, and the check on its flags below would mean
    // nothing.
    const int filler = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::string chunk(4096, 'x');
    size_t filled = 0;
    // Writes until the pipe refuses more, and counts the bytes so that they can be told from log
    // lines when the pipe is emptied.
    for (ssize_t n; (n = write(filler, chunk.data(), chunk.size())) > 0;) filled += static_cast<size_t>(n);
    close(filler);
    {
        LineOutput out(fds[1], true);
        for (int i = 0; i < 100; i++) EXPECT_FALSE(out.write_line("INFO: lost\n", 11));
        EXPECT_EQ(out.dropped(), 100u);
        // The output managed not to wait without setting O_NONBLOCK on the descriptor it was
        // given, since that flag would also change every other holder of the same description.
        EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        // One byte more than was filled in: a read that returns exactly filled shows that no part
        // of the 100 lost lines got into the pipe.
        std::string drained(filled + 1, '\0');
        EXPECT_EQ(read(fds[0], &drained[0], drained.size()), static_cast<ssize_t>(filled));
        EXPECT_TRUE(out.write_line("INFO: back\n", 11));
        char got[256] = {};
        const ssize_t n = read(fds[0], got, sizeof got - 1);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0),
                  "WARN: 100 log lines dropped: the terminal or pipe did not take them\nINFO: back\n");
        EXPECT_TRUE(out.write_line("INFO: again\n", 12));
        // dropped() is a running total: saying the loss does not set it back to zero, and lines
        // that go through do not add to it.
        EXPECT_EQ(out.dropped(), 100u);
    }
    close(fds[0]);
    close(fds[1]);
}

struct SdlSeen {
    // The starting values match none of the expected ones, so a bridge that did not call the
    // output function at all would fail the first case.
    int category = -1;
    SDL_LogPriority priority = SDL_LOG_PRIORITY_VERBOSE;
    std::string text;
};

void sdl_capture(void* user, int category, SDL_LogPriority priority, const char* message) {
    SdlSeen* s = static_cast<SdlSeen*>(user);
    s->category = category;
    s->priority = priority;
    s->text = message;
}

TEST_F(LoggerTest, SdlBridgeUsesApplicationCategoryAndLevelPlusTwo) {
    SdlSeen seen;
    SDL_LogOutputFunction old_fn;
    void* old_data;
    // Kept so that the end of the test can put SDL's own output back; seen is a local variable and
    // must not stay registered after the test returns.
    SDL_LogGetOutputFunction(&old_fn, &old_data);
    SDL_LogSetOutputFunction(sdl_capture, &seen);
    // SDL filters by priority before it calls the output function, so the category is opened
    // fully; otherwise the debug message could be held back.
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE);
    Logger::handler = sdl_log_bridge;
    Logger::min_level = LOG_DEBUG;

    const struct {
        LogLevel level;
        SDL_LogPriority prio;
    } cases[] = {{LOG_DEBUG, SDL_LOG_PRIORITY_DEBUG},
                 {LOG_INFO, SDL_LOG_PRIORITY_INFO},
                 {LOG_WARNING, SDL_LOG_PRIORITY_WARN},
                 {LOG_ERROR, SDL_LOG_PRIORITY_ERROR}};
    for (const auto& c : cases) {
        Logger::log(c.level, "value=%d", 7);
        EXPECT_EQ(seen.category, SDL_LOG_CATEGORY_APPLICATION);
        EXPECT_EQ(seen.priority, c.prio);
        EXPECT_EQ(seen.text, "value=7");
    }
    SDL_LogSetOutputFunction(old_fn, old_data);
    SDL_LogResetPriorities();
}

TEST(I18nTest, DetectFromEnvironment) {
    // LANG decides as soon as it is not empty: "C" gives English even with LANGUAGE set to es. An
    // empty LANG counts as unset and lets LANGUAGE decide. The code is matched at the start and in
    // lower case, so fr_FR.UTF-8 is French but FR is not.
    const struct {
        const char* lang;
        const char* language;
        UiLang want;
    } cases[] = {
        {"fr_FR.UTF-8", nullptr, UI_FR}, {nullptr, "de", UI_DE}, {"FR", nullptr, UI_EN},
        {"C", "es", UI_EN},             {"", "es_ES", UI_ES},   {nullptr, nullptr, UI_EN},
        {"es", nullptr, UI_ES},         {"", "", UI_EN},
    };
    for (const auto& c : cases) {
        EnvVar l("LANG", c.lang);
        EnvVar g("LANGUAGE", c.language);
        EXPECT_EQ(I18n::detect_from_env(), c.want) << (c.lang ? c.lang : "(unset)");
    }
}

TEST(I18nTest, NamesAndTexts) {
    EXPECT_EQ(I18n::from_string("DE"), UI_DE);
    EXPECT_EQ(I18n::from_string("Fr"), UI_FR);
    EXPECT_EQ(I18n::from_string("es"), UI_ES);
    EXPECT_EQ(I18n::from_string("en"), UI_EN);
    EXPECT_EQ(I18n::from_string(nullptr), UI_EN);
    // Unlike the environment, a name given here has to be the whole two-letter code, though in any
    // case. Whatever is unknown, null included, becomes English.
    EXPECT_EQ(I18n::from_string("fra"), UI_EN);
    EXPECT_STREQ(I18n::to_string(UI_ES), "es");
    EXPECT_STREQ(I18n::to_string(static_cast<UiLang>(9)), "en");

    const struct {
        UiLang lang;
        int id;
        const char* text;
    } cases[] = {
        {UI_EN, MSG_PAUSED, "Paused"},
        {UI_EN, MSG_BASIC_RUNNING, "BASIC injected \u2014 running\u2026"},
        {UI_EN, MSG_HARD_RESET_BASIC_PENDING, "Hard reset \u2014 BASIC will inject after boot..."},
        {UI_FR, MSG_SCREENSHOT, "Capture\u00a0: "},
        {UI_FR, MSG_BASIC_TOO_LARGE, "Injection BASIC \u00e9chou\u00e9e : programme trop grand"},
        {UI_ES, MSG_SLOT_EMPTY, "Ranura %d vac\u00eda"},
        {UI_DE, MSG_BASIC_TOO_LARGE, "BASIC-Einspielung fehlgeschlagen: Programm zu gro\u00df"},
        {UI_DE, MSG_SLOT_LOADED, "Snapshot Slot %d geladen"},
        {UI_EN, MSG_TYPING_AHEAD, "Typing is ahead of the machine: key refused"},
        {UI_FR, MSG_TYPING_AHEAD, "La frappe devance la machine\u00a0: touche refus\u00e9e"},
    };
    for (const auto& c : cases) {
        I18n::set_language(c.lang);
        EXPECT_EQ(I18n::language(), c.lang);
        EXPECT_STREQ(I18n::tr(c.id), c.text);
    }
    for (UiLang l : {UI_EN, UI_FR, UI_ES, UI_DE}) {
        I18n::set_language(l);
        // An id outside the table, on either side, gives an empty string and not a null pointer,
        // so the result can be printed without a check.
        EXPECT_STREQ(I18n::tr(MSG_COUNT), "");
        EXPECT_STREQ(I18n::tr(MSG_COUNT + 1), "");
        EXPECT_STREQ(I18n::tr(-1), "");
        // Guards against a message added to the list but left without a text in one of the
        // languages.
        for (int id = 0; id < MSG_COUNT; id++) EXPECT_STRNE(I18n::tr(id), "") << l << " " << id;
    }
    I18n::set_language(UI_EN);
}

// The texts are printf formats: every language takes the arguments of the English one, in
// its order ("%d of %d", "%s ... %s").
TEST(I18nTest, FormatsTakeTheSameArguments) {
    // Reduces a format to its conversion letters, skipping flags, width and precision: "%d of %d"
    // gives "dd", and "%-5s" gives "s". Two texts with the same letters in the same order can take
    // the same arguments.
    auto conversions = [](const char* text) {
        std::string out;
        for (const char* p = text; *p; p++) {
            if (*p != '%') continue;
            p++;
            while (*p && !std::isalpha(static_cast<unsigned char>(*p)) && *p != '%') p++;
            // A '%' at the end of the text leaves p on the terminator; without this the loop's p++
            // would step past it.
            if (!*p) break;
            out += *p;
        }
        return out;
    };
    for (int id = 0; id < MSG_COUNT; id++)
        for (UiLang l : {UI_FR, UI_ES, UI_DE})
            EXPECT_EQ(conversions(I18n::tr_in(l, id)), conversions(I18n::tr_in(UI_EN, id))) << l << " " << id;
}

// Texts filled with paths: each "%s" takes the next argument whole, whatever it holds.
TEST(I18nTest, FillTakesArgumentsAsTheyAre) {
    const struct {
        const char* text;
        std::initializer_list<std::string> args;
        const char* want;
    } cases[] = {
        {"%s is read-only: disc saved to %s", {"a.dsk", "/d/disc_1_A.dsk"}, "a.dsk is read-only: disc saved to /d/disc_1_A.dsk"},
        {"%s and %s", {"100%s %d"}, "100%s %d and "},   // an argument is never a format; a missing one is nothing
        {"50% of %s%", {"x"}, "50% of x%"},
        {"no argument", {}, "no argument"},
    };
    // Only "%s" is replaced, and what was put in is not scanned again: the argument "100%s %d"
    // stays as it is and the second "%s" of the text becomes empty. Other percent signs, as in
    // "50% of", are kept.
    for (const auto& c : cases) EXPECT_EQ(I18n::fill(c.text, c.args), c.want) << c.text;
}

}  // namespace

namespace {

class LoggedLines : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        Logger::handler = capture;
        // The lowest level lets everything through, so the expected lists hold at whatever level
        // the functions log.
        Logger::min_level = LOG_DEBUG;
    }
    void TearDown() override {
        Logger::handler = nullptr;
        Logger::min_level = LOG_INFO;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const Captured& c : g_seen) t.push_back(c.text);
        return t;
    }
};

TEST_F(LoggedLines, HexDump) {
    const u8 data[] = {0x00, 0x01, 0xAB, 0x03, 0x04};
    dump_hexa(data, 5, 2);
    // A full row starts with the index of its last byte, so rows of two begin with 1 and 3. The
    // byte left over forms a last row with no number.
    EXPECT_EQ(texts(), (std::vector<std::string>{"1 00 01 ", "3 AB 03 ", "04 "}));
    g_seen.clear();
    // A row width of 0, a null pointer and a length of 0 each log nothing at all, not even an
    // empty line.
    dump_hexa(data, 5, 0);
    dump_hexa(nullptr, 5, 2);
    dump_hexa(data, 0, 2);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(LoggedLines, CoreParameterBlock) {
    CORE_PARAM_IN p;
    // Clears the block first, so that a field init_Data_Core_Params might not set is printed as 0
    // and not as whatever was on the stack.
    std::memset(&p, 0, sizeof p);
    init_Data_Core_Params(&p, false, 1, 2, 0);
    // Set after the defaults, to show that the switch and the mapping are printed independently:
    // the joystick is ON while its mapping is OFF.
    p.JOYSTICK_ON = 1;
    Log_Core_Params(&p);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "=== [Quorvale Core Parameters] ===",
                           "  [System] Brand: 7 | Type: 2 | Country: 1",
                           "  [CRTC]   Type: 1 | Version: 0 | Screen: 0",
                           "  [Video]  Freq Screen: 1",
                           "  [Audio]  Mix: 1 | Output: 1",
                           "  [Memory] Extended RAM: 0 | Ext. Port: NO",
                           "  [Input]  Joystick: ON | Mapping: OFF",
                           "           Keyboard Mapping: ON",
                           "===================================",
                       }));
}

TEST_F(LoggedLines, BannerAndReset) {
    // The banner prints the folder as the configuration code resolves it. The variable counts only
    // while no override is set, and this fixture does not clear one itself.
    EnvVar dir("QUORVALE_CONFIG_DIR", "/cfg/here");
    log_startup_banner("SDL2");
    cpc_reset(false);
    EXPECT_EQ(texts(), (std::vector<std::string>{"=== Quorvale Lite 1.10.2 (SDL2) ===", "Config dir : /cfg/here",
                                                 "CPC soft reset"}));
}

}  // namespace
