// Programs the front-end starts: what they leave running in the background ends with the
// program, however many they are.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/child_process.h"
#include "helpers/frontend_test_util.h"

using fe_test::TempDir;

namespace {

// A process that runs (a dead one its new parent has not reaped yet does not).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' && text[end + 2] != 'X';
}

// 100 commands, each leaving a sleep in the background as it ends (more than the 64 groups once
// remembered): the program's end ends every one, within the grace and the wait after SIGKILL.
TEST(ChildProcess, EveryCommandLeftInTheBackgroundEndsWithTheProgram) {
    TempDir dir;
    constexpr int kCommands = 100;
    std::vector<pid_t> left;
    for (int i = 0; i < kCommands; i++) {
        const std::string file = dir.file("pid" + std::to_string(i));
        const std::string command = "sleep 60 & echo $! > " + file;
        const char* const argv[] = {"sh", "-c", command.c_str(), nullptr};
        const pid_t pid = child_start("/bin/sh", argv, nullptr);
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_TRUE(child_wait(pid, &status, nullptr));
        EXPECT_EQ(status, 0);
        pid_t sleeper = 0;
        ASSERT_TRUE(std::ifstream(file) >> sleeper) << i;
        left.push_back(sleeper);
    }
    for (const pid_t pid : left) ASSERT_TRUE(running(pid)) << pid;
    const auto t0 = std::chrono::steady_clock::now();
    child_end_all();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    int running_left = 0;
    for (const pid_t pid : left)
        if (running(pid)) {
            running_left++;
            kill(pid, SIGKILL);
        }
    EXPECT_EQ(running_left, 0);
}

}  // namespace
