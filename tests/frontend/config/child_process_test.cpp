// Programs the front-end starts: what they leave running in the background ends with the
// program, however many they are.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

#include "config/child_process.h"
#include "helpers/frontend_test_util.h"

using fe_test::TempDir;

namespace {

// A process's state letter and start time (field 22 of /proc/PID/stat); state 0 when gone.
struct ProcState {
    char state = 0;
    unsigned long long start = 0;
};

ProcState proc_state(pid_t pid) {
    ProcState s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return s;
    const size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size()) return s;
    s.state = text[end + 2];
    // Fields after the state: ppid (4) ... starttime (22).
    std::istringstream rest(text.substr(end + 3));
    std::string field;
    for (int i = 4; i <= 22 && rest >> field; i++)
        if (i == 22) s.start = std::stoull(field);
    return s;
}

// The same process (not another that took its number) runs: a dead one its new parent has not
// reaped yet does not.
bool running(pid_t pid, unsigned long long start) {
    const ProcState s = proc_state(pid);
    return s.state != 0 && s.state != 'Z' && s.state != 'X' && s.start == start;
}

// 100 commands, each leaving a sleep in the background as it ends (more than the 64 groups once
// remembered): the program's end ends every one, within the grace and the wait after SIGKILL.
TEST(ChildProcess, EveryCommandLeftInTheBackgroundEndsWithTheProgram) {
    TempDir dir;
    constexpr int kCommands = 100;
    std::vector<pid_t> left;
    std::vector<unsigned long long> started;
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
        started.push_back(proc_state(sleeper).start);
    }
    for (size_t i = 0; i < left.size(); i++) ASSERT_TRUE(running(left[i], started[i])) << left[i];
    const auto t0 = std::chrono::steady_clock::now();
    child_end_all();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    // Every one was signalled: on a busy machine a killed process may take a moment to be
    // scheduled and die, but a group the end forgot keeps its sleep for a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int running_left = 0;
    do {
        running_left = 0;
        for (size_t i = 0; i < left.size(); i++) running_left += running(left[i], started[i]);
        if (running_left == 0) break;
        poll(nullptr, 0, 50);
    } while (std::chrono::steady_clock::now() < deadline);
    for (size_t i = 0; i < left.size(); i++)
        if (running(left[i], started[i])) kill(left[i], SIGKILL);
    EXPECT_EQ(running_left, 0);
}

}  // namespace
