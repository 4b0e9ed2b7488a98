// Media loading: format detection, names, routing of files to the core's loaders.
#include <gtest/gtest.h>

#include <cstring>

#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"
#include "media/quorvale_files.h"

using fe_test::TempDir;
using fe_test::write_file;

namespace {

// The explicit length keeps zero bytes inside the literal; building from the pointer alone would
// stop at the first one. The 11-byte RIFF row needs this for its four zeros. n must not run past
// the literal.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }
// Fills with zero bytes up to size, so "MV - SNA" at 10 is the 8 characters plus two zeros.
// Because it uses resize, a size below the head's length would cut the head short.
std::string padded(const std::string& head, size_t size) {
    std::string s = head;
    s.resize(size, '\0');
    return s;
}
// Puts the form name at offset 8, after the tag and a four-byte length field. That field holds the
// same value whatever the size, so these images do not carry a length that matches their data.
// With "CRO " and 12 there is no padding at all.
std::string riff(const char* form, size_t size) {
    std::string s = "RIFF";
    // The length argument of 4 matters: without it the append would stop at the first zero, add
    // one byte instead of four and move the form name from offset 8 to 5.
    s += std::string("\x10\x00\x00\x00", 4);
    s += form;
    return padded(s, size);
}

TEST(MediaDetect, SignatureTable) {
    const struct {
        const char* what;
        std::string data;
        cpc_file_type want;
    } cases[] = {
        {"empty", "", FILE_NONE},
        {"7 bytes", "1234567", FILE_NONE},
        {"SNA 10 bytes", padded("MV - SNA", 10), FILE_SNA},
        {"DSK", padded("MV - CPCEMU Disk-File\r\n", 256), FILE_DSK},
        {"DSK prefix too short", "MV - CPCEM", FILE_NONE},
        {"extended DSK", padded("EXTENDED CPC DSK File\r\n", 256), FILE_DSK},
        {"extended 15 bytes", "EXTENDED CPC DS", FILE_NONE},
        {"HFE 11 bytes", padded("HXCPICFE", 11), FILE_HFE},
        {"HFE version 3", padded("HXCHFEV3", 512), FILE_HFE},
        {"IPF", padded("CAPS", 64), FILE_IPF},
        {"IPF 8 bytes", padded("CAPS", 8), FILE_IPF},
        {"CAPS not at the start", padded(" CAPS", 64), FILE_NONE},
        {"CDT", padded("ZXTape!\x1A", 32), FILE_TAPE},
        {"ZXTape without 1A", padded("ZXTape!", 32) , FILE_NONE},
        {"WAV", riff("WAVEfmt ", 64), FILE_TAPE},
        {"CRO 12 bytes", riff("CRO ", 12), FILE_CRO},
        {"CPR", riff("AMS!", 64), FILE_CPR},
        {"CPR lower case", riff("Ams!", 64), FILE_CPR},
        {"RIFF other form", riff("AVI ", 64), FILE_NONE},
        {"RIFF 11 bytes", bytes("RIFF\0\0\0\0CRO", 11), FILE_NONE},
        {"unknown", padded("hello world", 64), FILE_NONE},
    };
    // The empty row passes a valid pointer with length 0, which is a different case from the null
    // pointer checked after the loop. The row's label is printed on failure, since the data itself
    // may be unprintable.
    for (const auto& c : cases) {
        EXPECT_EQ(autodetect_format(reinterpret_cast<const u8*>(c.data.data()), c.data.size()), c.want) << c.what;
    }
    // A null pointer must be turned away even when the stated length is not zero, so the length
    // alone cannot be the guard.
    EXPECT_EQ(autodetect_format(nullptr, 100), FILE_NONE);
}

// The name starts after the last separator of either kind and ends before the last dot: "b.c.dsk"
// gives "b.c". A name whose sole dot comes first, as in ".hidden", is all extension and gives an
// empty string.
TEST(MediaNames, StripPathExt) {
    const struct {
        const char* path;
        const char* want;
    } cases[] = {
        {"C:\\games\\Disc One.dsk", "Disc One"}, {"a/b.c.dsk", "b.c"}, {"noext", "noext"},
        {"dir/", ""},                            {"", ""},             {"/x/.hidden", ""},
        {"a\\b/c.sna", "c"},                     {"a/b\\c.sna", "c"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_path_ext(c.path), c.want) << c.path;
}

TEST(MediaNames, PathToUtf16) {
    EXPECT_EQ(path_to_u16("/d/\xC3\xA9t\xC3\xA9.dsk"), u"/d/\u00e9t\u00e9.dsk");
    // A code point above U+FFFF becomes a surrogate pair, so these four bytes give two UTF-16
    // units.
    EXPECT_EQ(path_to_u16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
    // One broken sequence empties the whole result; the good prefix "bad" is not returned. Here
    // the lead byte C3 lacks its continuation byte.
    EXPECT_TRUE(path_to_u16("bad\xC3").empty());
    EXPECT_TRUE(path_to_u16("\xC0\xAF").empty());   // overlong form
    // Overlong input is cut, not refused: 1500 characters come back as 999 when no limit is
    // passed.
    EXPECT_EQ(path_to_u16(std::string(1500, 'a').c_str()).size(), 999u);
    // A pair that would not fit whole is left out rather than split.
    EXPECT_EQ(path_to_u16("ab\xF0\x9F\x98\x80", 3), u"ab");
}

// A media file that cannot be read is said with why: in the log at once, in the notice once
// there is a window to say it in (the command line's files are read before).
TEST(MediaRead, UnreadableFilesAreSaid) {
    TempDir dir;
    // Static storage lets the lambda below use the list without capturing it. It also outlives one
    // run of the test, hence the clear that follows.
    static std::vector<std::string> notices;
    notices.clear();
    LogCapture log;
    // With no receiver bound, the failures below can reach the log but must be held back as
    // notices.
    g_media_notice = nullptr;
    write_file(dir.file("three"), "abc");
    UserFile file;
    ASSERT_TRUE(read_media_file(dir.file("three").c_str(), &file));
    EXPECT_EQ(file.text(), "abc");
    // The two outputs differ in detail: the log gets the full path, the notice just the file name.
    EXPECT_FALSE(read_media_file(dir.file("missing.dsk").c_str(), &file));
    EXPECT_TRUE(LogCapture::has("Cannot open: " + dir.file("missing.dsk") + ": No such file or directory"));
    EXPECT_EQ(last_media_notice(), "Cannot open: missing.dsk: No such file or directory");
    EXPECT_FALSE(read_media_file(dir.path().c_str(), &file));
    EXPECT_TRUE(LogCapture::has("Cannot open: " + dir.path() + ": is a folder"));
    // Two reads have failed by now, yet nothing was delivered, because nobody is listening.
    EXPECT_TRUE(notices.empty());
    // The language changes after the failures and before the bind. The French texts expected below
    // show that held notices are worded on delivery, not when the read failed; the system's own
    // error text stays as it is.
    I18n::set_language(UI_FR);
    media_notice_bind([](const std::string& text) { notices.push_back(text); });
    I18n::set_language(UI_EN);
    // Takes what follows the last slash, since the notice names a folder by its last component:
    // "/tmp/abc" would give "abc".
    const std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "Ouverture impossible\u00a0: missing.dsk: No such file or directory",
                           "Ouverture impossible\u00a0: " + folder + ": est un dossier"}));
    write_file(dir.file("empty.sna"), "");
    // An existing file of zero length is refused with its own reason. The receiver is bound now,
    // so the notice arrives during the call, in English again.
    EXPECT_FALSE(load_file(dir.file("empty.sna").c_str(), 0));
    EXPECT_EQ(notices.back(), "Cannot open: empty.sna: is empty");
    // The binding is global, so it is removed here; otherwise later tests would still report into
    // this list.
    media_notice_bind(nullptr);
}

// Records what the loaders hand to the core.
struct Calls {
    // Entries are kept in call order, so comparing the whole list checks both the order and that
    // no extra loader ran.
    std::vector<std::string> ops;
    std::u16string name;
    u32 length = 0;
    bool hard_reset = false;
    // The starting drive 9 and kind -1 are values no test passes in, so a field the stub did not
    // write cannot be mistaken for drive 0.
    u8 drive = 9;
    int kind = -1;
    std::vector<std::pair<std::string, int>> watched;
    // What the loading stubs return. A test sets it to false to play a core that refuses the
    // image; the call is still recorded.
    bool result = true;
};
// Global so that the stubs, which are lambdas without captures, can reach it. SetUp replaces it,
// so no calls carry over between tests.
Calls g_calls;

// Swaps the global table of core entries for recording stubs, so load_file runs its real detection
// and routing while no emulated drive or tape is touched. The media name and disc paths are
// globals too, and are put in a known state before and after each test.
class MediaLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = Calls();
        // A recognisable value rather than an empty one: a test can then tell "left alone" from
        // "cleared".
        g_current_media_name = "before";
        g_current_disk_path[0].clear();
        g_current_disk_path[1].clear();
        CoreMediaOps ops;
        ops.disk_load = [](int kind, u8 drive, const char16_t* name, const u8*, u32 length, u8* tracks, u8* sides) {
            g_calls.ops.push_back("disk_load");
            g_calls.kind = kind;
            g_calls.drive = drive;
            // Copies the text into a string, so the record stays valid after the caller's buffer
            // is gone.
            g_calls.name = name;
            g_calls.length = length;
            *tracks = 40;
            *sides = 1;
            return g_calls.result;
        };
        ops.disk_eject = [](u8) { g_calls.ops.push_back("disk_eject"); };
        // Both arguments are dropped; the entry records that the call came and where it stood in
        // the order.
        ops.disk_read_side_b = [](u8, u8) { g_calls.ops.push_back("side_a"); };
        ops.tape_load_cdt = [](const char16_t* name, const u8*, u32 length) {
            g_calls.ops.push_back("tape_cdt");
            g_calls.name = name;
            g_calls.length = length;
            return g_calls.result;
        };
        ops.tape_load_wav = [](const char16_t*, const u8*, u32) {
            g_calls.ops.push_back("tape_wav");
            return g_calls.result;
        };
        ops.sna_load = [](const u8*, u32 length, bool hard) {
            g_calls.ops.push_back("sna");
            g_calls.length = length;
            g_calls.hard_reset = hard;
            return g_calls.result;
        };
        // The mode becomes part of the entry, so mode 0 is logged as "cpr0" and one string
        // comparison checks both.
        ops.cpr_load = [](const u8*, u32, u8 mode) {
            g_calls.ops.push_back("cpr" + std::to_string(mode));
            return g_calls.result;
        };
        ops.watch_track = [](const char* path, int drive) { g_calls.watched.emplace_back(path, drive); };
        // Entries not assigned above, such as sna_write, keep their default; a test that needs one
        // sets it on the global table.
        g_core_media = ops;
    }
    void TearDown() override {
        g_core_media = CoreMediaOps();
        g_current_media_name.clear();
        g_current_disk_path[0].clear();
        g_current_disk_path[1].clear();
    }
    TempDir dir;
};

TEST_F(MediaLoadTest, TapeGoesToTapeLoaderAndNamesTheMedium) {
    const std::string path = dir.file("Tape One.cdt");
    write_file(path, padded("ZXTape!\x1A\x01\x14", 40));
    ASSERT_TRUE(load_file(path.c_str(), 0));
    EXPECT_EQ(g_calls.ops, std::vector<std::string>{"tape_cdt"});
    // The loader gets the whole file, padding included: 10 header bytes and 30 zeros make 40.
    EXPECT_EQ(g_calls.length, 40u);
    // The core receives the full path in UTF-16, while the media name is the stripped form without
    // folder or extension.
    EXPECT_EQ(g_calls.name, path_to_u16(path.c_str()));
    EXPECT_EQ(g_current_media_name, "Tape One");
    ASSERT_EQ(g_calls.watched.size(), 1u);
    // A tape belongs to no drive, so it is watched with -1 in place of a drive index.
    EXPECT_EQ(g_calls.watched[0].second, -1);
}

TEST_F(MediaLoadTest, WavIsATape) {
    const std::string path = dir.file("song.wav");
    write_file(path, riff("WAVEfmt ", 100));
    ASSERT_TRUE(load_file(path.c_str(), 0));
    EXPECT_EQ(g_calls.ops, std::vector<std::string>{"tape_wav"});
    EXPECT_EQ(g_current_media_name, "song");
}

TEST_F(MediaLoadTest, DiscInDriveBKeepsMediaName) {
    const std::string path = dir.file("second.dsk");
    write_file(path, padded("EXTENDED CPC DSK File\r\n", 512));
    ASSERT_TRUE(load_file(path.c_str(), 1));
    // The side must be chosen after the disc is in, hence the order. The extra parentheses keep
    // the macro from splitting the braced list at its comma.
    EXPECT_EQ(g_calls.ops, (std::vector<std::string>{"disk_load", "side_a"}));
    EXPECT_EQ(g_calls.kind, FILE_DSK);
    EXPECT_EQ(g_calls.drive, 1);
    EXPECT_EQ(g_current_media_name, "before");
    EXPECT_EQ(g_current_disk_path[1], path);
    EXPECT_TRUE(g_current_disk_path[0].empty());

    // The same file now goes into drive 0, so the drive index alone explains why the media name
    // changes this time.
    ASSERT_TRUE(load_file(path.c_str(), 0));
    EXPECT_EQ(g_current_media_name, "second");
    EXPECT_EQ(g_current_disk_path[0], path);
}

TEST_F(MediaLoadTest, FailedLoadsChangeNothing) {
    // The three files below have valid signatures, so they get as far as the stubs and the refusal
    // comes from there. Name, path and watch list must therefore be updated after the core
    // accepts, not before.
    g_calls.result = false;
    const std::string disc = dir.file("bad.dsk");
    write_file(disc, padded("MV - CPCEMU Disk-File\r\n", 300));
    EXPECT_FALSE(load_file(disc.c_str(), 0));
    const std::string tape = dir.file("bad.cdt");
    write_file(tape, padded("ZXTape!\x1A", 30));
    EXPECT_FALSE(load_file(tape.c_str(), 0));
    const std::string cart = dir.file("bad.cpr");
    write_file(cart, riff("AMS!", 64));
    EXPECT_FALSE(load_file(cart.c_str(), 0));
    EXPECT_EQ(g_current_media_name, "before");
    EXPECT_TRUE(g_current_disk_path[0].empty());
    EXPECT_TRUE(g_calls.watched.empty());
    EXPECT_FALSE(load_file(dir.file("missing.dsk").c_str(), 0));
    EXPECT_FALSE(load_disk("x.dsk", reinterpret_cast<const u8*>("abcdefgh"), 8, FILE_DSK, 2));
    EXPECT_FALSE(load_disk("x.sna", reinterpret_cast<const u8*>("abcdefgh"), 8, FILE_SNA, 0));
}

TEST_F(MediaLoadTest, SnapshotAndCartridge) {
    const std::string sna = dir.file("snap.sna");
    write_file(sna, padded("MV - SNA", 10));
    ASSERT_TRUE(load_file(sna.c_str(), 0));
    // Opening a snapshot through load_file asks for a hard reset; the field starts as false, so
    // the stub must have been given true.
    EXPECT_TRUE(g_calls.hard_reset);
    EXPECT_EQ(g_calls.length, 10u);
    EXPECT_EQ(g_current_media_name, "before");   // a snapshot does not rename the medium

    const std::string cpr = dir.file("game.cpr");
    write_file(cpr, riff("AMS!", 64));
    ASSERT_TRUE(load_file(cpr.c_str(), 0));
    EXPECT_EQ(g_calls.ops.back(), "cpr0");
    EXPECT_EQ(g_current_media_name, "game");
}

TEST_F(MediaLoadTest, UnboundCoreEntriesFailCleanly) {
    // Drops the fixture's stubs, leaving a table with no entries bound. Each load must then report
    // failure instead of calling through an empty entry.
    g_core_media = CoreMediaOps();
    const struct {
        const char* name;
        std::string data;
    } files[] = {{"a.dsk", padded("EXTENDED CPC DSK", 300)},
                 {"a.cdt", padded("ZXTape!\x1A", 30)},
                 {"a.wav", riff("WAVE", 64)},
                 {"a.sna", padded("MV - SNA", 300)},
                 {"a.cpr", riff("AMS!", 64)}};
    for (const auto& f : files) {
        write_file(dir.file(f.name), f.data);
        EXPECT_FALSE(load_file(dir.file(f.name).c_str(), 0)) << f.name;
    }
    EXPECT_FALSE(create_blank_disk(0));
    // save_snapshot reports failure by returning an empty path.
    EXPECT_EQ(save_snapshot(dir.path().c_str()), "");
    EXPECT_EQ(g_current_media_name, "before");
}

TEST_F(MediaLoadTest, SnapshotFileName) {
    // Follows a two-step protocol: a null destination asks for the size, then a second call copies
    // the data. A buffer under 4 bytes gives 0, meaning nothing was written.
    g_core_media.sna_write = [](u8* dst, u32 cap) -> u32 {
        if (dst == nullptr) return 4;  // the length is asked first
        if (cap < 4) return 0;
        std::memcpy(dst, "SNAP", 4);
        return 4;
    };
    g_current_media_name.clear();
    std::string path = save_snapshot(dir.path().c_str());
    ASSERT_FALSE(path.empty());
    const std::string base = path.substr(dir.path().size());
    // The time in the name changes from run to run, so just the length is compared: 10 characters
    // of prefix, 8 digits, an underscore, 6 digits and 4 for the extension make 29.
    EXPECT_EQ(base.size(), std::string("/snapshot_20260303_140509.sna").size()) << base;
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(base.rfind("/snapshot_", 0), 0u);
    EXPECT_EQ(fe_test::read_file(path), "SNAP");

    g_current_media_name = "game";
    path = save_snapshot(dir.path().c_str());
    // Checks that the path ends in the suffix: the distance from its last occurrence to the end
    // must be 9. If it were absent, rfind's npos would wrap the subtraction to the path's size
    // plus one.
    EXPECT_EQ(path.size() - path.rfind("_game.sna"), std::string("_game.sna").size());
}

}  // namespace

#include "app/file_open.h"
#include "config/quorvale_i18n.h"
#include "helpers/disc_dsk_writer.h"

namespace {

TEST(MediaCoreBinding, DiscImagesReachTheDrives) {
    TempDir dir;
    // Connects the table to the real core. This test does not use the fixture, so it has to bind
    // here and undo everything itself at the end.
    bind_core_media();
    const std::vector<u8> img = dsktest::Standard_40x9();
    const std::string path = dir.file("Bound Disc.dsk");
    write_file(path, std::string(img.begin(), img.end()));
    g_current_media_name.clear();
    ASSERT_TRUE(load_file(path.c_str(), 0));
    EXPECT_EQ(g_current_media_name, "Bound Disc");
    EXPECT_EQ(g_current_disk_path[0], path);
    Core_Disk_Info_Record info;
    // Zeroed first so that a field the core does not fill reads as 0 and not as stack leftovers.
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(0, &info);
    EXPECT_EQ(info.Total_Track, 40);
    EXPECT_EQ(info.Total_Side, 1);
    EXPECT_EQ(info.Length, img.size());
    EXPECT_EQ(std::u16string(info.Name), path_to_u16(path.c_str()));

    // A corrupt image leaves the drive's disc in place.
    const std::string bad = dir.file("bad.dsk");
    // The signature is genuine, so detection lets the file through and the core has to reject it.
    // All after the first 34 bytes is 0xFF, which includes the header's track and side counts.
    write_file(bad, std::string("MV - CPCEMU Disk-File\r\nDisk-Info\r\n") + std::string(300, '\xFF'));
    EXPECT_FALSE(load_file(bad.c_str(), 0));
    Core_Disk_Get_Disk_Info(0, &info);
    EXPECT_EQ(info.Total_Track, 40);
    EXPECT_EQ(info.Length, img.size());
    EXPECT_EQ(std::u16string(info.Name), path_to_u16(path.c_str()));
    EXPECT_EQ(g_current_disk_path[0], path);
    EXPECT_EQ(g_current_media_name, "Bound Disc");

    // The drives are global state of the core: they are emptied before the table is unbound, so
    // later tests start without a disc.
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    g_core_media = CoreMediaOps();
    g_current_media_name.clear();
    g_current_disk_path[0].clear();
}

// An HFE image of version 3 is an HFE image the drives do not read: refused with that reason on
// the roads that open a file (the command line's, the file watch's and the last run's load_file;
// a drop's and the dialog's handle_file_open), in the log and the notice (the title), in the
// user's language; the drive keeps its disc.
std::vector<std::string> g_notices;

TEST(MediaCoreBinding, HfeVersion3IsRefusedWithItsReason) {
    TempDir dir;
    bind_core_media();
    const std::vector<u8> img = dsktest::Standard_40x9();
    const std::string disc = dir.file("kept.dsk");
    write_file(disc, std::string(img.begin(), img.end()));
    // A good disc goes in first, so there is something to keep when the next image is refused.
    ASSERT_TRUE(load_file(disc.c_str(), 0));
    const std::string v3 = dir.file("flux v3.hfe");
    // This local hides the helper function of the same name for the rest of the test. Its buffer
    // must not be resized once data points into it.
    std::string bytes = padded("HXCHFEV3", 1024);
    bytes[8] = 0;   // revision
    bytes[9] = 40;  // tracks
    bytes[10] = 2;  // sides
    write_file(v3, bytes);
    const u8* data = reinterpret_cast<const u8*>(bytes.data());
    // Recognising a format and being able to read it are separate answers: the signature makes
    // this an HFE file, then the image test reports it as unsupported.
    EXPECT_EQ(Core_Disk_Check_File(data, (u32)bytes.size()), CORE_MEDIA_HFE);
    EXPECT_EQ(Core_Disk_Test_Image(data, (u32)bytes.size(), CORE_MEDIA_HFE), CORE_DISK_UNSUPPORTED);

    g_notices.clear();
    media_notice_bind([](const std::string& text) { g_notices.push_back(text); });
    LogCapture log;
    EXPECT_FALSE(load_file(v3.c_str(), 0));
    EXPECT_FALSE(handle_file_open(v3.c_str(), 0));
    // The third refusal happens in French, and its notice is worded in French. Each of the three
    // attempts yields exactly one notice.
    I18n::set_language(UI_FR);
    EXPECT_FALSE(load_file(v3.c_str(), 0));
    I18n::set_language(UI_EN);
    media_notice_bind(nullptr);
    EXPECT_EQ(g_notices, (std::vector<std::string>{"Disc refused: flux v3.hfe: HFE v3 is not read",
                                                   "Disc refused: flux v3.hfe: HFE v3 is not read",
                                                   "Disque refus\u00e9\u00a0: flux v3.hfe: HFE v3 n'est pas lu"}));
    // The log line stays in English for all three attempts, including the French one, and carries
    // the full path. Drive index 0 is shown as letter A.
    EXPECT_EQ(LogCapture::count("Disc refused: " + v3 + ": HFE v3 is not read (drive A keeps its disc)"), 3);
    // The specific reason must replace the general message for unknown files, not come in addition
    // to it.
    EXPECT_FALSE(LogCapture::has("Not a file Quorvale opens"));

    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(0, &info);
    // The length still matches the first image, so the refused file did not displace the disc in
    // the core, and the recorded path must agree.
    EXPECT_EQ(info.Length, img.size());
    EXPECT_EQ(g_current_disk_path[0], disc);

    Core_Disk_Eject(0);
    g_core_media = CoreMediaOps();
    g_current_media_name.clear();
    g_current_disk_path[0].clear();
}

}  // namespace
