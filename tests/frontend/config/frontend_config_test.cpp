// Configuration folder and file: reading, defaults, round trip, escaping rule, atomic write.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/cpc_models.h"
#include "config/quorvale_config.h"
#include "config/run_params.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"

using fe_test::EnvVar;
using fe_test::read_file;
using fe_test::TempDir;
using fe_test::write_file;

namespace {

// Runs the configuration code as a pipeline: config_load turns the file into a ConfigMap of texts,
// config_apply checks those texts and fills EmuAppParams and ConfigSettings, config_build turns
// the two structures back into a map, and config_save writes it. config_prescan and config_startup
// sit in front and decide which folder is used and whether its file is read. The folder override
// set by config_set_dir is shared by the whole process, so the fixture clears it before and after
// a test. Files are made in the test's own TempDir.
class ConfigTest : public ::testing::Test {
protected:
    // An empty override gives the choice of folder back to the environment. It is cleared here as
    // well as in TearDown, so a test does not depend on what ran before it in the same process.
    void SetUp() override { config_set_dir(""); }
    void TearDown() override { config_set_dir(""); }
    TempDir dir;
};

TEST_F(ConfigTest, ReadsKeyValueLines) {
    const std::string path = dir.file("quorvale-lite.conf");
    write_file(path,
               "# comment\r\n"
               "  crtc  =\t2  \r\n"
               "\n"
               "  #notcomment=1\n"
               "no equals sign\n"
               "  = empty key\n"
               "lang=EN\n"
               "lang=SP\n"
               "last_disk_a=/discs/a=b c.dsk\n"
               "tail=last");   // no final line feed
    ConfigMap cfg = config_load(path);
    // Ten lines go in and five keys come out: the comment, the blank line, the line without '='
    // and the line with an empty key are dropped, and the two lang lines make one entry.
    EXPECT_EQ(cfg.size(), 5u);
    // Blanks and tabs around both key and value are trimmed, and so is the carriage return of a
    // CRLF line: "  crtc  =\t2  \r" gives "crtc" and "2".
    EXPECT_EQ(cfg["crtc"], "2");
    // '#' starts a comment in the first column alone. After leading blanks it is an ordinary
    // character, here the first one of the key.
    EXPECT_EQ(cfg["#notcomment"], "1");
    EXPECT_EQ(cfg["lang"], "SP");   // the later line wins
    // The line is split at its first '=', so a path may hold more of them, and blanks inside the
    // value stay.
    EXPECT_EQ(cfg["last_disk_a"], "/discs/a=b c.dsk");
    EXPECT_EQ(cfg["tail"], "last");

    EmuAppParams p;
    ConfigSettings s;
    config_apply(cfg, p, s);
    EXPECT_EQ(p.crtc_type, 2);
    EXPECT_EQ(s.lang, "SP");
    EXPECT_EQ(s.last_disk[0], "/discs/a=b c.dsk");
}

TEST_F(ConfigTest, MissingFileGivesEmptyMap) {
    // A missing file is not an error for config_load: the caller gets an empty map, which
    // config_apply then treats as all defaults.
    EXPECT_TRUE(config_load(dir.file("nothing.conf")).empty());
}

TEST_F(ConfigTest, DefaultsEmptyValuesUnknownKeysAndNumbers) {
    EmuAppParams p;
    ConfigSettings s;
    // With no key at all, what is read below are the built-in defaults. Other tests in this class
    // rely on the same numbers, such as crtc 1, latency 80 and port 8765.
    config_apply(ConfigMap{}, p, s);
    EXPECT_EQ(p.model, 2);
    EXPECT_EQ(p.crtc_type, 1);
    EXPECT_EQ(p.latency_ms, 80);
    EXPECT_FALSE(p.fullscreen);
    EXPECT_EQ(s.kbd_layout, "fr");
    EXPECT_EQ(s.lang, "FR");
    // This flag tells a language asked for by the file from one merely assumed: it stays false
    // here and turns true further down, once lang_ui is present.
    EXPECT_FALSE(s.ui_lang_explicit);
    EXPECT_TRUE(s.screen_crop);
    EXPECT_EQ(s.volume_percent, 100);
    EXPECT_EQ(s.sound_output, 1);
    EXPECT_TRUE(s.web_server);
    EXPECT_EQ(s.web_server_port, 8765);

    ConfigMap cfg = {{"crtc", ""},              // empty counts as absent
                     {"audio_latency_ms", "x12"},   // not a number: the default kept
                     {"volume", "55"},
                     {"web_server_port", "9000"},
                     {"cpc_model", "6128plus"},
                     {"fullscreen", "true"},        // only "1" is true
                     {"screen_crop", "0"},
                     {"sound_output", "mono"},
                     {"lang_ui", "de"},
                     {"unknown_key", "42"}};
    // The structures already hold the defaults from the first call, so for crtc and
    // audio_latency_ms "set to the default" and "left alone" look the same here; the keys with
    // usable values show that the second call takes effect.
    config_apply(cfg, p, s);
    EXPECT_EQ(p.crtc_type, 1);
    EXPECT_EQ(p.latency_ms, 80);
    EXPECT_EQ(s.volume_percent, 55);
    EXPECT_EQ(s.web_server_port, 9000);
    EXPECT_EQ(p.model, 4);
    EXPECT_FALSE(p.fullscreen);
    EXPECT_FALSE(s.screen_crop);
    EXPECT_EQ(s.sound_output, 0);
    EXPECT_TRUE(s.ui_lang_explicit);
    EXPECT_EQ(s.ui_lang, "de");

    ConfigMap out = config_build(p, s, false);
    // config_build works from the two structures, not from the map that was loaded, so a key the
    // program does not know disappears from the file at the next save.
    EXPECT_EQ(out.count("unknown_key"), 0u);
    EXPECT_EQ(out["sound_output"], "mono");
    // Reading accepts more spellings than writing produces: "6128plus" was read as model 4, and
    // model 4 is written as "6128+".
    EXPECT_EQ(out["cpc_model"], "6128+");
}

// Every number of the file is a whole decimal number within its key's range, and every switch is
// 0 or 1. Anything else is said in one line, with the key, the value and the range; the number
// in force (the default) is kept, never a number cut to fit, and the file written at exit holds
// the number used.
TEST_F(ConfigTest, NumbersOutOfRangeAreSaidAndNeverCut) {
    // The large values are ones that would look valid if cut to a smaller integer: 4294967298 is
    // 2^32 + 2 and would become crtc 2, 18446744073709551617 is 2^64 + 1 and would become port 1,
    // and 70000 in 16 bits would be port 4464. Switches follow another rule than numbers: a bad
    // text gives 0, not the default, so screen_crop "2" turns off a setting that is on by default.
    const struct {
        const char* key;
        const char* value;
        int used;
        const char* said;  // the one line said, "" for none
    } cases[] = {
        {"web_server_port", "9000", 9000, ""},
        {"web_server_port", "1", 1, ""},
        {"web_server_port", "65535", 65535, ""},
        {"web_server_port", "+8080", 8080, ""},
        {"web_server_port", "70000", 8765, "Config: web_server_port 70000 out of range (1..65535): 8765 kept"},
        {"web_server_port", "99999", 8765, "Config: web_server_port 99999 out of range (1..65535): 8765 kept"},
        {"web_server_port", "65536", 8765, "Config: web_server_port 65536 out of range (1..65535): 8765 kept"},
        {"web_server_port", "-1", 8765, "Config: web_server_port -1 out of range (1..65535): 8765 kept"},
        {"web_server_port", "0", 8765, "Config: web_server_port 0 out of range (1..65535): 8765 kept"},
        {"web_server_port", "-0", 8765, "Config: web_server_port -0 out of range (1..65535): 8765 kept"},
        {"web_server_port", "18446744073709551617", 8765,
         "Config: web_server_port 18446744073709551617 out of range (1..65535): 8765 kept"},
        {"web_server_port", "http", 8765, "Config: web_server_port 'http' is not a number (1..65535): 8765 kept"},
        {"web_server_port", "8080x", 8765, "Config: web_server_port '8080x' is not a number (1..65535): 8765 kept"},
        {"web_server_port", "80 80", 8765, "Config: web_server_port '80 80' is not a number (1..65535): 8765 kept"},
        {"web_server_port", "-", 8765, "Config: web_server_port '-' is not a number (1..65535): 8765 kept"},
        {"web_server_port", "0x1F90", 8765, "Config: web_server_port '0x1F90' is not a number (1..65535): 8765 kept"},
        {"crtc", "0", 0, ""},
        {"crtc", "4", 4, ""},
        {"crtc", "5", 1, "Config: crtc 5 out of range (0..4): 1 kept"},
        {"crtc", "-1", 1, "Config: crtc -1 out of range (0..4): 1 kept"},
        {"crtc", "4294967298", 1, "Config: crtc 4294967298 out of range (0..4): 1 kept"},
        {"crtc", "two", 1, "Config: crtc 'two' is not a number (0..4): 1 kept"},
        {"audio_latency_ms", "1000", 1000, ""},
        {"audio_latency_ms", "0", 80, "Config: audio_latency_ms 0 out of range (1..1000): 80 kept"},
        {"audio_latency_ms", "1001", 80, "Config: audio_latency_ms 1001 out of range (1..1000): 80 kept"},
        {"audio_latency_ms", "1e3", 80, "Config: audio_latency_ms '1e3' is not a number (1..1000): 80 kept"},
        {"audio_latency_ms", "80ms", 80, "Config: audio_latency_ms '80ms' is not a number (1..1000): 80 kept"},
        {"volume", "0", 0, ""},
        {"volume", "100", 100, ""},
        {"volume", "101", 100, "Config: volume 101 out of range (0..100): 100 kept"},
        {"volume", "-5", 100, "Config: volume -5 out of range (0..100): 100 kept"},
        {"volume", "55%", 100, "Config: volume '55%' is not a number (0..100): 100 kept"},
        {"volume", "1\n2", 100, "Config: volume \"1\\n2\" is not a number (0..100): 100 kept"},
        {"fullscreen", "1", 1, ""},
        {"fullscreen", "yes", 0, "Config: fullscreen 'yes' is neither 0 nor 1: 0 used"},
        {"screen_crop", "0", 0, ""},
        {"screen_crop", "2", 0, "Config: screen_crop '2' is neither 0 nor 1: 0 used"},
        {"show_overlay", "true", 0, "Config: show_overlay 'true' is neither 0 nor 1: 0 used"},
        {"no_splash", "01", 0, "Config: no_splash '01' is neither 0 nor 1: 0 used"},
        {"web_server", "-1", 0, "Config: web_server '-1' is neither 0 nor 1: 0 used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EmuAppParams p;
        ConfigSettings s;
        // The capture is made anew for each row, before config_apply runs, so the line count below
        // belongs to this row alone.
        LogCapture log;
        config_apply({{c.key, c.value}}, p, s);
        // The third argument is the fullscreen state to write. It is passed separately from p, so
        // the value just read has to be handed over for the fullscreen rows to come back.
        const ConfigMap written = config_build(p, s, p.fullscreen);
        const std::string key = c.key;
        // Finds the field that belongs to the row's key; booleans become 0 or 1. The last branch
        // takes any key not named above it as web_server, so a row with a new key needs its own
        // branch here.
        const int used = key == "web_server_port" ? s.web_server_port
                         : key == "crtc"          ? p.crtc_type
                         : key == "audio_latency_ms" ? p.latency_ms
                         : key == "volume"        ? s.volume_percent
                         : key == "fullscreen"    ? p.fullscreen
                         : key == "screen_crop"   ? s.screen_crop
                         : key == "show_overlay"  ? s.show_overlay
                         : key == "no_splash"     ? s.no_splash
                                                  : s.web_server;
        EXPECT_EQ(used, c.used);
        // The file gets the number in force in plain decimal form, not the text that was read:
        // "+8080" is written as 8080, and "70000" as 8765.
        EXPECT_EQ(written.at(c.key), std::to_string(c.used));
        if (*c.said) {
            // An assertion that stops the test, because the next line indexes the first element
            // and an empty list would be read out of bounds.
            ASSERT_EQ(LogCapture::lines().size(), 1u);
            EXPECT_EQ(LogCapture::lines()[0], c.said);
        } else {
            EXPECT_EQ(LogCapture::lines().size(), 0u);
        }
    }
}

// The port of a file read at start and written at exit: 70000 opens no other port and is not
// written back cut; the line says so once.
TEST_F(ConfigTest, APortOutOfRangeIsNotWrittenBack) {
    write_file(dir.file("quorvale-lite.conf"), "web_server_port=70000\nvolume=40\n");
    // No override is set at this point, so the variable alone points config_startup and
    // config_get_path to the temporary folder.
    EnvVar folder("QUORVALE_CONFIG_DIR", dir.path().c_str());
    EmuAppParams p;
    ConfigSettings s;
    LogCapture log;
    // A value out of range does not make the read fail: the result is still ok() and the other
    // keys of the file are applied, as volume 40 shows.
    EXPECT_TRUE(config_startup(false, p, s).ok());
    EXPECT_EQ(s.web_server_port, 8765);
    EXPECT_EQ(s.volume_percent, 40);
    EXPECT_EQ(LogCapture::count("Config: web_server_port 70000 out of range (1..65535): 8765 kept"), 1);
    ASSERT_TRUE(config_save(config_get_path(), config_build(p, s, false)));
    const std::string text = read_file(dir.file("quorvale-lite.conf"));
    // The line feeds on both sides make this a match of a whole line, so neither a longer key
    // ending in the same letters nor a longer number such as 87650 would pass.
    EXPECT_NE(text.find("\nweb_server_port=8765\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nvolume=40\n"), std::string::npos) << text;
}

TEST_F(ConfigTest, RoundTripKeepsEverySetting) {
    EmuAppParams p;
    ConfigSettings s;
    // The values are chosen away from the defaults, for example crtc 3 against 1 and port 9000
    // against 8765, so a setting lost on the way comes back as its default and fails below.
    p.model = 5;
    p.crtc_type = 3;
    p.latency_ms = 120;
    s.kbd_layout = "uk";
    s.lang = "EN";
    s.ui_lang = "es";
    s.no_splash = true;
    s.screen_crop = false;
    s.show_overlay = true;
    // 0.456 is 45.6 percent and is expected back as 46: the conversion rounds to the nearest
    // percent, where a plain cast would give 45.
    s.volume_percent = volume_to_percent(0.456f);
    s.sound_output = 0;
    s.web_server = false;
    s.web_server_port = 9000;
    s.last_disk[0] = "/home/me/discs/game one.dsk";

    const std::string path = dir.file("quorvale-lite.conf");
    // p.fullscreen is left unset on purpose of the check below: the true given here is what
    // reaches the file and comes back in p2.
    ASSERT_TRUE(config_save(path, config_build(p, s, true)));

    const std::string text = read_file(path);
    // rfind with position 0 can match at the very start only, so this is a "starts with" test: the
    // header line, then audio_latency_ms as the first key.
    EXPECT_EQ(text.rfind("# Quorvale-Lite configuration \u2014 written automatically on exit\naudio_latency_ms=120\n", 0),
              0u);
    // The distance from the last match to the end equals the line's own length, which means that
    // nothing follows it. A text that is not found gives npos and a different number.
    EXPECT_EQ(text.size() - text.rfind("web_server_port=9000\n"), std::string("web_server_port=9000\n").size());
    // A drive without a remembered disc gets no line at all rather than an empty value; it reads
    // back as an empty string at the end of the test.
    EXPECT_EQ(text.find("last_disk_b"), std::string::npos);

    EmuAppParams p2;
    ConfigSettings s2;
    config_apply(config_load(path), p2, s2);
    EXPECT_EQ(p2.model, 5);
    EXPECT_EQ(p2.crtc_type, 3);
    EXPECT_EQ(p2.latency_ms, 120);
    EXPECT_TRUE(p2.fullscreen);
    EXPECT_EQ(s2.kbd_layout, "uk");
    EXPECT_EQ(s2.lang, "EN");
    EXPECT_EQ(s2.ui_lang, "es");
    EXPECT_TRUE(s2.no_splash);
    EXPECT_FALSE(s2.screen_crop);
    EXPECT_TRUE(s2.show_overlay);
    EXPECT_EQ(s2.volume_percent, 46);
    EXPECT_EQ(s2.sound_output, 0);
    EXPECT_FALSE(s2.web_server);
    EXPECT_EQ(s2.web_server_port, 9000);
    EXPECT_EQ(s2.last_disk[0], "/home/me/discs/game one.dsk");
    EXPECT_TRUE(s2.last_disk[1].empty());
}

TEST_F(ConfigTest, RomLanguageReadsInAnyCaseAndIsWrittenAsTheRomNames) {
    struct Case {
        const char* value;
        const char* lang;  // what the run uses and the file gets back
    };
    // The whole two-letter name has to match, in any case. "de" is accepted for lang_ui but is no
    // ROM language, and "english" and "e" show that neither a longer word nor a prefix is taken;
    // all three fall back to FR.
    const Case cases[] = {{"en", "EN"}, {"En", "EN"}, {"FR", "FR"}, {"sp", "SP"}, {"dA", "DA"},
                          {"de", "FR"}, {"english", "FR"}, {"e", "FR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EmuAppParams p;
        ConfigSettings s;
        config_apply(ConfigMap{{"lang", c.value}}, p, s);
        EXPECT_EQ(s.lang, c.lang);
        EXPECT_EQ(config_build(p, s, false)["lang"], c.lang);
        // The function itself answers null for a name it does not know; falling back to FR is left
        // to the caller, as this line does.
        const char* canonical = rom_lang_canonical(c.value);
        EXPECT_STREQ(canonical ? canonical : "FR", c.lang);
    }
    EXPECT_EQ(rom_lang_canonical(nullptr), nullptr);
}

TEST_F(ConfigTest, ValuesCannotInjectKeys) {
    const std::string path = dir.file("quorvale-lite.conf");
    // Written as they stand, these entries would change meaning on reading: the line feed in
    // last_disk_a would start a real lang=EN line, "bad=key" would be read as key "bad", and
    // "#hidden" as a comment.
    ConfigMap cfg = {{"crtc", "2"},
                     {"last_disk_a", "/tmp/x.dsk\nlang=EN"},
                     {"last_disk_b", "/tmp/y.dsk\rcrtc=4"},
                     {"bad=key", "1"},
                     {"#hidden", "1"},
                     {"volume", "a=b=c"}};
    ASSERT_TRUE(config_save(path, cfg));
    ConfigMap back = config_load(path);
    // Six entries are saved and four return: the two whose keys could not be read back are left
    // out of the file, while the save still succeeds.
    EXPECT_EQ(back.size(), 4u);
    EXPECT_EQ(back["crtc"], "2");
    EXPECT_EQ(back["volume"], "a=b=c");   // '=' inside a value reads back whole
    EXPECT_EQ(back.count("lang"), 0u);
    // A line break inside a value is written escaped, between quotes, and reads back as it was.
    EXPECT_EQ(back["last_disk_a"], "/tmp/x.dsk\nlang=EN");
    EXPECT_EQ(back["last_disk_b"], "/tmp/y.dsk\rcrtc=4");
    EXPECT_NE(read_file(path).find("last_disk_a=\"/tmp/x.dsk\\nlang=EN\"\n"), std::string::npos);
    EXPECT_EQ(back.count("bad"), 0u);
}

// A remembered disc's name comes back exactly, whatever it holds: the values that would not read
// back as they stand are written between quotes, with escapes; the others as before. Lines of
// earlier builds, quotes or not, still read as they did.
TEST_F(ConfigTest, FileNamesComeBackExactly) {
    // Quotes are used when the value starts or ends with a blank, starts with a quote, or holds a
    // control character, 0x7F included. A backslash or a quote further inside does not call for
    // them, and neither do UTF-8 bytes above 0x7F, so such names are written unchanged.
    const struct {
        std::string name;
        std::string line;  // as written
    } cases[] = {
        {"/d/game.dsk ", "last_disk_a=\"/d/game.dsk \""},
        {"/d/game.dsk\t", "last_disk_a=\"/d/game.dsk\\t\""},
        {" lead.dsk", "last_disk_a=\" lead.dsk\""},
        {"\"q\".dsk", "last_disk_a=\"\\\"q\\\".dsk\""},
        {"/d/a\\b \"c\".dsk", "last_disk_a=/d/a\\b \"c\".dsk"},
        {"/d/bell\x07\x7F.dsk", "last_disk_a=\"/d/bell\\x07\\x7F.dsk\""},
        {"/d/\xC3\xA9t\xC3\xA9.dsk", "last_disk_a=/d/\xC3\xA9t\xC3\xA9.dsk"},
        {"/d/end\"", "last_disk_a=/d/end\""},
    };
    const std::string path = dir.file("quorvale-lite.conf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EmuAppParams p;
        ConfigSettings s;
        s.last_disk[0] = c.name;
        ASSERT_TRUE(config_save(path, config_build(p, s, false)));
        EXPECT_NE(read_file(path).find("\n" + c.line + "\n"), std::string::npos) << read_file(path);
        ConfigSettings back;
        config_apply(config_load(path), p, back);
        EXPECT_EQ(back.last_disk[0], c.name);
    }
    write_file(path,
               "last_disk_a = /d/old one.dsk  \n"
               "last_disk_b=\"/d/half.dsk\n"
               "lang_ui=\"fr\"\n"
               "keyboard_layout=\"u\\k\"\n");
    // Quotes are taken off only if the text is a complete quoted value with known escapes: "fr"
    // loses them, while the value with no closing quote and the one with \k keep every character,
    // quotes included.
    const ConfigMap cfg = config_load(path);
    EXPECT_EQ(cfg.at("last_disk_a"), "/d/old one.dsk");
    EXPECT_EQ(cfg.at("last_disk_b"), "\"/d/half.dsk");
    EXPECT_EQ(cfg.at("lang_ui"), "fr");
    EXPECT_EQ(cfg.at("keyboard_layout"), "\"u\\k\"");  // no escape \k: read as it stands
}

TEST_F(ConfigTest, FailedWriteKeepsOldFile) {
    const std::string path = dir.file("quorvale-lite.conf");
    ASSERT_TRUE(config_save(path, ConfigMap{{"crtc", "2"}}));
    const std::string before = read_file(path);

    // Files may not grow past 16 bytes: the new file cannot be written whole.
    struct rlimit old_lim;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    // Going past the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with an error instead, which is the case config_save has to
    // handle.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old_lim;
    // The soft limit alone is lowered. The hard limit stays, so an ordinary user may raise the
    // soft one again afterwards.
    lim.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    const bool saved = config_save(path, ConfigMap{{"crtc", "4"}, {"lang", std::string(200, 'x')}});
    // Limit and handler are put back before the first expectation, because they apply to the whole
    // process and would also cut any other file written by the test program.
    setrlimit(RLIMIT_FSIZE, &old_lim);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    // The old bytes are intact, so the new content was not written over the file in place.
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"quorvale-lite.conf"});   // no temporary left
}

TEST_F(ConfigTest, SaveCreatesFolders) {
    const std::string path = dir.path() + "/a/b/c/quorvale-lite.conf";
    // None of the three folders a, b and c exists yet; config_save has to make the whole chain,
    // not just the last one.
    ASSERT_TRUE(config_save(path, ConfigMap{{"crtc", "0"}}));
    EXPECT_EQ(config_load(path).at("crtc"), "0");
}

TEST_F(ConfigTest, FolderRules) {
    // HOME is given a known value first, so the last fallback gives a path that can be compared on
    // any machine.
    EnvVar home("HOME", "/home/u");
    {
        EnvVar q("QUORVALE_CONFIG_DIR", "/q");
        EnvVar x("XDG_CONFIG_HOME", "/x");
        // The rules are tried in order: the override, QUORVALE_CONFIG_DIR, XDG_CONFIG_HOME, then
        // HOME. The first two name the folder itself; the other two name a parent, to which
        // quorvale-lite or .config/quorvale-lite is added.
        EXPECT_EQ(config_get_dir(), "/q");
        config_set_dir("/override");
        EXPECT_EQ(config_get_dir(), "/override");
        EXPECT_EQ(config_get_path(), "/override/quorvale-lite.conf");
        // The override beats the environment, so it has to go before the blocks below can see the
        // variables at work.
        config_set_dir("");
    }
    {
        EnvVar q("QUORVALE_CONFIG_DIR", "");
        EnvVar x("XDG_CONFIG_HOME", "/x");
        // A variable that is set but empty counts as unset, so the search moves on to the next
        // rule instead of using an empty path.
        EXPECT_EQ(config_get_dir(), "/x/quorvale-lite");
    }
    {
        EnvVar q("QUORVALE_CONFIG_DIR", nullptr);
        EnvVar x("XDG_CONFIG_HOME", "");
        EXPECT_EQ(config_get_dir(), "/home/u/.config/quorvale-lite");
        EXPECT_EQ(config_file("keymap.cfg"), "/home/u/.config/quorvale-lite/keymap.cfg");
        // No HOME: the account's home folder, never the program's folder.
        EnvVar h("HOME", nullptr);
        // getpwuid reads the account database and not the environment, so it still has an answer
        // when HOME is unset.
        const passwd* pw = getpwuid(getuid());
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(config_get_dir(), std::string(pw->pw_dir) + "/.config/quorvale-lite");
    }
    {
        // No folder at all: nothing is written, and the log says why.
        LogCapture log;
        EXPECT_FALSE(config_save("", ConfigMap{{"crtc", "0"}}));
        EXPECT_TRUE(LogCapture::has("Config: not saved: no configuration folder: HOME is not set and the account "
                                    "has no home folder"));
    }
    EXPECT_NE(exe_dir(), ".");
    EXPECT_EQ(exe_path().rfind(exe_dir(), 0), 0u);
}

TEST_F(ConfigTest, PrescanSeesEveryFormOfTheConfigOption) {
    // An empty dir means that the arguments name no folder, in which case the one from
    // QUORVALE_CONFIG_DIR is expected.
    struct Case {
        std::vector<const char*> args;
        std::string dir;
        bool reset;
    };
    const Case cases[] = {
        {{"prog", "-C", "/a"}, "/a", false},
        {{"prog", "--config", "/b", "--reset"}, "/b", true},
        {{"prog", "--config=/c", "game.dsk"}, "/c", false},
        {{"prog", "-C/d"}, "/d", false},
        {{"prog", "-C", "/e", "--config=/f"}, "/f", false},   // the last one wins
        {{"prog", "file.dsk", "-C"}, "", false},              // no folder after -C
        {{"prog", "--configure"}, "", false},
    };
    for (const Case& c : cases) {
        // config_prescan stores the folder it finds as the process-wide override, so a case
        // without a folder would otherwise see the one from the case before.
        config_set_dir("");
        EnvVar q("QUORVALE_CONFIG_DIR", "/default");
        // The vector has no null pointer after its last element, unlike the argv of main, so
        // config_prescan must stop at the count it is given. That matters most for the case that
        // ends in "-C".
        const bool reset = config_prescan(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(reset, c.reset) << c.args.back();
        EXPECT_EQ(config_get_dir(), c.dir.empty() ? "/default" : c.dir) << c.args.back();
    }
}

TEST_F(ConfigTest, AttachedConfigFolderIsReadAndWritten) {
    // "--config=DIR": the file read at start is the file written at exit.
    write_file(dir.file("quorvale-lite.conf"), "crtc=0\n");
    // The string needs a name of its own: args holds a pointer into it, which must stay valid
    // while config_prescan reads it.
    const std::string arg = std::string("--config=") + dir.path();
    const char* args[] = {"prog", arg.c_str()};
    const bool reset = config_prescan(2, args);
    EmuAppParams p;
    ConfigSettings s;
    config_startup(reset, p, s);
    // 0 differs from the default of 1, so it can only have come from the file in the folder named
    // on the command line.
    EXPECT_EQ(p.crtc_type, 0);
    p.crtc_type = 2;
    ASSERT_TRUE(config_save(config_get_path(), config_build(p, s, false)));
    EXPECT_EQ(config_load(dir.file("quorvale-lite.conf")).at("crtc"), "2");
}

// A configuration file kept behind a symbolic link (a dotfile manager's) is read and written
// through it: the link stays, its target holds the settings.
TEST_F(ConfigTest, FileBehindALinkIsWrittenThroughIt) {
    ASSERT_EQ(mkdir(dir.file("dotfiles").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("cfg").c_str(), 0755), 0);
    write_file(dir.file("dotfiles/quorvale-lite.conf"), "crtc=0\n");
    // The target is relative, and the system resolves it from the folder that holds the link, cfg,
    // not from the current folder of the test.
    ASSERT_EQ(symlink("../dotfiles/quorvale-lite.conf", dir.file("cfg/quorvale-lite.conf").c_str()), 0);
    config_set_dir(dir.file("cfg"));
    EmuAppParams p;
    ConfigSettings s;
    EXPECT_TRUE(config_startup(false, p, s).ok());
    EXPECT_EQ(p.crtc_type, 0);
    p.crtc_type = 2;
    ASSERT_TRUE(config_save(config_get_path(), config_build(p, s, false)));
    // Read from the target's own path, without the link, to show where the new settings landed.
    EXPECT_EQ(config_load(dir.file("dotfiles/quorvale-lite.conf")).at("crtc"), "2");
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Renaming a new file onto the
    // link's path would leave a regular file here and lose the link.
    ASSERT_EQ(lstat(config_get_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A configuration file that is a folder, a FIFO or too large is not read (the start never
// blocks) and says why; the start runs on the built-in settings.
TEST_F(ConfigTest, UnreadableFileGivesDefaultsAndSaysWhy) {
    const std::string path = dir.file("quorvale-lite.conf");
    config_set_dir(dir.path());
    // Each row makes a different object at the same path. The lambdas capture nothing, which lets
    // them convert to the plain function pointer.
    const struct {
        const char* what;
        void (*make)(const std::string& path);
        const char* reason;
    } cases[] = {
        {"folder", [](const std::string& f) { mkdir(f.c_str(), 0755); }, "is a folder"},
        {"FIFO", [](const std::string& f) { mkfifo(f.c_str(), 0644); }, "is not a regular file"},
        {"2 GB", [](const std::string& f) {
             // The large file begins with a valid crtc=0 line, so reading even its start would
             // give 0 instead of the 1 expected below. truncate extends it without writing the
             // data.
             write_file(f, "crtc=0\n");
             if (truncate(f.c_str(), 2000000000) != 0) std::abort();
         }, "too large (more than 1 MiB)"},
    };
    EmuAppParams first;
    ConfigSettings none;
    // No file is a normal first run and counts as ok(), unlike the three cases below, where
    // something is there but cannot be used.
    EXPECT_TRUE(config_startup(false, first, none).ok());   // no file yet: a first run
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(path);
        EmuAppParams p;
        ConfigSettings s;
        const UserFile read = config_startup(false, p, s);
        EXPECT_EQ(read.reason(UI_EN), c.reason);
        EXPECT_EQ(p.crtc_type, 1);
        // One of the two calls does the work and the other fails: unlink removes the FIFO and the
        // file, rmdir the folder. The path is then free for the next row.
        unlink(path.c_str());
        rmdir(path.c_str());
    }
}

TEST_F(ConfigTest, ResetReadsNothing) {
    write_file(dir.file("quorvale-lite.conf"), "crtc=0\nvolume=10\n");
    config_set_dir(dir.path());
    EmuAppParams p;
    ConfigSettings s;
    // With the reset flag the file is there but is not applied: the defaults 1 and 100 are seen,
    // not its 0 and 10.
    config_startup(true, p, s);
    EXPECT_EQ(p.crtc_type, 1);
    EXPECT_EQ(s.volume_percent, 100);
}

}  // namespace
