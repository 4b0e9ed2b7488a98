// Host key taps too short for one frame, on the real 6128 firmware and on programs of ours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helpers/frontend_machine.h"

namespace {

using KeyTaps6128 = FrontendMachine;

bool a_down() {
    u8 m[16];
    u64 t = 0;
    Core_Key_Direct_Read(m, &t);
    return (m[8] & 0x20) == 0;   // A: line 8, bit 5
}

TEST_F(KeyTaps6128, TapsShorterThanAFrameReachBasicInOrder) {
    ASSERT_TRUE(Boot()) << Screen();
    const char* const lines[] = {"a", "hello", "Hello WORLD", "print 1234"};
    for (const char* line : lines) {
        Tap(line);
        Tap("\n");
        ASSERT_TRUE(Run_Until(std::string("\n") + line + "\n", 200)) << line << "\n" << Screen();
    }
    EXPECT_TRUE(Run_Until("\nprint 1234\n 1234\nReady\n", 50)) << Screen();
}

// A program of ours that reads only line 8, once every third frame (interrupts off), counts
// the reads that saw A at &3000.
const u8 kLine8EveryThirdFrame[] = {
    0xF3, 0x31, 0x00, 0xC0,                    // di; ld sp,&C000
    0x16, 0x03,                                // start: ld d,3
    0x06, 0xF5, 0xED, 0x78, 0x1F, 0x38, 0xFB,  // frame: wait for VSYNC low
    0xED, 0x78, 0x1F, 0x30, 0xFB,              // then for it to start
    0x15, 0x20, 0xF1,                          // dec d; jr nz,frame
    0x01, 0x0E, 0xF4, 0xED, 0x49,              // sound chip register 14
    0x01, 0xC0, 0xF6, 0xED, 0x49, 0x01, 0x00, 0xF6, 0xED, 0x49,
    0x01, 0x92, 0xF7, 0xED, 0x49,              // PPI port A in
    0x01, 0x48, 0xF6, 0xED, 0x49,              // read, keyboard line 8
    0x06, 0xF4, 0xED, 0x78,                    // in a,(&F4xx)
    0x01, 0x82, 0xF7, 0xED, 0x49, 0x01, 0x00, 0xF6, 0xED, 0x49,
    0xCB, 0x6F, 0x20, 0xC4,                    // bit 5,a; jr nz,start
    0x21, 0x00, 0x30, 0x34, 0x18, 0xBE,        // inc (&3000); jr start
};
// Reads line 9 (the joystick) over and over, interrupts off, and never line 8.
const u8 kLine9Only[] = {
    0xF3,                                      // di
    0x01, 0x0E, 0xF4, 0xED, 0x49,              // loop: sound chip register 14
    0x01, 0xC0, 0xF6, 0xED, 0x49, 0x01, 0x00, 0xF6, 0xED, 0x49,
    0x01, 0x92, 0xF7, 0xED, 0x49,              // PPI port A in
    0x01, 0x49, 0xF6, 0xED, 0x49,              // read, keyboard line 9
    0x06, 0xF4, 0xED, 0x78,                    // in a,(&F4xx)
    0x01, 0x82, 0xF7, 0xED, 0x49, 0x01, 0x00, 0xF6, 0xED, 0x49,
    0x18, 0xD7,                                // jr loop
};

TEST_F(KeyTaps6128, AProgramReadingOneLineEveryThirdFrameSeesATap) {
    ASSERT_TRUE(Boot()) << Screen();
    std::memcpy(out_.pCPC_MEM + 0x4000, kLine8EveryThirdFrame, sizeof kLine8EveryThirdFrame);
    out_.pCPC_MEM[0x3000] = 0;
    Tap("call &4000\n");
    ASSERT_TRUE(Frames(60));
    ASSERT_EQ(key_queue_pending(), 0u);
    ASSERT_EQ(out_.pCPC_MEM[0x3000], 0);
    Tap("a");
    ASSERT_TRUE(Frames(12));
    EXPECT_GE(out_.pCPC_MEM[0x3000], 1);
    EXPECT_FALSE(a_down());
}

// A program that reads the keyboard, but never A's line (line 8): a tap on A holds nobody up. A
// is down one frame, up the next, and DEL (line 9, which the program reads) pressed right behind
// the tap goes down two frames later than with nothing before it (it was ten: the press and the
// release of A each waited five frames).
TEST_F(KeyTaps6128, AKeyWhoseLineIsNeverReadHoldsNobodyUp) {
    ASSERT_TRUE(Boot()) << Screen();
    std::memcpy(out_.pCPC_MEM + 0x4000, kLine9Only, sizeof kLine9Only);
    Tap("call &4000\n");
    ASSERT_TRUE(Frames(60));
    ASSERT_EQ(key_queue_pending(), 0u) << Screen();
    auto del_down = [] {
        u8 m[16];
        u64 t = 0;
        Core_Key_Direct_Read(m, &t);
        return (m[9] & 0x80) == 0;
    };
    // Frames until DEL is in the matrix, with A tapped before it or not; A's frames down.
    auto frames_to_del = [&](bool tap_a, int* a_frames) {
        if (tap_a) Tap("a");
        ams_type_codepoint(8, true);
        int frames = 0;
        while (frames < 30 && !del_down()) {
            if (!Frame()) return -1;
            frames++;
            *a_frames += a_down();
        }
        ams_type_codepoint(8, false);
        for (int f = 0; f < 10; f++) Frame();
        return frames;
    };
    int a_frames = 0;
    const int alone = frames_to_del(false, &a_frames);
    const int behind_a = frames_to_del(true, &a_frames);
    EXPECT_EQ(alone, 1);
    EXPECT_EQ(behind_a, alone + 2);
    EXPECT_EQ(a_frames, 1);
    EXPECT_FALSE(a_down());
}

}  // namespace
