// Entry points watched (Core_Call_Watch_*): a 6128 at the BASIC prompt runs a program of its own
// in RAM, interrupts on, calling watched addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpc6128_machine.h"

namespace {

class CallWatch : public cpc6128::Machine6128 {
protected:
    void TearDown() override {
        Core_Call_Watch_Set(nullptr, 0, 0);
        Machine6128::TearDown();
    }
    // The bytes at `at` in RAM, then PC there at the next instruction boundary.
    void Run_Code(u16 at, const std::vector<u8>& code) {
        std::memcpy(out_.pCPC_MEM + at, code.data(), code.size());
        Core_z80_Write_Register(21, at);
    }
    std::vector<Core_Call_Watch_Hit> Hits() {
        std::vector<Core_Call_Watch_Hit> h(CORE_CALL_WATCH_MAX);
        h.resize(Core_Call_Watch_Read(h.data(), (u8)h.size(), &reset_));
        return h;
    }
    u64 reset_ = 0;
};

// At &4000: LD HL,&4100; LD B,3; CALL &4050 twice (NOP, RET there); CALL &4060 (NOP, then a
// loop: it never returns). Watched: &4050 and &4060 followed to their return, &4070 never
// reached, &0000. Entries and returns are numbered in one count: &4050 entered as 1, back as 2,
// entered as 3, back as 4; &4060 entered as 5, never back.
TEST_F(CallWatch, EntriesAndReturnsAreNumberedInOneCount) {
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    const u16 list[] = {0x4050, 0x4060, 0x4070, 0x0000};
    Core_Call_Watch_Set(list, 4, 0x03);
    std::memcpy(out_.pCPC_MEM + 0x4100, "NAME.BAS\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8", 16);
    std::memcpy(out_.pCPC_MEM + 0x4050, "\x00\xC9", 2);
    std::memcpy(out_.pCPC_MEM + 0x4060, "\x00\x18\xFE", 3);
    Run_Code(0x4000, {0x21, 0x00, 0x41, 0x06, 0x03, 0xCD, 0x50, 0x40, 0xCD, 0x50, 0x40, 0xCD, 0x60, 0x40, 0x18, 0xFE});
    ASSERT_TRUE(Run_Frames(2));
    std::vector<Core_Call_Watch_Hit> h = Hits();
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0].Address, 0x4050);
    EXPECT_EQ(h[0].Sequence, 3u);
    EXPECT_EQ(h[0].Returned, 4u);
    EXPECT_EQ(h[0].Return_Address, 0x400B);
    EXPECT_EQ(h[0].B, 3);
    EXPECT_EQ(h[0].H, 0x41);
    EXPECT_EQ(h[0].L, 0x00);
    EXPECT_EQ(std::memcmp(h[0].Bytes_PC, "\x00\xC9", 2), 0);
    EXPECT_EQ(std::memcmp(h[0].Bytes_HL, "NAME.BAS\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8", 16), 0);
    EXPECT_EQ(h[1].Sequence, 5u);
    EXPECT_EQ(h[1].Returned, 0u);
    EXPECT_EQ(h[1].Return_Address, 0x400E);
    EXPECT_EQ(h[1].SP, h[0].SP);
    EXPECT_EQ(h[2].Sequence, 0u);
    EXPECT_EQ(h[3].Sequence, 0u);

    // A reset ends the call in progress: it never returns; the reset is numbered in the count.
    Core_Soft_Reset();
    ASSERT_TRUE(Run_Frames(2));
    h = Hits();
    EXPECT_EQ(reset_, 6u);
    EXPECT_EQ(h[1].Sequence, 5u);
    EXPECT_EQ(h[1].Returned, 0u);

    // A new list forgets every hit; the list stays through a hard reset, the reset numbered 1,
    // the fetch at &0000 that follows it 2 (the restart's entry is not followed: no return).
    Core_Call_Watch_Set(list, 4, 0x03);
    for (const Core_Call_Watch_Hit& x : Hits()) EXPECT_EQ(x.Sequence, 0u);
    EXPECT_EQ(reset_, 0u);
    Core_Hard_Reset();
    ASSERT_TRUE(Run_Frame());
    h = Hits();
    EXPECT_EQ(reset_, 1u);
    EXPECT_EQ(h[3].Sequence, 2u);
    EXPECT_EQ(h[3].Returned, 0u);
}

// Only a fetch that begins an instruction is an entry: the opcode after a DD prefix at a watched
// address is none, nor is an operand there; the instruction after them is.
TEST_F(CallWatch, OnlyTheFirstByteOfAnInstructionIsAnEntry) {
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    const u16 list[] = {0x4001, 0x4005, 0x4006};
    Core_Call_Watch_Set(list, 3, 0);
    // &4000 LD IX,&4005 (DD 21 05 40); &4004 LD A,&FF (3E FF); &4006 NOP; &4007 JR $.
    Run_Code(0x4000, {0xDD, 0x21, 0x05, 0x40, 0x3E, 0xFF, 0x00, 0x18, 0xFE});
    ASSERT_TRUE(Run_Frame());
    const std::vector<Core_Call_Watch_Hit> h = Hits();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].Sequence, 0u);
    EXPECT_EQ(h[1].Sequence, 0u);
    EXPECT_EQ(h[2].Sequence, 1u);
    EXPECT_EQ(h[2].A, 0xFF);
}

}  // namespace
