// The key-tap queue against a model of the core's keyboard: a matrix rebuilt at each frame
// top from the host key states (or held), per-line read counters that only move on, and a
// program that reads some lines each frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/key_tap_queue.h"

namespace {

// Host code c sits on line c % 10, bit c / 10.
struct Model {
    uint8_t host[256] = {};
    uint8_t matrix[16];
    uint8_t counters[10] = {};
    int hold = 0;
    int drain = 0;
    struct Write {
        int drain, code, pressed;
        bool operator==(const Write& o) const { return drain == o.drain && code == o.code && pressed == o.pressed; }
    };
    std::vector<Write> writes;
    Model() { std::memset(matrix, 0xFF, sizeof matrix); }
};
Model* g_model = nullptr;

void model_write(uint8_t code, uint8_t pressed, uint8_t) {
    g_model->host[code] = pressed;
    g_model->writes.push_back({g_model->drain, code, pressed});
}
void model_counters(uint8_t c[10]) { std::memcpy(c, g_model->counters, 10); }
void model_matrix(uint8_t m[16]) { std::memcpy(m, g_model->matrix, 16); }

void PrintTo(const Model::Write& w, std::ostream* os) {
    *os << "drain " << w.drain << ": " << w.code << (w.pressed ? " down" : " up");
}

class KeyTapQueue : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_key_queue_core;
        g_model = &model_;
        g_key_queue_core = {model_write, model_counters, model_matrix, nullptr, nullptr};
        key_queue_reset();
    }
    void TearDown() override {
        key_queue_reset();
        g_key_queue_core = saved_;
        g_model = nullptr;
    }
    // One main-loop frame: drain, frame-top rebuild (unless held), then the program's reads.
    void Frame(uint16_t lines_read) {
        key_queue_drain();
        model_.drain++;
        if (model_.hold > 0) {
            model_.hold--;
        } else {
            std::memset(model_.matrix, 0xFF, sizeof model_.matrix);
            for (int c = 0; c < 256; c++)
                if (model_.host[c]) model_.matrix[c % 10] &= static_cast<uint8_t>(~(1u << (c / 10 % 8)));
        }
        for (int l = 0; l < 10; l++)
            if (lines_read & (1u << l)) model_.counters[l]++;
    }
    Model model_;
    KeyQueueCore saved_;
};

constexpr int A = 5, B = 7;   // lines 5 and 7
constexpr int kShift = 147, kControl = 148;  // lines 7 and 8
constexpr uint16_t kAll = 0x3FF;

struct Ev {
    int code, pressed;
};

TEST_F(KeyTapQueue, ChangesWaitForTheProgramToReadThem) {
    struct Case {
        const char* name;
        std::vector<Ev> events;   // all queued before the first frame
        uint16_t reads;           // lines read every frame
        int hold;                 // frame tops that keep the old matrix
        std::vector<Model::Write> expected;
        int before = 0;           // frames of reads before the events are queued
    };
    const Case cases[] = {
        {"tap, line read", {{A, 1}, {A, 0}}, kAll, 0, {{0, A, 1}, {1, A, 0}}},
        {"tap, line never read", {{A, 1}, {A, 0}}, kAll & ~(1u << A), 0, {{0, A, 1}, {5, A, 0}}},
        {"tap, only its line read", {{A, 1}, {A, 0}}, 1u << A, 0, {{0, A, 1}, {1, A, 0}}},
        // A release is seen in two scans before the next press goes.
        {"later keys wait behind", {{A, 1}, {A, 0}, {B, 1}, {B, 0}}, kAll, 0,
         {{0, A, 1}, {1, A, 0}, {3, B, 1}, {4, B, 0}}},
        {"two presses keep apart", {{A, 1}, {A, 0}, {A, 1}, {A, 0}}, kAll, 0,
         {{0, A, 1}, {1, A, 0}, {3, A, 1}, {4, A, 0}}},
        // Keys that land in the same rebuild wait for all the lines they changed: SHIFT (147,
        // line 7 here) goes down with the key it comes for.
        {"two keys land together, one line unread", {{kShift, 1}, {A, 1}, {A, 0}, {kShift, 0}}, kAll & ~(1u << 7), 0,
         {{0, kShift, 1}, {0, A, 1}, {5, A, 0}, {5, kShift, 0}}},
        // The firmware takes the keys new in one scan in the order of the matrix: a press
        // waits until the one before it is read. SHIFT and CONTROL wait for the keys pressed
        // before them; the key pressed after them goes down with them.
        {"a press waits for the press before it", {{A, 1}, {B, 1}}, kAll, 0, {{0, A, 1}, {1, B, 1}}},
        {"SHIFT and CONTROL go with the key after them", {{A, 1}, {kShift, 1}, {kControl, 1}, {B, 1}}, kAll, 0,
         {{0, A, 1}, {1, kShift, 1}, {1, kControl, 1}, {1, B, 1}}},
        {"rolled pair", {{A, 1}, {B, 1}, {A, 0}, {B, 0}}, kAll, 0, {{0, A, 1}, {1, B, 1}, {1, A, 0}, {2, B, 0}}},
        {"reads before the rebuild do not count", {{A, 1}, {A, 0}}, kAll, 2, {{0, A, 1}, {3, A, 0}}},
        // A line the program has not read for five frames is one it does not read: a change
        // there holds nobody up once it is in the matrix.
        {"tap, line not read for five frames", {{A, 1}, {A, 0}}, kAll & ~(1u << A), 0, {{5, A, 1}, {6, A, 0}}, 5},
        {"a key behind a tap on a line not read", {{A, 1}, {A, 0}, {B, 1}, {B, 0}}, kAll & ~(1u << A), 0,
         {{5, A, 1}, {6, A, 0}, {7, B, 1}, {8, B, 0}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_ = Model();
        key_queue_reset();
        model_.hold = c.hold;
        for (int f = 0; f < c.before; f++) Frame(c.reads);
        for (const Ev& e : c.events) key_queue_push(static_cast<uint8_t>(e.code), static_cast<uint8_t>(e.pressed), 0);
        for (int f = c.before; f < c.before + 8; f++) Frame(c.reads);
        EXPECT_EQ(model_.writes, c.expected);
        EXPECT_EQ(key_queue_pending(), 0u);
    }
}

// A modifier goes into the matrix in its turn, after every key pressed before it has been read
// (a key read in the same scan as SHIFT is read as its capital); keys pressed after it go down
// with it. Host codes: Q 1 and Z 2 (lines 1 and 2), A 5; each case queued at once, behind the
// events of `behind` that went before.
TEST_F(KeyTapQueue, AModifierGoesAfterTheKeysPressedBeforeIt) {
    constexpr int Q = 1, Z = 2;
    struct Case {
        const char* name;
        std::vector<Ev> behind;  // queued first, one frame ahead
        std::vector<Ev> events;
        std::vector<Model::Write> expected;
    };
    const Case cases[] = {
        {"q down, q up, z down, SHIFT down", {}, {{Q, 1}, {Q, 0}, {Z, 1}, {kShift, 1}},
         {{0, Q, 1}, {1, Q, 0}, {3, Z, 1}, {4, kShift, 1}}},
        {"q up, z down, SHIFT down behind q's press", {{Q, 1}}, {{Q, 0}, {Z, 1}, {kShift, 1}},
         {{0, Q, 1}, {1, Q, 0}, {3, Z, 1}, {4, kShift, 1}}},
        {"a up, z down, SHIFT down with the queue behind", {{B, 1}, {B, 0}, {A, 1}}, {{A, 0}, {Z, 1}, {kShift, 1}},
         {{0, B, 1}, {1, B, 0}, {3, A, 1}, {4, A, 0}, {6, Z, 1}, {7, kShift, 1}}},
        {"CONTROL after z", {}, {{Z, 1}, {kControl, 1}}, {{0, Z, 1}, {1, kControl, 1}}},
        // A typed capital: SHIFT first, then its key, in one scan.
        {"SHIFT, then a", {{Z, 1}, {Z, 0}}, {{kShift, 1}, {A, 1}, {A, 0}, {kShift, 0}},
         {{0, Z, 1}, {1, Z, 0}, {3, kShift, 1}, {3, A, 1}, {4, A, 0}, {4, kShift, 0}}},
        {"z held, SHIFT, then a", {}, {{Z, 1}, {kShift, 1}, {A, 1}}, {{0, Z, 1}, {1, kShift, 1}, {1, A, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_ = Model();
        key_queue_reset();
        for (const Ev& e : c.behind) key_queue_push(static_cast<uint8_t>(e.code), static_cast<uint8_t>(e.pressed), 0);
        if (!c.behind.empty()) Frame(kAll);
        for (const Ev& e : c.events) key_queue_push(static_cast<uint8_t>(e.code), static_cast<uint8_t>(e.pressed), 0);
        for (int f = 0; f < 10; f++) Frame(kAll);
        EXPECT_EQ(model_.writes, c.expected);
        EXPECT_EQ(key_queue_pending(), 0u);
    }
}

// The modifier kind of an entry, changed for a key held while SHIFT, CONTROL or COPY change, goes
// in turn with the key changes: behind one that waits, and holding nothing up itself. (Written
// here as 10 + the kind.)
TEST_F(KeyTapQueue, KindChangesGoInTurnWithTheKeys) {
    g_key_queue_core.write_map = [](uint16_t entry, int32_t host, uint8_t kind) {
        EXPECT_EQ(host, entry);
        g_model->writes.push_back({g_model->drain, entry, 10 + kind});
    };
    key_queue_push(A, 1, 0);
    key_queue_push_kind(A, 4);
    key_queue_push(B, 1, 0);
    key_queue_push_kind(B, 1);
    key_queue_push(A, 0, 0);
    key_queue_push_kind(A, 0);
    EXPECT_EQ(key_queue_pending_presses(), 2u);
    for (int f = 0; f < 4; f++) Frame(kAll);
    EXPECT_EQ(model_.writes, (std::vector<Model::Write>{{0, A, 1}, {0, A, 14}, {1, B, 1}, {1, B, 11}, {1, A, 0}, {1, A, 10}}));
    EXPECT_EQ(key_queue_pending(), 0u);
}

// A program that reads no line at all (disc transfers, a busy loop) holds every change, however
// long; once it reads again the keys follow as if it had never stopped.
TEST_F(KeyTapQueue, FramesWithoutReadsDoNotLetChangesGo) {
    for (const Ev& e : {Ev{A, 1}, Ev{A, 0}, Ev{B, 1}, Ev{B, 0}})
        key_queue_push(static_cast<uint8_t>(e.code), static_cast<uint8_t>(e.pressed), 0);
    for (int f = 0; f < 20; f++) Frame(0);
    EXPECT_EQ(model_.writes, (std::vector<Model::Write>{{0, A, 1}}));
    EXPECT_EQ(key_queue_pending(), 3u);
    for (int f = 20; f < 30; f++) Frame(kAll);
    EXPECT_EQ(model_.writes, (std::vector<Model::Write>{{0, A, 1}, {21, A, 0}, {23, B, 1}, {24, B, 0}}));
    EXPECT_EQ(key_queue_pending(), 0u);
}

// The read counters wrap (modulo 256): a read that takes a counter from 255 to 0 is a read.
TEST_F(KeyTapQueue, AReadThatWrapsTheCounterCounts) {
    model_.counters[A] = 0xFF;
    key_queue_reset();
    key_queue_push(A, 1, 0);
    key_queue_push(A, 0, 0);
    Frame(1u << A);
    Frame(1u << A);
    EXPECT_EQ(model_.writes, (std::vector<Model::Write>{{0, A, 1}, {1, A, 0}}));
}

// Focus loss and pause let go of the keys held: nothing queued is dropped (typed text goes on
// when the machine runs again), and every key that is down, or queued to go down with no
// release behind, gets its release queued behind the rest.
TEST_F(KeyTapQueue, ReleaseAllKeepsTheQueueAndLetsGoInTurn) {
    constexpr int C = 3;  // line 3
    key_queue_push(A, 1, 0);
    Frame(kAll);
    Frame(kAll);  // A down, seen
    key_queue_push(B, 1, 0);
    key_queue_push(B, 0, 0);
    key_queue_push(C, 1, 0);
    model_.writes.clear();
    key_queue_release_all();
    EXPECT_TRUE(model_.writes.empty());
    EXPECT_EQ(key_queue_pending(), 5u);  // B down, B up, C down, then C up and A up
    key_queue_release_all();             // twice: nothing more
    EXPECT_EQ(key_queue_pending(), 5u);
    for (int f = 0; f < 12; f++) Frame(kAll);
    std::vector<std::pair<int, int>> order;
    for (const Model::Write& w : model_.writes) order.push_back({w.code, w.pressed});
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{B, 1}, {B, 0}, {C, 1}, {C, 0}, {A, 0}}));
    EXPECT_EQ(key_queue_pending(), 0u);
    for (int c = 0; c < 256; c++) EXPECT_EQ(model_.host[c], 0) << c;
}

// A typist far ahead of the machine: thousands of changes wait, none goes early, and they
// reach the core in order, each once the program has seen the one before (a tap in 3 frames).
// The bound is on the presses that wait: releases are always taken.
TEST_F(KeyTapQueue, ManyChangesWaitInOrderAndNoneGoesEarly) {
    constexpr int kTaps = 1000;  // 2000 changes
    for (int i = 0; i < kTaps; i++) {
        const uint8_t code = i % 2 ? B : A;
        key_queue_push(code, 1, 0);
        key_queue_push(code, 0, 0);
    }
    EXPECT_EQ(key_queue_pending(), 2000u);
    EXPECT_EQ(key_queue_pending_presses(), 1000u);
    for (int f = 0; f < 50; f++) Frame(0);  // the program reads nothing: only the first press goes
    EXPECT_EQ(model_.writes, (std::vector<Model::Write>{{0, A, 1}}));
    for (int f = 50; f < 50 + 3 * kTaps; f++) Frame(kAll);
    ASSERT_EQ(model_.writes.size(), 2000u);
    for (int i = 0; i < kTaps; i++) {
        const int code = i % 2 ? B : A, press = i == 0 ? 0 : 53 + 3 * (i - 1);
        EXPECT_EQ(model_.writes[2 * i], (Model::Write{press, code, 1})) << i;
        EXPECT_EQ(model_.writes[2 * i + 1], (Model::Write{i == 0 ? 51 : press + 1, code, 0})) << i;
    }
    EXPECT_EQ(key_queue_pending(), 0u);
    for (int f = 0; f < 3; f++) Frame(kAll);  // the last release seen

    for (size_t i = 0; i + 1 < kKeyQueueMaxPresses; i++) key_queue_push(A, 1, 0);
    EXPECT_TRUE(key_queue_has_room());
    key_queue_push(B, 1, 0);
    EXPECT_FALSE(key_queue_has_room());
    key_queue_push(B, 0, 0);
    EXPECT_EQ(key_queue_pending(), kKeyQueueMaxPresses + 1);
    EXPECT_EQ(key_queue_pending_presses(), kKeyQueueMaxPresses);
    model_.writes.clear();
    Frame(kAll);  // a press goes: room for one more
    EXPECT_EQ(model_.writes.size(), 1u);
    EXPECT_TRUE(key_queue_has_room());
}

}  // namespace
