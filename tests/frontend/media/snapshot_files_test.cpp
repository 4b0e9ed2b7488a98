// Snapshot slots, timed snapshots and screenshots of the front-end: where the files go, that a
// failed write keeps the old file, that nothing replaces a file, and that a screenshot decoded
// again is the frame with its rows doubled.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <stb_image.h>

#include "Core_Quorvale_DLL.h"
#include "config/quorvale_config.h"
#include "media/quorvale_files.h"
#include "media/snapshot_files.h"
#include "render/screenshot.h"

namespace {

using Bytes = std::vector<u8>;

// A path that cannot be opened gives an empty vector, not an error, so a test that compares two
// reads must first know that there was something to read.
Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Environment variables set for one test and put back after it.
class Env {
public:
    // A null value unsets the variable, while "" sets it to an empty string; the path table needs
    // both. The old value is copied into a std::string before the change, because setenv and
    // unsetenv may invalidate the pointer getenv returned.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env() {
        // Newest first, so that a name set twice ends with its oldest value: with HOME=/a, then
        // Set to /b and /c, the saved values are /a and /b, and going backwards puts back /b and
        // then /a.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        // Tells a variable that was not set from one that was set but empty; both are stored with
        // an empty value.
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// mkdtemp writes the unique name over the six X characters, so it needs a writable,
// null-terminated copy of the template.
std::string Temp_Folder(const char* name) {
    std::string t = ::testing::TempDir() + "qv_" + name + "_XXXXXX";
    std::vector<char> v(t.begin(), t.end());
    v.push_back(0);
    return mkdtemp(v.data());
}

// Gives a test a real core to save from and load into. The parameters are zeroed first so that the
// fields not set here have a known value.
void Start_Machine() {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = 2;
    in.CONSTRUCTEUR = 7;
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&in, &out);
    bind_core_media();
}

// An empty XDG_DATA_HOME counts as unset and falls back to HOME; an empty or unset HOME becomes
// "."; an empty medium name becomes "default". The medium name is used twice, for the folder and
// for the start of the file name.
TEST(SnapshotSlots, PathTable) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* medium;
        int slot;
        const char* want;
    } cases[] = {
        {nullptr, "/home/u", "Disc One", 2, "/home/u/.local/share/quorvale-lite/saves/Disc One/Disc One_slot2.sna"},
        {"/data", "/home/u", "game", 0, "/data/quorvale-lite/saves/game/game_slot0.sna"},
        {"", "/home/u", "", 0, "/home/u/.local/share/quorvale-lite/saves/default/default_slot0.sna"},
        {nullptr, "", "g", 3, "./.local/share/quorvale-lite/saves/g/g_slot3.sna"},
        {nullptr, nullptr, "g", 1, "./.local/share/quorvale-lite/saves/g/g_slot1.sna"},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each case starts from the real environment and not from the
        // values of the case before.
        Env env;
        env.Set("XDG_DATA_HOME", c.xdg);
        env.Set("HOME", c.home);
        EXPECT_EQ(snapshot_slot_path(c.medium, c.slot), c.want);
    }
}

TEST(SnapshotSlots, SaveLoadAndAFailedSaveKeepsTheOldFile) {
    Env env;
    const std::string data = Temp_Folder("slots");
    env.Set("XDG_DATA_HOME", data.c_str());
    Start_Machine();
    EXPECT_EQ(snapshot_slot_load("game", 1), "") << "an empty slot";

    // Register 21 is the marker: 0x1111 goes into the saved file, 0x2222 only into the running
    // machine, so a later read tells which state is live.
    Core_z80_Write_Register(21, 0x1111);
    const std::string path = snapshot_slot_save("game", 1);
    ASSERT_EQ(path, data + "/quorvale-lite/saves/game/game_slot1.sna");
    const Bytes first = Read(path);
    ASSERT_FALSE(first.empty());

    // A save that cannot be written whole: a read-only folder, or for root a file size limit.
    Core_z80_Write_Register(21, 0x2222);
    const std::string folder = data + "/quorvale-lite/saves/game";
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // The default action of SIGXFSZ ends the process. Ignored, a write past the limit fails with
    // an error that the save can report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Root can write into a read-only folder, so the mode bits would not make the save fail there.
    // The size limit does, as long as 4096 bytes stays below the size of a snapshot.
    if (geteuid() == 0) {
        rlimit small = old_limit;
        // Only the soft limit goes down. The hard limit stays as it was, so the old value can be
        // set again.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
    } else {
        chmod(folder.c_str(), 0555);
    }
    const std::string failed = snapshot_slot_save("game", 1);
    // Limit, signal handler and folder mode are put back before the checks, so a failed check
    // cannot leave them changed. The folder must be writable again for slots 2 and 3 below.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(failed, "");
    EXPECT_EQ(Read(path), first);

    // Starts as true to show that a successful load clears it.
    bool refused = true;
    ASSERT_EQ(snapshot_slot_load("game", 1, &refused), path);
    EXPECT_FALSE(refused);
    // The machine held 0x2222 until the load, so 0x1111 can only come from the file.
    EXPECT_EQ(Core_z80_Read_Register(21), 0x1111u);

    // A slot that is missing is empty; one that is there but damaged or a folder is refused.
    EXPECT_EQ(snapshot_slot_load("game", 2, &refused), "");
    EXPECT_FALSE(refused);
    {
        // The inner scope closes the stream, so the text is on disk before the load reads it.
        std::ofstream(folder + "/game_slot2.sna") << "MV - SNA damaged";
    }
    EXPECT_EQ(snapshot_slot_load("game", 2, &refused), "");
    EXPECT_TRUE(refused);
    mkdir((folder + "/game_slot3.sna").c_str(), 0755);
    // Reset because the damaged file left it true; the folder has to set it by itself.
    refused = false;
    EXPECT_EQ(snapshot_slot_load("game", 3, &refused), "");
    EXPECT_TRUE(refused);
    // Neither refused load touched the running machine.
    EXPECT_EQ(Core_z80_Read_Register(21), 0x1111u);
}

// The first file has the plain name and later ones count from _2. The earlier files are read back
// to show that their bytes are unchanged.
TEST(SnapshotFiles, NothingReplacesAFile) {
    const std::string folder = Temp_Folder("new");
    const std::string base = folder + "/shot";
    EXPECT_EQ(write_file_new(base, ".png", "ab", 2, 0644), base + ".png");
    EXPECT_EQ(write_file_new(base, ".png", "cd", 2, 0644), base + "_2.png");
    EXPECT_EQ(write_file_new(base, ".png", "ef", 2, 0644), base + "_3.png");
    EXPECT_EQ(Read(base + ".png"), (Bytes{'a', 'b'}));
    EXPECT_EQ(Read(base + "_2.png"), (Bytes{'c', 'd'}));

    Start_Machine();
    // The machine does not run between the two saves, so the contents must be equal while the
    // names differ.
    const std::string a = save_snapshot(folder.c_str());
    const std::string b = save_snapshot(folder.c_str());
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(Read(a), Read(b));
    const Bytes bytes = Read(a);
    EXPECT_EQ(Core_File_Check_SNA(bytes.data(), (u32)bytes.size()), 2);
}

// Shift+F4 after a restart: the newest snapshot F4 wrote in the folder, by its time; other
// files and folders are not snapshots of F4.
TEST(SnapshotFiles, NewestSnapshotOfTheFolder) {
    const std::string folder = Temp_Folder("newest");
    EXPECT_EQ(newest_snapshot(folder), "");
    // The two entries at 9000 would win on time alone; one has the wrong prefix, the other the
    // wrong extension. Among the three that count, 3000 is the newest.
    const struct {
        const char* name;
        time_t time;
    } files[] = {
        {"snapshot_20260303_140509_game.sna", 1000},
        {"snapshot_20260101_000000.sna", 3000},   // its name is older, its file newer
        {"snapshot_20260202_000000.sna", 2000},
        {"other.sna", 9000},
        {"snapshot_20260404_000000.txt", 9000},
    };
    for (const auto& f : files) {
        const std::string path = folder + "/" + f.name;
        // The last four characters are the extension. Comparing the result with the path makes
        // sure that no numbered name was used instead.
        ASSERT_EQ(write_file_new(path.substr(0, path.size() - 4), path.substr(path.size() - 4), "x", 1, 0644), path);
        // Access and modification time are both set by hand, since files written one after the
        // other could get times too close to tell apart.
        const timespec times[2] = {{f.time, 0}, {f.time, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // This folder has a matching name and a modification time of now, far later than 3000 seconds
    // after the epoch, so it would win if folders were counted.
    ASSERT_EQ(mkdir((folder + "/snapshot_20990101_000000.sna").c_str(), 0755), 0);
    EXPECT_EQ(newest_snapshot(folder), folder + "/snapshot_20260101_000000.sna");
}

TEST(Screenshots, DecodedPngIsTheFrameWithRowsDoubled) {
    // The colour depends on both x and y, so a shifted crop or a wrong row shows. At x = 200, y =
    // 60 the pixel is 0x02583CF4: red 0x58, green 0x3C, blue 0xF4. The 0x02 above red is overflow
    // from x * 3 and must not reach the image.
    std::vector<u32> frame(CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT);
    for (int y = 0; y < CORE_VIDEO_HEIGHT; y++)
        for (int x = 0; x < CORE_VIDEO_WIDTH; x++) frame[y * CORE_VIDEO_WIDTH + x] = (u32)(x * 3 << 16 | y << 8 | (x ^ y));
    // x and y are the frame position of the image's first pixel. Height is in output rows, so 542
    // rows come from 271 frame rows. The left edge of the crop depends on crtc: 173 for 1, 157 for
    // 3.
    struct Case {
        bool crop;
        int crtc;
        int x, y, width, height;
    } cases[] = {
        {true, 1, 173, 55, 768, 542},
        {true, 3, 157, 55, 768, 542},
        {false, 0, 0, 0, 1024, 624},
    };
    const std::string folder = Temp_Folder("png");
    // screenshot_take is given no folder, so the test works from inside a temporary one and
    // returns at the end.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const Case& c : cases) {
        const std::string path = screenshot_take(frame.data(), c.crop, c.crtc);
        ASSERT_FALSE(path.empty());
        int w = 0, h = 0, n = 0;
        // The last argument asks for four channels whatever the file holds, so the comparison can
        // step 4 bytes a pixel.
        u8* png = stbi_load(path.c_str(), &w, &h, &n, 4);
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // With a wrong size this starts false and the loops do not run, which keeps them from
        // indexing the frame with sizes it was not meant for.
        bool same = w == c.width && h == c.height;
        for (int y = 0; y < h && same; y++)
            for (int x = 0; x < w && same; x++) {
                // Halving y doubles the rows: with c.y = 55, output rows 0 and 1 both read frame
                // row 55, and rows 2 and 3 read row 56.
                const u32 p = frame[(c.y + y / 2) * CORE_VIDEO_WIDTH + c.x + x];
                const u8* q = png + 4 * ((size_t)y * w + x);
                same = q[0] == (u8)(p >> 16) && q[1] == (u8)(p >> 8) && q[2] == (u8)p && q[3] == 255;
            }
        EXPECT_TRUE(same) << c.crop << " " << c.crtc;
        stbi_image_free(png);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
