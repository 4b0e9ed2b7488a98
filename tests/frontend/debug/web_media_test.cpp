// Discs handed out by the debug server, the file watch and the diagnostic report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "app/file_open.h"
#include "debug/diagnostic_report.h"
#include "debug/file_watch.h"
#include "debug/web_server.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/disc_drive.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/fdc_harness.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"
#include "helpers/web_client.h"
#include "media/disc_save.h"
#include "media/quorvale_files.h"

using fe_test::TempDir;

namespace {

// Whether sector C1 of track t of a DSK image holds data.
bool Holds(const std::string& image_text, u8 t, const std::vector<u8>& data, u8 r = 0xC1) {
    const std::vector<u8> image(image_text.begin(), image_text.end());
    u32 at = 0, length = 0;
    if (image.empty() || !DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), t, 0, at, length)) return false;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(image.data() + at, length, image[0] == 'E' ? 1 : 0, b);
    const int k = DSK.Recherche_Secteur_DSK(b, r);
    return k >= 0 && std::equal(data.begin(), data.end(), image.begin() + at + b.Sector[k].Offset);
}

class WebDisc : public ::testing::Test {
protected:
    void SetUp() override {
        bind_core_media();
        opts_.port = 0;
        ASSERT_TRUE(web_server_start(&opts_));
    }
    void TearDown() override {
        web_server_stop();
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        G_CORE_ACTIVE_DRIVE = 0;
        g_core_media = CoreMediaOps();
        g_current_disk_path[0].clear();
        g_current_disk_path[1].clear();
    }
    // A WRITE DATA of sector C1 on track t of drive A, through the controller.
    void Write(u8 t, const std::vector<u8>& data) {
        fdc_test::Start_Controller();
        FDC.present_cylinder[0] = t;
        const fdc_test::Outcome o = fdc_test::Exec({0x45, 0x00, t, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, data);
        ASSERT_EQ(o.result.size(), 7u);
    }
    // The request is sent from another thread; this one, which made the disc's calls into the
    // core, serves it as the main loop does.
    webtest::Reply Save(int drive) {
        const int port = opts_.port;
        std::future<webtest::Reply> reply = std::async(std::launch::async, [port, drive] {
            return webtest::Post(port, "/api/disk", "{\"action\":\"save\",\"drive\":" + std::to_string(drive) + "}");
        });
        while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) web_server_service(&opts_);
        return reply.get();
    }

    TempDir tmp_;
    fe_test::EnvVar data_{"XDG_DATA_HOME", tmp_.file("data").c_str()};
    WebServerOpts opts_;
};

}  // namespace

TEST_F(WebDisc, SavesAddUpAndKeepTheDiscsFileToWriteBack) {
    const std::vector<u8> image = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
    if (image.empty()) GTEST_SKIP() << "rogue.dsk not found";
    const std::string path = tmp_.file("game.dsk");
    fe_test::write_file(path, std::string(image.begin(), image.end()));
    ASSERT_TRUE(load_file(path.c_str(), 0));
    const std::vector<u8> one = dsktest::Pattern(512, 1), two = dsktest::Pattern(512, 2);
    Write(1, one);
    webtest::Reply r = Save(0);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.Has_Header("Content-Disposition: attachment; filename=\"disk_A.dsk\""));
    EXPECT_FALSE(r.Has_Header("Access-Control-Allow"));
    EXPECT_TRUE(Holds(r.body, 1, one));
    Write(2, two);
    r = Save(0);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), image.size());
    EXPECT_TRUE(Holds(r.body, 1, one));
    EXPECT_TRUE(Holds(r.body, 2, two));
    // The disc is still to be written back to its own file.
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
    write_back_all();
    const std::vector<u8> file = cpc6128::Read_File(path);
    EXPECT_TRUE(Holds(std::string(file.begin(), file.end()), 1, one));
    EXPECT_TRUE(Holds(std::string(file.begin(), file.end()), 2, two));
    // No disc in drive B: 409, and why.
    const webtest::Reply empty = Save(1);
    EXPECT_EQ(empty.status, 409);
    EXPECT_EQ(empty.body, "{\"error\":\"drive B holds no disc\"}");
}

TEST_F(WebDisc, LargeExtendedImageDownloadsWhole) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 80; t++)
        for (u8 s = 0; s < 2; s++) tracks.push_back(dsktest::Data_Track(t, s, 10));
    const std::vector<u8> image = dsktest::Build(true, 80, 2, tracks);
    ASSERT_GT(image.size(), 839680u);
    const std::string path = tmp_.file("big.dsk");
    fe_test::write_file(path, std::string(image.begin(), image.end()));
    ASSERT_TRUE(load_file(path.c_str(), 1));
    const webtest::Reply r = Save(1);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.Has_Header("filename=\"disk_B.dsk\""));
    EXPECT_TRUE(r.Has_Header("Content-Length: " + std::to_string(image.size())));
    EXPECT_EQ(r.body, std::string(image.begin(), image.end()));
}

// ---- File watch ----

namespace {

std::vector<std::pair<std::string, int>> g_reloads;
bool Record(const char* path, int drive) {
    g_reloads.emplace_back(path, drive);
    return true;
}

class FileWatch : public ::testing::Test {
protected:
    void SetUp() override {
        file_watch_clear();
        g_reloads.clear();
    }
    void TearDown() override {
        file_watch_clear();
        g_core_media = CoreMediaOps();
        g_current_disk_path[0].clear();
        g_current_disk_path[1].clear();
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        G_CORE_ACTIVE_DRIVE = 0;
    }
    // A new modification time (file systems keep nanoseconds; a pause makes sure it moves).
    static void Rewrite(const std::string& path, const std::string& bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fe_test::write_file(path, bytes);
    }
    // rogue.dsk as disc_ (named `disc`) and cpcrogue.cdt as cdt_ in the test's folder, the
    // program's media functions and the watch bound; false when the test material lacks them.
    bool Media_Files(const char* disc) {
        image_ = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
        tape_ = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/cpcrogue.cdt"));
        if (image_.empty() || tape_.empty()) return false;
        data_ = std::make_unique<fe_test::EnvVar>("XDG_DATA_HOME", tmp_.file("data").c_str());
        bind_core_media();
        g_core_media.watch_track = [](const char* p, int d) { file_watch_track(p, d); };
        g_core_media.watch_untrack_drive = file_watch_untrack_drive;
        disc_ = tmp_.file(disc);
        cdt_ = tmp_.file("t.cdt");
        fe_test::write_file(disc_, std::string(image_.begin(), image_.end()));
        fe_test::write_file(cdt_, std::string(tape_.begin(), tape_.end()));
        return true;
    }
    TempDir tmp_;
    std::unique_ptr<fe_test::EnvVar> data_;
    std::vector<u8> image_, tape_;
    std::string disc_, cdt_;
};

}  // namespace

TEST_F(FileWatch, ChangedFileReloadsOnceAfterItSettles) {
    const std::string a = tmp_.file("a.dsk"), b = tmp_.file("b.dsk");
    fe_test::write_file(a, "one");
    file_watch_track("", 0);
    file_watch_track(b, 1);  // missing when tracked
    file_watch_track(a, -1);
    file_watch_track(a, 1);  // tracked again: one entry, the later drive; B's earlier path dropped
    EXPECT_EQ(file_watch_count(), 1u);
    EXPECT_EQ(file_watch_poll(Record), 0u);
    // Written in two halves across polls: one reload, after the second half has held.
    Rewrite(a, "half");
    EXPECT_EQ(file_watch_poll(Record), 0u);
    Rewrite(a, "half and the rest");
    EXPECT_EQ(file_watch_poll(Record), 0u);
    EXPECT_EQ(file_watch_poll(Record), 1u);
    EXPECT_EQ(file_watch_poll(Record), 0u);
    ASSERT_EQ(g_reloads.size(), 1u);
    EXPECT_EQ(g_reloads[0], std::make_pair(a, 1));
    // A deleted file stays watched and reloads when it comes back.
    std::remove(a.c_str());
    EXPECT_EQ(file_watch_poll(Record), 0u);
    Rewrite(a, "back");
    file_watch_poll(Record);
    EXPECT_EQ(file_watch_poll(Record), 1u);
    // Dropped with its drive.
    file_watch_untrack_drive(1);
    EXPECT_EQ(file_watch_count(), 0u);
}

TEST_F(FileWatch, ReloadsGoBackIntoTheirDrive) {
    if (!Media_Files("b.dsk")) GTEST_SKIP() << "cpcrogue media not found";
    const std::string &disc = disc_, &cdt = cdt_;
    const std::vector<u8>& tape = tape_;
    const std::string text(image_.begin(), image_.end());
    handle_file_open(disc.c_str(), 1);
    handle_file_open(cdt.c_str(), 0);
    EXPECT_EQ(file_watch_count(), 2u);
    fdc_test::Start_Controller(false);  // the drives at rest
    // A replaced disc image goes back into drive B, once.
    std::string changed = text;
    changed[0x200] ^= 0x55;
    Rewrite(disc, changed);
    file_watch_poll(file_watch_reopen);
    EXPECT_EQ(file_watch_poll(file_watch_reopen), 1u);
    EXPECT_EQ(file_watch_poll(file_watch_reopen), 0u);
    EXPECT_EQ(g_current_disk_path[1], disc);
    Core_Disk_Info_Record info;
    Core_Disk_Get_Disk_Info(1, &info);
    ASSERT_TRUE(info.pBuffer);
    EXPECT_EQ(info.pBuffer[0x200], static_cast<u8>(changed[0x200]));
    // A rewritten tape opens again (drive 0 passed on).
    Core_Tape_Eject();
    Rewrite(cdt, std::string(tape.begin(), tape.end()));
    file_watch_poll(file_watch_reopen);
    EXPECT_EQ(file_watch_poll(file_watch_reopen), 1u);
    Core_Tape_Info_Record t;
    std::memset(&t, 0, sizeof t);
    Core_Tape_Info(&t);
    EXPECT_NE(t.pBuffer, nullptr);
    EXPECT_EQ(g_current_disk_path[1], disc);
    // A blank disc in B drops B's watched file.
    ASSERT_TRUE(create_blank_disk(1));
    EXPECT_EQ(file_watch_count(), 1u);
}

// A watched file that changes into one its loader refuses (cut to 0 bytes, or not a disc image)
// is said refused, never "opened again": the drive keeps its disc, the deck its tape.
TEST_F(FileWatch, RefusedChangeIsSaidRefused) {
    if (!Media_Files("a.dsk")) GTEST_SKIP() << "cpcrogue media not found";
    const std::string &disc = disc_, &cdt = cdt_;
    const std::vector<u8>& image = image_;
    ASSERT_TRUE(handle_file_open(disc.c_str(), 0));
    ASSERT_TRUE(handle_file_open(cdt.c_str(), 0));
    fdc_test::Start_Controller(false);
    const struct {
        std::string path, bytes, said;
    } cases[] = {
        {disc, "", disc + " changed and was refused: drive A keeps its disc"},
        {disc, "not a disc image", disc + " changed and was refused: drive A keeps its disc"},
        {cdt, "", cdt + " changed and was refused: not opened again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " holding " + std::to_string(c.bytes.size()) + " bytes");
        LogCapture log;
        Rewrite(c.path, c.bytes);
        file_watch_poll(file_watch_reopen);
        EXPECT_EQ(file_watch_poll(file_watch_reopen), 1u);
        EXPECT_TRUE(LogCapture::has(c.said));
        EXPECT_FALSE(LogCapture::has(" opened again (drive"));
        EXPECT_TRUE(disctest::Copy(0) == image);
        Core_Tape_Info_Record t;
        std::memset(&t, 0, sizeof t);
        Core_Tape_Info(&t);
        EXPECT_NE(t.pBuffer, nullptr);
    }
}

TEST_F(FileWatch, DiscWrittenByTheMachineAndReplacedKeepsBoth) {
    const std::vector<u8> image = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
    if (image.empty()) GTEST_SKIP() << "rogue.dsk not found";
    fe_test::EnvVar data("XDG_DATA_HOME", tmp_.file("data").c_str());
    bind_core_media();
    g_core_media.watch_track = [](const char* p, int d) { file_watch_track(p, d); };
    const std::string disc = tmp_.file("game.dsk");
    const std::string text(image.begin(), image.end());
    fe_test::write_file(disc, text);
    handle_file_open(disc.c_str(), 0);
    const std::vector<u8> written = dsktest::Pattern(512, 7);
    fdc_test::Start_Controller();
    FDC.present_cylinder[0] = 1;
    ASSERT_EQ(fdc_test::Exec({0x45, 0x00, 1, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, written).result.size(), 7u);
    // Another program replaces the file while the controller writes on the disc (a WRITE DATA
    // in its execution phase): the new file waits, and the write lands on the disc in the drive.
    std::string rebuilt = text;
    rebuilt[0x200] ^= 0x33;
    ASSERT_TRUE(fdc_test::Command({0x45, 0x00, 1, 0, 0xC2, 2, 0xC2, 0x2A, 0xFF}));
    Rewrite(disc, rebuilt);
    file_watch_poll(file_watch_reopen);
    EXPECT_EQ(file_watch_poll(file_watch_reopen), 0u);
    EXPECT_EQ(file_watch_poll(file_watch_reopen), 0u);
    const std::vector<u8> more = dsktest::Pattern(512, 8);
    ASSERT_EQ(fdc_test::Drive(more).result.size(), 7u);
    // Once the write is done the new file loads, the motor still running, and the machine's
    // changes go to the data folder.
    EXPECT_EQ(FDC.motor_on, 1u);
    ASSERT_EQ(file_watch_poll(file_watch_reopen), 1u);
    EXPECT_EQ(fe_test::read_file(disc), rebuilt);
    EXPECT_EQ(g_current_disk_path[0], disc);
    std::vector<std::string> saved;
    if (DIR* d = opendir(disc_save_folder().c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') saved.push_back(disc_save_folder() + "/" + e->d_name);
        closedir(d);
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(Holds(fe_test::read_file(saved[0]), 1, written));
    EXPECT_TRUE(Holds(fe_test::read_file(saved[0]), 1, more, 0xC2));
    // The saved copy is not watched in the drive's place.
    EXPECT_EQ(file_watch_count(), 1u);
    Core_Disk_Info_Record info;
    Core_Disk_Get_Disk_Info(0, &info);
    ASSERT_TRUE(info.pBuffer);
    EXPECT_EQ(std::string(info.pBuffer, info.pBuffer + info.Length), rebuilt);
    write_back_all();
    EXPECT_EQ(fe_test::read_file(disc), rebuilt);
}

// ---- Diagnostic report ----

TEST(DiagnosticReport, SectionsAndHostValues) {
    TempDir tmp;
    DiagnosticInfo i;
    i.frontend = "SDL2";
    i.app_version = "1.10.2";
    i.core_version = 0x260522;
    i.model_name = "6128";
    i.crtc_type = 1;
    i.rom_dir = "";
    i.web_active = true;
    i.web_url = "http://127.0.0.1:8765";
    const std::string path = write_diagnostic_report(i, tmp.file("r.txt"));
    ASSERT_EQ(path, tmp.file("r.txt"));
    const std::string text = fe_test::read_file(path);
    for (const char* s : {"== Quorvale Lite 1.10.2 (SDL2) \xE2\x80\x94 Diagnostic Report ==\n", "Generated  : ",
                          "[System]\n  OS       : ", "[Emulator]\n", "  Core     : v260522\n",
                          "  Model    : CPC 6128\n", "  CRTC     : type 1\n", "  Sound    : Mono\n",
                          "  ROM dir  : N/A\n", "  Fullscreen: no\n", "[Audio]\n", "[Video]\n  Renderer : N/A\n\n[Debug server]\n",
                          "  Status   : active \xE2\x80\x94 http://127.0.0.1:8765\n"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    EXPECT_EQ(text.find("Window"), std::string::npos);
    EXPECT_NE(text.find(" Linux "), std::string::npos) << text;
    // The host figures are those of /proc and nproc.
    const HostInfo h = diagnostic_host_info();
    EXPECT_NE(text.find("  CPU      : " + h.cpu + "\n"), std::string::npos);
    const std::string cpuinfo = fe_test::read_file("/proc/cpuinfo");
    const size_t m = cpuinfo.find("model name");
    if (m != std::string::npos) {
        const size_t colon = cpuinfo.find(':', m), eol = cpuinfo.find('\n', m);
        EXPECT_EQ(h.cpu.rfind(cpuinfo.substr(colon + 2, eol - colon - 2), 0), 0u) << h.cpu;
    }
    EXPECT_NE(h.cpu.find("(" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " logical processors)"), std::string::npos);
    const std::string meminfo = fe_test::read_file("/proc/meminfo");
    const unsigned long long kb = std::strtoull(meminfo.c_str() + meminfo.find("MemTotal:") + 9, nullptr, 10);
    EXPECT_NE(text.find("  RAM      : " + std::to_string(kb / 1024) + " MB total, "), std::string::npos) << text;
    // A folder that does not exist: nothing written. A FIFO is refused at once, a link written
    // through to its target.
    EXPECT_EQ(write_diagnostic_report(i, tmp.file("no/such/dir/r.txt")), "");
    ASSERT_EQ(mkfifo(tmp.file("fifo.txt").c_str(), 0644), 0);
    EXPECT_EQ(write_diagnostic_report(i, tmp.file("fifo.txt")), "");
    ASSERT_EQ(symlink(tmp.file("target.txt").c_str(), tmp.file("link.txt").c_str()), 0);
    EXPECT_EQ(write_diagnostic_report(i, tmp.file("link.txt")), tmp.file("link.txt"));
    EXPECT_NE(fe_test::read_file(tmp.file("target.txt")).find("  Model    : CPC 6128\n"), std::string::npos);
    // The default path is the configuration folder's.
    fe_test::EnvVar cfg("QUORVALE_CONFIG_DIR", tmp.file("cfg").c_str());
    mkdir(tmp.file("cfg").c_str(), 0755);
    EXPECT_EQ(write_diagnostic_report(i, ""), tmp.file("cfg") + "/quorvale-lite-report.txt");
    // On a first run the configuration folder does not exist yet: it is made, as the
    // configuration writer makes it, two levels deep here.
    fe_test::EnvVar first("QUORVALE_CONFIG_DIR", tmp.file("home/.config/quorvale-lite").c_str());
    const std::string report = tmp.file("home/.config/quorvale-lite/quorvale-lite-report.txt");
    EXPECT_EQ(write_diagnostic_report(i, ""), report);
    EXPECT_NE(fe_test::read_file(report).find("  Model    : CPC 6128\n"), std::string::npos);
}
