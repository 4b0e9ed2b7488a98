// Core interface: configuration, published buffers, memory image, ROM slots, pause.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"
#include "video/Core_CTM644.h"

namespace {

// Every byte not set here is zero, so a test gets a block with its flags off. CRTC 3 selects model
// 4, and any other type, 4 included, gets model 2.
CORE_PARAM_IN Param(u8 crtc = 0) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.CRTC_TYPE = crtc;
    p.MODELE_CPC = crtc == 3 ? 4 : 2;  // the Plus ASIC's CRTC on a Plus
    return p;
}

TEST(CoreShell, PublishesVersionAndEveryBuffer) {
    CORE_PARAM_IN in = Param();
    CORE_PARAM_OUT out;
    // Cleared first, so a pointer or length the core leaves unfilled compares as 0 and not as
    // leftover stack bytes.
    std::memset(&out, 0, sizeof out);
    Core_Initialize_Emulator(&in, &out);

    EXPECT_EQ(out.Version, 0x260522u);
    EXPECT_EQ(out.pBuffer_VIDEO, G_CORE_iBuffer_VIDEO);
    EXPECT_EQ(out.Length_Buffer_VIDEO, 1433600u);
    EXPECT_EQ(out.pBuffer_Data_Son[0], pBuffer_Data_Son_Voie_A);
    EXPECT_EQ(out.pBuffer_Data_Son[1], pBuffer_Data_Son_Voie_B);
    EXPECT_EQ(out.pBuffer_Data_Son[2], pBuffer_Data_Son_Voie_C);
    EXPECT_EQ(out.pBuffer_Data_Son[3], pBuffer_Data_Son);
    EXPECT_EQ(out.Length_Buffer_Data_Son, 65536u);
    EXPECT_EQ(out.pBuffer_Data_Tape_Son, pBuffer_Data_Tape_son);
    EXPECT_EQ(out.Length_Buffer_Data_Tape_Son, 4096u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(out.pPos_Voice[i], &G_CORE_iPos_Voice[i]);
    EXPECT_EQ(out.pPos_Voice_Tape, &G_CORE_TAPE_iPos_Voice);
    EXPECT_EQ(out.pBackbuffer_VIDEO, G_CORE_iBackbuffer_VIDEO_Core);
    EXPECT_EQ(out.pCPC_MEM, G_CORE_CPC_MEM);
    // The banks start after 64 KB of base RAM and the 16 KB lower ROM, at 0x14000, and follow each
    // other without gaps: bank 1 is at 0x24000, bank 63 at 0x404000.
    for (int b = 0; b < 64; b++) EXPECT_EQ(out.pExtended_RAM[b], G_CORE_CPC_MEM + 0x14000 + b * 0x10000);
    EXPECT_EQ(out.pLower_ROM, G_CORE_CPC_MEM + 0x10000);
    for (int s = 0; s < 256; s++)
        EXPECT_EQ(out.pUpper_ROM[s], G_CORE_CPC_MEM + 0x14000 + 64 * 0x10000 + s * 0x4000);
    EXPECT_EQ(out.pConsole_New_Msg, &G_CORE_CONSOLE_NEW_MSG);
    // An ASSERT, because the next check reads through this pointer.
    ASSERT_NE(out.pConsole_Msg, nullptr);
    EXPECT_EQ(out.pConsole_Msg[0], L'\0');
    EXPECT_EQ(G_CORE_pBuffer_Data_Son_Canal[3], pBuffer_Data_Son);
    EXPECT_EQ(G_CORE_TAPE_pBuffer_Data_Son, pBuffer_Data_Tape_son);
}

TEST(CoreShell, MemoryImageLayout) {
    EXPECT_EQ(sizeof(G_CORE_CPC_MEM), 8470528u);
    // 64 KB RAM + 16 KB lower ROM + 64 banks + 256 slots of 16 KB fill it exactly.
    EXPECT_EQ(0x10000u + 0x4000u + 64u * 0x10000u + 256u * 0x4000u, 8470528u);
    // Checks the named constants against the same layout: slot 255 starts at 0x810000 and ends at
    // 0x814000, which is 8470528. Changing the bank or slot count means moving both constants.
    EXPECT_EQ(CORE_MEM_UPPER_ROM + 255u * 0x4000u + 0x4000u, CORE_MEM_SIZE);
}

TEST(CoreShell, GeneralDataRoundTripNormalisesFlags) {
    CORE_PARAM_IN in;
    u8* raw = reinterpret_cast<u8*>(&in);
    // Consecutive values from 0x10 to 0x25 make a field stored in its neighbour's place show up in
    // the read-back.
    for (int i = 0; i < 22; i++) raw[i] = (u8)(0x10 + i);
    for (int off : {0, 5, 7, 15, 17, 20, 21}) raw[off] = 0x05;
    // A 6128 on CRTC type 2: a model or pair the machine cannot have is replaced (ModelCrtc).
    in.CRTC_TYPE = 2;
    in.MODELE_CPC = 2;
    Core_Initialize_General_Data(&in);
    CORE_PARAM_IN back;
    // 0xEE is none of the values expected below, so a byte the read-back skips fails its
    // comparison.
    std::memset(&back, 0xEE, sizeof back);
    Core_Read_General_Data(&back);
    const u8* b = reinterpret_cast<const u8*>(&back);
    for (int i = 0; i < 22; i++) {
        bool flag = i == 0 || i == 5 || i == 7 || i == 15 || i == 17 || i == 20 || i == 21;
        // Expansion RAM 0x1E is beyond the 64 banks of setting 7: stored as 7.
        EXPECT_EQ(b[i], flag ? 1 : i == 14 ? 7 : raw[i]) << "offset " << i;
    }
    // The keyboard setting is spread over offsets 2 (low byte) and 3 (high byte), giving 0x1312
    // here.
    EXPECT_EQ(G_CORE_CURRENT_KEYBOARD_PC, (u16)(0x12 | (0x13 << 8)));
    // Flags are stored as 0 or 1 (the chips test some of them with == 1).
    EXPECT_EQ(G_CORE_MODE_DEBUG, 1u);
    EXPECT_EQ(G_CORE_FRQ_ECRAN, 1u);
    EXPECT_EQ(G_CORE_DRIVE_B, 1u);
    CORE_PARAM_IN zero = Param();
    // The settings live in globals that outlast this test, so the odd values are replaced before
    // the next one runs.
    Core_Initialize_General_Data(&zero);
}

// One row of expected power-on RAM for a CRTC type: the first eight bytes of base memory, the byte
// checked after them, and the first byte of the expansion banks.
struct RamPattern {
    u8 crtc;
    u8 base[8];
    u8 base_next;  // byte at base + 8 (classic) or + 4 (Plus)
    u8 bank0_first;
};

TEST(CoreShell, PowerOnRamPattern) {
    const RamPattern cases[] = {
        {0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x00, 0x00},
        {2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x00, 0x00},
        {3, {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55}, 0xAA, 0xAA},
        {4, {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55}, 0xAA, 0xAA},
    };
    for (const auto& c : cases) {
        CORE_PARAM_IN in = Param(c.crtc);
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
        for (int i = 0; i < 8; i++) EXPECT_EQ(G_CORE_CPC_MEM[i], c.base[i]) << "crtc " << (int)c.crtc;
        // Offset 8 is read in every case. On types 0 and 2 the run of eight 0xFF has ended and
        // 0x00 follows; on types 3 and 4 the group of four 0xAA and four 0x55 starts over with
        // 0xAA.
        EXPECT_EQ(G_CORE_CPC_MEM[8], c.base_next);
        EXPECT_EQ(G_CORE_CPC_MEM[0xFFFF], c.crtc >= 3 ? 0x55 : 0x00);
        // The first and last banks are sampled, so a fill that stops short of bank 63 is noticed.
        for (int b : {0, 63}) {
            const u8* bank = out.pExtended_RAM[b];
            EXPECT_EQ(bank[0], c.bank0_first);
            // Below type 3 the expansion banks run in the opposite phase to base RAM: eight 0x00
            // first, then 0xFF from offset 8. The other types use the same phase in both.
            if (c.crtc < 3) {
                EXPECT_EQ(bank[7], 0x00);
                EXPECT_EQ(bank[8], 0xFF);
            } else {
                EXPECT_EQ(bank[4], 0x55);
            }
        }
    }
    // Leaves the shared core on CRTC 0 again, since the last case left it on type 4.
    CORE_PARAM_IN in = Param();
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&in, &out);
}

TEST(CoreShell, AsicPageAfterHardReset) {
    // 0x77 differs from both expected values, so a byte the reset does not write is caught.
    std::memset(G_PAGE_ASIC, 0x77, sizeof G_PAGE_ASIC);
    Core_Hard_Reset();
    for (int k = 0; k < 16384; k++) ASSERT_EQ(G_PAGE_ASIC[k], k == 0x2805 ? 0x21 : 0x00) << k;
}

TEST(CoreShell, UpperRomSlotsBlankedButSlotZeroAndLoadedRomsKept) {
    std::vector<u8> os(16384), basic(16384), rom5(16384);
    for (int i = 0; i < 16384; i++) {
        // The three patterns differ from index 1 on (1, 3 and 8), so a ROM copied to the wrong
        // place fails its memcmp.
        os[i] = (u8)i;
        basic[i] = (u8)(i * 3);
        rom5[i] = (u8)(i * 7 + 1);
    }
    Core_Load_ROM(os.data(), basic.data());
    Core_Load_EXT_ROM(rom5.data(), 5);
    // Written straight into memory without a load call, so slot 9 stays marked as not loaded and
    // initialisation has to blank it.
    std::memset(Core_Mem_Upper_ROM(9), 0x12, 16384);  // stale content of an empty slot

    CORE_PARAM_IN in = Param();
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&in, &out);

    EXPECT_EQ(std::memcmp(out.pLower_ROM, os.data(), 16384), 0);
    EXPECT_EQ(std::memcmp(out.pUpper_ROM[0], basic.data(), 16384), 0);
    EXPECT_EQ(std::memcmp(out.pUpper_ROM[5], rom5.data(), 16384), 0);
    EXPECT_EQ(out.Upper_ROM_Loaded[0], 1);
    EXPECT_EQ(out.Upper_ROM_Loaded[5], 1);
    EXPECT_EQ(out.Upper_ROM_Loaded[9], 0);
    for (int s = 1; s < 256; s++) {
        if (s == 5) continue;
        const u8* p = out.pUpper_ROM[s];
        ASSERT_EQ(p[0], 0xFF) << s;
        ASSERT_EQ(p[16383], 0xFF) << s;
    }
    // Slot 0 is never blanked, even when empty.
    Core_Unload_ROM();
    std::memset(Core_Mem_Upper_ROM(0), 0x34, 16384);
    Core_Initialize_Emulator(&in, &out);
    EXPECT_EQ(out.pUpper_ROM[0][100], 0x34);
    // ROM contents and their loaded marks are global and survive initialisation, so they are
    // removed here for the tests that follow.
    Core_Unload_EXT_ROM(5);
    Core_Unload_ROM();
}

TEST(CoreShell, RomdisFollowsLoadedSlots) {
    std::vector<u8> rom(16384, 0x42);
    for (int s = 0; s < 256; s++)
        if (G_EXT_ROM_LOADED[s]) Core_Unload_EXT_ROM((u8)s);
    // Set by hand because the loop may find nothing to unload, and then nothing has recomputed the
    // flag.
    G_CORE_ROMDIS = 0;

    Core_Load_EXT_ROM(rom.data(), 7);
    EXPECT_EQ(G_CORE_ROMDIS, 0u);
    Core_Load_EXT_ROM(rom.data(), 5);
    EXPECT_EQ(G_CORE_ROMDIS, 1u);
    // Slot 7 is still loaded at this point, yet the flag drops: a ROM there does not count towards
    // it.
    Core_Unload_EXT_ROM(5);
    EXPECT_EQ(G_CORE_ROMDIS, 0u);
    Core_Load_EXT_ROM(rom.data(), 0);  // slot 0 sets it on load...
    EXPECT_EQ(G_CORE_ROMDIS, 1u);
    Core_Unload_EXT_ROM(7);  // ...but is not counted on recompute
    EXPECT_EQ(G_CORE_ROMDIS, 0u);
    EXPECT_EQ(Core_Mem_Upper_ROM(7)[0], 0xFF);

    Core_Load_EXT_ROM(rom.data(), 5);
    // Removes the lower ROM and slot 0 but leaves slot 5 loaded, which is why the flag stays at 1.
    Core_Unload_ROM();
    EXPECT_EQ(G_CORE_ROMDIS, 1u);
    EXPECT_EQ(Core_Mem_Lower_ROM()[0], 0xFF);
    EXPECT_EQ(G_EXT_ROM_LOADED[0], 0u);
    Core_Unload_EXT_ROM(5);
}

class CorePause : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_PARAM_IN in = Param();
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
    }
    // The pause flags are globals; the hard reset clears a request or an active pause that a test
    // leaves behind.
    void TearDown() override { Core_Hard_Reset(); }
};

TEST_F(CorePause, TakenOnlyAtInstructionBoundaryOnFirstLine) {
    // This call merely records a request. Core_Execute_Emulation turns it into an active pause
    // once its conditions are met.
    Core_Pause_Emulation(1);
    EXPECT_EQ(G_CORE_HALT_REQUEST, 1u);

    bool done = false;
    u8 frame = 0;
    u16 code = 0;
    // Not at an instruction boundary: keeps running.
    EXPECT_EQ(Core_Execute_Emulation(&done, &frame, &code), 0);
    EXPECT_EQ(G_CORE_HALT_ACTIVE, 0u);

    // At a boundary but the beam is mid-frame: keeps running.
    CTM.Ligne_Courante = 100;
    // The flag is passed by pointer and the previous call may have changed it, so it is set again
    // before each attempt.
    done = true;
    EXPECT_EQ(Core_Execute_Emulation(&done, &frame, &code), 0);
    EXPECT_EQ(G_CORE_HALT_ACTIVE, 0u);

    // Boundary on line 0: taken.
    CTM.Ligne_Courante = 0;
    done = true;
    Core_Execute_Emulation(&done, &frame, &code);
    EXPECT_EQ(G_CORE_HALT_ACTIVE, 1u);
    EXPECT_EQ(G_CORE_HALT_REQUEST, 0u);

    // Paused: returns 1 and writes none of its arguments.
    bool d2 = true;
    // Recognisable values, so any write by the paused call shows.
    u8 f2 = 0x5A;
    u16 c2 = 0x1234;
    EXPECT_EQ(Core_Execute_Emulation(&d2, &f2, &c2), 1);
    EXPECT_TRUE(d2);
    EXPECT_EQ(f2, 0x5A);
    EXPECT_EQ(c2, 0x1234);

    Core_Pause_Emulation(0);
    EXPECT_EQ(Core_Execute_Emulation(&d2, &f2, &c2), 0);
}

TEST_F(CorePause, ResumeDoesNotCancelPendingRequest) {
    Core_Pause_Emulation(1);
    Core_Pause_Emulation(0);
    EXPECT_EQ(G_CORE_HALT_REQUEST, 1u);
    bool done = true;
    u8 frame;
    u16 code;
    CTM.Ligne_Courante = 0;
    Core_Execute_Emulation(&done, &frame, &code);
    EXPECT_EQ(G_CORE_HALT_ACTIVE, 1u);
}

TEST_F(CorePause, HardResetWhilePausedRuns) {
    Core_Pause_Emulation(1);
    // The beam line is not set in this test; the pause relies on SetUp leaving it at 0, and the
    // ASSERT below stops the test if it was not taken.
    bool done = true;
    u8 frame;
    u16 code;
    Core_Execute_Emulation(&done, &frame, &code);
    ASSERT_EQ(G_CORE_HALT_ACTIVE, 1u);
    Core_Hard_Reset();
    EXPECT_EQ(G_CORE_HALT_ACTIVE, 0u);
    EXPECT_EQ(G_CORE_HALT_REQUEST, 0u);
    EXPECT_EQ(Core_Execute_Emulation(&done, &frame, &code), 0);
}

TEST(CoreShell, SettersStoreValues) {
    Core_Mapping_Joystick(2);
    EXPECT_EQ(G_CORE_MAPPING_JOYSTICK, 2u);
    Core_Mapping_Keyboard(1);
    EXPECT_EQ(G_CORE_MAPPING_KEYBOARD, 1u);
    Core_Set_State_Joystick(1);
    EXPECT_EQ(G_CORE_JOYSTICK_ON, 1u);
    // The first argument is the CRTC type and the second its version; different values show that
    // they are not swapped.
    Core_Change_CRTC(1, 2);
    EXPECT_EQ(G_CORE_CRTC_TYPE, 1);
    EXPECT_EQ(G_CORE_CRTC_VERSION, 2);
    Core_Change_Type_Screen(1);
    EXPECT_EQ(G_CORE_TYPE_ECRAN, 1);
    Core_Console_Extended_Info_Debug(1);
    EXPECT_EQ(G_CORE_MODE_DEBUG, 1u);
    CORE_PARAM_IN in = Param();
    Core_Initialize_General_Data(&in);
    // The two mappings and the joystick state are put back through their own setters, so later
    // tests do not inherit them.
    Core_Mapping_Joystick(0);
    Core_Mapping_Keyboard(0);
    Core_Set_State_Joystick(0);
}

}  // namespace
