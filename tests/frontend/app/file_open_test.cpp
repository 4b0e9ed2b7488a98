// Opening files: each kind of file to its loader (recording stand-ins for the core's media
// calls), the Plus re-initialisation after a cartridge, the medium name and the title; junk
// on the real core; the third-party media named on the command line.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/file_open.h"
#include "app/quorvale_program.h"
#include "app/quorvale_program_hooks.h"
#include "config/logging.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "helpers/cro_builder.h"
#include "helpers/frontend_test_util.h"
#include "media/cro_loader.h"
#include "media/quorvale_files.h"

using fe_test::TempDir;
using fe_test::write_file;
using namespace cro_build;

namespace {

// Every media call, as text, in order.
std::vector<std::string> g_calls;
std::vector<std::string> g_log;
std::vector<std::string> g_titles, g_bases;
std::vector<CORE_PARAM_IN> g_reinits;

void rec(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void rec(const char* fmt, ...) {
    char buf[256];
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
    g_calls.push_back(buf);
}
bool rec_disk(int kind, u8 drive, const char16_t*, const u8*, u32 length, u8* tracks, u8* sides) {
    rec("disk %d drive %u %u bytes", kind, drive, length);
    *tracks = 40;
    *sides = 1;
    return true;
}
void rec_eject(u8) {}
void rec_side(u8, u8) {}
bool rec_cdt(const char16_t*, const u8*, u32 length) {
    rec("cdt %u bytes", length);
    return true;
}
bool rec_wav(const char16_t*, const u8*, u32 length) {
    rec("wav %u bytes", length);
    return true;
}
bool rec_sna(const u8*, u32 length, bool hard_reset_first) {
    rec("sna %u bytes%s", length, hard_reset_first ? " after a hard reset" : "");
    return true;
}
bool rec_cpr(const u8*, u32 length, u8 mode) {
    rec("cpr %u bytes mode %u", length, mode);
    return true;
}
void rec_watch(const char* path, int drive) {
    const char* slash = strrchr(path, '/');
    rec("watch %s %d", slash ? slash + 1 : path, drive);
}
bool rec_script(const char* path, std::string* error) {
    const char* slash = strrchr(path, '/');
    rec("script %s", slash ? slash + 1 : path);
    if (strstr(path, "bad")) {
        *error = std::string(path) + ":1: syntax error";
        return false;
    }
    return true;
}
void capture_log(LogLevel, const char* fmt, va_list args) {
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, args);
    g_log.push_back(buf);
}
void rec_title(const std::string& t) { g_titles.push_back(t); }
void rec_base(const std::string& t) { g_bases.push_back(t); }
void rec_reinit(const CORE_PARAM_IN& in, CORE_PARAM_OUT*) { g_reinits.push_back(in); }

bool logged(const std::string& text) {
    for (const std::string& l : g_log)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::string padded(const std::string& head, size_t size) {
    std::string s = head;
    s.resize(size, '\0');
    return s;
}
const std::string kDsk = padded("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 512);
const std::string kExtDsk = padded("EXTENDED CPC DSK File\r\nDisk-Info\r\n", 512);
const std::string kHfe = padded("HXCPICFE", 1024);
// One standard speed block of 49 bytes.
const std::string kCdt = padded(std::string("ZXTape!\x1A\x01\x0D\x10\xE8\x03\x31\x00\x16", 16), 64);
const std::string kWav = padded(std::string("RIFF\x24\0\0\0WAVEfmt ", 16), 64);
const std::string kSna = padded("MV - SNA", 256);
const std::string kCpr = padded(std::string("RIFF\x0C\0\0\0AMS!", 12), 20);
const std::string kCroHigh = cro(group(rom_entry(ROM_HIGH, le32(3), 0, rom_image('H'))));
const std::string kCroBankable = cro(group(rom_entry(ROM_BANKABLE, le32(4), 0, rom_image('K'))));

class FileOpen : public ::testing::Test {
protected:
    void SetUp() override {
        saved_media_ = g_core_media;
        saved_hooks_ = g_program_hooks;
        saved_host_ = g_file_open_host;
        saved_log_ = Logger::handler;
        g_core_media = CoreMediaOps();
        g_core_media.disk_load = rec_disk;
        g_core_media.disk_eject = rec_eject;
        g_core_media.disk_read_side_b = rec_side;
        g_core_media.tape_load_cdt = rec_cdt;
        g_core_media.tape_load_wav = rec_wav;
        g_core_media.sna_load = rec_sna;
        g_core_media.cpr_load = rec_cpr;
        g_core_media.watch_track = rec_watch;
        g_program_hooks.script_load = rec_script;
        Logger::handler = capture_log;
        std::memset(&emu_params_, 0, sizeof emu_params_);
        std::memset(&emu_state_, 0, sizeof emu_state_);
        g_file_open_host = FileOpenHost();
        g_file_open_host.params = &params_;
        g_file_open_host.emu_params = &emu_params_;
        g_file_open_host.emu_state = &emu_state_;
        g_file_open_host.opt = &opt_;
        g_file_open_host.update_title = rec_title;
        g_file_open_host.set_title_base = rec_base;
        g_file_open_host.reinit_core = rec_reinit;
        Reset();
    }
    void TearDown() override {
        g_core_media = saved_media_;
        g_program_hooks = saved_hooks_;
        g_file_open_host = saved_host_;
        Logger::handler = saved_log_;
        g_current_media_name.clear();
        g_current_disk_path[0].clear();
        g_current_disk_path[1].clear();
    }
    void Reset() {
        g_calls.clear();
        g_log.clear();
        g_titles.clear();
        g_bases.clear();
        g_reinits.clear();
        g_current_media_name = "before";
    }

    TempDir dir_;
    EmuAppParams params_;
    ProgramOptions opt_;
    CORE_PARAM_IN emu_params_;
    CORE_PARAM_OUT emu_state_;
    CoreMediaOps saved_media_;
    ProgramHooks saved_hooks_;
    FileOpenHost saved_host_;
    LogHandler saved_log_;
};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
}

TEST_F(FileOpen, EachKindOfFileReachesItsLoader) {
    struct Case {
        const char* file;
        const std::string* content;
        u8 drive;
        u8 model;
        int kind;             // logged class
        const char* calls;    // media calls in order
        const char* media;    // medium name after
        u8 model_after;
        int crtc_after;       // -1: unchanged
        const char* base;     // new base title, "" when none
    } cases[] = {
        {"game.dsk", &kDsk, 0, 2, 2, "disk 2 drive 0 512 bytes | watch game.dsk 0", "game", 2, -1, ""},
        {"data.bin", &kExtDsk, 1, 2, 2, "disk 2 drive 1 512 bytes | watch data.bin 1", "before", 2, -1, ""},
        {"flux.hfe", &kHfe, 0, 2, 3, "disk 3 drive 0 1024 bytes | watch flux.hfe 0", "flux", 2, -1, ""},
        {"tape.cdt", &kCdt, 0, 2, 5, "cdt 64 bytes | watch tape.cdt -1", "tape", 2, -1, ""},
        {"tape.wav", &kWav, 0, 2, 5, "wav 64 bytes | watch tape.wav -1", "tape", 2, -1, ""},
        {"snap.sna", &kSna, 1, 2, 1, "sna 256 bytes after a hard reset | watch snap.sna -1", "snap", 2, -1, ""},
        {"cart.cpr", &kCpr, 0, 0, 6, "cpr 20 bytes mode 0 | watch cart.cpr -1", "cart", 4, 3, "CPC 6128+ | CRTC 3"},
        {"cart.cpr", &kCpr, 0, 5, 6, "cpr 20 bytes mode 0 | watch cart.cpr -1", "cart", 5, 3, "CPC 464+ | CRTC 3"},
        {"cart.cpr", &kCpr, 0, 6, 6, "cpr 20 bytes mode 0 | watch cart.cpr -1", "cart", 6, 3, "CPC GX4000 | CRTC 3"},
        {"roms.cro", &kCroHigh, 0, 2, 7, "watch roms.cro -1", "roms", 2, -1, ""},
        {"banks.cro", &kCroBankable, 0, 2, 7, "watch banks.cro -1", "banks", 4, 3, "CPC 6128+ | CRTC 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Reset();
        params_.model = c.model;
        params_.crtc_type = 0;
        const std::string path = dir_.file(c.file);
        write_file(path, *c.content);
        handle_file_open(path.c_str(), c.drive);
        EXPECT_TRUE(logged("File dropped: " + path + " (detected format: " + std::to_string(c.kind) + ", size: " +
                           std::to_string(c.content->size()) + " bytes)"))
            << joined(g_log);
        EXPECT_EQ(joined(g_calls), c.calls);
        EXPECT_EQ(g_current_media_name, c.media);
        EXPECT_EQ(g_titles, std::vector<std::string>{path});
        EXPECT_EQ(params_.model, c.model_after);
        EXPECT_EQ(params_.crtc_type, c.crtc_after < 0 ? 0 : c.crtc_after);
        EXPECT_EQ(joined(g_bases), c.base);
        ASSERT_EQ(g_reinits.size(), c.crtc_after < 0 ? 0u : 1u);
        if (!g_reinits.empty()) {
            EXPECT_EQ(g_reinits[0].MODELE_CPC, c.model_after);
            EXPECT_EQ(g_reinits[0].CRTC_TYPE, 3);   // the core runs the Plus CRTC on every Plus model
        }
    }
}

TEST_F(FileOpen, PlusReinitialisationKeepsSoundKeyboardAndJoystick) {
    emu_params_.SORTIE_SON = 0;
    emu_params_.MODELE_CPC_PAYS = 0;
    emu_params_.JOYSTICK_ON = 1;
    emu_params_.MAPPING_JOYSTICK = 0;
    params_.model = 2;
    reinit_as_plus(g_file_open_host);
    ASSERT_EQ(g_reinits.size(), 1u);
    const CORE_PARAM_IN& in = g_reinits[0];
    EXPECT_EQ(in.MODELE_CPC, 4);
    EXPECT_EQ(in.SORTIE_SON, 0);
    EXPECT_EQ(in.MODELE_CPC_PAYS, 0);
    EXPECT_EQ(in.JOYSTICK_ON, 1);
}

// Without the core's cartridge support a cartridge, or a container of cartridge banks, is
// refused with a message: no load, no machine change, no medium name; the title shows the path.
TEST_F(FileOpen, RefusedCartridgeChangesNothing) {
    g_core_media.cpr_load = nullptr;
    const struct {
        const char* file;
        const std::string* content;
    } cases[] = {{"cart.cpr", &kCpr}, {"banks.cro", &kCroBankable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Reset();
        params_.model = 2;
        const std::string path = dir_.file(c.file);
        write_file(path, *c.content);
        handle_file_open(path.c_str(), 0);
        EXPECT_TRUE(logged("are not supported by this core")) << joined(g_log);
        EXPECT_FALSE(logged("cro_load:")) << joined(g_log);
        EXPECT_TRUE(g_calls.empty()) << joined(g_calls);
        EXPECT_TRUE(g_reinits.empty());
        EXPECT_EQ(params_.model, 2);
        EXPECT_EQ(g_current_media_name, "before");
        EXPECT_TRUE(g_titles.empty()) << joined(g_titles);   // never the path, as if loaded
    }
}

TEST_F(FileOpen, ScriptsAndBasicGoByExtension) {
    write_file(dir_.file("run.LUA"), "print(1)");
    write_file(dir_.file("bad.csl"), "junk");
    write_file(dir_.file("prog.Bas"), "10 PRINT 1\r\n20 GOTO 10\r\n");
    handle_file_open(dir_.file("run.LUA").c_str(), 0);
    EXPECT_EQ(joined(g_calls), "script run.LUA | watch run.LUA -1");
    EXPECT_TRUE(logged("Script dropped: " + dir_.file("run.LUA")));
    Reset();
    static std::vector<std::string> notices;
    g_media_notice = [](const std::string& text) { notices.push_back(text); };
    handle_file_open(dir_.file("bad.csl").c_str(), 0);
    EXPECT_EQ(joined(g_calls), "script bad.csl");
    EXPECT_TRUE(logged("CSL: " + dir_.file("bad.csl") + ":1: syntax error"));
    EXPECT_EQ(notices, std::vector<std::string>{"bad.csl:1: syntax error"});   // said as the other refusals
    g_media_notice = nullptr;
    Reset();
    params_.autotype_programs.clear();
    handle_file_open(dir_.file("prog.Bas").c_str(), 1);
    EXPECT_EQ(joined(g_calls), "watch prog.Bas -1");
    ASSERT_EQ(params_.autotype_programs.size(), 1u);  // in turn with typed text, RUN after it
    EXPECT_EQ(params_.autotype_programs[0].text, "10 PRINT 1\n20 GOTO 10\n");
    EXPECT_TRUE(params_.autotype_programs[0].run);
    EXPECT_FALSE(params_.autotype_programs[0].reset);
    EXPECT_TRUE(g_titles.empty());
    EXPECT_EQ(g_current_media_name, "before");
    Reset();
    handle_file_open(dir_.file("missing.bas").c_str(), 0);
    EXPECT_TRUE(logged("Cannot open: " + dir_.file("missing.bas") + ": No such file or directory"));
    EXPECT_TRUE(g_calls.empty());

    // Four characters or fewer: by content, whatever the name.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    write_file(".bas", kDsk);
    Reset();
    handle_file_open(".bas", 1);
    EXPECT_EQ(joined(g_calls), "disk 2 drive 1 512 bytes | watch .bas 1");
    ASSERT_EQ(chdir(cwd), 0);
}

// Junk of any size on the real core: nothing is loaded, no machine change.
TEST_F(FileOpen, JunkLoadsNothing) {
    bind_core_media();
    g_core_media.watch_track = rec_watch;
    for (size_t size : {1u, 7u, 8u, 100u, 4096u, 300000u}) {
        Reset();
        std::string junk(size, '\0');
        for (size_t i = 0; i < size; i++) junk[i] = static_cast<char>(0x80 + (i * 37 + 11) % 97);
        const std::string path = dir_.file("junk" + std::to_string(size) + ".dsk");
        write_file(path, junk);
        params_.model = 2;
        handle_file_open(path.c_str(), 0);
        EXPECT_TRUE(logged("(detected format: 0")) << size;
        EXPECT_TRUE(logged("Not a file Quorvale opens: " + path)) << joined(g_log);
        Core_Disk_Info_Record info;
        std::memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(0, &info);
        EXPECT_EQ(info.Total_Track, 0) << size;
        EXPECT_TRUE(g_calls.empty()) << joined(g_calls);
        EXPECT_EQ(g_current_media_name, "before");
        EXPECT_TRUE(g_reinits.empty());
        EXPECT_EQ(params_.model, 2);
        EXPECT_TRUE(g_titles.empty()) << joined(g_titles);
    }
}

// Every refused file says in the notice (the title) what was refused and why, in the user's
// language, and the log says it in English with the whole path; on the real core.
TEST_F(FileOpen, RefusalsSayWhatAndWhy) {
    bind_core_media();
    g_core_media.watch_track = rec_watch;
    static std::vector<std::string> notices;
    g_media_notice = [](const std::string& text) { notices.push_back(text); };
    std::string cut_sna = padded("MV - SNA", 256);
    cut_sna[16] = 3;
    cut_sna[0x6B] = 64;
    cut_sna = padded(cut_sna, 5000);
    const std::string cut_cro = kCroHigh.substr(0, kCroHigh.size() - 100);
    const std::string empty_cro = cro(group(rom_entry(ROM_HIGH, le32(3), 0, std::string(100, 'x'))));
    const struct {
        const char* file;
        std::string content;
        UiLang lang;
        const char* notice;   // the file name follows the prefix
        const char* log;      // after the path
    } cases[] = {
        {"notes.txt", "shopping list", UI_EN, "Not a file Quorvale opens: notes.txt", ""},
        {"notes.txt", "shopping list", UI_FR, "Fichier que Quorvale n'ouvre pas\u00a0: notes.txt", ""},
        {"cut.sna", cut_sna, UI_EN, "Snapshot refused: cut.sna: damaged or cut short", ": damaged or cut short"},
        {"cut.sna", cut_sna, UI_DE, "Snapshot abgelehnt: cut.sna: besch\u00e4digt oder abgeschnitten",
         ": damaged or cut short"},
        {"cut.cro", cut_cro, UI_EN, "CRO refused: cut.cro: damaged or cut short", ": damaged or cut short"},
        {"empty.cro", empty_cro, UI_ES, "CRO rechazado: empty.cro: ninguna ROM cargable", ": no ROM it can load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        Reset();
        notices.clear();
        I18n::set_language(c.lang);
        const std::string path = dir_.file(c.file);
        write_file(path, c.content);
        handle_file_open(path.c_str(), 0);
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
        const char* en = strstr(c.file, ".txt")         ? "Not a file Quorvale opens: "
                         : strstr(c.file, ".sna")        ? "Snapshot refused: "
                                                         : "CRO refused: ";
        EXPECT_TRUE(logged(en + path + c.log)) << joined(g_log);
        EXPECT_TRUE(g_titles.empty()) << joined(g_titles);   // never the path, as if loaded
        EXPECT_EQ(g_current_media_name, "before");
        EXPECT_TRUE(g_calls.empty()) << joined(g_calls);
    }
    I18n::set_language(UI_EN);
    g_media_notice = nullptr;
}

// A file that cannot be read, on the road of the command line and of a drop, whatever its kind
// (media by content, BASIC text and scripts by their name): the notice (the title) and the log
// say which file and why, nothing is loaded or watched, and a FIFO does not block.
TEST_F(FileOpen, UnreadableFilesAreSaidOnEveryRoad) {
    static std::vector<std::string> notices;
    g_media_notice = [](const std::string& text) { notices.push_back(text); };
    const std::string big(kTextFileCap + 1, ' ');
    for (const char* ext : {".dsk", ".bas", ".csl"}) {
        const struct {
            std::string name;
            const char* reason;
        } cases[] = {
            {std::string("missing") + ext, "No such file or directory"},
            {std::string("empty") + ext, "is empty"},
            {std::string("folder") + ext, "is a folder"},
            {std::string("fifo") + ext, "is not a regular file"},
            {std::string("loop") + ext, "Too many levels of symbolic links"},
            {std::string("zero") + ext, "is not a regular file"},
        };
        write_file(dir_.file(cases[1].name), "");
        mkdir(dir_.file(cases[2].name).c_str(), 0755);
        ASSERT_EQ(mkfifo(dir_.file(cases[3].name).c_str(), 0644), 0);
        ASSERT_EQ(symlink(cases[4].name.c_str(), dir_.file(cases[4].name).c_str()), 0);
        ASSERT_EQ(symlink("/dev/zero", dir_.file(cases[5].name).c_str()), 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Reset();
            notices.clear();
            params_.autotype_programs.clear();
            handle_file_open(dir_.file(c.name).c_str(), 0);
            EXPECT_EQ(notices, std::vector<std::string>{"Cannot open: " + c.name + ": " + c.reason});
            EXPECT_TRUE(logged("Cannot open: " + dir_.file(c.name) + ": " + c.reason)) << joined(g_log);
            EXPECT_TRUE(g_calls.empty()) << joined(g_calls);
            EXPECT_TRUE(g_titles.empty()) << joined(g_titles);
            EXPECT_TRUE(params_.autotype_programs.empty());
            EXPECT_FALSE(logged("queued")) << joined(g_log);
            EXPECT_FALSE(logged("CSL: loaded")) << joined(g_log);
        }
    }
    // Over a BASIC program's or a script's size.
    write_file(dir_.file("big.bas"), big);
    Reset();
    notices.clear();
    handle_file_open(dir_.file("big.bas").c_str(), 0);
    EXPECT_EQ(notices, std::vector<std::string>{"Cannot open: big.bas: too large (more than 512 KiB)"});
    // The command line's BASIC text and text to type are read before the window: said once it is.
    g_media_notice = nullptr;
    EmuAppParams params;
    ProgramOptions opt;
    const std::string fifo = dir_.file("fifo.bas"), folder = dir_.file("folder.bas");
    const char* argv[] = {"quorvale-lite", "--autotype-file", folder.c_str(), fifo.c_str()};
    ASSERT_EQ(parse_args(4, argv, params, opt, nullptr), PARSE_RUN);
    EXPECT_TRUE(params.autotype_programs.empty());
    EXPECT_LT(params.autotype_pos, 0);
    notices.clear();
    media_notice_bind([](const std::string& text) { notices.push_back(text); });
    EXPECT_EQ(notices, (std::vector<std::string>{"Cannot open: folder.bas: is a folder",
                                                 "Cannot open: fifo.bas: is not a regular file"}));
    media_notice_bind(nullptr);
}

// The discs of the last run: kept by their path from the root, so that a start in another folder
// opens (and later writes) the same file; one missing at a start is said and stays remembered.
TEST_F(FileOpen, RememberedDiscsAreTheFilesOfTheLastRun) {
    static std::vector<std::string> notices;
    g_media_notice = [](const std::string& text) { notices.push_back(text); };
    mkdir(dir_.file("x").c_str(), 0755);
    mkdir(dir_.file("y").c_str(), 0755);
    write_file(dir_.file("x/game.dsk"), kDsk);
    write_file(dir_.file("y/game.dsk"), kExtDsk + "other");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.file("x").c_str()), 0);
    handle_file_open("game.dsk", 0);
    ASSERT_EQ(chdir(dir_.file("y").c_str()), 0);
    char x[4096];
    ASSERT_NE(realpath(dir_.file("x").c_str(), x), nullptr);
    const std::string kept = disc_to_remember(0);
    EXPECT_EQ(kept, std::string(x) + "/game.dsk");
    // The next start, in folder y, which holds another game.dsk.
    Reset();
    g_current_disk_path[0].clear();
    const std::string last[2] = {kept, dir_.file("gone.dsk")};
    open_remembered_discs(last);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(joined(g_calls), "disk 2 drive 0 512 bytes | watch game.dsk 0");   // x's, not y's (517 bytes)
    EXPECT_EQ(g_titles, std::vector<std::string>{kept});
    EXPECT_EQ(g_current_disk_path[0], kept);
    EXPECT_EQ(notices, std::vector<std::string>{"Disc B of the last run not opened: " + dir_.file("gone.dsk") +
                                                ": No such file or directory"});
    EXPECT_TRUE(logged("Disc B of the last run not opened: " + dir_.file("gone.dsk") +
                       ": No such file or directory (kept for the next start)"));
    // Kept for when it is back, while drive B holds no other disc.
    EXPECT_EQ(disc_to_remember(1), dir_.file("gone.dsk"));
    write_file(dir_.file("b.dsk"), kDsk);
    handle_file_open(dir_.file("b.dsk").c_str(), 1);
    EXPECT_EQ(disc_to_remember(1), dir_.file("b.dsk"));
    g_media_notice = nullptr;
}

// Third-party media named on the command line, opened as start-up opens them.
TEST_F(FileOpen, CommandLineMediaFromTheTestMaterial) {
    struct Case {
        const char* file;
        int kind;
        const char* call;
    } cases[] = {
        {"media/cpcrogue/rogue.dsk", 2, "disk 2 drive 0 204544 bytes"},
        {"floppy/hfe/hxc_v35.hfe", 3, "disk 3 drive 0 1004544 bytes"},
        {"media/cpcrogue/cpcrogue.cdt", 5, "cdt 8107 bytes"},
        {"media/cpcrogue/cpcrogue.sna", 1, "sna 65792 bytes after a hard reset"},
        {"plus/cartridges/picogx/Basic_Plus_En.cpr", 6, "cpr 65580 bytes mode 0"},
        {"plus/cartridges/system_fr_burnin_rubber_basic.cro", 7, "watch system_fr_burnin_rubber_basic.cro -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(QV_TESTDATA_DIR) + "/" + c.file;
        if (access(path.c_str(), R_OK) != 0) {
            std::printf("skipped: %s not found\n", path.c_str());
            continue;
        }
        Reset();
        EmuAppParams params;
        ProgramOptions opt;
        const char* argv[] = {"quorvale-lite", path.c_str()};
        ASSERT_EQ(parse_args(2, argv, params, opt, nullptr), PARSE_RUN);
        ASSERT_EQ(params.file_to_load, path);
        handle_file_open(params.file_to_load.c_str(), 0);
        EXPECT_TRUE(logged("(detected format: " + std::to_string(c.kind) + ",")) << joined(g_log);
        ASSERT_FALSE(g_calls.empty());
        EXPECT_EQ(g_calls[0], c.call);
    }
}

}  // namespace
