// A 6128 with its firmware and AMSDOS working real discs end to end through the disc
// controller: CAT of several images and both drives, RUN of a binary, SAVE and LOAD of a BASIC
// program, the write-protect error, HFE discs; the results are read back from the screen.
#include <algorithm>

#include "disc/Core_Disk_Extract_Data.h"
#include "disc/Core_Disk_Globals.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/disc_drive.h"
#include "helpers/hfe_mfm_reader.h"
#include "helpers/diag_screen.h"

namespace {

using cpc6128::Read_File;
using cpc6128::Testdata;
using cpc6128::Diag_Screen;

class Disc6128 : public cpc6128::Machine6128 {
protected:
    // Loads a disc image of the test material into a drive; empty when the file is absent.
    std::vector<u8> Insert(const std::string& relative, u8 drive, bool write_protected) {
        std::vector<u8> image = Read_File(Testdata(relative));
        if (!image.empty()) {
            EXPECT_TRUE(Insert_Disc(image, drive, write_protected)) << relative;
        }
        return image;
    }

    // The directory of a data-format disc: sectors C1-C4 of track 0, side 0, read from the decoded
    // track (ID field A1 A1 A1 FE 00 00 R 02, then the data field A1 A1 A1 FB and 512 bytes).
    static std::string Directory(int drive) {
        const u8* track = G_CORE_FDC_DISK[drive][0][0];
        const u8* end = track + CORE_FDC_TRACK_BYTES;
        std::string dir;
        for (u8 r = 0xC1; r <= 0xC4; r++) {
            const u8 id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, r, 0x02};
            const u8 am[] = {0xA1, 0xA1, 0xA1, 0xFB};
            const u8* at = std::search(track, end, id, id + sizeof id);
            if (at != end) at = std::search(at, end, am, am + sizeof am);
            if (at == end || end - at < (long)sizeof am + 512) return std::string();
            dir.append((const char*)at + sizeof am, 512);
        }
        return dir;
    }

    // True when the decoded track bytes of a drive, side 0, hold `bytes` somewhere on a track.
    static bool Disc_Holds(const std::string& bytes, int drive = 0) {
        for (int t = 0; t < CORE_FDC_NB_TRACKS; t++) {
            const u8* track = G_CORE_FDC_DISK[drive][0][t];
            if (std::search(track, track + CORE_FDC_TRACK_BYTES, bytes.begin(), bytes.end()) !=
                track + CORE_FDC_TRACK_BYTES)
                return true;
        }
        return false;
    }
};

struct Cat_Case {
    const char* Image;  // under the test material folder
    u8 Drive;
    const char* Command;
    std::vector<std::string> Expected;
};

class Disc6128Cat : public Disc6128, public ::testing::WithParamInterface<Cat_Case> {};

// CAT reads the directory through AMSDOS and the controller: standard and extended images,
// drive A and drive B.
TEST_P(Disc6128Cat, ListsTheDirectory) {
    const Cat_Case& c = GetParam();
    if (Insert(c.Image, c.Drive, true).empty()) GTEST_SKIP() << c.Image << " not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line(c.Command);
    if (HasFatalFailure()) return;
    std::vector<std::string> expected = c.Expected;
    expected.push_back("K free");
    ASSERT_TRUE(Run_Until(expected, 300)) << Screen();
}

const Cat_Case CAT_CASES[] = {
    {"diagnostics/amstrad-diagnostics/ROMDump/DSK/ROMDump.dsk", 0, "CAT",
     {"Drive A: user", "ROMDUMP .BAS", "ROMDUMP .BIN"}},
    {"media/basicvsc-rpg/basic_dcastles.dsk", 0, "CAT",
     {"DCASTLES.BAS", "GAME    .BAS", "GLOADER .BAS", "LEVELS  .BIN", "SCREEN01.BIN", "SCREEN04.BIN"}},
    {"media/muckypaws/Slot5Game.dsk", 0, "CAT", {"SLOT5   .BAS", "SLOT5   .BIN", "SLOT5   .GAM", "SLOT5   .SPR"}},
    {"media/cpcrogue/cpcrogue.dsk", 1, "|B:CAT", {"Drive B: user", "CPCROGUE.BIN"}},
};
const char* const CAT_NAMES[] = {"ROMDump", "DungeonCastles", "Slot5Extended", "CpcRogueDriveB"};

INSTANTIATE_TEST_SUITE_P(Images, Disc6128Cat, ::testing::ValuesIn(CAT_CASES),
                         [](const ::testing::TestParamInfo<Cat_Case>& info) {
                             return std::string(CAT_NAMES[info.index]);
                         });

// RUN"DIAG loads the diagnostics binary from disc and starts it: its menu and system page show,
// and it finds the disc controller.
TEST_F(Disc6128, RunDiagShowsTheDiagnosticsMenu) {
    if (Insert("diagnostics/amstrad-diagnostics/issalig-fork-build/AmstradDiag.dsk", 0, true).empty())
        GTEST_SKIP() << "AmstradDiag.dsk not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("RUN\"DIAG");
    if (HasFatalFailure()) return;
    const u8* ram = out_.pCPC_MEM;
    auto shows = [&](const std::vector<std::string>& texts) {
        const std::string s = Diag_Screen(ram);
        for (const auto& t : texts)
            if (s.find(t) == std::string::npos) return false;
        return true;
    };
    const std::vector<std::string> expected = {"AMSTRAD DIAGNOSTICS", "SELECT A TEST TO RUN", "CPC 6128",
                                               "DETECTED"};
    ASSERT_TRUE(Run_Until_Check([&] { return shows(expected); }, 600))
        << Diag_Screen(ram) << "frame: " << Save_Frame("run_diag");
    // The FDC line of the system page reads DETECTED.
    const std::string s = Diag_Screen(ram);
    const size_t fdc = s.find("FDC");
    ASSERT_NE(fdc, std::string::npos) << s;
    EXPECT_NE(s.substr(fdc, s.find('\n', fdc) - fdc).find("DETECTED"), std::string::npos) << s;
}

// SAVE writes the program onto a copy of a data disc, NEW forgets it, LOAD brings it back from
// the disc and LIST shows it; after a reset RUN of the file runs it.
TEST_F(Disc6128, SaveNewLoadListGivesTheProgramBack) {
    if (Insert("media/cpcrogue/rogue.dsk", 0, false).empty()) GTEST_SKIP() << "rogue.dsk not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    ASSERT_FALSE(Disc_Holds("quorvale"));

    Type_Line("10 REM quorvale");
    Type_Line("20 PRINT 6*7");
    Type_Line("SAVE\"T\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"save\"t\"\nReady\n"}, 300)) << Screen();

    // The file and its directory entry are on the in-memory disc, on side 0, and the drive
    // reports the disc as written.
    EXPECT_NE(Directory(0).find(std::string("\0T       BAS", 12)), std::string::npos);
    EXPECT_TRUE(Disc_Holds("quorvale"));
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
    int written = 0;
    for (int t = 0; t < CORE_FDC_NB_TRACKS; t++) {
        written += G_CORE_FDC_TRACK_WRITTEN[0][0][t] != 0;
        EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][1][t], 0) << "side 1 track " << t;
    }
    EXPECT_GT(written, 0);
    EXPECT_FALSE(Core_Disk_Get_Write_State(1));

    Type_Line("NEW");
    Type_Line("LIST");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"new\nReady\nlist\nReady\n"}, 50)) << Screen();
    Type_Line("LOAD\"T\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"load\"t\"\nReady\n"}, 300)) << Screen();
    Type_Line("LIST");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"list\n10 REM quorvale\n20 PRINT 6*7\nReady\n"}, 50)) << Screen();

    Type_Line("CAT");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"ROGUE   .BAS", "T       .BAS", "K free"}, 300)) << Screen();

    // A reset clears memory and AMSDOS: the program can only come from the disc.
    Core_Hard_Reset();
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("RUN\"T");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"run\"t\n 42\nReady\n"}, 300)) << Screen();
}

// hxc_v35.dsk with sector C8 of track 0 (sixth of C1 C6 C2 C7 C3 C8 C4 C9 C5) stored five times,
// 2,560 bytes, ST1 and ST2 0: after a SAVE the image written back holds nine sectors on track 0,
// C5 to C9 as the image held them (C8 its five copies), and lists both files.
TEST_F(Disc6128, SectorDumpedFiveTimesKeepsItsTrackThroughASave) {
    std::vector<u8> image = Read_File(Testdata("floppy/hfe/hxc_v35.dsk"));
    if (image.empty()) GTEST_SKIP() << "hxc_v35.dsk not found";
    ASSERT_EQ(image[0x34], 0x13);
    const u32 c8 = 256 + 256 + 5 * 512;
    const std::vector<u8> copy(image.begin() + c8, image.begin() + c8 + 512);
    for (int k = 0; k < 4; k++) image.insert(image.begin() + c8 + 512, copy.begin(), copy.end());
    image[256 + 0x18 + 8 * 5 + 6] = 0x00;  // 2,560 bytes stored
    image[256 + 0x18 + 8 * 5 + 7] = 0x0A;
    image[0x34] = 0x1B;
    ASSERT_TRUE(Insert_Disc(image, 0, false));
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 PRINT \"NEW\"");
    Type_Line("SAVE\"NEW\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"save\"new\"\nReady\n"}, 300)) << Screen();
    ASSERT_TRUE(disctest::Write_Back(0));
    const std::vector<u8> saved = disctest::Copy(0);
    ASSERT_EQ(saved.size(), image.size());
    DSK_TrackInfoBlock was, now;
    DSK.Extract_Info_Track_DSK(image.data() + 256, 6912, 1, was);
    DSK.Extract_Info_Track_DSK(saved.data() + 256, 6912, 1, now);
    ASSERT_EQ(now.Nb_Entry, 9);
    EXPECT_EQ(now.Sector[5].Data_Length, 2560);
    for (int k = 0; k < 9; k++) {
        const DSK_SectorInfo& a = was.Sector[k];
        const DSK_SectorInfo& b = now.Sector[k];
        EXPECT_EQ(std::vector<u8>({b.R, b.ST1, b.ST2}), std::vector<u8>({a.R, a.ST1, a.ST2})) << k;
        if (a.R < 0xC5) continue;  // the directory, written by the SAVE
        EXPECT_TRUE(std::equal(image.begin() + 256 + a.Offset, image.begin() + 256 + a.Offset + a.Data_Length,
                               saved.begin() + 256 + b.Offset))
            << std::hex << +a.R;
    }
    // The disc written back lists both files.
    Core_Disk_Eject(0);
    ASSERT_TRUE(Insert_Disc(saved, 0, true));
    Type_Line("CAT");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"NEW     .BAS", "HXC35   .ROM"}, 300)) << Screen();
}

// LOAD of a 3 KB BASIC program (ASCII) from a real disc: LIST shows its lines as the listing that comes
// with the disc gives them (line 140 wraps at the 40th column).
TEST_F(Disc6128, LoadListShowsTheStoredProgram) {
    if (Insert("media/cpcrogue/rogue.dsk", 0, true).empty()) GTEST_SKIP() << "rogue.dsk not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("LOAD\"ROGUE");
    if (HasFatalFailure()) return;
    // An ASCII file: BASIC reads and tokenises it line by line (about 330 frames).
    ASSERT_TRUE(Run_Until({"load\"rogue\nReady\n"}, 900)) << Screen();
    Type_Line("LIST 130-140");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"130 INK 0,0: INK 1,0: INK 2,0\n140 MODE 1:BORDER 0: PAPER 0: PEN 1: LOC\nATE 1, 5\nReady"},
                          100))
        << Screen();
}

// A binary file of 9 KB (18 sectors over more than one track): SAVE from memory, the memory
// cleared, LOAD puts every byte back.
TEST_F(Disc6128, BinarySaveAndLoadAcrossTracks) {
    if (Insert("media/cpcrogue/rogue.dsk", 0, false).empty()) GTEST_SKIP() << "rogue.dsk not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("MEMORY &3FFF");  // BASIC loads a binary only above its memory limit
    u8* block = out_.pCPC_MEM + 0x4000;
    constexpr u32 LENGTH = 0x2400;
    auto pattern = [](u32 i) { return (u8)(i * 7 + (i >> 8) * 13 + 1); };
    for (u32 i = 0; i < LENGTH; i++) block[i] = pattern(i);

    Type_Line("SAVE\"BLOCK\",B,&4000,&2400");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"&2400\nReady\n"}, 400)) << Screen();
    int tracks = 0;
    for (int t = 0; t < CORE_FDC_NB_TRACKS; t++) tracks += G_CORE_FDC_TRACK_WRITTEN[0][0][t] != 0;
    EXPECT_GE(tracks, 3);  // directory track and the data over at least two more

    std::memset(block, 0, LENGTH);
    Type_Line("LOAD\"BLOCK\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"load\"block\"\nReady\n"}, 400)) << Screen();
    u32 wrong = 0, first = LENGTH;
    for (u32 i = 0; i < LENGTH; i++)
        if (block[i] != pattern(i)) {
            wrong++;
            if (first == LENGTH) first = i;
        }
    EXPECT_EQ(wrong, 0u) << "first wrong byte at &" << std::hex << (0x4000 + first);
}

// SAVE"B:..." writes the disc in drive B and leaves drive A alone; ERA then removes the file from
// B's directory and CAT of B no longer lists it.
TEST_F(Disc6128, SaveAndEraseOnDriveB) {
    if (Insert("media/cpcrogue/rogue.dsk", 0, false).empty() || Insert("media/cpcrogue/cpcrogue.dsk", 1, false).empty())
        GTEST_SKIP() << "rogue.dsk or cpcrogue.dsk not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 REM quorvale");
    Type_Line("SAVE\"B:T\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"save\"b:t\"\nReady\n"}, 300)) << Screen();
    EXPECT_TRUE(Disc_Holds("quorvale", 1));
    EXPECT_NE(Directory(1).find(std::string("\0T       BAS", 12)), std::string::npos);
    EXPECT_FALSE(Disc_Holds("quorvale", 0));
    EXPECT_TRUE(Core_Disk_Get_Write_State(1));
    EXPECT_FALSE(Core_Disk_Get_Write_State(0));
    for (int t = 0; t < CORE_FDC_NB_TRACKS; t++) EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][t], 0) << "drive A track " << t;

    // Keys pressed while the disc works with interrupts off are not seen: wait for each prompt.
    Type_Line("|B");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"|b\nReady\n"}, 100)) << Screen();
    Type_Line("|ERA,\"T.BAS\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"|era,\"t.bas\"\nReady\n"}, 300)) << Screen();
    Type_Line("CAT");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"cat\n\nDrive B: user  0\n\nCPCROGUE.BIN", "K free"}, 300)) << Screen();
    const std::string s = Screen();
    EXPECT_EQ(s.find("T       .BAS"), std::string::npos) << s;
    // ERA marks the entry free (user byte E5).
    const std::string dir = Directory(1);
    EXPECT_EQ(dir.find(std::string("\0T       BAS", 12)), std::string::npos);
    EXPECT_NE(dir.find("\xE5T       BAS"), std::string::npos);
    EXPECT_NE(dir.find(std::string("\0CPCROGUEBIN", 12)), std::string::npos);
}

// SAVE to a write-protected disc: the controller refuses the write and AMSDOS says so.
TEST_F(Disc6128, SaveToWriteProtectedDiscIsRefused) {
    const std::vector<u8> image = Insert("media/cpcrogue/rogue.dsk", 0, true);
    if (image.empty()) GTEST_SKIP() << "rogue.dsk not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 REM x");
    Type_Line("SAVE\"U\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"Drive A: disc is write protected", "Retry, Ignore or Cancel?"}, 300)) << Screen();
    EXPECT_FALSE(Core_Disk_Get_Write_State(0));
    EXPECT_EQ(Directory(0).find("U       BAS"), std::string::npos);
    EXPECT_NE(Directory(0).find(std::string("\0ROGUE   BAS", 12)), std::string::npos);
}

bool Insert_HFE(const std::vector<u8>& image) { return disctest::Load(0, image, disctest::HFE_IMAGE); }

// The HFE image of the HxC manager disc lists in CAT what the DSK image of the same disc lists.
TEST_F(Disc6128, HfeImageCatalogsLikeItsDsk) {
    const std::vector<u8> hfe = Read_File(Testdata("floppy/hfe/hxc_v35.hfe"));
    const std::vector<u8> dsk = Read_File(Testdata("floppy/hfe/hxc_v35.dsk"));
    if (hfe.empty() || dsk.empty()) GTEST_SKIP() << "hxc_v35.hfe or hxc_v35.dsk not found";
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    std::string listed[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(i == 0 ? Insert_HFE(hfe) : Insert_Disc(dsk, 0, true));
        Type_Line("CLS:CAT");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until({"HXC35   .ROM", "K free\n\nReady\n"}, 400)) << Screen();
        listed[i] = Screen();
    }
    EXPECT_EQ(listed[0], listed[1]);
}

// A blank HFE disc keeps a saved program: SAVE, the write-back into its image (whose tracks a
// reader of the public format finds, the directory entry among them), then a machine switched
// on anew with that image loads and runs the program.
TEST_F(Disc6128, BlankHfeKeepsASavedProgram) {
    Core_Disk_Init request;
    std::memset(&request, 0, sizeof request);
    ASSERT_EQ(Core_Disk_Create_Blank_HFE(&request, nullptr), 1);
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("10 PRINT \"SAVED\"");
    ASSERT_TRUE(Enter("SAVE\"T\"", "save\"t\"\nReady\n", 400)) << Screen();

    ASSERT_TRUE(disctest::Write_Back(0, disctest::HFE_IMAGE));
    const std::vector<u8> image = disctest::Copy(0);
    EXPECT_EQ(image.size(), 1004544u);
    const hfetest::Track track0 = hfetest::Read_Track(image, 0, 0);
    ASSERT_EQ(track0.sectors.size(), 9u);
    ASSERT_EQ(track0.sectors[0].r, 0xC1);
    ASSERT_TRUE(track0.sectors[0].data_crc_ok);
    const std::string dir(track0.sectors[0].data.begin(), track0.sectors[0].data.end());
    EXPECT_NE(dir.find(std::string("\0T       BAS", 12)), std::string::npos);

    Core_Disk_Eject(0);
    ASSERT_TRUE(Insert_HFE(image));
    Core_Hard_Reset();
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    ASSERT_TRUE(Enter("LOAD\"T\"", "load\"t\"\nReady\n", 400)) << Screen();
    ASSERT_TRUE(Enter("RUN", "run\nsaved\nReady\n", 100)) << Screen();  // typed in lower case
}

}  // namespace
