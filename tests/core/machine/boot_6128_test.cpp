// Whole machine with the real 6128 firmware: boot to BASIC, read the screen back with the
// ROM's own font, type a line through the keyboard interface.
#include "helpers/cpc6128_machine.h"
#include "helpers/frame_png.h"

namespace {

using Boot6128 = cpc6128::Machine6128;

TEST_F(Boot6128, StartsBasicAndEvaluatesTypedLine) {
    ASSERT_TRUE(Run_Until({"Amstrad 128K Microcomputer  (v3)", "BASIC 1.1", "Ready"}, 150)) << Screen();
    for (int i = 0; i < 10; i++) ASSERT_TRUE(Run_Frame());

    Type_Text("PRINT 2+2");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"print 2+2"}, 10)) << Screen();
    Type_Key(cpc6128::KEY_RETURN, false);
    ASSERT_TRUE(Run_Until({"print 2+2\n 4\n"}, 20)) << Screen();
}

// CAT goes through AMSDOS and the disc controller to the directory of a real disc.
TEST_F(Boot6128, CatListsDirectoryOfDiscInDriveA) {
    const std::vector<u8> image = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
    if (image.empty()) GTEST_SKIP() << "rogue.dsk not found";
    ASSERT_TRUE(Insert_Disc(image, 0, true));

    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Text("CAT");
    if (HasFatalFailure()) return;
    Type_Key(cpc6128::KEY_RETURN, false);
    ASSERT_TRUE(Run_Until({"Drive A: user", "ROGUE   .BAS", "K free"}, 300)) << Screen();
}

// The 6128 reaches Ready with the same screen text on each classic CRTC type.
TEST_F(Boot6128, ReachesReadyOnEachClassicCrtcType) {
    std::string premier;
    for (u8 type = 0; type <= 2; type++) {
        Core_Change_CRTC(type, 0);
        Core_Hard_Reset();
        ASSERT_TRUE(Run_Until({"Amstrad 128K Microcomputer  (v3)", "BASIC 1.1", "Ready"}, 150))
            << "type " << int(type) << "\n" << Screen();
        ASSERT_TRUE(Run_Frames(5));
        Write_Frame_Png("boot_6128_crtc" + std::to_string(type));
        if (type == 0)
            premier = Screen();
        else
            EXPECT_EQ(Screen(), premier) << "type " << int(type);
    }
}

}  // namespace
