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

}  // namespace
