// Disc write-back in the front-end: a changed disc reaches its file (or the disc folder) when it
// leaves its drive, the write replaces the file whole or not at all, and a blank disc saved at
// the end of the program gives its program back on a machine switched on anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "app/file_open.h"
#include "app/web_apply.h"
#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "config/run_params.h"
#include "debug/file_watch.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/disc_drive.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/fdc_harness.h"
#include "helpers/frontend_test_util.h"
#include "helpers/hfe_mfm_reader.h"
#include "helpers/ipf_writer.h"
#include "helpers/log_capture.h"
#include "input/typein.h"
#include "media/disc_save.h"
#include "media/disc_use.h"
#include "media/quorvale_files.h"
#include "media/snapshot_files.h"
#include "script/csl_script.h"

using fe_test::EnvVar;
using fe_test::TempDir;

namespace {

const std::vector<u8> kWritten = dsktest::Pattern(512, 99);

std::vector<u8> Bytes(const std::string& path) { return cpc6128::Read_File(path); }

// Whether sector C1 of track 1 of the DSK file at path holds the written bytes.
bool Holds_Write(const std::string& path) {
    const std::vector<u8> image = Bytes(path);
    u32 at = 0, length = 0;
    if (image.empty() || !DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), 1, 0, at, length)) return false;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(image.data() + at, length, image[0] == 'E' ? 1 : 0, b);
    const int k = DSK.Recherche_Secteur_DSK(b, 0xC1);
    return k >= 0 && std::equal(kWritten.begin(), kWritten.end(), image.begin() + at + b.Sector[k].Offset);
}

// Files of the disc folder.
std::vector<std::string> Saved_Discs() {
    std::vector<std::string> out;
    if (DIR* d = opendir(disc_save_folder().c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(disc_save_folder() + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

class DiscSave : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
        if (image_.empty()) GTEST_SKIP() << "rogue.dsk not found";
        bind_core_media();
        path_ = tmp_.file("game.dsk");
        other_ = tmp_.file("other.dsk");
        fe_test::write_file(path_, std::string(image_.begin(), image_.end()));
        fe_test::write_file(other_, std::string(image_.begin(), image_.end()));
        ASSERT_TRUE(load_file(path_.c_str(), 0));
    }
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        G_CORE_ACTIVE_DRIVE = 0;
        g_core_media = CoreMediaOps();
        g_current_disk_path[0].clear();
        g_current_disk_path[1].clear();
    }

    // SAVE-like change: sector C1 of track 1 of drive A written through the controller.
    void Write_Disc() {
        fdc_test::Start_Controller();
        FDC.present_cylinder[0] = 1;
        const fdc_test::Outcome o = fdc_test::Exec({0x45, 0x00, 1, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, kWritten);
        ASSERT_EQ(o.result.size(), 7u);
        ASSERT_TRUE(Core_Disk_Get_Write_State(0));
    }

    TempDir tmp_;
    EnvVar data_{"XDG_DATA_HOME", tmp_.file("data").c_str()};
    std::vector<u8> image_;
    std::string path_, other_;
};

struct Leave_Case {
    const char* name;
    void (*leave)(const std::string& other);
    bool written_after;  // the drive then holds a disc written since loading
};

// However a changed disc leaves its drive, what was written reaches its file.
TEST_F(DiscSave, ChangedDiscReachesItsFileWhenItLeaves) {
    const Leave_Case cases[] = {
        {"another disc", [](const std::string& other) { ASSERT_TRUE(load_file(other.c_str(), 0)); }, false},
        {"a snapshot", [](const std::string&) {
             // One that loads: a version-1 file, its 64 KiB of RAM.
             std::string sna = "MV - SNA" + std::string(256 - 8 + 65536, '\0');
             sna[0x10] = 1;
             sna[0x6B] = 64;
             EXPECT_TRUE(g_core_media.sna_load(reinterpret_cast<const u8*>(sna.data()), (u32)sna.size(), true));
         }, false},
        {"the end of the program", [](const std::string&) { write_back_all(); }, false},
        {"a blank disc", [](const std::string&) {
             ASSERT_TRUE(create_blank_disk(0));
             EXPECT_TRUE(g_current_disk_path[0].empty());  // saved in the disc folder, not over game.dsk
         }, false},  // a blank disc holds nothing written until the machine writes on it
    };
    for (const Leave_Case& c : cases) {
        fe_test::write_file(path_, std::string(image_.begin(), image_.end()));
        ASSERT_TRUE(load_file(path_.c_str(), 0)) << c.name;
        Write_Disc();
        if (HasFatalFailure()) return;
        EXPECT_FALSE(Holds_Write(path_)) << c.name;
        c.leave(other_);
        EXPECT_TRUE(Holds_Write(path_)) << c.name;
        EXPECT_EQ(Bytes(path_).size(), image_.size()) << c.name;
        EXPECT_EQ(Core_Disk_Get_Write_State(0), c.written_after) << c.name;
    }
    EXPECT_TRUE(Saved_Discs().empty());
    EXPECT_EQ(tmp_.entries().size(), 2u);  // no temporary file left beside the images
}

// A disc whose file another program changed since it was loaded does not overwrite that file:
// it goes to a new file in the disc folder, which becomes its file.
TEST_F(DiscSave, FileChangedMeanwhileIsKept) {
    Write_Disc();
    if (HasFatalFailure()) return;
    const std::string rebuilt = std::string(image_.begin(), image_.end()) + "new";
    fe_test::write_file(path_, rebuilt);
    ASSERT_TRUE(write_back_drive(0));
    EXPECT_EQ(fe_test::read_file(path_), rebuilt);
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find("/quorvale-lite/discs/disc_"), std::string::npos);
    EXPECT_EQ(saved[0].substr(saved[0].size() - 6), "_A.dsk");
    EXPECT_TRUE(Holds_Write(saved[0]));
    EXPECT_EQ(g_current_disk_path[0], saved[0]);
}

// A disc opened through a symbolic link (relative, into another folder) or a hard link is saved
// into the file the user has: the image behind the link holds the write, the link stays a link,
// the other name of a hard link holds it too, and nothing goes to the disc folder.
TEST_F(DiscSave, ChangesReachTheFileBehindALink) {
    ASSERT_EQ(mkdir(tmp_.file("lib").c_str(), 0755), 0);
    const std::string target = tmp_.file("lib/game.dsk");
    const struct {
        const char* name;
        bool symbolic;
    } cases[] = {{"link.dsk", true}, {"hard.dsk", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fe_test::write_file(target, std::string(image_.begin(), image_.end()));
        const std::string opened = tmp_.file(c.name);
        ASSERT_EQ(c.symbolic ? symlink("lib/game.dsk", opened.c_str()) : link(target.c_str(), opened.c_str()), 0);
        ASSERT_TRUE(load_file(opened.c_str(), 0));
        Write_Disc();
        if (HasFatalFailure()) return;
        write_back_all();
        EXPECT_TRUE(Holds_Write(target));
        EXPECT_TRUE(Holds_Write(opened));
        struct stat st;
        ASSERT_EQ(lstat(opened.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.symbolic);
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, c.symbolic ? 1u : 2u);
        EXPECT_EQ(g_current_disk_path[0], opened);
        Core_Disk_Eject(0);
        unlink(opened.c_str());
    }
    EXPECT_TRUE(Saved_Discs().empty());
    EXPECT_EQ(tmp_.entries().size(), 3u);  // game.dsk, other.dsk and lib: nothing left beside them
}

// A write into a folder the user may not write keeps the old file whole and leaves nothing
// beside it (run as an unprivileged user when the tests run as root).
TEST_F(DiscSave, ReadOnlyFolderKeepsTheOldFile) {
    Write_Disc();
    if (HasFatalFailure()) return;
    const std::string folder = tmp_.file("ro");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string target = folder + "/game.dsk";
    fe_test::write_file(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);  // only the folder is read-only
    ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(save_disk_to(0, target.c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
    EXPECT_EQ(fe_test::read_file(target), "old contents");
    DIR* d = opendir(folder.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (dirent* e = readdir(d)) files += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(files, 1);
}

// The notices of the write-back, as the window title shows them.
std::vector<std::string> g_notices;
void Record_Notice(const std::string& text) { g_notices.push_back(text); }

mode_t Mode_Of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// An image the user has read-only (as root too, for whom access() grants every write) is never
// written over: the disc goes to the disc folder and the title says why. One the user may write
// is written back and keeps its mode.
TEST_F(DiscSave, ReadOnlyImageGoesToTheDiscFolderAndModesStay) {
    const struct {
        mode_t mode;
        bool to_folder;
    } cases[] = {{0444, true}, {0400, true}, {0640, false}, {0600, false}};
    g_media_notice = Record_Notice;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        g_notices.clear();
        for (const std::string& f : Saved_Discs()) unlink(f.c_str());
        fe_test::write_file(path_, std::string(image_.begin(), image_.end()));
        ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
        ASSERT_TRUE(load_file(path_.c_str(), 0));
        Write_Disc();
        if (HasFatalFailure()) break;
        EXPECT_TRUE(write_back_drive(0));
        EXPECT_FALSE(Core_Disk_Get_Write_State(0));
        EXPECT_EQ(Mode_Of(path_), c.mode);
        EXPECT_EQ(Holds_Write(path_), !c.to_folder);
        const std::vector<std::string> saved = Saved_Discs();
        ASSERT_EQ(saved.size(), c.to_folder ? 1u : 0u);
        if (!c.to_folder) {
            EXPECT_EQ(g_current_disk_path[0], path_);
            EXPECT_TRUE(g_notices.empty());
            continue;
        }
        EXPECT_TRUE(Bytes(path_) == image_);
        EXPECT_TRUE(Holds_Write(saved[0]));
        EXPECT_EQ(g_current_disk_path[0], saved[0]);
        EXPECT_EQ(g_notices, std::vector<std::string>{"game.dsk is read-only: disc saved to " + saved[0]});
    }
    chmod(path_.c_str(), 0644);
    g_media_notice = nullptr;
}

// Writes of more than `bytes` bytes to any file fail (EFBIG), as on a full filesystem, for as long
// as the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_;
    void (*old_handler_)(int);
};

// A changed disc whose changes can be saved nowhere (its file and the disc folder both full) is
// never thrown away: another disc, a blank disc and a snapshot that brings discs are refused with
// the reason, the drive keeps its disc, and once there is room the changes reach the file.
TEST_F(DiscSave, ChangesSavedNowhereKeepTheDiscInItsDrive) {
    const std::vector<u8> snapshot = snapshot_bytes();
    ASSERT_FALSE(snapshot.empty());
    ASSERT_EQ(Core_File_Check_SNA(snapshot.data(), (u32)snapshot.size()), 2);   // it brings discs
    g_media_notice = Record_Notice;
    g_notices.clear();
    Write_Disc();
    if (HasFatalFailure()) return;
    {
        FileSizeLimit full(4096);
        LogCapture log;
        EXPECT_FALSE(write_back_drive(0));
        EXPECT_TRUE(disc_changes_unsaved(0));
        const std::string tried = disc_save_failure(0);
        EXPECT_EQ(tried.rfind(path_ + " (File too large), ", 0), 0u) << tried;
        EXPECT_NE(tried.find("/quorvale-lite/discs/disc_"), std::string::npos) << tried;
        EXPECT_EQ(tried.substr(tried.size() - 23), "_A.dsk (File too large)") << tried;
        // Each attempt names the disc-folder file of its own second: the texts are compared
        // without the time.
        auto timeless = [](std::string t) {
            for (size_t at = t.find("/disc_"); at != std::string::npos; at = t.find("/disc_", at + 1))
                if (at + 21 <= t.size()) t.replace(at + 6, 15, "YYYYMMDD_HHMMSS");
            return t;
        };
        const std::string reason = timeless("the changes on disc A could not be saved (" + tried + ")");

        EXPECT_FALSE(load_file(other_.c_str(), 0));
        EXPECT_FALSE(load_snapshot("state.sna", snapshot.data(), snapshot.size()));
        EXPECT_FALSE(create_blank_disk(0));
        // The debug server's blank disc is answered with the refusal, not ok.
        {
            EmuAppParams params;
            WebApplyHost host;
            host.params = &params;
            WebPending create;
            create.disk_create = true;
            EXPECT_EQ(timeless(web_apply_batch(create, host)), "blank disc refused: " + reason);
        }
        ASSERT_EQ(g_notices.size(), 2u);
        EXPECT_EQ(timeless(g_notices[0]), "Disc refused: other.dsk: " + reason);
        EXPECT_EQ(timeless(g_notices[1]), "Snapshot refused: state.sna: " + reason);
        // The end of the program says it, with the files tried.
        write_back_all();
        EXPECT_TRUE(LogCapture::has("Disc A could not be saved: tried " + path_ + " (File too large)"));
    }
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(0, &info);
    EXPECT_EQ(std::u16string(info.Name), path_to_u16(path_.c_str()));
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
    EXPECT_EQ(g_current_disk_path[0], path_);
    EXPECT_TRUE(Saved_Discs().empty());
    EXPECT_TRUE(Bytes(path_) == image_);

    // Room again: the next disc goes in, and the changes reach the file first.
    ASSERT_TRUE(load_file(other_.c_str(), 0));
    EXPECT_TRUE(Holds_Write(path_));
    EXPECT_EQ(g_current_disk_path[0], other_);
    EXPECT_FALSE(disc_changes_unsaved(0));
    g_media_notice = nullptr;
}

// A file that fails to load as a disc never ejects the changed disc in the drive, and nothing is
// written back for it: the refusal comes before the write-back.
TEST_F(DiscSave, RefusedFileLeavesTheChangedDiscAlone) {
    Write_Disc();
    if (HasFatalFailure()) return;
    g_media_notice = Record_Notice;
    const struct {
        const char* name;
        std::string bytes;
        const char* notice;
    } cases[] = {
        {"notes.txt", "just some text, no disc image", "Not a file Quorvale opens: notes.txt"},
        {"cut.dsk", std::string(image_.begin(), image_.begin() + 256 + 256 + 1000),
         "Disc refused: cut.dsk: damaged or cut short"},
        {"v3.hfe", "HXCHFEV3" + std::string(1024, '\0'), "Disc refused: v3.hfe: HFE v3 is not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_notices.clear();
        const std::string file = tmp_.file(c.name);
        fe_test::write_file(file, c.bytes);
        EXPECT_FALSE(load_file(file.c_str(), 0));
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_EQ(g_notices[0], c.notice);
        Core_Disk_Info_Record info;
        std::memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(0, &info);
        EXPECT_EQ(info.Length, image_.size());
        EXPECT_EQ(std::u16string(info.Name), path_to_u16(path_.c_str()));
        EXPECT_TRUE(Core_Disk_Get_Write_State(0));
        EXPECT_EQ(g_current_disk_path[0], path_);
        EXPECT_FALSE(Holds_Write(path_));
    }
    g_media_notice = nullptr;
    EXPECT_TRUE(write_back_drive(0));
    EXPECT_TRUE(Holds_Write(path_));
}

// A SAVE on an IPF disc: the IPF file stays as it was, and the whole disc goes to the disc folder
// as an extended DSK image, which becomes the drive's file; the title says so.
TEST_F(DiscSave, IpfDiscGoesToTheDiscFolderAsExtendedDsk) {
    const std::vector<u8> ipf = ipftest::Write(ipftest::From_Disc_Image(0, ipftest::ENC_CAPS));
    const std::string path = tmp_.file("game.ipf");
    fe_test::write_file(path, std::string(ipf.begin(), ipf.end()));
    ASSERT_TRUE(load_file(path.c_str(), 0));
    Write_Disc();
    if (HasFatalFailure()) return;
    g_media_notice = Record_Notice;
    g_notices.clear();
    EXPECT_TRUE(write_back_drive(0));
    g_media_notice = nullptr;
    EXPECT_FALSE(Core_Disk_Get_Write_State(0));
    EXPECT_TRUE(Bytes(path) == ipf);
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(saved[0].size() - 6), "_A.dsk");
    const std::vector<u8> dsk = Bytes(saved[0]);
    ASSERT_GT(dsk.size(), 256u);
    EXPECT_EQ(std::string(dsk.begin(), dsk.begin() + 16), "EXTENDED CPC DSK");
    EXPECT_EQ(dsk[0x30], image_[0x30]);   // every track of the disc
    EXPECT_TRUE(Holds_Write(saved[0]));
    EXPECT_EQ(g_current_disk_path[0], saved[0]);
    EXPECT_EQ(g_notices, std::vector<std::string>{"game.ipf is an IPF image, read-only: disc saved to " + saved[0]});
}

// The same image in drives A and B, both written: A's save reaches the file; B's, whose disc
// does not hold A's changes, goes to the disc folder, and the title says that drive A saved the
// file meanwhile (no other program changed it).
TEST_F(DiscSave, SameImageInBothDrivesKeepsBothChanges) {
    ASSERT_TRUE(load_file(path_.c_str(), 1));
    Write_Disc();
    if (HasFatalFailure()) return;
    const std::vector<u8> mine = dsktest::Pattern(512, 123);
    FDC.present_cylinder[1] = 1;
    ASSERT_EQ(fdc_test::Exec({0x45, 0x01, 1, 0, 0xC2, 2, 0xC2, 0x2A, 0xFF}, mine).result.size(), 7u);
    g_media_notice = Record_Notice;
    g_notices.clear();
    LogCapture log;
    EXPECT_TRUE(write_back_drive(0));
    EXPECT_TRUE(write_back_drive(1));
    g_media_notice = nullptr;
    EXPECT_TRUE(Holds_Write(path_));
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(saved[0].size() - 6), "_B.dsk");
    u32 at = 0, length = 0;
    const std::vector<u8> b = Bytes(saved[0]);
    ASSERT_TRUE(DSK.Cherche_Track_DSK(b.data(), (u32)b.size(), 1, 0, at, length));
    DSK_TrackInfoBlock block;
    DSK.Extract_Info_Track_DSK(b.data() + at, length, b[0] == 'E' ? 1 : 0, block);
    const int k = DSK.Recherche_Secteur_DSK(block, 0xC2);
    ASSERT_GE(k, 0);
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), b.begin() + at + block.Sector[k].Offset));
    EXPECT_EQ(g_current_disk_path[1], saved[0]);
    EXPECT_EQ(g_notices, std::vector<std::string>{"game.dsk was saved from drive A meanwhile: disc saved to " + saved[0]});
    EXPECT_TRUE(LogCapture::has("Disc B: " + path_ + " was saved from drive A since it was loaded: not overwritten"));
    EXPECT_FALSE(LogCapture::has("changed by another program"));
}

// Extended images of more tracks than the drives reach (84) or than an extended image can list
// (103 tracks on 2 sides): the load says which tracks are never read; a FORMAT that needs a larger
// block is saved into the file, the tracks beyond kept byte for byte, or, for an image no
// extended one can hold, to the disc folder with the true reason.
TEST(DiscSaveLargeImage, GrowingFormatIsSaved) {
    TempDir tmp;
    EnvVar data("XDG_DATA_HOME", tmp.file("data").c_str());
    bind_core_media();
    const struct {
        const char* name;
        u8 tracks, sides;
        bool extended;
        const char* load_notice;
        bool into_file;
    } cases[] = {
        {"big.dsk", 84, 1, true,
         "big.dsk: tracks 80 to 83 lie beyond the 80 tracks the drives reach: never read, kept in the file", true},
        {"huge.dsk", 103, 2, false,
         "huge.dsk: tracks 80 to 102 lie beyond the 80 tracks the drives reach: never read, kept in the file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<dsktest::Track> tracks;
        for (u8 t = 0; t < c.tracks; t++)
            for (u8 side = 0; side < c.sides; side++) tracks.push_back(dsktest::Data_Track(t, side));
        const std::vector<u8> image = dsktest::Build(c.extended, c.tracks, c.sides, tracks);
        const std::string path = tmp.file(c.name);
        fe_test::write_file(path, std::string(image.begin(), image.end()));
        g_media_notice = Record_Notice;
        g_notices.clear();
        ASSERT_TRUE(load_file(path.c_str(), 0));
        EXPECT_EQ(g_notices, std::vector<std::string>{c.load_notice});
        g_notices.clear();

        // Track 5: five sectors of 1,024 bytes, more than its block of nine of 512 holds.
        fdc_test::Start_Controller();
        FDC.present_cylinder[0] = 5;
        std::vector<u8> ids;
        for (u8 r = 1; r <= 5; r++) ids.insert(ids.end(), {5, 0, r, 3});
        ASSERT_EQ(fdc_test::Exec({0x4D, 0x00, 3, 5, 0x2A, 0xE5}, ids).result[0] & 0xC0, 0);
        LogCapture log;
        EXPECT_TRUE(write_back_drive(0));
        EXPECT_FALSE(disc_changes_unsaved(0));
        g_media_notice = nullptr;
        EXPECT_FALSE(LogCapture::has("Invalid argument"));
        const std::string saved = c.into_file ? path : (Saved_Discs().empty() ? "" : Saved_Discs()[0]);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(g_current_disk_path[0], saved);
        const std::vector<u8> out = Bytes(saved);
        ASSERT_GT(out.size(), 256u);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "EXTENDED");
        u32 at = 0, length = 0;
        ASSERT_TRUE(DSK.Cherche_Track_DSK(out.data(), (u32)out.size(), 5, 0, at, length));
        EXPECT_EQ(out[at + 0x14], 3);
        EXPECT_EQ(out[at + 0x15], 5);
        EXPECT_EQ(out[at + 0x17], 0xE5);
        if (c.into_file) {
            EXPECT_TRUE(Saved_Discs().empty());
            EXPECT_TRUE(g_notices.empty());
            EXPECT_EQ(out[0x30], 84);
            // Tracks 80 to 83, the last blocks, byte for byte.
            const size_t tail = 4 * 4864;
            EXPECT_TRUE(std::equal(image.end() - tail, image.end(), out.end() - tail));
        } else {
            EXPECT_TRUE(Bytes(path) == image);
            EXPECT_EQ(g_notices, std::vector<std::string>{"huge.dsk cannot hold the changes: disc saved to " + saved});
            EXPECT_TRUE(LogCapture::has("save_disk_to: drive A: a changed track cannot be stored in its DSK image"));
        }
        Core_Disk_Eject(0);
        g_current_disk_path[0].clear();
        for (const std::string& f : Saved_Discs()) unlink(f.c_str());
    }
    G_CORE_ACTIVE_DRIVE = 0;
    g_core_media = CoreMediaOps();
}

// Blank discs asked for by the debug server (POST /api/disk {"action":"create"}) that the
// machine never writes on hold nothing to keep: twenty in a row leave the disc folder empty. One
// the machine writes on is saved when the next takes its place: the whole blank disc, 194,816
// bytes, with the sector written.
TEST_F(DiscSave, BlankDiscsNeverWrittenOnAreNotSaved) {
    EmuAppParams params;
    WebApplyHost host;
    host.params = &params;
    WebPending create;
    create.disk_create = true;
    for (int i = 0; i < 20; i++) EXPECT_EQ(web_apply_batch(create, host), "");
    EXPECT_TRUE(Saved_Discs().empty());
    EXPECT_FALSE(Core_Disk_Get_Write_State(0));
    Write_Disc();
    if (HasFatalFailure()) return;
    EXPECT_EQ(web_apply_batch(create, host), "");
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Bytes(saved[0]).size(), 194816u);
    EXPECT_TRUE(Holds_Write(saved[0]));
    EXPECT_TRUE(Bytes(path_) == image_);  // game.dsk, never written, as it was
}

// Whether sector C1 of the track of the DSK file at path holds `data`.
bool Holds_Sector(const std::string& path, u8 track, const std::vector<u8>& data) {
    const std::vector<u8> image = Bytes(path);
    u32 at = 0, length = 0;
    if (image.empty() || !DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), track, 0, at, length)) return false;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(image.data() + at, length, image[0] == 'E' ? 1 : 0, b);
    const int k = DSK.Recherche_Secteur_DSK(b, 0xC1);
    return k >= 0 && at + b.Sector[k].Offset + data.size() <= image.size() &&
           std::equal(data.begin(), data.end(), image.begin() + at + b.Sector[k].Offset);
}

// Two programs on one image, each with a change of its own (sector C1 of track 1, of track 2),
// end together, as at a logout: two processes write their discs back at the same moment, 40
// times. Each time one writes the image and the other, finding it changed, sends its disc to its
// own disc folder and says so: the image holds one change, the other's folder the other, and
// both programs end with their disc saved.
TEST_F(DiscSave, TwoProgramsEndingTogetherKeepBothChanges) {
    const std::vector<u8> change[2] = {dsktest::Pattern(512, 11), dsktest::Pattern(512, 22)};
    int in_image[2] = {0, 0};
    for (int run = 0; run < 40; run++) {
        SCOPED_TRACE(run);
        fe_test::write_file(path_, std::string(image_.begin(), image_.end()));
        ASSERT_TRUE(load_file(path_.c_str(), 0));
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t program[2];
        for (int k = 0; k < 2; k++) {
            program[k] = fork();
            ASSERT_GE(program[k], 0);
            if (program[k] != 0) continue;
            close(go[1]);
            setenv("XDG_DATA_HOME", tmp_.file("data" + std::to_string(k)).c_str(), 1);
            fdc_test::Start_Controller();
            FDC.present_cylinder[0] = (u8)(1 + k);
            const fdc_test::Outcome o =
                fdc_test::Exec({0x45, 0x00, (u8)(1 + k), 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, change[k]);
            if (o.result.size() != 7 || !Core_Disk_Get_Write_State(0)) _exit(2);
            char start = 0;
            if (read(go[0], &start, 1) != 1) _exit(3);
            _exit(write_back_drive(0) ? 0 : 1);
        }
        close(go[0]);
        EXPECT_EQ(write(go[1], "go", 2), 2);
        close(go[1]);
        for (int k = 0; k < 2; k++) {
            int status = -1;
            ASSERT_EQ(waitpid(program[k], &status, 0), program[k]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        int kept = 0;
        for (int k = 0; k < 2; k++) {
            const std::string folder = tmp_.file("data" + std::to_string(k)) + "/quorvale-lite/discs";
            std::vector<std::string> saved;
            if (DIR* d = opendir(folder.c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') saved.push_back(folder + "/" + e->d_name);
                closedir(d);
            }
            const bool image = Holds_Sector(path_, (u8)(1 + k), change[k]);
            in_image[k] += image;
            EXPECT_EQ(saved.size(), image ? 0u : 1u);
            for (const std::string& f : saved) {
                EXPECT_TRUE(Holds_Sector(f, (u8)(1 + k), change[k])) << f;
                unlink(f.c_str());
            }
            kept += image || saved.size() == 1;
        }
        EXPECT_EQ(kept, 2);
        EXPECT_EQ(in_image[0] + in_image[1], run + 1);  // one change in the image each time
    }
}

// Two programs of one user, each with a blank disc it saved on (sector C1 of track 1, bytes of
// its own), end together in the same second (the clock of the names held at one second), 20
// times: the disc folder gets two files, disc_<time>_A.dsk and disc_<time>_A_2.dsk, one holding
// each program's SAVE; each program ends with its disc saved and its log names the file that
// holds its SAVE.
TEST(DiscFolder, ProgramsSavingInTheSameSecondKeepEveryDisc) {
    TempDir tmp;
    EnvVar data("XDG_DATA_HOME", tmp.file("data").c_str());
    bind_core_media();
    g_stamp_clock = [](std::time_t* t) {
        const std::time_t at = 1772546709;
        if (t) *t = at;
        return at;
    };
    const std::string stamp = local_time_stamp();
    const std::string folder = disc_save_folder();
    const std::vector<std::string> names = {"disc_" + stamp + "_A.dsk", "disc_" + stamp + "_A_2.dsk"};
    const std::vector<u8> change[2] = {dsktest::Pattern(512, 33), dsktest::Pattern(512, 44)};
    for (int run = 0; run < 20; run++) {
        SCOPED_TRACE(run);
        int go[2], said[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(said), 0);
        pid_t program[2];
        for (int k = 0; k < 2; k++) {
            program[k] = fork();
            ASSERT_GE(program[k], 0);
            if (program[k] != 0) continue;
            close(go[1]);
            close(said[0]);
            if (!create_blank_disk(0)) _exit(4);
            fdc_test::Start_Controller();
            FDC.present_cylinder[0] = 1;
            const fdc_test::Outcome o = fdc_test::Exec({0x45, 0x00, 1, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, change[k]);
            if (o.result.size() != 7 || !Core_Disk_Get_Write_State(0)) _exit(2);
            LogCapture log;
            char start = 0;
            if (read(go[0], &start, 1) != 1) _exit(3);
            const bool ok = write_back_drive(0);
            std::string line = std::to_string(k) + " ";
            for (const std::string& l : LogCapture::lines())
                if (l.rfind("Disc A saved to ", 0) == 0) line += l.substr(16);
            line += "\n";
            if (write(said[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(5);
            _exit(ok ? 0 : 1);
        }
        close(go[0]);
        close(said[1]);
        EXPECT_EQ(write(go[1], "go", 2), 2);
        close(go[1]);
        for (int k = 0; k < 2; k++) {
            int status = -1;
            ASSERT_EQ(waitpid(program[k], &status, 0), program[k]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        std::string lines;
        char buf[4096];
        for (ssize_t n; (n = read(said[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<size_t>(n));
        close(said[0]);
        std::vector<std::string> saved;
        for (const std::string& f : Saved_Discs()) saved.push_back(f.substr(folder.size() + 1));
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, names);
        for (int k = 0; k < 2; k++) {
            // The file the program's log names holds its SAVE, and only that file.
            const size_t at = lines.find(std::to_string(k) + " " + folder + "/");
            ASSERT_NE(at, std::string::npos) << lines;
            const std::string path = lines.substr(at + 2, lines.find('\n', at) - at - 2);
            EXPECT_TRUE(Holds_Sector(path, 1, change[k])) << path;
            EXPECT_FALSE(Holds_Sector(path, 1, change[k ^ 1])) << path;
        }
        for (const std::string& f : Saved_Discs()) unlink(f.c_str());
    }
    g_stamp_clock = std::time;
    g_core_media = CoreMediaOps();
}

// A blank disc from the core, a program saved on it, the write-back of the end of the program:
// the disc lands in the disc folder, and a machine switched on anew with that file loads and
// runs the program.
class BlankDiscAtExit : public cpc6128::Machine6128 {
protected:
    void TearDown() override {
        Machine6128::TearDown();
        g_core_media = CoreMediaOps();
        g_current_disk_path[0].clear();
    }
    TempDir tmp_;
    EnvVar data_{"XDG_DATA_HOME", tmp_.file("data").c_str()};
};

TEST_F(BlankDiscAtExit, ProgramComesBackFromTheSavedDisc) {
    bind_core_media();
    ASSERT_TRUE(create_blank_disk(0));
    EXPECT_TRUE(g_current_disk_path[0].empty());
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 PRINT \"SAVED\"");
    ASSERT_TRUE(Enter("SAVE\"T\"", "save\"t\"\nReady\n", 400)) << Screen();

    static std::string noticed;
    g_media_notice = [](const std::string& text) { noticed = text; };
    write_back_all();
    g_media_notice = nullptr;
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    const std::string disc = g_current_disk_path[0];
    EXPECT_EQ(disc, saved[0]);
    EXPECT_EQ(noticed, "Disc saved: " + disc);
    EXPECT_EQ(disc.substr(disc.size() - 6), "_A.dsk");
    EXPECT_EQ(Bytes(disc).size(), 194816u);

    Core_Disk_Eject(0);
    Core_Hard_Reset();
    ASSERT_TRUE(load_file(disc.c_str(), 0));
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    ASSERT_TRUE(Enter("LOAD\"T\"", "load\"t\"\nReady\n", 400)) << Screen();
    ASSERT_TRUE(Enter("RUN", "run\nsaved\nReady\n", 100)) << Screen();  // typed in lower case
}

// ---- The file of a disc in its drive opened again, or replaced ----

// Whether the DSK file at path lists the program NAME.BAS of user 0 in its directory.
bool Lists(const std::string& path, const std::string& name) {
    const std::vector<u8> image = Bytes(path);
    std::string entry(1, '\0');
    entry += name + std::string(8 - name.size(), ' ') + "BAS";
    return std::search(image.begin(), image.end(), entry.begin(), entry.end()) != image.end();
}

// A 6128 at the BASIC prompt, game.dsk (rogue.dsk) in drive A, the program's media functions
// bound as it binds them.
class DiscFileAgain : public cpc6128::Machine6128 {
protected:
    void SetUp() override {
        Machine6128::SetUp();
        if (IsSkipped()) return;
        rogue_ = Bytes(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
        if (rogue_.empty()) GTEST_SKIP() << "rogue.dsk not found";
        bind_core_media();
        path_ = tmp_.file("game.dsk");
    }
    void TearDown() override {
        Machine6128::TearDown();
        file_watch_clear();
        g_core_media = CoreMediaOps();
        g_current_disk_path[0].clear();
        g_current_disk_path[1].clear();
    }
    void Insert_Fresh() {
        fe_test::write_file(path_, std::string(rogue_.begin(), rogue_.end()));
        ASSERT_TRUE(load_file(path_.c_str(), 0));
    }
    void Save(const std::string& name) {
        std::string shown = "save\"";
        for (char c : name) shown += (char)std::tolower((unsigned char)c);
        ASSERT_TRUE(Enter("SAVE\"" + name + "\"", shown + "\"\nReady\n", 600)) << Screen();
    }
    TempDir tmp_;
    EnvVar data_{"XDG_DATA_HOME", tmp_.file("data").c_str()};
    std::vector<u8> rogue_;
    std::string path_;
};

struct Road {
    const char* name;
    // Puts the file at path into drive A as the road does.
    void (*open)(const std::string& path);
    bool drive_keeps_the_file;  // the drive's file at the end is still path
};

// Runs a script of one line as the script engine runs it.
void Run_Script(const std::string& text, bool csl) {
    CORE_PARAM_IN in;
    Core_Read_General_Data(&in);
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    EmuAppParams params;
    CslScript script;
    ASSERT_TRUE(script.load_from_string(text, csl, &in, &out, &params, CslCallbacks())) << script.last_error();
    for (int i = 0; i < 10 && script.tick(); i++) {
    }
    EXPECT_EQ(script.last_error(), "");
}

// The disc in drive A holds a SAVE not yet in its file when that file is put into the drive
// again: the SAVE reaches the file before it is read, so the drive holds it, and the next SAVE
// lands beside it. At the end the drive's file lists both programs. (A snapshot taken after the
// first SAVE brings its own disc, which is saved in the disc folder: both programs there, the
// first in game.dsk too.)
TEST_F(DiscFileAgain, BothSavesReachTheFileOnEveryRoad) {
    const Road roads[] = {
        {"drop, dialog or command line", [](const std::string& path) { handle_file_open(path.c_str(), 0); }, true},
        {"script disk_insert", [](const std::string& path) { Run_Script("disk_dir ''\ndisk_insert '" + path + "'", true); },
         true},
        {"Shift+F4 after F4", [](const std::string&) {
             const std::string sna = save_snapshot(::testing::TempDir().c_str());
             ASSERT_FALSE(sna.empty());
             ASSERT_TRUE(load_file(sna.c_str(), 0));
             std::remove(sna.c_str());
         }, false},
    };
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 REM A1");
    char row = '1';
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Names of their own on each row: the screen shows the row before's.
        const std::string first = std::string("A") + row, second = std::string("B") + row++;
        Insert_Fresh();
        if (HasFatalFailure()) return;
        Save(first);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(Core_Disk_Get_Write_State(0));
        EXPECT_FALSE(Lists(path_, first));  // not yet in the file
        road.open(path_);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(Lists(path_, first));
        Save(second);
        if (HasFatalFailure()) return;
        write_back_all();
        const std::string file = g_current_disk_path[0];
        EXPECT_EQ(file == path_, road.drive_keeps_the_file) << file;
        EXPECT_TRUE(Lists(file, first));
        EXPECT_TRUE(Lists(file, second));
        EXPECT_EQ(Lists(path_, second), road.drive_keeps_the_file);
        EXPECT_EQ(Saved_Discs().size(), road.drive_keeps_the_file ? 0u : 1u);
    }
}

// A snapshot taken after a SAVE (the disc written, the SAVE not yet in game.dsk) loaded five
// times with nothing written in between: the first load puts the SAVE into game.dsk; the disc
// the snapshot brings is in the snapshot's file, so no load and not the end of the program put
// a copy of it into the disc folder. A SAVE after the last load is saved there, once, with the
// first program the snapshot's disc holds.
TEST_F(DiscFileAgain, ASnapshotLoadedAgainSavesNoCopyOfItsDisc) {
    Insert_Fresh();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 REM A1");
    Save("A1");
    if (HasFatalFailure()) return;
    const std::string sna = save_snapshot(tmp_.path().c_str());
    ASSERT_FALSE(sna.empty());
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(load_file(sna.c_str(), 0));
        ASSERT_TRUE(Run_Frames(10));
        EXPECT_TRUE(Saved_Discs().empty());
        EXPECT_TRUE(g_current_disk_path[0].empty());
    }
    write_back_all();
    EXPECT_TRUE(Saved_Discs().empty());
    EXPECT_TRUE(Lists(path_, "A1"));
    Save("B1");
    if (HasFatalFailure()) return;
    write_back_all();
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(Lists(saved[0], "A1"));
    EXPECT_TRUE(Lists(saved[0], "B1"));
    EXPECT_FALSE(Lists(path_, "B1"));
}

// Another program replaces the image file while the machine saves a long file on the disc: the
// file watch does not put the new file into the drive while the SAVE writes its file (from its
// open to the end of its close), so the whole SAVE lands on the disc it began on; once the SAVE
// is done the new file goes in, the disc with the SAVE goes to the disc folder, and the new file
// is never written over.
TEST_F(DiscFileAgain, FileReplacedDuringASaveIsKeptAndTheSaveGoesToTheDiscFolder) {
    g_core_media.watch_track = [](const char* p, int d) { file_watch_track(p ? p : "", d); };
    g_core_media.watch_untrack_drive = file_watch_untrack_drive;
    Insert_Fresh();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("SAVE\"BIG\",B,&4000,&4000");
    if (HasFatalFailure()) return;
    int frames = 0;
    while (!Core_Disk_Get_Write_State(0) && frames++ < 600) ASSERT_TRUE(Run_Frame());
    ASSERT_TRUE(Core_Disk_Get_Write_State(0)) << Screen();

    // The other program's file: the same disc under another creator's name, written beside
    // game.dsk and renamed over it.
    std::string replacement(rogue_.begin(), rogue_.end());
    replacement.replace(0x22, 14, "other program ");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fe_test::write_file(tmp_.file("new.dsk"), replacement);
    ASSERT_EQ(std::rename(tmp_.file("new.dsk").c_str(), path_.c_str()), 0);

    size_t reloads = 0;
    bool ready = false;
    for (frames = 0; frames < 3000 && reloads == 0; frames++) {
        ASSERT_TRUE(Run_Frame());
        if (frames % 25 == 0) {
            const bool saving = amsdos_file_open_on(0);
            reloads = file_watch_poll(file_watch_reopen);
            if (saving) {
                EXPECT_EQ(reloads, 0u) << "frame " << frames;
                EXPECT_FALSE(ready) << "frame " << frames;
            }
            if (!ready) ready = Screen().find("save\"big\",b,&4000,&4000\nReady\n") != std::string::npos;
        }
    }
    ASSERT_EQ(reloads, 1u) << Screen();
    // The SAVE ends: BASIC's prompt.
    EXPECT_TRUE(ready || Run_Until({"save\"big\",b,&4000,&4000\nReady\n"}, 100)) << Screen();
    EXPECT_TRUE(Bytes(path_) == std::vector<u8>(replacement.begin(), replacement.end()));
    EXPECT_EQ(g_current_disk_path[0], path_);
    EXPECT_TRUE(disctest::Copy(0) == std::vector<u8>(replacement.begin(), replacement.end()));
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    std::string big(1, '\0');
    big += "BIG     ";
    const std::vector<u8> kept = Bytes(saved[0]);
    EXPECT_NE(std::search(kept.begin(), kept.end(), big.begin(), big.end()), kept.end());
    write_back_all();
    EXPECT_TRUE(Bytes(path_) == std::vector<u8>(replacement.begin(), replacement.end()));
}

// ---- The file watch and a disc the machine is using ----

// AMSDOS's record of its open files, read from its workspace (its address at &BE7D; +8 the file
// open for reading, +&2C the one open for writing: drive, &FF none, user, 8-character name).
// A record shows a drive only with a user number and a name in it: RAM that holds no workspace
// (no disc ROM, a program that took the memory) or cleared memory shows none.
TEST(DiscUse, AmsdosRecordIsReadFromItsWorkspace) {
    struct Case {
        const char* what;
        u16 ws;
        u8 drive, user, in, out;
        const char* name;  // in both records
        int in_drive, out_drive;
    } cases[] = {
        {"nothing open", 0xA700, 0, 0, 0xFF, 0xFF, "LOG     ", -1, -1},
        {"writing on A", 0xA700, 0, 0, 0xFF, 0x00, "LOG     ", -1, 0},
        {"reading on B", 0xA700, 1, 3, 0x01, 0xFF, "ROGUE   ", 1, -1},
        {"reading on A, writing on B", 0xA700, 0, 0, 0x00, 0x01, "P       ", 0, 1},
        {"names with attribute bits", 0xA700, 0, 0, 0x00, 0x01, "P\xC1\xA0     ", 0, 1},
        {"cleared memory", 0xA700, 0, 0, 0x00, 0x00, "", -1, -1},
        {"a name starting with a space", 0xA700, 0, 0, 0x00, 0x00, " LOG    ", -1, -1},
        {"no workspace", 0x0000, 0, 0, 0x00, 0x00, "LOG     ", -1, -1},
        {"workspace over the firmware's data", 0xBE60, 0, 0, 0x00, 0x00, "LOG     ", -1, -1},
        {"drive field not a drive", 0xA700, 7, 0, 0x00, 0x00, "LOG     ", -1, -1},
        {"user field not a user", 0xA700, 0, 16, 0x00, 0x00, "LOG     ", -1, -1},
        {"file field not a drive", 0xA700, 0, 0, 0xFF, 0x37, "LOG     ", -1, -1},
    };
    std::vector<u8> ram(65536, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(ram.begin(), ram.end(), 0);
        ram[0xBE7D] = (u8)c.ws;
        ram[0xBE7E] = (u8)(c.ws >> 8);
        if (c.ws + 0x38 < 0x10000) {
            ram[c.ws] = c.drive;
            ram[c.ws + 1] = c.user;
            ram[c.ws + 8] = c.in;
            ram[c.ws + 0x2C] = c.out;
            for (size_t k = 0; k < 8 && c.name[k]; k++) ram[c.ws + 0x0A + k] = ram[c.ws + 0x2E + k] = (u8)c.name[k];
        }
        EXPECT_EQ(amsdos_record_drive(ram.data(), false), c.in_drive);
        EXPECT_EQ(amsdos_record_drive(ram.data(), true), c.out_drive);
    }
    EXPECT_EQ(amsdos_record_drive(nullptr, true), -1);
}

// A 6128 at the BASIC prompt with game.dsk (rogue.dsk) in drive A, watched as the program
// watches it: another program touches or replaces game.dsk while the CPC writes a file on it.
class DiscInUse : public DiscFileAgain {
protected:
    void SetUp() override {
        DiscFileAgain::SetUp();
        if (IsSkipped()) return;
        g_core_media.watch_track = [](const char* p, int d) { file_watch_track(p ? p : "", d); };
        g_core_media.watch_untrack_drive = file_watch_untrack_drive;
        s_notices.clear();
        g_media_notice = [](const std::string& text) { s_notices.push_back(text); };
        replacement_.assign(rogue_.begin(), rogue_.end());
        replacement_.replace(0x22, 14, "other program ");
    }
    void TearDown() override {
        g_media_notice = nullptr;
        DiscFileAgain::TearDown();
    }
    bool Screen_Shows(const std::string& text, int frames) {
        for (int f = 0; f < frames; f += 10) {
            if (!Run_Frames(10)) return false;
            if (Screen().find(text) != std::string::npos) return true;
        }
        return false;
    }
    bool Motor_Off(int frames = 600) {
        for (int f = 0; f < frames; f++) {
            Core_Info_Reg_FDC fdc;
            Core_FDC_Read_Internal_Value(&fdc);
            if (fdc.Motor == 0 && (fdc.MSR & 0x10) == 0) return true;
            if (!Run_Frame()) return false;
        }
        return false;
    }
    // The watch polled as the main loop polls it, three times (a change settles over two).
    size_t Poll() {
        size_t n = 0;
        for (int i = 0; i < 3; i++) {
            n += file_watch_poll(file_watch_reopen);
            Run_Frames(5);
        }
        return n;
    }
    void Touch() {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), nullptr, 0), 0);
    }
    void Replace() {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fe_test::write_file(tmp_.file("new.dsk"), replacement_);
        ASSERT_EQ(std::rename(tmp_.file("new.dsk").c_str(), path_.c_str()), 0);
    }
    void Run_Program(const std::string& text) {
        ASSERT_EQ(basic_inject_into_ram(basic_tokenize(text), out_.pCPC_MEM, 2), BASIC_INJECT_OK);
        Type_Line("RUN");
    }
    // LOG written line by line (OPENOUT, 50 PRINT #9 of 68 bytes, CLOSEOUT): after line 40 the
    // program waits for a key, the motor stops, and AMSDOS still holds LOG open on drive A.
    void Write_Log_Until_The_Pause() {
        Run_Program("10 OPENOUT \"LOG\"\n20 FOR I=1 TO 50\n30 PRINT #9,\"LINE\";I;STRING$(60,\"X\")\n"
                    "40 IF I=40 THEN PRINT \"WAIT\":WHILE INKEY$=\"\":WEND\n50 NEXT\n60 CLOSEOUT\n70 PRINT \"DONE\"\n");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Screen_Shows("WAIT", 3000)) << Screen();
        ASSERT_TRUE(Motor_Off()) << Screen();
        ASSERT_EQ(disc_in_use(0), DISC_FILE_OPEN);
    }
    // The disc image `disc` in drive B, LOG read back by AMSDOS: its lines counted, each checked.
    std::string Log_Read_Back(const std::vector<u8>& disc) {
        Core_Disk_Eject(1);
        if (!Insert_Disc(disc, 1, false)) return "not a disc";
        Run_Program("10 OPENIN \"B:LOG\":N=0\n"
                    "20 WHILE NOT EOF:LINE INPUT #9,A$:N=N+1:IF A$<>\"LINE\"+STR$(N)+\" \"+STRING$(60,\"X\") THEN "
                    "PRINT \"BAD\";N:CLOSEIN:END\n"
                    "30 WEND:CLOSEIN:PRINT \"READ\";N\n");
        if (HasFatalFailure() || !Screen_Shows("READ", 3000)) return Screen();
        const std::string s = Screen();
        const size_t at = s.rfind("READ");
        Core_Disk_Eject(1);
        return s.substr(at, s.find('\n', at) - at);
    }
    std::string replacement_;
    static inline std::vector<std::string> s_notices;
};

struct In_Use_Case {
    const char* name;
    bool replace;  // else touched
};

// LOG is written line by line (OPENOUT, 50 PRINT #9 of 68 bytes, CLOSEOUT); after line 40 the
// program waits for a key, the motor stops, and AMSDOS still holds LOG open on drive A. Then
// game.dsk is touched (its bytes the same) or replaced by another program's disc.
//  - Touched: nothing is opened again, now or once LOG is closed; touched again when the
//    drive is idle, still nothing. LOG, all 50 lines, ends in game.dsk beside ROGUE.BAS; the
//    disc folder stays empty.
//  - Replaced: the watch waits while LOG is open, the title says so once; once LOG is closed
//    the new file goes in. The disc with LOG whole goes to the disc folder; game.dsk stays the
//    other program's file, byte for byte, also after the end's write-back.
TEST_F(DiscInUse, TheWatchLeavesAFileBeingWrittenWhole) {
    const In_Use_Case cases[] = {{"touched", false}, {"replaced", true}};
    for (const In_Use_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core_Hard_Reset();
        Insert_Fresh();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Boot_To_Prompt()) << Screen();
        s_notices.clear();
        Write_Log_Until_The_Pause();
        if (HasFatalFailure()) return;
        EXPECT_EQ(disc_in_use(1), DISC_FREE);
        const std::vector<u8> in_drive = disctest::Copy(0);
        LogCapture log;
        if (c.replace)
            Replace();
        else
            Touch();
        if (HasFatalFailure()) return;
        Poll();
        EXPECT_TRUE(disctest::Copy(0) == in_drive);
        if (c.replace) {
            EXPECT_EQ(s_notices, std::vector<std::string>{
                                     "game.dsk changed: it goes into drive A once the CPC is done with the disc there"});
            EXPECT_TRUE(LogCapture::has("changed: it waits, drive A is in use (AMSDOS holds a file open on it)"));
        } else {
            EXPECT_TRUE(LogCapture::has("touched, its bytes unchanged: drive A keeps its disc"));
            EXPECT_TRUE(s_notices.empty());
        }
        Type_Key(cpc6128::Key{5, 7}, false);  // SPACE
        ASSERT_TRUE(Screen_Shows("DONE", 3000)) << Screen();
        ASSERT_TRUE(Motor_Off()) << Screen();
        EXPECT_EQ(disc_in_use(0), DISC_FREE);
        EXPECT_EQ(Poll(), c.replace ? 1u : 0u);
        EXPECT_EQ(g_current_disk_path[0], path_);
        if (!c.replace) {
            Touch();
            Poll();
            EXPECT_TRUE(Core_Disk_Get_Write_State(0));  // the disc with LOG stays in the drive
            write_back_all();
            EXPECT_TRUE(Saved_Discs().empty());
            EXPECT_TRUE(Lists(path_, "ROGUE"));
            EXPECT_EQ(Log_Read_Back(Bytes(path_)), "READ 50");
            continue;
        }
        EXPECT_TRUE(LogCapture::has(path_ + " opened again (drive A)"));
        const std::vector<u8> other(replacement_.begin(), replacement_.end());
        EXPECT_TRUE(Bytes(path_) == other);
        EXPECT_TRUE(disctest::Copy(0) == other);
        const std::vector<std::string> saved = Saved_Discs();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(Log_Read_Back(Bytes(saved[0])), "READ 50");
        write_back_all();
        EXPECT_TRUE(Bytes(path_) == other);
        for (const std::string& f : saved) unlink(f.c_str());
    }
}

// A SAVE on the disc stops between its opening and its first write (the disc is write-protected:
// "Retry, Ignore or Cancel?"); game.dsk is replaced meanwhile. Nothing goes in while the SAVE
// waits; the disc made writable and the SAVE retried, P lands whole on the disc it began on,
// which goes to the disc folder, and the new file goes in, byte for byte the other program's.
TEST_F(DiscInUse, FileReplacedWhileASaveWaitsGoesInAfterIt) {
    Insert_Fresh();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 PRINT \"P\"");
    Core_Disk_Set_Write_Protection(1, 0);
    Type_Line("SAVE\"P\"");
    ASSERT_TRUE(Screen_Shows("Retry, Ignore or Cancel?", 1000)) << Screen();
    EXPECT_NE(disc_in_use(0), DISC_FREE);
    Replace();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 4; i++) EXPECT_EQ(Poll(), 0u);
    ASSERT_EQ(s_notices.size(), 1u);
    Core_Disk_Set_Write_Protection(0, 0);
    Type_Key(cpc6128::Key{6, 2}, false);  // R: retry
    ASSERT_TRUE(Screen_Shows("Ready", 1000)) << Screen();
    ASSERT_TRUE(Motor_Off()) << Screen();
    EXPECT_EQ(Poll(), 1u);
    const std::vector<u8> other(replacement_.begin(), replacement_.end());
    EXPECT_TRUE(Bytes(path_) == other);
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(Lists(saved[0], "P"));
    EXPECT_TRUE(Lists(saved[0], "ROGUE"));
    write_back_all();
    EXPECT_TRUE(Bytes(path_) == other);
}

// While AMSDOS holds LOG open for writing on drive A, no road puts another disc there: the
// drop, dialog and command line, a script's disk_insert and a blank disc are each refused with
// the reason, the drive keeps the disc with LOG, and other.dsk never takes LOG's last lines.
// Once LOG is closed, the same file goes in.
TEST_F(DiscInUse, NoRoadSwapsADiscWithAFileOpenOnIt) {
    const std::string other = tmp_.file("other.dsk");
    fe_test::write_file(other, replacement_);
    const struct {
        const char* name;
        bool (*open)(const std::string& path);
        const char* notice;
    } roads[] = {
        {"drop, dialog or command line", [](const std::string& path) { return handle_file_open(path.c_str(), 0); },
         "Disc refused: other.dsk: the CPC holds a file open on drive A (CLOSEOUT or a reset ends it)"},
        {"script disk_insert",
         [](const std::string& path) {
             Run_Script("disk_insert('" + path + "')", false);
             return g_current_disk_path[0] == path;
         },
         "Disc refused: other.dsk: the CPC holds a file open on drive A (CLOSEOUT or a reset ends it)"},
        {"blank disc", [](const std::string&) { return create_blank_disk(0); },
         "the CPC holds a file open on drive A (CLOSEOUT or a reset ends it)"},
    };
    Insert_Fresh();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Write_Log_Until_The_Pause();
    if (HasFatalFailure()) return;
    const std::vector<u8> in_drive = disctest::Copy(0);
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        s_notices.clear();
        EXPECT_FALSE(road.open(other));
        EXPECT_EQ(s_notices, std::vector<std::string>{road.notice});
        EXPECT_EQ(g_current_disk_path[0], path_);
        EXPECT_TRUE(disctest::Copy(0) == in_drive);
    }
    Type_Key(cpc6128::Key{5, 7}, false);  // SPACE
    ASSERT_TRUE(Screen_Shows("DONE", 3000)) << Screen();
    ASSERT_TRUE(Motor_Off()) << Screen();
    EXPECT_TRUE(handle_file_open(other.c_str(), 0));
    EXPECT_EQ(g_current_disk_path[0], other);
    EXPECT_TRUE(Bytes(other) == std::vector<u8>(replacement_.begin(), replacement_.end()));
    EXPECT_TRUE(Saved_Discs().empty());
    EXPECT_EQ(Log_Read_Back(Bytes(path_)), "READ 50");
}

// ---- Every road that puts a disc into drive A, while the CPC writes a file there ----

// game.dsk (rogue.dsk) in drive A at the BASIC prompt, other.dsk (the same disc under another
// creator's name) beside it, and state.sna, a snapshot holding other.dsk in drive A. Each road
// puts other.dsk (or a blank disc, or the snapshot's) into drive A; the file watch puts game.dsk
// in again once another program replaced it.
class DiscSwapRoads : public DiscInUse {
protected:
    void SetUp() override {
        DiscInUse::SetUp();
        if (IsSkipped()) return;
        s_other = tmp_.file("other.dsk");
        fe_test::write_file(s_other, replacement_);
        ASSERT_TRUE(load_file(s_other.c_str(), 0));
        s_sna = save_snapshot(tmp_.path().c_str());
        ASSERT_FALSE(s_sna.empty());
        ASSERT_EQ(std::rename(s_sna.c_str(), tmp_.file("state.sna").c_str()), 0);
        s_sna = tmp_.file("state.sna");
        Insert_Fresh();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Boot_To_Prompt()) << Screen();
        s_notices.clear();
    }
    struct SwapRoad {
        const char* name;
        bool (*swap)(DiscSwapRoads& t);  // true when drive A took the road's disc
        const char* refused;             // the title then; the reason follows
    };
    static const std::vector<SwapRoad>& Roads() {
        static const std::vector<SwapRoad> roads = {
            {"file watch",
             [](DiscSwapRoads& t) {
                 if (!t.replaced_) {
                     t.Replace();
                     t.replaced_ = true;
                 }
                 // Polled as the main loop polls it, twice (a change settles over two), the
                 // machine standing still meanwhile.
                 size_t n = file_watch_poll(file_watch_reopen);
                 return n + file_watch_poll(file_watch_reopen) > 0;
             },
             "game.dsk changed: it goes into drive A once the CPC is done with the disc there"},
            {"script disk_insert (also posted to the debug server)",
             [](DiscSwapRoads&) {
                 Run_Script("disk_insert('" + s_other + "')", false);
                 return g_current_disk_path[0] == s_other;
             },
             "Disc refused: other.dsk: "},
            {"drop, dialog or command line", [](DiscSwapRoads&) { return handle_file_open(s_other.c_str(), 0); },
             "Disc refused: other.dsk: "},
            {"blank disc", [](DiscSwapRoads&) { return create_blank_disk(0); }, ""},
            {"debug server's blank disc",
             [](DiscSwapRoads& t) {
                 EmuAppParams params;
                 WebApplyHost host;
                 host.params = &params;
                 WebPending create;
                 create.disk_create = true;
                 const std::string refusal = web_apply_batch(create, host);
                 EXPECT_TRUE(refusal.empty() || refusal == "blank disc refused: " + t.reason_) << refusal;
                 return refusal.empty();
             },
             ""},
            {"snapshot bringing discs", [](DiscSwapRoads&) { return handle_file_open(s_sna.c_str(), 0); },
             "Snapshot refused: state.sna: "},
        };
        return roads;
    }
    // Every road tried once while the CPC writes on drive A: each refused, or waiting (the file
    // watch), with the reason said; the drive keeps its disc and its file. Tried until the
    // screen shows `done` (the file watch runs the machine while it polls).
    void Every_Road_Refused(const std::string& done = std::string()) {
        for (const SwapRoad& road : Roads()) {
            SCOPED_TRACE(road.name);
            if (!done.empty() && Screen().find(done) != std::string::npos) return;
            const bool motor = Motor_On();
            s_notices.clear();
            EXPECT_FALSE(road.swap(*this));
            if (HasFatalFailure()) return;
            EXPECT_EQ(g_current_disk_path[0], path_);
            // The watch says its wait once.
            if (std::string(road.name) == "file watch") {
                if (!watch_said_) {
                    EXPECT_EQ(s_notices, std::vector<std::string>{road.refused});
                }
                watch_said_ = true;
            } else {
                EXPECT_EQ(s_notices, std::vector<std::string>{road.refused + reason_});
            }
            tries_++;
            tries_motor_ += motor;
        }
    }
    // Every road tried once with nothing written: each puts its disc in.
    void Every_Road_Goes_Through() {
        ASSERT_EQ(out_.pCPC_MEM[0xA708], 0);
        ASSERT_EQ(out_.pCPC_MEM[0xA72C], 0);
        for (const SwapRoad& road : Roads()) {
            SCOPED_TRACE(road.name);
            EXPECT_EQ(disc_in_use(0), DISC_FREE);
            EXPECT_TRUE(road.swap(*this));
        }
        EXPECT_TRUE(Bytes(s_other) == std::vector<u8>(replacement_.begin(), replacement_.end()));
    }
    // Every road puts its disc into drive A at once, game.dsk put back in between (from the
    // command line), with nothing said and nothing saved. other.dsk, and the file watch's
    // game.dsk until it is put back as it was, hold `other`. First other.dsk from the command
    // line, whose machine becomes state.sna; then each road in turn; last the snapshot, which
    // leaves this machine with other.dsk's copy in drive A. The changes the CPC made on
    // game.dsk's disc reach game.dsk when other.dsk first takes its place; the disc folder gets
    // nothing.
    void Every_Road_Takes(const std::vector<u8>& other) {
        const std::string watched(other.begin(), other.end());
        fe_test::write_file(s_other, watched);
        s_notices.clear();
        const std::vector<std::string> saved = Saved_Discs();
        ASSERT_TRUE(load_file(s_other.c_str(), 0));
        const std::string sna = save_snapshot(tmp_.path().c_str());
        ASSERT_FALSE(sna.empty());
        ASSERT_EQ(std::rename(sna.c_str(), s_sna.c_str()), 0);
        const std::vector<u8> first = Bytes(path_);
        ASSERT_FALSE(first == std::vector<u8>(watched.begin(), watched.end()));
        const std::string kept_replacement = replacement_;
        replacement_ = watched;
        for (const SwapRoad& road : Roads()) {
            SCOPED_TRACE(road.name);
            ASSERT_TRUE(load_file(path_.c_str(), 0));
            ASSERT_TRUE(disctest::Copy(0) == first);
            EXPECT_EQ(disc_swap_refusal(0, UI_EN), "");
            replaced_ = false;
            EXPECT_TRUE(road.swap(*this));
            EXPECT_FALSE(disctest::Copy(0) == first);
            if (std::string(road.name) == "file watch") {
                EXPECT_EQ(g_current_disk_path[0], path_);
                EXPECT_TRUE(disctest::Copy(0) == std::vector<u8>(watched.begin(), watched.end()));
                fe_test::write_file(path_, std::string(first.begin(), first.end()));
            }
        }
        replacement_ = kept_replacement;
        // state.sna is made anew for the next call: the watch no longer opens it again.
        file_watch_untrack(s_sna);
        EXPECT_EQ(s_notices, std::vector<std::string>());
        EXPECT_TRUE(Bytes(path_) == first);
        EXPECT_EQ(Saved_Discs(), saved);
    }
    // A program writes 31 lines into LOG (OPENOUT, PRINT #9, the first 2 KiB on the disc), then
    // waits for a key; ESC twice breaks it, LOG still open, the motor still turning.
    void Break_With_Log_Open() {
        Run_Program("10 OPENOUT \"LOG\"\n20 FOR I=1 TO 31\n30 PRINT #9,\"LINE\";I;STRING$(60,\"X\")\n"
                    "40 NEXT\n50 PRINT \"WAIT\":WHILE INKEY$=\"\":WEND\n");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Screen_Shows("WAIT", 3000)) << Screen();
        Type_Key(cpc6128::Key{8, 2}, false);  // ESC twice: Break
        Type_Key(cpc6128::Key{8, 2}, false);
        ASSERT_TRUE(Screen_Shows("Break in 50", 100)) << Screen();
        ASSERT_TRUE(Motor_On());
    }
    bool Motor_On() {
        Core_Info_Reg_FDC fdc;
        Core_FDC_Read_Internal_Value(&fdc);
        return fdc.Motor != 0;
    }
    // Runs until the screen shows `text`, every road tried every 8 frames meanwhile.
    void Roads_Refused_Until(const std::string& text, int frames) {
        for (int f = 0; f < frames; f += 8) {
            if (Screen().find(text) != std::string::npos) return;
            Every_Road_Refused(text);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(Run_Frames(8));
        }
        FAIL() << "no " << text << ": " << Screen();
    }
    // The disc the CPC wrote on, put aside when the watch put the other program's game.dsk in
    // once the CPC was done: the one file of the disc folder; game.dsk and other.dsk as their
    // programs wrote them.
    std::vector<u8> Disc_Written() {
        EXPECT_TRUE(Motor_Off()) << Screen();
        EXPECT_EQ(Poll(), 1u);
        EXPECT_TRUE(Bytes(path_) == std::vector<u8>(replacement_.begin(), replacement_.end()));
        EXPECT_TRUE(Bytes(s_other) == std::vector<u8>(replacement_.begin(), replacement_.end()));
        const std::vector<std::string> saved = Saved_Discs();
        return saved.size() == 1 ? Bytes(saved[0]) : std::vector<u8>();
    }
    static inline const std::string kFileOpen =
        "the CPC holds a file open on drive A (CLOSEOUT or a reset ends it)";
    std::string reason_ = kFileOpen;  // why every road is refused
    static inline std::string s_other, s_sna;
    bool replaced_ = false, watch_said_ = false;
    int tries_ = 0, tries_motor_ = 0;
};

// A SAVE of 16 KiB (SAVE"BIG",B,&4000,&4000, a pattern there) with every road tried every eight
// frames from its first to its last disc access: in its open (AMSDOS reads the directory before
// it records the file), its writes, and its close (which writes the last data and the directory
// after AMSDOS dropped its record). Each is refused or waits; the disc it began on holds BIG whole,
// read back byte for byte into &4000 (below MEMORY &3FFF).
TEST_F(DiscSwapRoads, NoRoadSwapsTheDiscOfASave) {
    for (u32 i = 0; i < 0x4000; i++) out_.pCPC_MEM[0x4000 + i] = (u8)(i * 7 + (i >> 8));
    const std::vector<u8> pattern(out_.pCPC_MEM + 0x4000, out_.pCPC_MEM + 0x8000);
    Type_Line("SAVE\"BIG\",B,&4000,&4000");
    Roads_Refused_Until("save\"big\",b,&4000,&4000\nReady\n", 3000);
    if (HasFatalFailure()) return;
    EXPECT_GE(tries_motor_, 60) << tries_;
    const std::vector<u8> disc = Disc_Written();
    ASSERT_FALSE(disc.empty());
    std::memset(out_.pCPC_MEM + 0x4000, 0, 0x4000);
    Core_Disk_Eject(1);
    ASSERT_TRUE(Insert_Disc(disc, 1, false));
    ASSERT_TRUE(Enter("MEMORY &3FFF", "memory &3fff\nReady\n", 100)) << Screen();
    ASSERT_TRUE(Enter("LOAD\"B:BIG\"", "load\"b:big\"\nReady\n", 1000)) << Screen();
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), out_.pCPC_MEM + 0x4000));
    // The SAVE done, every road puts its disc in at once.
    Every_Road_Takes(rogue_);
}

// LOG written line by line without a pause (OPENOUT, 50 PRINT #9 of 68 bytes, CLOSEOUT), every
// road tried every eight frames until the program is done: LOG whole on the disc it began on.
TEST_F(DiscSwapRoads, NoRoadSwapsTheDiscOfAnOpenFile) {
    Run_Program("10 OPENOUT \"LOG\"\n20 FOR I=1 TO 50\n30 PRINT #9,\"LINE\";I;STRING$(60,\"X\")\n"
                "50 NEXT\n60 CLOSEOUT\n70 PRINT \"DONE\"\n");
    Roads_Refused_Until("DONE", 3000);
    if (HasFatalFailure()) return;
    EXPECT_GE(tries_motor_, 30) << tries_;
    EXPECT_EQ(Log_Read_Back(Disc_Written()), "READ 50");
}

// Escape out of a program that holds LOG open (31 lines written, the first 2 KiB on the disc, the
// motor still turning): every road is refused, with the motor on and once it stopped, for as long
// as the file stays open. CLOSEOUT ends it: LOG holds its 31 lines, and the watch's file goes in.
TEST_F(DiscSwapRoads, EscapeLeavesTheFileOpenUntilCloseout) {
    Break_With_Log_Open();
    if (HasFatalFailure()) return;
    Every_Road_Refused();
    ASSERT_TRUE(Motor_Off()) << Screen();
    Every_Road_Refused();
    EXPECT_GE(tries_motor_, 1);
    EXPECT_EQ(tries_, 12);
    ASSERT_TRUE(Enter("CLOSEOUT", "closeout\nReady\n", 600)) << Screen();
    EXPECT_EQ(Log_Read_Back(Disc_Written()), "READ 31");
    // LOG closed, every road puts its disc in at once.
    Every_Road_Takes(rogue_);
}

// The reset the refusal names ends the hold of a file left open, soft or hard: the drop goes in.
TEST_F(DiscSwapRoads, ResetEndsTheHoldOfAFileLeftOpen) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard reset" : "soft reset");
        Break_With_Log_Open();
        if (HasFatalFailure()) return;
        EXPECT_FALSE(handle_file_open(s_other.c_str(), 0));
        cpc_reset(hard);
        ASSERT_TRUE(Run_Frames(2));
        EXPECT_NE(disc_in_use(0), DISC_FILE_OPEN);
        EXPECT_TRUE(handle_file_open(s_other.c_str(), 0));
        EXPECT_EQ(g_current_disk_path[0], s_other);
        Insert_Fresh();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    }
}

// OPENIN"B:LOG" with drive B empty: AMSDOS's open waits at "Retry, Ignore or Cancel?" for a
// disc. An empty drive holds nothing to write over: other.dsk goes in while the open waits, and
// the retried open reads its directory and ends ("LOG     .    not found": other.dsk holds no
// LOG).
TEST_F(DiscSwapRoads, TheDiscAMSDOSAsksForGoesIntoAnEmptyDrive) {
    Core_Disk_Eject(1);
    Type_Line("OPENIN\"B:LOG\"");
    ASSERT_TRUE(Screen_Shows("Retry, Ignore or Cancel?", 1000)) << Screen();
    EXPECT_EQ(disc_in_use(1), DISC_FREE);
    EXPECT_TRUE(handle_file_open(s_other.c_str(), 1));
    EXPECT_EQ(g_current_disk_path[1], s_other);
    Type_Key(cpc6128::Key{6, 2}, false);  // R: retry
    ASSERT_TRUE(Screen_Shows("LOG     .    not found\nReady\n", 1000)) << Screen();
    EXPECT_EQ(g_current_disk_path[0], path_);
}

// The end of the program says each file AMSDOS was still writing, by the name its open was
// given: a SAVE in progress (in its open, its writes or its close) and a file left open by an
// Escape. A SAVE done, a file open for reading and a file closed say nothing.
TEST_F(DiscSwapRoads, TheEndSaysAFileCutWhileBeingWritten) {
    const std::string cut = "drive A: the CPC's file %s was still being written when the program ended: it is "
                            "not on the disc";
    auto said = [&](const std::string& name) {
        std::string line = cut;
        line.replace(line.find("%s"), 2, name);
        return line;
    };
    {
        SCOPED_TRACE("SAVE");
        Type_Line("SAVE\"BIG\",B,&4000,&4000");
        int frames = 0, ends = 0;
        const std::string done = "save\"big\",b,&4000,&4000\nReady\n";
        for (; frames < 3000 && Screen().find(done) == std::string::npos; frames += 10) {
            LogCapture log;
            log_discs_at_end();
            EXPECT_EQ(LogCapture::lines(), std::vector<std::string>{said("big")}) << frames;
            ends++;
            ASSERT_TRUE(Run_Frames(10));
        }
        EXPECT_GE(ends, 20);
        LogCapture log;
        log_discs_at_end();
        EXPECT_TRUE(LogCapture::lines().empty());
    }
    {
        SCOPED_TRACE("OPENOUT, Escape");
        Break_With_Log_Open();
        if (HasFatalFailure()) return;
        LogCapture log;
        log_discs_at_end();
        EXPECT_EQ(LogCapture::lines(), std::vector<std::string>{said("LOG")});
    }
    {
        SCOPED_TRACE("CLOSEOUT, OPENIN");
        ASSERT_TRUE(Enter("CLOSEOUT", "closeout\nReady\n", 600)) << Screen();
        ASSERT_TRUE(Enter("OPENIN\"LOG\"", "openin\"log\"\nReady\n", 600)) << Screen();
        // A file open for reading holds nothing.
        EXPECT_EQ(amsdos_record_drive(out_.pCPC_MEM, false), 0);
        EXPECT_FALSE(amsdos_file_open_on(0));
        LogCapture log;
        log_discs_at_end();
        EXPECT_TRUE(LogCapture::lines().empty());
    }
}

// A machine-code program clears &A000-&B0FF, AMSDOS's workspace among it (its record then reads
// as drive A, user 0); nothing was opened. Every road puts its disc in at once.
TEST_F(DiscSwapRoads, ClearedMemoryHoldsNoFileOpen) {
    // DI; LD HL,&A000; LD DE,&A001; LD BC,&10FF; LD (HL),0; LDIR; JR $
    const u8 code[] = {0xF3, 0x21, 0x00, 0xA0, 0x11, 0x01, 0xA0, 0x01, 0xFF, 0x10, 0x36, 0x00, 0xED, 0xB0, 0x18, 0xFE};
    std::memcpy(out_.pCPC_MEM + 0x4000, code, sizeof code);
    Core_z80_Write_Register(21, 0x4000);
    ASSERT_TRUE(Run_Frames(5));
    Every_Road_Goes_Through();
}

// The same with zeros written over the workspace by the debug server (POST /api/ram of
// &A700-&A7FF), the BASIC prompt running on.
TEST_F(DiscSwapRoads, WorkspaceZeroedByTheDebugServerHoldsNoFileOpen) {
    EmuAppParams params;
    WebApplyHost host;
    host.params = &params;
    host.emu_state = &out_;
    WebPending write;
    write.ram_write = true;
    write.ram_addr = 0xA700;
    write.ram_data.assign(0x100, 0);
    EXPECT_EQ(web_apply_batch(write, host), "");
    ASSERT_TRUE(Run_Frames(5));
    Every_Road_Goes_Through();
}

// ---- HFE discs ----

// Sector r of track t, side 0, of an HFE image holds `data` with a right CRC.
bool Hfe_Holds(const std::vector<u8>& image, unsigned t, u8 r, const std::vector<u8>& data) {
    for (const hfetest::Sector& s : hfetest::Read_Track(image, t, 0).sectors)
        if (s.r == r && s.data_crc_ok && s.data == data) return true;
    return false;
}

// Track t, side 0, of a DSK image: nine sectors C1-C9 of 512 bytes of `filler`.
bool Dsk_Formatted(const std::vector<u8>& image, u8 t, u8 filler) {
    u32 at = 0, length = 0;
    if (image.empty() || !DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), t, 0, at, length)) return false;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(image.data() + at, length, 1, b);
    if (b.Nb_Sector != 9) return false;
    for (u8 k = 0; k < 9; k++) {
        const int i = DSK.Recherche_Secteur_DSK(b, (u8)(0xC1 + k));
        if (i < 0 || b.Sector[i].N != 2 || at + b.Sector[i].Offset + 512 > image.size()) return false;
        for (u32 j = 0; j < 512; j++)
            if (image[at + b.Sector[i].Offset + j] != filler) return false;
    }
    return true;
}

// FORMAT TRACK of a cylinder of drive A: nine sectors C1-C9 of 512 bytes filled with E5.
void Format_Track(u8 c) {
    FDC.present_cylinder[0] = c;
    std::vector<u8> ids;
    for (u8 k = 0; k < 9; k++) ids.insert(ids.end(), {c, 0, (u8)(0xC1 + k), 2});
    const fdc_test::Outcome o = fdc_test::Exec({0x4D, 0x00, 2, 9, 0x52, 0xE5}, ids);
    ASSERT_EQ(o.result.size(), 7u);
    ASSERT_EQ(o.result[0] & 0xC0, 0);
}

struct Hfe_Case {
    const char* name;
    u8 encoding;           // the image's track encoding
    bool format_41;        // track 41 formatted: beyond the image's 40 tracks
    bool file_holds;       // the HFE file holds the sector written on track 1
    bool to_folder;        // the whole disc saved to the disc folder as an extended DSK
    const char* log;       // what the log says
};

const Hfe_Case HFE_CASES[] = {
    {"TrackInside", 0, false, true, false, "save_disk_to: drive A"},
    {"TrackOutside", 0, true, true, true, "a changed track lies beyond the 40 tracks of its HFE image"},
    {"Encoding255", 255, false, false, true, "its HFE image (encoding 255) cannot be written"},
    {"Encoding255TrackOutside", 255, true, false, true, "its HFE image (encoding 255) cannot be written"},
};

class HfeDiscSave : public ::testing::TestWithParam<Hfe_Case> {
protected:
    void SetUp() override {
        image_ = cpc6128::Read_File(cpc6128::Testdata("floppy/hfe/hxc_v35.hfe"));
        if (image_.empty()) GTEST_SKIP() << "hxc_v35.hfe not found";
        bind_core_media();
    }
    void TearDown() override {
        Core_Disk_Eject(0);
        G_CORE_ACTIVE_DRIVE = 0;
        g_core_media = CoreMediaOps();
        g_current_disk_path[0].clear();
    }
    TempDir tmp_;
    EnvVar data_{"XDG_DATA_HOME", tmp_.file("data").c_str()};
    std::vector<u8> image_;
};

// What the machine wrote on an HFE disc is never lost: the image takes every changed track it
// holds; a track beyond its 40 tracks, or an encoding the writer does not write, sends the whole
// disc as an extended DSK image to the disc folder, which becomes the drive's file; the log says
// which. The HFE file changes only by the tracks it holds.
TEST_P(HfeDiscSave, ChangesReachTheFileOrTheDiscFolder) {
    const Hfe_Case& c = GetParam();
    std::vector<u8> original = image_;
    original[11] = c.encoding;
    const std::string path = tmp_.file("disc.hfe");
    fe_test::write_file(path, std::string(original.begin(), original.end()));
    ASSERT_TRUE(load_file(path.c_str(), 0));
    fdc_test::Start_Controller();
    FDC.present_cylinder[0] = 1;
    const fdc_test::Outcome o = fdc_test::Exec({0x45, 0x00, 1, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, kWritten);
    ASSERT_EQ(o.result.size(), 7u);
    ASSERT_EQ(o.result[1], 0x80);  // written, then the end of the cylinder (no TC)
    if (c.format_41) Format_Track(41);
    if (HasFatalFailure()) return;

    LogCapture log;
    EXPECT_TRUE(write_back_drive(0));
    EXPECT_FALSE(Core_Disk_Get_Write_State(0));
    EXPECT_FALSE(LogCapture::has("could not be saved")) << c.name;
    EXPECT_TRUE(LogCapture::has(c.log)) << c.name;

    const std::vector<u8> file = Bytes(path);
    ASSERT_EQ(file.size(), original.size());
    EXPECT_EQ(Hfe_Holds(file, 1, 0xC1, kWritten), c.file_holds);
    if (!c.file_holds) {
        EXPECT_TRUE(file == original);
    }

    const std::vector<std::string> saved = Saved_Discs();
    if (!c.to_folder) {
        EXPECT_TRUE(saved.empty());
        EXPECT_EQ(g_current_disk_path[0], path);
        return;
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(saved[0].size() - 6), "_A.dsk");
    EXPECT_EQ(g_current_disk_path[0], saved[0]);
    EXPECT_TRUE(LogCapture::has("Disc A saved to " + saved[0]));
    const std::vector<u8> dsk = Bytes(saved[0]);
    ASSERT_GT(dsk.size(), 256u);
    EXPECT_EQ(std::string(dsk.begin(), dsk.begin() + 8), "EXTENDED");
    EXPECT_EQ(dsk[0x30], c.format_41 ? 42 : 40);
    EXPECT_TRUE(Holds_Write(saved[0]));
    EXPECT_EQ(Dsk_Formatted(dsk, 41, 0xE5), c.format_41);
    // The drive now holds that image: a later change goes to it.
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(0, &info);
    ASSERT_NE(info.pBuffer, nullptr);
    EXPECT_EQ(std::vector<u8>(info.pBuffer, info.pBuffer + info.Length), dsk);
}

INSTANTIATE_TEST_SUITE_P(Cases, HfeDiscSave, ::testing::ValuesIn(HFE_CASES),
                         [](const ::testing::TestParamInfo<Hfe_Case>& info) { return std::string(info.param.name); });

// A program saved on the HFE image of the HxC disc (40 tracks), then track 41 formatted, the
// write-back of the end of the program: the HFE file holds the saved program, the whole disc goes
// to the disc folder as an extended DSK image (track 41 in it), and a machine switched on anew
// with that image loads and runs the program.
using HfeDiscAtExit = BlankDiscAtExit;

TEST_F(HfeDiscAtExit, SavedProgramSurvivesATrackBeyondTheImage) {
    const std::vector<u8> hfe = cpc6128::Read_File(cpc6128::Testdata("floppy/hfe/hxc_v35.hfe"));
    if (hfe.empty()) GTEST_SKIP() << "hxc_v35.hfe not found";
    bind_core_media();
    const std::string path = tmp_.file("hxc.hfe");
    fe_test::write_file(path, std::string(hfe.begin(), hfe.end()));
    ASSERT_TRUE(load_file(path.c_str(), 0));
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 PRINT \"AUDIT\"");
    ASSERT_TRUE(Enter("SAVE\"AUDIT\"", "save\"audit\"\nReady\n", 400)) << Screen();
    // The machine stops here; the controller formats track 41 as a program would.
    fdc_test::Start_Controller();
    Format_Track(41);
    if (HasFatalFailure()) return;

    LogCapture log;
    write_back_all();
    EXPECT_FALSE(LogCapture::has("could not be saved"));
    const std::vector<u8> file = Bytes(path);
    bool listed = false;
    for (const hfetest::Sector& sec : hfetest::Read_Track(file, 0, 0).sectors)
        if (sec.r == 0xC1 && sec.data_crc_ok)
            listed = std::string(sec.data.begin(), sec.data.end()).find(std::string("\0AUDIT   BAS", 12)) != std::string::npos;
    EXPECT_TRUE(listed) << "AUDIT.BAS in the HFE file's directory";
    const std::vector<std::string> saved = Saved_Discs();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(g_current_disk_path[0], saved[0]);
    EXPECT_TRUE(LogCapture::has("beyond the 40 tracks of its HFE image"));
    EXPECT_TRUE(Dsk_Formatted(Bytes(saved[0]), 41, 0xE5));

    Core_Disk_Eject(0);
    Core_Hard_Reset();
    ASSERT_TRUE(load_file(saved[0].c_str(), 0));
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    ASSERT_TRUE(Enter("RUN\"AUDIT\"", "run\"audit\"\naudit\nReady\n", 400)) << Screen();
}

// ---- A disc the CPC only reads, a controller that is not writing: every road swaps it ----

// Sector r of track t, side 0, of a DSK image; empty when it is not there.
std::vector<u8> Dsk_Sector(const std::vector<u8>& image, u8 t, u8 r) {
    u32 at = 0, length = 0;
    if (image.empty() || !DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), t, 0, at, length)) return {};
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(image.data() + at, length, image[0] == 'E' ? 1 : 0, b);
    const int k = DSK.Recherche_Secteur_DSK(b, r);
    if (k < 0 || at + b.Sector[k].Offset + 512 > image.size()) return {};
    return std::vector<u8>(image.begin() + at + b.Sector[k].Offset, image.begin() + at + b.Sector[k].Offset + 512);
}

// AMSDOS's data format: nine sectors C1-C9 of 512 bytes a track, blocks of 1 KiB, the directory
// in blocks 0 and 1. Logical sector s is sector C1 + s % 9 of track s / 9.
constexpr int kSectorsPerTrack = 9;

// A file of a data-format disc: its name and type (8 and 3 characters), its bytes as on the disc
// (whole records of 128 bytes).
struct Amsdos_File {
    std::string name, type;
    std::vector<u8> bytes;
};

// A binary file as AMSDOS saves it: its 128-byte header (name, type 2, load address, length,
// checksum of the first 67 bytes), then its bytes.
Amsdos_File Binary_File(const std::string& name, u16 load, const std::vector<u8>& data) {
    std::vector<u8> h(128, 0);
    std::memcpy(h.data() + 1, (name + std::string(8 - name.size(), ' ')).data(), 8);
    std::memcpy(h.data() + 9, "BIN", 3);
    const u16 length = (u16)data.size();
    h[0x12] = 2;
    h[0x13] = h[0x18] = h[0x40] = (u8)length;
    h[0x14] = h[0x19] = h[0x41] = (u8)(length >> 8);
    h[0x15] = h[0x1A] = (u8)load;
    h[0x16] = h[0x1B] = (u8)(load >> 8);
    h[0x17] = 0xFF;
    u16 sum = 0;
    for (int i = 0; i < 0x43; i++) sum = (u16)(sum + h[i]);
    h[0x43] = (u8)sum;
    h[0x44] = (u8)(sum >> 8);
    h.insert(h.end(), data.begin(), data.end());
    return {name, "BIN", h};
}

// A text file as AMSDOS writes it: the text, then &1A to the end of its record.
Amsdos_File Text_File(const std::string& name, const std::string& text) {
    std::vector<u8> bytes(text.begin(), text.end());
    bytes.resize((bytes.size() / 128 + 1) * 128, 0x1A);
    return {name, "TXT", bytes};
}

// A 40-track data-format disc (an extended DSK) holding the files, each in one extent from block
// 2 on; every other sector holds a pattern of its own. On an unreadable disc every sector of
// track 0 has a data CRC error.
std::vector<u8> Data_Disc(const std::vector<Amsdos_File>& files, bool unreadable = false) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 40; t++) tracks.push_back(dsktest::Data_Track(t));
    auto sector = [&](int s) -> std::vector<u8>& { return tracks[s / kSectorsPerTrack].sectors[s % kSectorsPerTrack].data; };
    std::vector<u8> directory(2048, 0xE5);
    int block = 2;
    for (size_t i = 0; i < files.size(); i++) {
        const Amsdos_File& f = files[i];
        u8* e = directory.data() + 32 * i;
        std::memset(e, 0, 32);
        std::memcpy(e + 1, (f.name + std::string(8 - f.name.size(), ' ')).data(), 8);
        std::memcpy(e + 9, f.type.data(), 3);
        e[15] = (u8)(f.bytes.size() / 128);
        for (size_t at = 0, k = 0; at < f.bytes.size(); at += 512, k++) {
            if (k % 2 == 0) e[16 + k / 2] = (u8)block++;
            std::vector<u8>& s = sector(2 * e[16 + k / 2] + (int)(k % 2));
            std::copy(f.bytes.begin() + at, f.bytes.begin() + std::min(at + 512, f.bytes.size()), s.begin());
        }
    }
    for (int s = 0; s < 4; s++) sector(s).assign(directory.begin() + 512 * s, directory.begin() + 512 * (s + 1));
    if (unreadable)
        for (dsktest::Sector& s : tracks[0].sectors) s.ST1 = s.ST2 = 0x20;
    return dsktest::Build(true, 40, 1, tracks);
}

// The records of file NAME.TYP of user 0 on a data-format DSK image (one extent), read through
// its directory; empty when it is not listed.
std::vector<u8> File_Of(const std::vector<u8>& image, const std::string& name, const std::string& type) {
    auto logical = [&](int s) { return Dsk_Sector(image, (u8)(s / kSectorsPerTrack), (u8)(0xC1 + s % kSectorsPerTrack)); };
    std::vector<u8> directory;
    for (int s = 0; s < 4; s++) {
        const std::vector<u8> part = logical(s);
        directory.insert(directory.end(), part.begin(), part.end());
    }
    const std::string key = name + std::string(8 - name.size(), ' ') + type;
    for (size_t e = 0; e + 32 <= directory.size(); e += 32) {
        if (directory[e] != 0 || std::string(directory.begin() + e + 1, directory.begin() + e + 12) != key) continue;
        std::vector<u8> bytes;
        for (int k = 0; k < 16 && directory[e + 16 + k] != 0; k++)
            for (int half = 0; half < 2; half++) {
                const std::vector<u8> part = logical(2 * directory[e + 16 + k] + half);
                bytes.insert(bytes.end(), part.begin(), part.end());
            }
        bytes.resize(directory[e + 15] * 128u);
        return bytes;
    }
    return {};
}

// Whether the directory of a data-format DSK image lists NAME.TYP of user 0.
bool Listed_On(const std::vector<u8>& image, const std::string& name, const std::string& type) {
    const std::vector<u8> directory = Dsk_Sector(image, 0, 0xC1);
    const std::string entry = std::string(1, '\0') + name + std::string(8 - name.size(), ' ') + type;
    return std::search(directory.begin(), directory.end(), entry.begin(), entry.end()) != directory.end();
}

// Program bytes placed in RAM by the test, at their address.
struct Code {
    u16 at;
    std::vector<u8> bytes;
};

// A loader at &9000 as many games have: CAS IN OPEN "LOADER.BIN" with a 2 KiB buffer at &8000,
// CAS IN DIRECT to &4000, and on to the game without CAS IN CLOSE. The game prints W and waits
// for a key (its next disc), then CAS IN ABANDON, CAS IN OPEN "PART2.BIN", CAS IN DIRECT to
// &5000 and CAS IN CLOSE, back to BASIC.
const Code kLoader = {0x9000,
                      {0x06, 0x0A, 0x21, 0x34, 0x90,  // LD B,10 : LD HL,&9034
                       0x11, 0x00, 0x80, 0xCD, 0x77, 0xBC, 0xD0,  // LD DE,&8000 : CALL &BC77 : RET NC
                       0x21, 0x00, 0x40, 0xCD, 0x83, 0xBC, 0xD0,  // LD HL,&4000 : CALL &BC83 : RET NC
                       0x3E, 0x57, 0xCD, 0x5A, 0xBB,              // LD A,"W" : CALL &BB5A (TXT OUTPUT)
                       0xCD, 0x18, 0xBB, 0xCD, 0x7D, 0xBC,        // CALL &BB18 (KM WAIT KEY) : CALL &BC7D
                       0x06, 0x09, 0x21, 0x3E, 0x90,              // LD B,9 : LD HL,&903E
                       0x11, 0x00, 0x80, 0xCD, 0x77, 0xBC, 0xD0,  // LD DE,&8000 : CALL &BC77 : RET NC
                       0x21, 0x00, 0x50, 0xCD, 0x83, 0xBC, 0xD0,  // LD HL,&5000 : CALL &BC83 : RET NC
                       0xC3, 0x7A, 0xBC,                          // JP &BC7A
                       'L', 'O', 'A', 'D', 'E', 'R', '.', 'B', 'I', 'N', 'P', 'A', 'R', 'T', '2', '.', 'B', 'I', 'N'}};

// A program at &9100 whose CAS OUT OPEN never returns to where it was called from, as when a
// program takes the call over: a frame flyback event (KL NEW FRAME FLY, its block at &9170)
// finds the call's return address (&9124) in the stack's slot it was pushed to (kept at &9180)
// and puts &9125 there. CAS OUT OPEN "LOG" (a buffer at &8000) so comes back to &9125, which
// writes X into LOG (CAS OUT CHAR), removes the event (KL DEL FRAME FLY) and returns to BASIC.
// AMSDOS holds LOG open; the call the core saw never returns.
const Code kDroppedOpen = {0x9100,
                           {0x21, 0x70, 0x91, 0x06, 0x81, 0x0E, 0x00,  // LD HL,&9170 : LD B,&81 : LD C,0
                            0x11, 0x30, 0x91, 0xCD, 0xD7, 0xBC,        // LD DE,&9130 : CALL &BCD7
                            0xED, 0x73, 0x80, 0x91, 0x2A, 0x80, 0x91,  // LD (&9180),SP : LD HL,(&9180)
                            0x2B, 0x2B, 0x22, 0x80, 0x91,              // DEC HL : DEC HL : LD (&9180),HL
                            0x06, 0x03, 0x21, 0x60, 0x91,              // LD B,3 : LD HL,&9160
                            0x11, 0x00, 0x80, 0xCD, 0x8C, 0xBC,        // LD DE,&8000 : CALL &BC8C
                            0xC9,                                      // &9124: RET (never reached)
                            0x3E, 0x58, 0xCD, 0x95, 0xBC,              // &9125: LD A,"X" : CALL &BC95
                            0x21, 0x70, 0x91, 0xC3, 0xDA, 0xBC,        // LD HL,&9170 : JP &BCDA
                            0x2A, 0x80, 0x91, 0x7E, 0xFE, 0x24, 0xC0,  // &9130: LD HL,(&9180) : LD A,(HL) : CP &24 : RET NZ
                            0x23, 0x7E, 0xFE, 0x91, 0xC0,              // INC HL : LD A,(HL) : CP &91 : RET NZ
                            0x2B, 0x36, 0x25, 0xC9,                    // DEC HL : LD (HL),&25 : RET
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // &9140
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // &9150
                            'L', 'O', 'G'}};                           // &9160

// A program at &9200 that formats track 39 of drive A through AMSDOS's own FORMAT TRACK (its
// command &86, found by KL FIND COMMAND and called through RST 3): sectors C1-C9 of 512 bytes.
Code Format_Program() {
    Code c = {0x9200,
              {0x21, 0x1F, 0x92, 0xCD, 0xD4, 0xBC, 0xD0,  // LD HL,&921F : CALL &BCD4 : RET NC
               0x22, 0x1C, 0x92, 0x79, 0x32, 0x1E, 0x92,  // LD (&921C),HL : LD A,C : LD (&921E),A
               0x21, 0x20, 0x92, 0x11, 0x00, 0x27,        // LD HL,&9220 : LD DE,&2700 (track 39, drive A)
               0xCD, 0x18, 0x92, 0xC9,                    // CALL &9218 : RET
               0xDF, 0x1C, 0x92, 0xC9,                    // &9218: RST 3 with the far address at &921C
               0x00, 0x00, 0x00, 0x86}};                  // &921C: far address; &921F: the command
    for (u8 k = 0; k < 9; k++) c.bytes.insert(c.bytes.end(), {39, 0, (u8)(0xC1 + k), 2});
    return c;
}

// The discs of the tables: game.dsk holds DATA.TXT ("DISC ONE"), LOADER.BIN and BIG.BIN (2 KiB
// to &1000, below HIMEM, where BASIC keeps its program); other.dsk holds DATA.TXT ("DISC TWO")
// and PART2.BIN (1 KiB to &4000).
const std::vector<u8> kLoaderBytes = dsktest::Pattern(1024, 7), kPart2Bytes = dsktest::Pattern(1024, 8);
std::vector<Amsdos_File> First_Files() {
    return {Text_File("DATA", "DISC ONE\r\n"), Binary_File("LOADER", 0x4000, kLoaderBytes),
            Binary_File("BIG", 0x1000, dsktest::Pattern(2048, 9))};
}
std::vector<Amsdos_File> Second_Files() {
    return {Text_File("DATA", "DISC TWO\r\n"), Binary_File("PART2", 0x4000, kPart2Bytes)};
}

// What PRINT shows of a text and byte values: each number between two spaces, the spaces at the
// end of the line cut.
std::string Printed(const std::string& text, std::initializer_list<u8> values) {
    std::string line = text;
    for (u8 v : values) line += " " + std::to_string(v) + " ";
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

struct Read_Case {
    const char* name;
    bool unreadable;          // game.dsk's track 0 cannot be read
    const char* program;      // run with RUN
    const char* waits;        // the screen once the CPC waits for its next disc
    bool key;                 // SPACE or R lets it go on; else the program below runs
    const char* next;         // the program run next, when no key
    std::string goes_on;      // the screen once it went on with other.dsk
};

// The CPC reads game.dsk and waits for other.dsk: a file left open for reading, a loader's CAS IN
// OPEN and DIRECT without a close, AMSDOS's "Retry, Ignore or Cancel?" inside OPENIN and LOAD
// on an unreadable disc, "Memory full" left by a LOAD. Every road puts its disc in at once
// (game.dsk put back between two), with nothing said; last the snapshot of this machine with
// other.dsk in drive A, where the program goes on and reads other.dsk. game.dsk stays as it
// was, byte for byte, and nothing goes to the disc folder.
TEST_F(DiscSwapRoads, ADiscTheCPCOnlyReadsGoesInOnEveryRoad) {
    const std::string part2 = Printed("PART2", {kPart2Bytes[0]});
    const Read_Case cases[] = {
        {"OPENIN left open", false,
         "10 CLS:MEMORY &3FFF:OPENIN \"DATA.TXT\":INPUT #9,A$:PRINT A$\n20 PRINT \"NEXT DISC\":CALL &BB18\n"
         "30 CLOSEIN:LOAD \"PART2.BIN\":PRINT \"PART2\";PEEK(&4000)\n",
         "DISC ONE\nNEXT DISC\n", true, nullptr, part2},
        {"CAS IN OPEN and CAS IN DIRECT, no close", false,
         "10 CLS:MEMORY &3FFF:PRINT \"LOADING\":CALL &9000:PRINT \"GAME\";PEEK(&4000);PEEK(&5000)\n", "LOADING\nW\n", true, nullptr,
         Printed("GAME", {kLoaderBytes[0], kPart2Bytes[0]})},
        {"read fail in OPENIN", true, "10 CLS:MEMORY &3FFF:OPENIN \"DATA.TXT\":INPUT #9,A$:PRINT A$:CLOSEIN\n",
         "Retry, Ignore or Cancel?", true, nullptr, "DISC TWO"},
        {"read fail in LOAD", true, "10 CLS:MEMORY &3FFF:LOAD \"PART2.BIN\":PRINT \"PART2\";PEEK(&4000)\n",
         "Retry, Ignore or Cancel?", true, nullptr, part2},
        {"Memory full left by a LOAD", false, "10 CLS:MEMORY &3FFF:LOAD \"BIG.BIN\"\n", "Memory full in 10\nReady\n", false,
         "10 CLS:MEMORY &3FFF:LOAD \"PART2.BIN\":PRINT \"PART2\";PEEK(&4000)\n", part2},
    };
    const std::vector<u8> second = Data_Disc(Second_Files());
    std::memcpy(out_.pCPC_MEM + kLoader.at, kLoader.bytes.data(), kLoader.bytes.size());
    for (const Read_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u8> first = Data_Disc(First_Files(), c.unreadable);
        fe_test::write_file(path_, std::string(first.begin(), first.end()));
        ASSERT_TRUE(load_file(path_.c_str(), 0));
        std::memset(out_.pCPC_MEM + 0x4000, 0, 0x2000);
        Run_Program(c.program);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Screen_Shows(c.waits, 3000)) << Screen();
        EXPECT_EQ(disc_in_use(0), DISC_FREE);
        Every_Road_Takes(second);
        if (HasFatalFailure()) return;
        if (c.key)
            Type_Key(c.unreadable ? cpc6128::Key{6, 2} : cpc6128::Key{5, 7}, false);  // R or SPACE
        else
            Run_Program(c.next);
        ASSERT_TRUE(Screen_Shows(c.goes_on + "\n", 3000)) << Screen();
        EXPECT_TRUE(Bytes(path_) == first);
        EXPECT_TRUE(Saved_Discs().empty());
    }
}

// The phase of the controller's command ("COMMAND", "EXECUTION", "RESULT"; empty while idle).
std::string Controller_Phase() {
    Core_Info_Reg_FDC fdc;
    Core_FDC_Read_Internal_Value(&fdc);
    std::string text;
    for (size_t i = 0; i < sizeof fdc.Phase / 2; i++) {
        char16_t c;
        std::memcpy(&c, reinterpret_cast<const u8*>(&fdc) + offsetof(Core_Info_Reg_FDC, Phase) + 2 * i, 2);
        if (c == 0) break;
        text += (char)c;
    }
    return text;
}

// The controller holds a drive only while it writes there, in the execution phase of a WRITE or
// FORMAT: after a WRITE DATA whose seven result bytes nobody reads (it found no sector C1 on
// cylinder 39, the head standing on 0), left after the first byte of a WRITE DATA (OUT
// &FB7F,&45 alone, in its command phase), and so after a soft reset, every road puts its disc
// into drive A at once; drive B, a disc in it, is never held. game.dsk stays as it was.
TEST_F(DiscSwapRoads, AControllerThatIsNotWritingHoldsNoDrive) {
    const std::vector<u8> first = Data_Disc(First_Files()), second = Data_Disc(Second_Files());
    fe_test::write_file(path_, std::string(first.begin(), first.end()));
    ASSERT_TRUE(load_file(path_.c_str(), 0));
    ASSERT_TRUE(disctest::Load(1, second));
    auto step = [&](const char* program, const char* phase) {
        Run_Program(program);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Screen_Shows("SENT\nReady\n", 3000)) << Screen();
        ASSERT_TRUE(Run_Until_Check([&] { return Controller_Phase() == phase; }, 100)) << Controller_Phase();
        EXPECT_EQ(disc_in_use(1), DISC_FREE);
        Every_Road_Takes(second);
        if (HasFatalFailure()) return;
        EXPECT_EQ(Controller_Phase(), phase);
        EXPECT_TRUE(Bytes(path_) == first);
    };
    {
        SCOPED_TRACE("a WRITE DATA whose results are not read");
        step("10 OUT &FA7E,1:FOR I=0 TO 8:READ A:OUT &FB7F,A:NEXT:PRINT \"SENT\"\n"
             "20 DATA &45,0,39,0,&C1,2,&C1,&2A,&FF\n",
             "RESULT");
        if (HasFatalFailure()) return;
    }
    {
        SCOPED_TRACE("the first byte of a WRITE DATA");
        step("10 FOR I=1 TO 7:A=INP(&FB7F):NEXT:OUT &FB7F,&45:PRINT \"SENT\"\n", "COMMAND");
        if (HasFatalFailure()) return;
    }
    {
        SCOPED_TRACE("then a soft reset");
        ASSERT_TRUE(load_file(path_.c_str(), 0));
        cpc_reset(false);
        ASSERT_TRUE(Run_Until_Check(
            [&] {
                const std::string screen = Screen();
                return screen.find("SENT") == std::string::npos && screen.find("Ready\n") != std::string::npos;
            },
            300))
            << Screen();
        EXPECT_EQ(Controller_Phase(), "COMMAND");
        EXPECT_EQ(disc_in_use(1), DISC_FREE);
        Every_Road_Takes(second);
        EXPECT_TRUE(Bytes(path_) == first);
    }
}

// What writes holds its drive to its end, and no further: a FORMAT TRACK, refused on every road
// with "the CPC is writing on drive A" while it formats; a CAS OUT OPEN whose return a program
// dropped, refused with the file's reason until CLOSEOUT. Then the watched game.dsk goes in, the
// disc written goes to the disc folder: track 39 formatted, or LOG listed, the other files as
// they were; and every road puts its disc in at once.
TEST_F(DiscSwapRoads, WhatWritesHoldsItsDriveToItsEnd) {
    const std::vector<u8> first = Data_Disc(First_Files());
    const Code format = Format_Program();
    for (const Code* code : {&kDroppedOpen, &format})
        std::memcpy(out_.pCPC_MEM + code->at, code->bytes.data(), code->bytes.size());
    const std::vector<u8> second = Data_Disc(Second_Files());
    const struct {
        const char* name;
        bool format;  // else LOG is opened
        const char* program;
        const char* reason;
    } cases[] = {
        {"FORMAT TRACK", true, "10 CLS:OPENIN \"DATA.TXT\":CLOSEIN:CALL &9200:PRINT \"DONE\"\n",
         "the CPC is writing on drive A"},
        {"CAS OUT OPEN whose return was dropped", false,
         "10 CLS:CALL &9100:PRINT \"OPEN\":CALL &BB18:CLOSEOUT:PRINT \"DONE\"\n", kFileOpen.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fe_test::write_file(path_, std::string(first.begin(), first.end()));
        ASSERT_TRUE(load_file(path_.c_str(), 0));
        replaced_ = watch_said_ = false;
        reason_ = c.reason;
        Run_Program(c.program);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until_Check([] { return disc_in_use(0) != DISC_FREE; }, 600)) << Screen();
        Every_Road_Refused();
        if (HasFatalFailure()) return;
        if (!c.format) {
            ASSERT_TRUE(Screen_Shows("OPEN\n", 1000)) << Screen();
            Every_Road_Refused();
            Type_Key(cpc6128::Key{5, 7}, false);  // SPACE
        }
        ASSERT_TRUE(Screen_Shows("DONE\nReady\n", 3000)) << Screen();
        const std::vector<u8> written = Disc_Written();
        for (const Amsdos_File& f : First_Files()) EXPECT_TRUE(File_Of(written, f.name, f.type) == f.bytes) << f.name;
        EXPECT_EQ(Dsk_Formatted(written, 39, 0xE5), c.format);
        EXPECT_EQ(Listed_On(written, "LOG", "   "), !c.format);
        // game.dsk now holds the other program's disc, as other.dsk did.
        Every_Road_Takes(second);
        if (HasFatalFailure()) return;
        fe_test::write_file(s_other, replacement_);
        for (const std::string& f : Saved_Discs()) unlink(f.c_str());
    }
}

}  // namespace
