// Keymap file (character, keycode and hotkey sections), its reading back, the JSON document
// and the hotkey table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/frontend_test_util.h"
#include "input/ams_char_layer.h"
#include "input/cpc_key_names.h"
#include "input/cpc_keymap.h"
#include "input/emu_hotkeys.h"
#include "input/host_input.h"
#include "input/keymap_file.h"

namespace {

// Checks the text format of keymaps from both ends: files and strings go through the character,
// keycode and hotkey readers, the result is queried by lookup, and what the dump functions write
// is compared as text. One keymap file serves several readers, and each takes its own sections
// from it. The character map, the keycode map and the hotkey table are shared by the whole
// process, so the Keymap fixture rebuilds them before each test, while the Hotkeys tests call
// init_sdl_hotkeys themselves. Many tests clear or reset a table first, so that what they find
// afterwards can only have come from the file.
void no_map(uint16_t, int32_t, uint8_t) {}
void no_state(uint8_t, uint8_t, uint8_t) {}

// Gives a name derived from the keycode alone, so an expected line can be written down by hand:
// 0xf9 becomes "Kf9", the remark at the end of its dumped line.
void name_of(uint32_t keycode, char* buf, int32_t size) { snprintf(buf, static_cast<size_t>(size), "K%x", keycode); }

// A file that cannot be opened reads as an empty string, so a failed write shows up in the
// comparison that follows, not here.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Binary mode keeps \r\n and stray bytes exactly as given. The old content is replaced, which the
// loops that write one path again and again rely on, and the stream closes on return, so a reader
// sees the whole text.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Starts each test from the French character map, the AZERTY keycode map, the default hotkeys and
// the platform name SDL2, with key core hooks that do nothing. A test that needs another map sets
// it up itself.
class Keymap : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the hooks below are replaced, since TearDown puts this copy back.
        saved_ = g_key_core;
        g_key_core.write_map = no_map;
        g_key_core.write_state = no_state;
        g_key_core.typed_held = nullptr;
        g_key_core.write_kind = nullptr;
        ams_keymap_init(ROM_LANG_FR);
        cpc_keymap_init(CPC_LAYOUT_AZERTY);
        init_sdl_hotkeys();
        // Set again for each test because JsonDocument changes the name.
        cpc_keymap_set_platform("SDL2");
    }
    void TearDown() override {
        // The map is rebuilt while the empty hooks are still in place; the saved ones return last.
        cpc_keymap_init(CPC_LAYOUT_AZERTY);
        g_key_core = saved_;
    }
    // Every character entry as "cp=code/shift/ctrl".
    static std::string char_map_text() {
        // Each entry ends in one blank, such as "122=72 " for z on the French map or "176=99C "
        // for a degree sign with CTRL. AKeymapEditChangesOnlyItsLineOfTheFile searches for an
        // entry by that form.
        std::string s;
        // Covers code points below 0x300, so two equal texts say nothing about entries above that.
        for (uint32_t cp = 0; cp < 0x300; cp++) {
            AmsCharEntry e{};
            // A code point without an entry leaves nothing in the text, so an entry gained or lost
            // changes the string as much as a changed one does.
            if (ams_lookup(cp, &e))
                s += std::to_string(cp) + "=" + std::to_string(e.code) + (e.shift ? "S" : "") + (e.ctrl ? "C" : "") + " ";
        }
        return s;
    }
    fe_test::TempDir dir_;
    KeyCoreOps saved_{};
};

TEST_F(Keymap, CharacterSectionLines) {
    const std::string path = dir_.file("chars.cfg");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const size_t n = ams_keymap_dump(f);
    // Closing flushes the buffered lines; read_file opens the path afresh and would otherwise miss
    // some.
    fclose(f);
    // The dump returns how many entries it wrote, which has to be the size of the map.
    EXPECT_EQ(n, ams_keymap_size());
    const std::string text = read_file(path);
    // Space, = and # are written as U+ code points, since = separates the two sides of a line and
    // # starts a remark; letters and digits stand as themselves. The key name is padded even when
    // no modifier word follows, hence the trailing blanks.
    for (const char* line : {"U+0020     = SPACE                      \n", "U+003D     = EQUALS_SIGN                \n",
                             "U+0023     = NUMBER_SIGN                \n", "U+00B0     = DEGRE                      CTRL\n",
                             "a          = MINUS_A                    \n", "A          = MAJ_A                      SHIFT\n",
                             "1          = 1                          SHIFT\n", "U+00E9     = E_WITH_ACUTE               \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Whole file written, then read back into a fresh map: the same character entries.
TEST_F(Keymap, FileRoundTrip) {
    ams_keymap_override(0x20AC, 116, false, true);  // a CONTROL entry reads back too
    // w is code point 119, so this override shows in char_map_text as 119=27S.
    ams_keymap_override('w', 27, true, false);
    init_keymap(CPC_LAYOUT_AZERTY);
    const std::string before = char_map_text();
    const std::string path = dir_.file("keymap.cfg");
    ASSERT_TRUE(cpc_keymap_dump(path.c_str(), name_of, "SDL2", "fr"));
    const std::string text = read_file(path);
    // Searching backwards from position 0 can match at the very start only, so a result of 0 means
    // "begins with". The same test is used for the other headers and JSON texts below.
    EXPECT_EQ(text.rfind("# Quorvale keymap \xE2\x80\x94 SDL2 frontend\n# layout: fr\n"
                         "# Load with: quorvale-lite --keymap <this_file>\n\n", 0), 0u);
    EXPECT_NE(text.find("# [cpc keys \xE2\x80\x94 couche libretro"), std::string::npos);
    // Two key names on a line are the plain and the shifted key. The lookup further down gets them
    // back as codes 97 and 8, with NOMOD as the nomod flag.
    EXPECT_NE(text.find("0x000000f9 = U_WITH_GRAVE               PERCENT_SIGN              NOMOD  # Kf9\n"),
              std::string::npos);
    EXPECT_NE(text.find("0x40000058 = RETURN                      # K40000058\n"), std::string::npos);
    EXPECT_NE(text.find("\n[emulator hotkeys]\n"), std::string::npos);
    EXPECT_NE(text.find("0x4000003a            = HELP                  # K4000003a\n"), std::string::npos);

    // The language in this header is what lets the loader turn the section down for another ROM
    // language.
    EXPECT_NE(text.find("[characters FR]\n"), std::string::npos);
    EXPECT_NE(text.find("\n[keycodes]\n0x00000008 = BACK"), std::string::npos);

    // The character section is the French map's: the English map reads none of it, the French
    // one comes back whole (its two overrides with it).
    ams_keymap_init(ROM_LANG_EN);
    const std::string english = char_map_text();
    // False here means that nothing was applied, not that the file could not be read; the
    // comparison after it shows the English map untouched.
    EXPECT_FALSE(ams_keymap_load_file(path.c_str()));
    EXPECT_EQ(char_map_text(), english);
    ams_keymap_init(ROM_LANG_FR);
    // Guards the check below: if a fresh French map already equalled the saved text, a loader that
    // did nothing would pass.
    ASSERT_NE(char_map_text(), before);
    EXPECT_TRUE(ams_keymap_load_file(path.c_str()));
    EXPECT_EQ(char_map_text(), before);

    // The keycode reader takes the keycode and hotkey sections of the same file.
    cpc_keymap_init(CPC_LAYOUT_QWERTY);
    // Without this the default bindings from SetUp would still be there, and the lookup and the
    // count of 17 would hold even if the file gave none.
    emu_hotkey_clear();
    EXPECT_TRUE(cpc_keymap_load_file(path.c_str()));
    CpcKeyPair p{};
    ASSERT_TRUE(cpc_keymap_lookup(0xF9, &p));
    EXPECT_EQ(p.code, 97);
    EXPECT_EQ(p.shifted, 8);
    EXPECT_TRUE(p.nomod);
    // The two flags are SHIFT and CTRL, in that order. SHIFT with 0x4000003D is a different
    // binding from the bare key.
    EXPECT_EQ(emu_hotkey_lookup(0x4000003D, true, false), EMU_SNAPSHOT_LOAD);
    EXPECT_EQ(emu_hotkey_count(), 17u);
}

TEST_F(Keymap, DumpDefaultsAndUnwritablePath) {
    const std::string path = dir_.file("k.cfg");
    ASSERT_TRUE(cpc_keymap_dump(path.c_str(), nullptr, nullptr, nullptr));
    const std::string text = read_file(path);
    // A null platform leaves a gap in the title, hence the two blanks, even though SetUp named the
    // platform SDL2. The null layout comes out as fr while the AZERTY map is in place.
    EXPECT_EQ(text.rfind("# Quorvale keymap \xE2\x80\x94  frontend\n# layout: fr\n"
                         "# Load with: quorvale-lite --keymap <this_file>\n", 0), 0u);
    EXPECT_NE(text.find("  # ?\n"), std::string::npos);  // no key-name callback
    EXPECT_FALSE(cpc_keymap_dump(dir_.file("no/such/dir.cfg").c_str(), nullptr, "SDL2", "fr"));
    // Written as every user file: through a link to its target (the link stays), never into a
    // FIFO (refused at once, nobody reading it).
    const std::string target = dir_.file("real.cfg"), link = dir_.file("link.cfg");
    // The target does not exist yet, so the dump has to create it through a dangling link.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(cpc_keymap_dump(link.c_str(), nullptr, nullptr, nullptr));
    struct stat st;
    // lstat looks at the link itself where stat would follow it. Had the dump put a new file in
    // the link's place, S_ISLNK would be false.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target), text);
    const std::string fifo = dir_.file("fifo.cfg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for writing normally waits until someone opens it for reading, so a dump
    // without a check would hang here instead of returning false.
    EXPECT_FALSE(cpc_keymap_dump(fifo.c_str(), nullptr, nullptr, nullptr));
}

// Override lines: good ones, and bad ones skipped with a message while the rest still load.
TEST_F(Keymap, OverrideLinesAndMalformedLines) {
    const std::string path = dir_.file("over.cfg");
    write_file(path,
               "# comment\n"
               "\n"
               "   \t U+00E9 = E_WITH_ACUTE\n"
               "0x41 = MAJ_A SHIFT\n"
               "U = MAJ_U shift\n"
               "\xC3\xA7 = C_WITH_CEDILLA CTRL\n"
               "lonely\n"
               "x = NOT_A_KEY\n"
               "u+0 = SPACE\n"
               "\x80 = SPACE\n"
               "\xE2\x82 = SPACE\n"
               "= = =\n"
               "z = MINUS_W\r\n"
               "0x1F600 = TILDE\n"
               "[emulator hotkeys]\n"
               "0x4000003a = QUIT\n");
    ams_keymap_init(ROM_LANG_EN);
    // Capture has to start before the load, and GetCapturedStderr ends it.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ams_keymap_load_file(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "keymap: line 7 passed over: not CHAR = KEY_NAME: 'lonely'\n"
              "keymap: line 8 passed over: 'NOT_A_KEY' names no CPC key\n"
              "keymap: line 9 passed over: 'u+0' names no character\n"
              "keymap: line 10 passed over: not UTF-8 text\n"
              "keymap: line 11 passed over: not UTF-8 text\n"
              "keymap: line 12 passed over: '=' names no CPC key\n"
              "keymap: 6 override(s) loaded from " + path + "\n");
    struct Case {
        uint32_t cp;
        uint16_t code;
        bool shift, ctrl;
    } cases[] = {{0xE9, 93, false, false}, {'A', 49, true, false}, {'U', 37, true, false},
                 {0xE7, 95, false, true},  {'z', 26, false, false}, {0x1F600, 118, false, false}};
    // U shows that the modifier word may be in lower case, z that a \r before the line feed is
    // dropped, and 0x1F600 that code points above 0xFFFF are kept.
    for (const Case& c : cases) {
        AmsCharEntry e{};
        ASSERT_TRUE(ams_lookup(c.cp, &e)) << c.cp;
        EXPECT_EQ(e.code, c.code) << c.cp;
        EXPECT_EQ(e.shift, c.shift) << c.cp;
        EXPECT_EQ(e.ctrl, c.ctrl) << c.cp;
    }
    AmsCharEntry e{};
    ASSERT_TRUE(ams_lookup('x', &e));
    EXPECT_EQ(e.code, 74);  // unknown name: unchanged
    EXPECT_FALSE(ams_lookup(0, &e));
    EXPECT_FALSE(ams_lookup(0x80, &e));
    EXPECT_FALSE(ams_keymap_load_file(dir_.file("missing.cfg").c_str()));
    EXPECT_FALSE(ams_keymap_load_file(nullptr));
    // A line longer than one read is cut into pieces, none of which crashes the reader.
    write_file(path, std::string(600, 'x') + " = SPACE\n" + std::string(300, '\xC3') + "\n");
    ams_keymap_load_file(path.c_str());
}

// Lines are read whole, however long: the tail of a line of 300 bytes is no line of its own.
TEST_F(Keymap, ALineOf300BytesIsOneLine) {
    const std::string path = dir_.file("long.cfg");
    // b starts at offset 11 + 260 = 271. A reader that took 256 bytes at a time would find blanks
    // and then "b = MINUS_Z SHIFT" in its second piece and take that for a line.
    const std::string line1 = "a = MINUS_Q" + std::string(260, ' ') + "b = MINUS_Z SHIFT";
    ASSERT_EQ(line1.size(), 288u);
    write_file(path, line1 + "   # " + std::string(40, 'x') + "\nc = MINUS_X\n");
    EXPECT_TRUE(ams_keymap_load_file(path.c_str()));
    AmsCharEntry e{};
    // a moves to 24 and c to 74, while b stays at 80, its place on the French map. None of them is
    // shifted, so the SHIFT far to the right of a does not reach it either.
    for (const auto& want : {std::make_pair(uint32_t('a'), 24), std::make_pair(uint32_t('b'), 80),
                             std::make_pair(uint32_t('c'), 74)}) {
        ASSERT_TRUE(ams_lookup(want.first, &e));
        EXPECT_EQ(e.code, want.second) << char(want.first);
        EXPECT_FALSE(e.shift) << char(want.first);
    }
}

// A file that is no keymap is said in one line, with why, and nothing of it is applied; a
// keymap's lines that give nothing are said, ten at most.
TEST_F(Keymap, AFileThatIsNoKeymapIsSaidInOneLine) {
    const std::string path = dir_.file("k.cfg");
    std::string twelve;
    for (int i = 0; i < 12; i++) twelve += "x" + std::to_string(i) + "\n";
    // said is the whole stderr output of the load. applied is both the expected return value and
    // whether a has moved to the key of MINUS_Q.
    struct Case {
        std::string bytes, said;
        bool applied;
    } cases[] = {
        {std::string("a = MINUS_Q\n\x7f\x45LF\x02\x01\0\0", 17), "keymap: " + path +
                                                                    " is not a keymap: line 2 holds the control character U+007F\n", false},
        {"a = MINUS_Q\n\x1b[2J = SPACE\n", "keymap: " + path + " is not a keymap: line 2 holds the control character U+001B\n", false},
        {"Dear user,\nthis is a letter.\n",
         "keymap: " + path + " is not a keymap: no line of it is a keymap line (line 1: 'Dear user,')\n", false},
        {std::string(kKeymapMaxBytes + 1, '#'), "keymap: cannot read " + path + ": too large (more than 1 MiB)\n", false},
        {"a = MINUS_Q\n\xE9 = E_WITH_ACUTE\n" + twelve,
         "keymap: line 2 passed over: not UTF-8 text\n"
         "keymap: line 3 passed over: not CHAR = KEY_NAME: 'x0'\n"
         "keymap: line 4 passed over: not CHAR = KEY_NAME: 'x1'\n"
         "keymap: line 5 passed over: not CHAR = KEY_NAME: 'x2'\n"
         "keymap: line 6 passed over: not CHAR = KEY_NAME: 'x3'\n"
         "keymap: line 7 passed over: not CHAR = KEY_NAME: 'x4'\n"
         "keymap: line 8 passed over: not CHAR = KEY_NAME: 'x5'\n"
         "keymap: line 9 passed over: not CHAR = KEY_NAME: 'x6'\n"
         "keymap: line 10 passed over: not CHAR = KEY_NAME: 'x7'\n"
         "keymap: line 11 passed over: not CHAR = KEY_NAME: 'x8'\n"
         "keymap: 3 more lines passed over\n"
         "keymap: 1 override(s) loaded from " + path + "\n", true},
        // Only the hotkey section's header: nothing applied, said in English as every log line
        // (LANG, --lang-ui and the ROM language are not the log's language).
        {"[emulator hotkeys]\n", "keymap: 0 override(s) loaded from " + path + "\n", false},
    };
    for (const Case& c : cases) {
        // A fresh map for each case, or the a = MINUS_Q applied by one case would still be there
        // in the next, which expects the built-in key.
        ams_keymap_init(ROM_LANG_FR);
        write_file(path, c.bytes);
        testing::internal::CaptureStderr();
        // False covers two outcomes: a file refused as a whole, and one that was accepted but held
        // no character line, as with the lone hotkey header.
        EXPECT_EQ(keymap_file_load(path), c.applied);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        AmsCharEntry e{};
        ASSERT_TRUE(ams_lookup('a', &e));
        // 24 is MINUS_Q and 48 the French place of a. Two refused files begin with a good a =
        // MINUS_Q line, so 48 there shows that a fault further down keeps the earlier lines out as
        // well.
        EXPECT_EQ(e.code, c.applied ? 24 : 48);
    }
}

// A keymap edit goes into the file as one line of its [keycodes] section: a first edit makes
// a file of that one entry; any other line stays as it was, but those of the whole character
// map an earlier version copied into the file after an edit.
TEST_F(Keymap, AKeymapEditChangesOnlyItsLineOfTheFile) {
    // Both codes are 69, so the line carries a single key name; differing codes would give two, as
    // for 0xf9 in FileRoundTrip.
    const CpcKeyPair pair{69, 69, true};
    const std::string line = "0x0000007c = PLUS_SIGN                  NOMOD  # K7c\n";
    // Of the four character lines three are copies of the old built-in map and have to go; z was
    // moved by the user and stays. This text has no [keycodes] header, so the edit has to find the
    // keycode section by its comment heading.
    const std::string earlier =
        "# Quorvale keymap \xE2\x80\x94 SDL2 frontend\n"
        "# [cpc keys \xE2\x80\x94 couche neutre : codepoint -> VK CPC]\n\n"
        "U+0020     = SPACE                      \n"
        "z          = MINUS_W                    \n"
        "{          = LEFT_CROCHET               \n"
        "1          = 1                          SHIFT\n"
        "\n# [cpc keys \xE2\x80\x94 couche libretro : keycode -> VK CPC]\n\n"
        "0x00000061 = MINUS_A                     # a\n"
        "0x0000007c = COMMA                       # |\n"
        "\n[emulator hotkeys]\n0x4000003c            = OPEN_FILE             # F3\n";
    // before and after are complete file texts, compared byte for byte, so a byte order mark, \r\n
    // endings and blank lines have to survive as they are. Text without a final line feed gets one
    // before the new section is added.
    struct Case {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"no file", "", "# Quorvale keymap: what was changed in the built-in one\n\n[keycodes]\n" + line},
        {"a file of the user's", "\xEF\xBB\xBF# mine\r\n\xC3\xA9 = E_WITH_ACUTE\r\n[emulator hotkeys]\n0x6f CTRL = OPEN_FILE",
         "\xEF\xBB\xBF# mine\r\n\xC3\xA9 = E_WITH_ACUTE\r\n[emulator hotkeys]\n0x6f CTRL = OPEN_FILE\n\n[keycodes]\n" + line},
        {"its keycode twice, another after",
         "[keycodes]\n0x7c = COMMA\n124 = COMMA\n0x61 = MINUS_A\n\n[characters FR]\n",
         "[keycodes]\n" + line + "0x61 = MINUS_A\n\n[characters FR]\n"},
        {"a new keycode at the end of its section", "[keycodes]\n0x61 = MINUS_A\n\n[other]\n0x7c = X\n",
         "[keycodes]\n0x61 = MINUS_A\n" + line + "\n[other]\n0x7c = X\n"},
        {"the file of an earlier version", earlier,
         "# Quorvale keymap \xE2\x80\x94 SDL2 frontend\n"
         "# [cpc keys \xE2\x80\x94 couche neutre : codepoint -> VK CPC]\n\n"
         "z          = MINUS_W                    \n"
         "\n# [cpc keys \xE2\x80\x94 couche libretro : keycode -> VK CPC]\n\n"
         "0x00000061 = MINUS_A                     # a\n" + line +
         "\n[emulator hotkeys]\n0x4000003c            = OPEN_FILE             # F3\n"},
    };
    // Works from text to text and touches no file. Keycodes are compared by value: 0x7c and 124
    // are the same key, so both lines give way to one, at the place of the first. A 0x7c line
    // under [other] is left alone.
    for (const Case& c : cases) EXPECT_EQ(keymap_text_with_keycode(c.before, 0x7c, pair, name_of), c.after) << c.name;

    // That file of an earlier version read by the French map: only the user's own line applies
    // (z on the key of w); { and } stay on the French keys.
    const std::string path = dir_.file("earlier.cfg");
    write_file(path, earlier);
    ams_keymap_init(ROM_LANG_FR);
    const std::string french = char_map_text();
    // True because one line, that of z, was applied.
    EXPECT_TRUE(ams_keymap_load_file(path.c_str()));
    std::string want = french;
    // 122 is z. The blanks on both sides keep the search from matching inside a longer number, and
    // both texts are 8 characters long. If the French map no longer had z on 72, find would return
    // npos and replace would throw, so the test fails instead of comparing the wrong thing.
    want.replace(want.find(" 122=72 "), 8, " 122=26 ");
    EXPECT_EQ(char_map_text(), want);
}

TEST_F(Keymap, KeycodeReaderLines) {
    const std::string path = dir_.file("kc.cfg");
    // Pairs with one name, two names, no name and unknown names, then a hotkey section that ends
    // at [other].
    write_file(path,
               "0x00000061 = MINUS_A MAJ_A   # a\n"
               "0x00000062\n"
               "0x00000063 =\n"
               "0x00000064 = BOGUS\n"
               "0x00000065 = MINUS_E NOMOD\n"
               "0x00000066 = MINUS_F BOGUS2 NOMOD\n"
               "[emulator hotkeys]\n"
               "0x4000003d SHIFT = SNAPSHOT_LOAD\n"
               "0x4000003b = snapshot_load\n"
               "[other]\n"
               "0x4000003c = HELP\n");
    cpc_keymap_init(CPC_LAYOUT_QWERTY);
    init_sdl_hotkeys();
    // Emptied so that the count of 1 at the end is the file's own binding.
    emu_hotkey_clear();
    EXPECT_TRUE(cpc_keymap_load_file(path.c_str()));
    CpcKeyPair p{};
    ASSERT_TRUE(cpc_keymap_lookup('a', &p));
    EXPECT_EQ(p.code, 48);
    EXPECT_EQ(p.shifted, 49);
    ASSERT_TRUE(cpc_keymap_lookup('e', &p));
    EXPECT_TRUE(p.nomod);
    // With a single name the shifted key is the same as the plain one.
    EXPECT_EQ(p.shifted, 28);
    ASSERT_TRUE(cpc_keymap_lookup('f', &p));
    EXPECT_EQ(p.code, 54);
    // The unknown second name is dropped, not the line: shifted falls back to the plain code 54,
    // and the NOMOD after it is still read.
    EXPECT_EQ(p.shifted, 54);
    EXPECT_TRUE(p.nomod);
    EXPECT_EQ(emu_hotkey_lookup(0x4000003D, true, false), EMU_SNAPSHOT_LOAD);
    // Action names are case-sensitive, so snapshot_load binds nothing.
    EXPECT_EQ(emu_hotkey_lookup(0x4000003B, false, false), EMU_NONE);
    EXPECT_EQ(emu_hotkey_lookup(0x4000003C, false, false), EMU_NONE);  // after another section
    EXPECT_EQ(emu_hotkey_count(), 1u);
    EXPECT_FALSE(cpc_keymap_load_file(dir_.file("none.cfg").c_str()));
}

TEST_F(Keymap, JsonDocument) {
    init_keymap(CPC_LAYOUT_QWERTY);
    const std::string j = cpc_keymap_to_json();
    EXPECT_EQ(j.rfind("{\"keys\":[{\"kc\":\"0x00000020\",\"pc\":\" \",\"vk\":\"SPACE\",\"vk_num\":117}", 0), 0u) << j.substr(0, 120);
    // pc is left out for a key with no character, such as 0x40000058; vk_s appears where the
    // shifted key differs from the plain one, and shift and ctrl only when true. The last part
    // runs across the end of the hotkey list, so it also fixes which binding comes last.
    for (const char* part : {
             "{\"kc\":\"0x00000022\",\"pc\":\"\\\"\",\"vk\":\"QUOTATION_MARK\",\"vk_num\":2}",
             "{\"kc\":\"0x00000041\",\"pc\":\"A\",\"vk\":\"MAJ_A\",\"vk_num\":49,\"shift\":true}",
             "{\"kc\":\"0x00000031\",\"pc\":\"1\",\"vk\":\"1\",\"vk_num\":1,\"vk_s\":\"EXCLAMATION_MARK\",\"vk_s_num\":0}",
             "{\"kc\":\"0x0000005c\",\"pc\":\"\\\\\",\"vk\":\"REV_SOLIDUS\",\"vk_num\":92}",
             "{\"kc\":\"0x000000b0\",\"pc\":\"\xC2\xB0\",\"vk\":\"DEGRE\",\"vk_num\":99,\"ctrl\":true}",
             "{\"kc\":\"0x40000058\",\"vk\":\"RETURN\",\"vk_num\":146}",
             "],\"hotkeys\":[{\"kc\":\"0x0000001b\",\"action\":\"QUIT\"},",
             "{\"kc\":\"0x40000044\",\"action\":\"CYCLE_CRTC\",\"ctrl\":true}",
             "{\"kc\":\"0x40000045\",\"action\":\"FULL_FRAME\",\"shift\":true}],\"platform\":\"SDL2\"}"})
        EXPECT_NE(j.find(part), std::string::npos) << part;
    EXPECT_EQ(j.back(), '}');
    // A quote in the name has to be escaped, or the document would end its string too early.
    cpc_keymap_set_platform("a\"b");
    EXPECT_NE(cpc_keymap_to_json().find("\"platform\":\"a\\\"b\"}"), std::string::npos);
    // Null does not clear the name but brings back SDL2.
    cpc_keymap_set_platform(nullptr);
    EXPECT_NE(cpc_keymap_to_json().find("\"platform\":\"SDL2\"}"), std::string::npos);
}

// ---- Hotkeys ----

TEST(Hotkeys, DefaultTable) {
    init_sdl_hotkeys();
    struct Case {
        uint32_t kc;
        bool shift, ctrl;
        EmuAction action;
    } cases[] = {
        {0x4000003A, false, false, EMU_HELP},          {0x4000003B, false, false, EMU_SCREENSHOT},
        {0x4000003D, false, false, EMU_SNAPSHOT_SAVE}, {0x4000003D, true, false, EMU_SNAPSHOT_LOAD},
        {0x4000003D, true, true, EMU_NONE},            {0x40000041, false, false, EMU_VOLUME_UP},
        {0x40000040, false, false, EMU_VOLUME_DOWN},   {0x40000042, false, false, EMU_TURBO},
        {0x40000043, false, false, EMU_HARD_RESET},    {0x40000043, true, false, EMU_SOFT_RESET},
        {0x40000044, false, false, EMU_CYCLE_SCREEN},  {0x40000044, true, false, EMU_TOGGLE_OVERLAY},
        {0x40000044, false, true, EMU_CYCLE_CRTC},     {0x40000045, false, false, EMU_FULLSCREEN},
        {0x40000045, true, false, EMU_FULL_FRAME},     {0x40000048, false, false, EMU_PAUSE},
        {0x4000004F, false, false, EMU_FRAME_STEP},    {0x4000004F, true, false, EMU_NONE},
        {0x1B, false, false, EMU_QUIT},                {'a', false, false, EMU_NONE},
    };
    // Modifiers must match exactly: SHIFT and CTRL together on 0x4000003D find nothing, although
    // the bare key and SHIFT alone are bound.
    for (const Case& c : cases) EXPECT_EQ(emu_hotkey_lookup(c.kc, c.shift, c.ctrl), c.action) << std::hex << c.kc;
    // The cases above name 17 bound combinations, so this count shows that the table holds no
    // others.
    EXPECT_EQ(emu_hotkey_count(), 17u);
    emu_hotkey_add(0x4000003A, false, false, EMU_OPEN_FILE);  // replaces
    EXPECT_EQ(emu_hotkey_lookup(0x4000003A, false, false), EMU_OPEN_FILE);
    EXPECT_EQ(emu_hotkey_count(), 17u);
    // Building the defaults again also drops the replacement made above, so OPEN_FILE has no key
    // below.
    init_sdl_hotkeys();
    // The result packs the keycode and a modifier flag into one number; 0 stands for an action
    // without a key.
    EXPECT_EQ(emu_hotkey_for_action(EMU_SOFT_RESET), 0x40000043u | EMU_HOTKEY_SHIFT);
    EXPECT_EQ(emu_hotkey_for_action(EMU_OPEN_FILE), 0u);
}

TEST(Hotkeys, NamesSectionAndJson) {
    // Covers the 17 actions with a default key and OPEN_FILE, which has none. Names must lead back
    // to the same number, since files store the name.
    for (int a = 1; a <= 18; a++) {
        const char* n = emu_action_to_name(static_cast<EmuAction>(a));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(emu_action_from_name(n), a);
    }
    EXPECT_EQ(emu_action_to_name(EMU_NONE), nullptr);
    EXPECT_EQ(emu_action_from_name(nullptr), EMU_NONE);
    EXPECT_EQ(emu_action_from_name("quit"), EMU_NONE);

    init_sdl_hotkeys();
    fe_test::TempDir dir;
    const std::string path = dir.file("hk.cfg");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    emu_hotkey_dump_section(f, nullptr);
    fclose(f);
    const std::string text = read_file(path);
    EXPECT_EQ(text.rfind("\n[emulator hotkeys]\n# Format:", 0), 0u);
    const size_t esc = text.find("0x0000001b            = QUIT                  # ?\n");
    const size_t help = text.find("0x4000003a            = HELP                  # ?\n");
    const size_t crtc = text.find("0x40000044 CTRL       = CYCLE_CRTC            # ?\n");
    const size_t load = text.find("0x4000003d SHIFT      = SNAPSHOT_LOAD         # ?\n");
    ASSERT_NE(esc, std::string::npos);
    ASSERT_NE(help, std::string::npos);
    ASSERT_NE(crtc, std::string::npos);
    ASSERT_NE(load, std::string::npos);
    // Bindings without a modifier come first, by keycode, then those with CTRL, then those with
    // SHIFT. That is why CTRL with 0x40000044 stands before SHIFT with the lower 0x4000003d.
    EXPECT_LT(esc, help);
    EXPECT_LT(help, crtc);
    EXPECT_LT(crtc, load);

    // Every written line reads back to the same binding.
    emu_hotkey_clear();
    std::istringstream in(text);
    // The section header, the format remark and the blank line go through the parser too; the
    // count of 17 shows that they bind nothing.
    for (std::string line; std::getline(in, line);) emu_hotkey_parse_line(line.c_str());
    EXPECT_EQ(emu_hotkey_count(), 17u);
    EXPECT_EQ(emu_hotkey_lookup(0x40000044, false, true), EMU_CYCLE_CRTC);
    emu_hotkey_parse_line("0x40000044 SHIFT CTRL = PAUSE");
    EXPECT_EQ(emu_hotkey_lookup(0x40000044, true, true), EMU_PAUSE);
    // In turn: nothing at all, no keycode, a keycode that is no number, no separator, an empty
    // action name and a name in lower case. The count below stays at 17 plus the PAUSE binding.
    for (const char* bad : {"", "=", "x = HELP", "0x10 HELP", "0x10 =   ", "0x10 = help"}) emu_hotkey_parse_line(bad);
    EXPECT_EQ(emu_hotkey_count(), 18u);

    const std::string j = emu_hotkeys_to_json();
    EXPECT_EQ(j.rfind("[{\"kc\":\"0x0000001b\",\"action\":\"QUIT\"}", 0), 0u);
    // SHIFT and CTRL together sort last, so this entry is followed by the closing bracket.
    EXPECT_NE(j.find("{\"kc\":\"0x40000044\",\"action\":\"PAUSE\",\"shift\":true,\"ctrl\":true}]"), std::string::npos);
    emu_hotkey_clear();
    EXPECT_EQ(emu_hotkeys_to_json(), "[]");
    // Leaves the shared table with its defaults, not empty.
    init_sdl_hotkeys();
}

// The help of F1: every binding, its key name and modifier words as the keymap file writes
// them, in the file's order, the actions in one column.
TEST(Hotkeys, HelpLinesAreTheBindings) {
    // Names the default keys: 0x4000003A gives F1, and 0x40000045 gives 0x45 - 0x3A + 1 = F12.
    auto key_names = [](uint32_t keycode, char* buf, int32_t size) {
        if (keycode >= 0x4000003A && keycode <= 0x40000045)
            snprintf(buf, static_cast<size_t>(size), "F%u", keycode - 0x4000003A + 1);
        else if (keycode == 0x1B)
            snprintf(buf, static_cast<size_t>(size), "Escape");
        else if (keycode == 0x40000048)
            snprintf(buf, static_cast<size_t>(size), "Pause");
        else if (keycode == 0x4000004F)
            snprintf(buf, static_cast<size_t>(size), "Right");
        else
            snprintf(buf, static_cast<size_t>(size), "K%x", keycode);
    };
    init_sdl_hotkeys();
    // The widest key text, such as "F11 SHIFT", has 9 characters, and two blanks follow it, so
    // each action starts at column 11.
    const std::vector<std::string> want = {
        "Escape     QUIT",           "F1         HELP",           "F2         SCREENSHOT",
        "F4         SNAPSHOT_SAVE",  "F7         VOLUME_DOWN",    "F8         VOLUME_UP",
        "F9         TURBO",          "F10        HARD_RESET",     "F11        CYCLE_SCREEN",
        "F12        FULLSCREEN",     "Pause      PAUSE",          "Right      FRAME_STEP",
        "F11 CTRL   CYCLE_CRTC",     "F4 SHIFT   SNAPSHOT_LOAD",  "F10 SHIFT  SOFT_RESET",
        "F11 SHIFT  TOGGLE_OVERLAY", "F12 SHIFT  FULL_FRAME",
    };
    EXPECT_EQ(emu_hotkey_help_lines(key_names), want);
    // With the note of the actions that act only while paused: QUIT and FRAME_STEP, no other.
    std::vector<std::string> noted = want;
    // Entries 0 and 11 of the list are QUIT and FRAME_STEP.
    noted[0] += " (while paused)";
    noted[11] += " (while paused)";
    EXPECT_EQ(emu_hotkey_help_lines(key_names, "(while paused)"), noted);
    // A binding of the keymap file shows too; without key names, "?" as in the file.
    emu_hotkey_add(0x4000003C, true, true, EMU_OPEN_FILE);
    const std::vector<std::string> lines = emu_hotkey_help_lines(nullptr);
    ASSERT_EQ(lines.size(), 18u);
    // The column follows the widest binding: "? SHIFT CTRL" has 12 characters, so actions now
    // start at 14, which is "?" and 13 blanks.
    EXPECT_EQ(lines.front(), "?" + std::string(13, ' ') + "QUIT");
    EXPECT_EQ(lines.back(), "? SHIFT CTRL  OPEN_FILE");
    emu_hotkey_clear();
    EXPECT_TRUE(emu_hotkey_help_lines(key_names).empty());
    init_sdl_hotkeys();
}

// Key-downs through the table reach the handler of their action, with the caller's context.
TEST(Hotkeys, DispatchCallsTheActionsHandler) {
    struct Seen {
        std::vector<EmuAction> actions;
    } seen;
    // ctx is the pointer handed to emu_hotkey_dispatch, so the cast holds only while the calls
    // below pass &seen.
    auto record = [](EmuAction a, void* ctx) { static_cast<Seen*>(ctx)->actions.push_back(a); };
    // Indexed by action. One recorder fills the table, and the action it receives tells which
    // entry was meant.
    EmuActionFn handlers[EMU_ACTION_COUNT];
    for (EmuActionFn& h : handlers) h = record;
    handlers[EMU_CYCLE_CRTC] = nullptr;  // a bound action without a handler still takes the key
    init_sdl_hotkeys();
    struct Case {
        uint32_t kc;
        // Modifier bits as SDL reports them: 0x0001 and 0x0002 are the two Shift keys, 0x0040 and
        // 0x0080 the two Ctrl keys, and either side counts. 0x0041 is Shift with Ctrl, to which
        // 0x40000043 is not bound.
        int32_t mod;
        EmuAction action;
    } cases[] = {
        {0x40000048, 0, EMU_PAUSE},             {0x40000043, 0, EMU_HARD_RESET},
        {0x40000043, 0x0001, EMU_SOFT_RESET},   {0x40000043, 0x0002, EMU_SOFT_RESET},
        {0x40000042, 0, EMU_TURBO},             {0x40000042, 0x0100, EMU_TURBO},     // Alt takes no part
        {0x40000042, 0x0400, EMU_TURBO},        {0x40000041, 0, EMU_VOLUME_UP},       // nor the GUI keys
        {0x40000044, 0x0040, EMU_CYCLE_CRTC},   {0x40000044, 0x0080, EMU_CYCLE_CRTC},
        {0x40000043, 0x0041, EMU_NONE},         {0x1B, 0, EMU_QUIT},
        {0x4000004F, 0, EMU_FRAME_STEP},        {0x4000004F, 0x0001, EMU_NONE},
        {'a', 0, EMU_NONE},                     {0x4000003A, 0x2000, EMU_HELP},       // Caps Lock ignored
    };
    for (const Case& c : cases) {
        seen.actions.clear();
        EXPECT_EQ(emu_hotkey_dispatch(c.kc, c.mod, handlers, &seen), c.action) << std::hex << c.kc << " " << c.mod;
        // CYCLE_CRTC is still returned as the action, but its handler was set to null above, so
        // nothing is recorded.
        const bool called = c.action != EMU_NONE && c.action != EMU_CYCLE_CRTC;
        // Has to stop the test on a mismatch, since actions[0] is read next.
        ASSERT_EQ(seen.actions.size(), called ? 1u : 0u) << std::hex << c.kc;
        if (called) {
            EXPECT_EQ(seen.actions[0], c.action);
        }
    }
    // The handler table itself may be null: the action is still found and returned, and nothing is
    // called.
    EXPECT_EQ(emu_hotkey_dispatch(0x40000048, 0, nullptr, nullptr), EMU_PAUSE);
}

}  // namespace

namespace {

// The hotkey section of keymap.cfg binds actions that have no default key, OPEN_FILE among them.
TEST(Hotkeys, SectionOfTheKeymapFileBindsActions) {
    init_sdl_hotkeys();
    fe_test::TempDir dir;
    const std::string path = dir.file("keymap.cfg");
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // it is loaded.
    std::ofstream(path) << "# characters\n"
                           "a = MINUS_A\n"
                           "0x4000003c = QUIT\n"
                           "[emulator hotkeys]\n"
                           "# Format: 0xKEYCODE [SHIFT] [CTRL] = ACTION_NAME\n"
                           "\n"
                           "0x4000003c            = OPEN_FILE             # F3\n"
                           "  0x6f CTRL = OPEN_FILE\n"
                           "[other]\n"
                           "0x4000003d = QUIT\n";
    // Counts the bindings taken, here the two between the hotkey header and [other]. The
    // 0x4000003c = QUIT line before the header does not count, and one action may have two keys.
    EXPECT_EQ(emu_hotkeys_load_file(path.c_str()), 2u);
    EXPECT_EQ(emu_hotkey_lookup(0x4000003C, false, false), EMU_OPEN_FILE);
    EXPECT_EQ(emu_hotkey_lookup(0x6F, false, true), EMU_OPEN_FILE);
    // Loading adds to the table without clearing it: the default stays, and the QUIT line under
    // [other] has not replaced it.
    EXPECT_EQ(emu_hotkey_lookup(0x4000003D, false, false), EMU_SNAPSHOT_SAVE);
    EXPECT_EQ(emu_hotkeys_load_file(dir.file("none.cfg").c_str()), 0u);
    init_sdl_hotkeys();
}

}  // namespace
