// The user's files: read on every road by one reader that never blocks, never takes more than a
// kind's cap and says why it refused; written through links to the file they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/quorvale_config.h"
#include "config/user_file.h"
#include "helpers/frontend_test_util.h"

using fe_test::TempDir;
using fe_test::read_file;
using fe_test::write_file;

namespace {

long max_rss_kib() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Why path cannot be read, as the user of uid 65534 (nobody) when the test runs as root, so
// that a file of mode 000 is refused as it is to a user.
std::string reason_as_a_user(const std::string& path) {
    if (geteuid() != 0) return read_user_file(path, kTextFileCap).reason(UI_EN);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        std::string why = "could not become another user";
        if (setgid(65534) == 0 && setuid(65534) == 0) why = read_user_file(path, kTextFileCap).reason(UI_EN);
        if (write(pipe_fds[1], why.data(), why.size()) < 0) _exit(1);
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string why;
    char buf[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) why.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    return why;
}

// Every file that cannot be read says why, at once: a FIFO with no writer, a device and a
// 2 GB sparse file included, and the memory taken stays that of the test.
TEST(UserFile, UnreadableFilesSayWhy) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    write_file(dir.file("empty.bas"), "");
    mkdir(dir.file("folder.bas").c_str(), 0755);
    ASSERT_EQ(mkfifo(dir.file("fifo.bas").c_str(), 0644), 0);
    ASSERT_EQ(symlink("loop2.bas", dir.file("loop1.bas").c_str()), 0);
    ASSERT_EQ(symlink("loop1.bas", dir.file("loop2.bas").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.bas").c_str()), 0);
    write_file(dir.file("big.bas"), "");
    ASSERT_EQ(truncate(dir.file("big.bas").c_str(), 512 * 1024 + 1), 0);
    write_file(dir.file("huge.dsk"), "");
    ASSERT_EQ(truncate(dir.file("huge.dsk").c_str(), 2000000000), 0);
    write_file(dir.file("secret.bas"), "10 PRINT\n");
    chmod(dir.file("secret.bas").c_str(), 0);
    const struct {
        const char* file;
        u64 cap;
        UserFileError error;
        const char* reason;
    } cases[] = {
        {"missing.bas", kTextFileCap, USER_FILE_SYSTEM, "No such file or directory"},
        {"empty.bas", kTextFileCap, USER_FILE_EMPTY, "is empty"},
        {"folder.bas", kTextFileCap, USER_FILE_FOLDER, "is a folder"},
        {"fifo.bas", kTextFileCap, USER_FILE_SPECIAL, "is not a regular file"},
        {"loop1.bas", kTextFileCap, USER_FILE_SYSTEM, "Too many levels of symbolic links"},
        {"zero.bas", kTextFileCap, USER_FILE_SPECIAL, "is not a regular file"},
        {"big.bas", kTextFileCap, USER_FILE_TOO_LARGE, "too large (more than 512 KiB)"},
        {"huge.dsk", kMediaFileCap, USER_FILE_TOO_LARGE, "too large (more than 1 GiB)"},
    };
    const long rss_before = max_rss_kib();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const UserFile f = read_user_file(dir.file(c.file), c.cap);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.reason(UI_EN), c.reason);
        EXPECT_TRUE(f.bytes.empty());
    }
    EXPECT_LT(max_rss_kib() - rss_before, 16 * 1024);
    EXPECT_EQ(reason_as_a_user(dir.file("secret.bas")), "Permission denied");
    // In the user's language.
    EXPECT_EQ(read_user_file(dir.file("folder.bas"), kTextFileCap).reason(UI_FR), "est un dossier");
    EXPECT_EQ(read_user_file(dir.file("big.bas"), kTextFileCap).reason(UI_DE), "zu gro\u00df (mehr als 512 KiB)");
}

TEST(UserFile, RegularFilesReadWholeOrTheirHead) {
    TempDir dir;
    write_file(dir.file("three"), "abc");
    write_file(dir.file("empty.cfg"), "");
    ASSERT_EQ(symlink("three", dir.file("link").c_str()), 0);
    UserFile f = read_user_file(dir.file("link"), kTextFileCap);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.text(), "abc");
    f = read_user_file_head(dir.file("three"), kMediaFileCap, 2);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.text(), "ab");
    EXPECT_TRUE(read_user_file(dir.file("empty.cfg"), kSettingsFileCap, true).ok());
    // Exactly the cap is taken.
    write_file(dir.file("cap.bas"), std::string(kTextFileCap, 'x'));
    EXPECT_EQ(read_user_file(dir.file("cap.bas"), kTextFileCap).bytes.size(), kTextFileCap);
}

TEST(UserFile, AbsolutePathFromTheCurrentFolder) {
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(absolute_path("game.dsk"), std::string(here) + "/game.dsk");
    EXPECT_EQ(absolute_path("./discs/game.dsk"), std::string(here) + "/discs/game.dsk");
    EXPECT_EQ(absolute_path("/x/game.dsk"), "/x/game.dsk");
    ASSERT_EQ(chdir(cwd), 0);
}

// A write through a symbolic link reaches its target and the link stays a link; a file with
// another hard link is written in place, so both names hold the new content; a dangling link
// gets its target; a file keeps its mode; nothing is left beside the files.
TEST(UserFile, WritesReachTheFileTheLinksName) {
    TempDir dir;
    mkdir(dir.file("lib").c_str(), 0755);
    write_file(dir.file("lib/game.dsk"), "old game");
    chmod(dir.file("lib/game.dsk").c_str(), 0640);
    ASSERT_EQ(symlink("lib/game.dsk", dir.file("link.dsk").c_str()), 0);
    ASSERT_EQ(symlink("link.dsk", dir.file("link2.dsk").c_str()), 0);   // a link to a link
    write_file(dir.file("hard.dsk"), "old hard");
    ASSERT_EQ(link(dir.file("hard.dsk").c_str(), dir.file("lib/other_name.dsk").c_str()), 0);
    ASSERT_EQ(symlink("lib/new.cfg", dir.file("dangling.cfg").c_str()), 0);

    ASSERT_TRUE(write_file_replacing(dir.file("link2.dsk"), "new game", 8, 0644));
    EXPECT_EQ(read_file(dir.file("lib/game.dsk")), "new game");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.dsk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(dir.file("link2.dsk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(dir.file("lib/game.dsk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_EQ(stat(dir.file("hard.dsk").c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    ASSERT_TRUE(write_file_replacing(dir.file("hard.dsk"), "new hard, longer", 16, 0644));
    EXPECT_EQ(read_file(dir.file("hard.dsk")), "new hard, longer");
    EXPECT_EQ(read_file(dir.file("lib/other_name.dsk")), "new hard, longer");
    ASSERT_EQ(stat(dir.file("hard.dsk").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_nlink, 2u);
    ASSERT_TRUE(write_file_replacing(dir.file("hard.dsk"), "short", 5, 0644));
    EXPECT_EQ(read_file(dir.file("lib/other_name.dsk")), "short");

    ASSERT_TRUE(write_file_replacing(dir.file("dangling.cfg"), "a=1\n", 4, 0644));
    EXPECT_EQ(read_file(dir.file("lib/new.cfg")), "a=1\n");
    ASSERT_EQ(lstat(dir.file("dangling.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    ASSERT_EQ(symlink("loop_b", dir.file("loop_a").c_str()), 0);
    ASSERT_EQ(symlink("loop_a", dir.file("loop_b").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(write_file_replacing(dir.file("loop_a"), "x", 1, 0644));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(write_file_replacing(dir.file("lib"), "x", 1, 0644));   // a folder is not written over
    EXPECT_EQ(errno, EISDIR);

    std::vector<std::string> names = dir.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling.cfg", "hard.dsk", "lib", "link.dsk", "link2.dsk", "loop_a",
                                               "loop_b"}));
    std::vector<std::string> lib;
    if (DIR* d = opendir(dir.file("lib").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') lib.push_back(e->d_name);
        closedir(d);
    }
    std::sort(lib.begin(), lib.end());
    EXPECT_EQ(lib, (std::vector<std::string>{"game.dsk", "new.cfg", "other_name.dsk"}));
}


// A new file takes the first free name of base.ext, base_2.ext, base_3.ext...: whatever is in the
// way (a file, a folder, a link to a file, a dangling link) stays as it was, and nothing is
// written through a link. No temporary file is left beside them.
TEST(UserFile, ANewFileTakesTheFirstFreeName) {
    const struct {
        const char* in_way;  // what base.dsk is ("": nothing)
        int taken;           // how many of base.dsk, base_2.dsk... are taken
        const char* name;    // the name written
    } cases[] = {
        {"", 0, "disc.dsk"},          {"file", 1, "disc_2.dsk"},    {"file", 3, "disc_4.dsk"},
        {"folder", 1, "disc_2.dsk"},  {"link", 1, "disc_2.dsk"},    {"dangling", 1, "disc_2.dsk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in_way) + " " + std::to_string(c.taken));
        TempDir dir;
        write_file(dir.file("target"), "theirs");
        std::vector<std::string> before;
        for (int n = 1; n <= c.taken; n++) {
            const std::string path = dir.file(n == 1 ? "disc.dsk" : "disc_" + std::to_string(n) + ".dsk");
            const std::string way = c.in_way;
            int made = 0;
            if (way == "folder") {
                made = mkdir(path.c_str(), 0755);
            } else if (way == "link") {
                made = symlink("target", path.c_str());
            } else if (way == "dangling") {
                made = symlink("nowhere", path.c_str());
            } else {
                write_file(path, "taken");
            }
            ASSERT_EQ(made, 0);
        }
        before = dir.entries();
        const std::string written = write_file_new(dir.file("disc"), ".dsk", "mine", 4, 0644);
        EXPECT_EQ(written, dir.file(c.name));
        EXPECT_EQ(read_file(written), "mine");
        EXPECT_EQ(read_file(dir.file("target")), "theirs");
        struct stat st;
        EXPECT_NE(lstat(dir.file("nowhere").c_str(), &st), 0);   // a dangling link's target is not made
        if (c.taken > 0 && std::string(c.in_way) == "file") {
            EXPECT_EQ(read_file(dir.file("disc.dsk")), "taken");
        }
        before.push_back(c.name);
        std::vector<std::string> after = dir.entries();
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
    // A folder that is not there: nothing written, and why.
    TempDir dir;
    errno = 0;
    EXPECT_EQ(write_file_new(dir.file("none/disc"), ".dsk", "mine", 4, 0644), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(dir.entries().empty());
}

// Programs writing the same new name at the same moment (the disc folder's name of one second):
// 6 processes, 30 times, each gets a name of its own holding its own bytes; none is lost.
TEST(UserFile, ProgramsWritingOneNameAtOnceEachGetTheirOwn) {
    constexpr int kPrograms = 6;
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE(round);
        TempDir dir;
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t pids[kPrograms];
        for (int k = 0; k < kPrograms; k++) {
            pids[k] = fork();
            ASSERT_GE(pids[k], 0);
            if (pids[k] != 0) continue;
            close(go[1]);
            char start = 0;
            if (read(go[0], &start, 1) != 1) _exit(3);
            const std::string mine = "program " + std::to_string(k);
            const std::string path = write_file_new(dir.file("disc"), ".dsk", mine.data(), mine.size(), 0644);
            _exit(path.empty() ? 1 : 0);
        }
        close(go[0]);
        EXPECT_EQ(write(go[1], "gogogogogogo", kPrograms), kPrograms);
        close(go[1]);
        for (const pid_t pid : pids) {
            int status = -1;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        std::vector<std::string> names = dir.entries(), contents;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"disc.dsk", "disc_2.dsk", "disc_3.dsk", "disc_4.dsk", "disc_5.dsk",
                                                   "disc_6.dsk"}));
        for (const std::string& n : names) contents.push_back(read_file(dir.file(n)));
        std::sort(contents.begin(), contents.end());
        for (int k = 0; k < kPrograms; k++)
            EXPECT_EQ(contents[k], "program " + std::to_string(k));
    }
}

}  // namespace
