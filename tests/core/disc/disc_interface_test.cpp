// Disc interface: loading, ejecting, drive setters, info record, media recognition.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"
#include "helpers/disc_dsk_writer.h"

namespace {

// Builds a load request that borrows the image: pData points into the caller's vector, so that
// vector must outlive the request and must not be resized while the request is in use. The same
// request can be loaded more than once.
Core_Disk_Init Request(u8 drive, const std::vector<u8>& image, const char* name = "disc.dsk", u8 protect = 0) {
    Core_Disk_Init r;
    // Zeroing the whole structure also terminates Name, since the loop below copies no terminator
    // and stops one character short of the array's end.
    std::memset(&r, 0, sizeof r);
    r.Drive = drive;
    for (size_t i = 0; name[i] && i < CORE_DISK_NAME_CHARS - 1; i++) r.Name[i] = (char16_t)name[i];
    r.pData = image.data();
    r.Length = (u32)image.size();
    r.Write_Protected = protect;
    return r;
}

// The drives are global state shared by the tests, so both are emptied after each one. An eject
// keeps the name, the length and the write state, so a test that cares about those sets or records
// them itself.
class DiscInterface : public ::testing::Test {
protected:
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
    }
};

TEST_F(DiscInterface, LoadStandardImageFillsDriveAndRecord) {
    std::vector<u8> image = dsktest::Standard_40x9();
    Core_Disk_Init r = Request(0, image, "game.dsk", 1);
    Core_Disk_Info_Record info;
    // A non-zero fill makes a field the loader forgets to write fail the checks below, above all
    // those that expect 0.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, &info), 1);
    EXPECT_EQ(info.Drive, 0);
    EXPECT_EQ(std::u16string(info.Name), u"game.dsk");
    ASSERT_NE(info.pBuffer, nullptr);
    EXPECT_NE(info.pBuffer, image.data());  // the core keeps its own copy
    EXPECT_EQ(info.Length, image.size());
    EXPECT_EQ(std::memcmp(info.pBuffer, image.data(), image.size()), 0);
    EXPECT_EQ(info.Total_Track, 40);
    EXPECT_EQ(info.Total_Side, 1);
    EXPECT_EQ(info.Read_Side_B, 0);
    EXPECT_EQ(info.Write_Protected, 1);
    EXPECT_EQ(info.Write_Ops, 0);
    EXPECT_EQ(info.Backup, 0);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], info.pBuffer);
    EXPECT_EQ(G_CORE_Max_Data_Track_MFM[0], 6250);
    // An FM track holds half the bytes of an MFM one in the same revolution: 6250 / 2 = 3125.
    EXPECT_EQ(G_CORE_Max_Data_Track_FM[0], 3125);
    EXPECT_EQ(Core_Disk_Get_FDC_State(0), 1);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[1], nullptr);  // drive B untouched
}

TEST_F(DiscInterface, DriveAboveOneIsRefusedWithZeroedRecord) {
    std::vector<u8> image = dsktest::Standard_40x9();
    // Drive 0 gets a disc first, so the test can show that calls naming drives 2 and 5 do not fall
    // back on a real drive. The null record pointer is accepted by the loader.
    Core_Disk_Init a = Request(0, image);
    ASSERT_EQ(Core_Disk_Load_DSK_File(&a, nullptr), 1);
    Core_Disk_Init r = Request(2, image);
    Core_Disk_Info_Record info;
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(Core_Disk_Load_DSK_File(&r, &info), 0);
    Core_Disk_Info_Record zero;
    std::memset(&zero, 0, sizeof zero);
    // The comparison covers the entire record, so a refused load has to clear every byte of the
    // 0x55 fill.
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    EXPECT_NE(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[1], nullptr);
    // Getters and setters ignore drives above 1.
    Core_Disk_Get_Disk_Info(2, &info);
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    EXPECT_EQ(Core_Disk_Get_FDC_State(2), 0);
    EXPECT_FALSE(Core_Disk_Get_Write_State(2));
    // The value comes first here: this asks for protection on drive 2, not for the value 2 on
    // drive 1.
    Core_Disk_Set_Write_Protection(1, 2);
    Core_Disk_Eject(5);
    EXPECT_NE(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
}

TEST_F(DiscInterface, FailedDecodeLeavesAnEmptyDriveEmpty) {
    std::vector<u8> image = dsktest::Standard_40x9();
    image[0] = 'X';  // no signature
    Core_Disk_Init r = Request(1, image, "bad.dsk", 1);
    // Protection is switched off while the request asks for it, so the 0 expected after the load
    // shows that a failed load does not apply the request's setting.
    Core_Disk_Set_Write_Protection(0, 1);
    // Length and name survive an eject, so an earlier test may have left values here. They are
    // recorded and compared instead of being expected empty.
    const u32 length = G_CORE_FDC_Length_Buffer_file_DISK[1];
    const std::wstring name = G_CORE_DSK_Name[1];
    Core_Disk_Info_Record info;
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(Core_Disk_Load_DSK_File(&r, &info), CORE_DISK_NOT_THIS_FORMAT);
    EXPECT_EQ(info.pBuffer, nullptr);
    EXPECT_EQ(info.Length, 0u);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[1], nullptr);
    EXPECT_EQ(G_CORE_FDC_Length_Buffer_file_DISK[1], length);
    EXPECT_EQ(std::wstring(G_CORE_DSK_Name[1]), name);
    EXPECT_EQ(G_CORE_FDC_Write_Protected[1], 0u);
    EXPECT_EQ(G_CORE_FDC_Total_Track[1], 0);
    // Walks both sides of the drive's track store as one flat run of bytes. The assertion stops at
    // the first non-zero byte, which keeps a failure from being reported thousands of times.
    for (u32 i = 0; i < CORE_FDC_DRIVE_BYTES; i++)
        ASSERT_EQ((&G_CORE_FDC_DISK[1][0][0][0])[i], 0) << i;
}

TEST_F(DiscInterface, OtherDataIsRefusedByTheIpfLoader) {
    std::vector<u8> image(1024, 0);
    // A valid signature of another format: the IPF loader has to answer that the format is not its
    // own, not that the image is damaged.
    std::memcpy(image.data(), "HXCPICFE", 8);
    Core_Disk_Init r = Request(0, image);
    Core_Disk_Info_Record info;
    EXPECT_EQ(Core_Disk_Load_IPF_File(&r, &info), CORE_DISK_NOT_THIS_FORMAT);
    r.Drive = 2;
    // A creation refused for its drive number differs from a refused load: it leaves the caller's
    // record alone, so the fill must still be there afterwards.
    std::memset(&info, 0x33, sizeof info);
    EXPECT_EQ(Core_Disk_Create_Blank(&r, &info), 0);
    EXPECT_EQ(Core_Disk_Create_Blank_HFE(&r, &info), 0);
    EXPECT_EQ(info.Drive, 0x33);  // record untouched by a failed creation
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
    std::vector<u8> buffer(16, 0);
    // Drive 0 is empty at this point and drive 3 does not exist; the write functions report false
    // for both.
    EXPECT_FALSE(Core_Disk_Write_DSK_File(buffer.data(), 0));
    EXPECT_FALSE(Core_Disk_Write_HFE_File(buffer.data(), 3));
}

TEST_F(DiscInterface, EjectEmptiesDriveAndClearsTrackFlags) {
    std::vector<u8> image = dsktest::Standard_40x9();
    Core_Disk_Init r = Request(0, image, "keep.dsk");
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, nullptr), 1);
    // One flag on each side, so clearing side 0 alone would not pass.
    G_CORE_FDC_TRACK_WRITTEN[0][0][3] = 1;
    G_CORE_FDC_TRACK_FORMAT[0][1][7] = 1;
    G_CORE_FDC_ETAT_ICONE[0] = 3;
    Core_Disk_Set_Write_State(0, 1);
    Core_Disk_Eject(0);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], nullptr);
    EXPECT_EQ(G_CORE_FDC_Total_Track[0], 0);
    EXPECT_EQ(G_CORE_FDC_Total_Side[0], 0);
    EXPECT_EQ(Core_Disk_Get_FDC_State(0), 1);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][3], 0);
    EXPECT_EQ(G_CORE_FDC_TRACK_FORMAT[0][1][7], 0);
    EXPECT_EQ(G_CORE_FDC_DISK[0][0][0][0], 0);
    // The last byte of a 6250-byte revolution on the last of the 40 tracks; with the first byte
    // above, it samples both ends of the area the image filled.
    EXPECT_EQ(G_CORE_FDC_DISK[0][0][39][6249], 0);
    // Name, length and flags stay.
    EXPECT_EQ(std::wstring(G_CORE_DSK_Name[0]), L"keep.dsk");
    EXPECT_EQ(G_CORE_FDC_Length_Buffer_file_DISK[0], image.size());
    EXPECT_TRUE(Core_Disk_Get_Write_State(0));
}

TEST_F(DiscInterface, LoadClearsThePreviousDiscTrackFlags) {
    std::vector<u8> image = dsktest::Standard_40x9();
    Core_Disk_Init r = Request(1, image);
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, nullptr), 1);
    G_CORE_FDC_TRACK_WRITTEN[1][0][10] = 1;
    G_CORE_FDC_TRACK_FORMAT[1][0][11] = 1;
    G_CORE_FDC_TRACK_WRITTEN[0][0][10] = 1;  // the other drive keeps its flags
    // Loads over the disc still in the drive, with no eject between, so the load itself has to
    // drop the old flags. Left set, they would mark tracks of the new disc as changed.
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, nullptr), 1);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[1][0][10], 0);
    EXPECT_EQ(G_CORE_FDC_TRACK_FORMAT[1][0][11], 0);
    EXPECT_EQ(G_CORE_FDC_TRACK_WRITTEN[0][0][10], 1);
    G_CORE_FDC_TRACK_WRITTEN[0][0][10] = 0;
}

TEST_F(DiscInterface, SettersTakeTheirArgumentsInTheirOwnOrder) {
    // The setters store 0 or 1 whatever non-zero value they get. The arguments 2 and 0x80 used
    // below have bit 0 clear, so keeping just the low bit would store 0 and fail.
    Core_Disk_Set_Write_Protection(7, 1);  // value first
    EXPECT_EQ(G_CORE_FDC_Write_Protected[1], 1u);
    Core_Disk_Set_Write_Protection(0, 1);
    EXPECT_EQ(G_CORE_FDC_Write_Protected[1], 0u);
    Core_Disk_Set_Write_State(1, 9);  // drive first
    EXPECT_TRUE(Core_Disk_Get_Write_State(1));
    EXPECT_EQ(G_CORE_FDC_Write_Ops[1], 1u);
    Core_Disk_Set_Write_State(1, 0);
    EXPECT_FALSE(Core_Disk_Get_Write_State(1));
    Core_Disk_Read_Side_B(2, 0);
    EXPECT_EQ(G_CORE_FDC_Read_Side_B[0], 1u);
    Core_Disk_Read_Side_B(0, 0);
    EXPECT_EQ(G_CORE_FDC_Read_Side_B[0], 0u);
    Core_Disk_Backup(0x80, 1);
    EXPECT_EQ(G_CORE_FDC_Backup[1], 1u);
    // The flag is global, so it is put back for the tests that follow.
    Core_Disk_Backup(0, 1);
}

TEST_F(DiscInterface, TwoSidedImageReadsSideB) {
    std::vector<dsktest::Track> tracks;
    // The tracks go in cylinder by cylinder with the sides alternating: 0/0, 0/1, 1/0, 1/1. This
    // is the order in which a DSK image stores a two-sided disc.
    for (u8 t = 0; t < 2; t++)
        for (u8 s = 0; s < 2; s++) tracks.push_back(dsktest::Data_Track(t, s));
    std::vector<u8> image = dsktest::Build(true, 2, 2, tracks);
    Core_Disk_Init r = Request(0, image);
    Core_Disk_Info_Record info;
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, &info), 1);
    EXPECT_EQ(info.Total_Side, 2);
    EXPECT_EQ(info.Read_Side_B, 1);
    Core_Disk_Read_Side_B(0, 0);
    Core_Disk_Get_Disk_Info(0, &info);
    EXPECT_EQ(info.Read_Side_B, 0);
}

// The GX4000 has no disc drive: every disc, loaded or blank, is refused and the drives stay as
// they were (a disc put in before the machine became a GX4000 is kept).
TEST_F(DiscInterface, TheGx4000TakesNoDisc) {
    std::vector<u8> image = dsktest::Standard_40x9();
    // The two requests cover both situations: a belongs to a drive that already holds a disc, b to
    // an empty one.
    Core_Disk_Init a = Request(0, image), b = Request(1, image);
    ASSERT_EQ(Core_Disk_Load_DSK_File(&a, nullptr), 1);
    const u8* kept = G_CORE_FDC_pBuffer_file_DISK[0];
    CORE_PARAM_IN machine;
    CORE_PARAM_OUT out;
    std::memset(&machine, 0, sizeof machine);
    machine.MODELE_CPC = 6;
    machine.CRTC_TYPE = 3;
    Core_Initialize_Emulator(&machine, &out);
    for (Core_Disk_Init* r : {&a, &b}) {
        SCOPED_TRACE(r->Drive);
        Core_Disk_Info_Record info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(Core_Disk_Load_DSK_File(r, &info), CORE_DISK_NO_DRIVE);
        EXPECT_EQ(info.Length, 0u);
        EXPECT_EQ(Core_Disk_Load_HFE_File(r, &info), CORE_DISK_NO_DRIVE);
        EXPECT_EQ(Core_Disk_Load_IPF_File(r, &info), CORE_DISK_NO_DRIVE);
        EXPECT_EQ(Core_Disk_Create_Blank(r, &info), 0);
        EXPECT_EQ(Core_Disk_Create_Blank_HFE(r, &info), 0);
    }
    // The same pointer, not merely a non-null one: neither the change of machine nor the refused
    // calls may replace the buffer.
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[0], kept);
    EXPECT_EQ(G_CORE_FDC_pBuffer_file_DISK[1], nullptr);
    // The machine model is global too. Without the switch back, later tests would have their discs
    // refused; the blank disc created below shows that drives work again.
    machine.MODELE_CPC = 2;
    machine.CRTC_TYPE = 1;
    Core_Initialize_Emulator(&machine, &out);
    EXPECT_EQ(Core_Disk_Create_Blank(&b, nullptr), 1);
}

TEST_F(DiscInterface, LongNamesAreTerminatedAtTheLastCharacter) {
    std::vector<u8> image = dsktest::Standard_40x9();
    Core_Disk_Init r = Request(0, image);
    // The name fills the array to its last element, so the loader cannot rely on finding a
    // terminator and has to cut the name itself. The sizes checked below show that just the final
    // character is given up.
    for (int i = 0; i < CORE_DISK_NAME_CHARS; i++) r.Name[i] = u'a' + (i % 26);  // no terminator
    Core_Disk_Info_Record info;
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, &info), 1);
    EXPECT_EQ(G_CORE_DSK_Name[0][CORE_DSK_NAME_CHARS - 1], 0);
    EXPECT_EQ(std::wstring(G_CORE_DSK_Name[0]).size(), (size_t)CORE_DSK_NAME_CHARS - 1);
    EXPECT_EQ(info.Name[CORE_DISK_NAME_CHARS - 1], 0);
    EXPECT_EQ(std::u16string(info.Name).size(), (size_t)CORE_DISK_NAME_CHARS - 1);
    // A character outside the basic plane survives the round trip as a surrogate pair.
    std::memset(r.Name, 0, sizeof r.Name);
    // The pair stands for 0x10000 + (0x3D << 10) + 0xBE = 0x1F4BE. Where wchar_t has 32 bits, the
    // stored name can hold it as one character, which must be split again for the record. The x
    // after it shows that the following text keeps its place.
    r.Name[0] = 0xD83D;
    r.Name[1] = 0xDCBE;
    r.Name[2] = u'x';
    ASSERT_EQ(Core_Disk_Load_DSK_File(&r, &info), 1);
    EXPECT_EQ(std::u16string(info.Name), std::u16string(u"\U0001F4BEx"));
}

TEST(DiscCheckFile, RecognisesEachMediaByItsHeader) {
    // Makes n zero bytes and lays each string at its offset, without a terminator. Nothing checks
    // the fit, so offset plus length must not exceed n: the 11-byte cartridge case uses "AMS"
    // because 8 + 3 = 11, where "AMS!" would run past the end.
    auto with = [](size_t n, std::initializer_list<std::pair<size_t, std::string>> parts) {
        std::vector<u8> v(n, 0);
        for (const auto& p : parts) std::memcpy(v.data() + p.first, p.second.data(), p.second.size());
        return v;
    };
    std::vector<u8> amsdos(128, 0);
    amsdos[18] = 2;
    amsdos[1] = 'A';
    u16 sum = 0;
    // The header's checksum is the sum of bytes 0 to 66, stored low byte first at 67 and 68. Here
    // it is 2 + 65 = 67, so byte 67 becomes 0x43 and byte 68 stays 0.
    for (int i = 0; i < 67; i++) sum = (u16)(sum + amsdos[i]);
    amsdos[67] = (u8)sum;
    amsdos[68] = (u8)(sum >> 8);
    std::vector<u8> amsdos_bad = amsdos;
    // One bit off, 0x42 against a sum of 0x43, is enough for refusal. A matching sum is not enough
    // for acceptance either: the 4096 zeros below sum to the 0 they store and are still expected
    // as unknown.
    amsdos_bad[67] ^= 1;
    std::vector<u8> sna = with(300, {{0, "MV - SNA"}});
    // Byte 16 is the version, of which 3 is accepted and 4 refused. It also sets the minimum size:
    // 17 bytes just include it, 16 do not.
    sna[16] = 3;
    std::vector<u8> sna_v4 = sna;
    sna_v4[16] = 4;
    std::vector<u8> sna_short = with(17, {{0, "MV - SNP"}});
    sna_short[16] = 1;
    std::vector<u8> ext = dsktest::Build(true, 1, 1, {dsktest::Data_Track(0)});
    std::memcpy(ext.data() + 200, "HXCPICFE", 8);  // other signatures inside the image do not matter
    // Expected codes run by media type, with 0 for unrecognised data. Several formats come as a
    // pair around their minimum length, such as 512 and 511 bytes for HFE or 44 and 43 for WAV, so
    // a limit moved by one byte fails here.
    struct {
        const char* what;
        std::vector<u8> data;
        u8 expected;
    } cases[] = {
        {"standard dsk", dsktest::Standard_40x9(), 1},
        {"extended dsk", ext, 1},
        {"dsk signature one byte late", with(300, {{1, "MV - CPC"}}), 0},
        {"dsk too short", with(165, {{0, "EXTENDED"}}), 0},
        {"hfe", with(512, {{0, "HXCPICFE"}}), 2},
        {"hfe too short", with(511, {{0, "HXCPICFE"}}), 0},
        {"hfe version 3", with(512, {{0, "HXCHFEV3"}}), 2},
        {"cpr", with(12, {{0, "RIFF"}, {8, "AMS!"}}), 8},
        {"cpr lower case", with(64, {{0, "RIFF"}, {8, "Ams!"}}), 8},
        {"cpr too short", with(11, {{0, "RIFF"}, {8, "AMS"}}), 0},
        {"wav", with(44, {{0, "RIFF"}, {8, "WAVE"}}), 4},
        {"riff too short for wav", with(43, {{0, "RIFF"}, {8, "WAVE"}}), 0},
        {"tzx of 10 bytes", with(10, {{0, "ZXTape!\x1A"}}), 5},
        {"tzx of 9 bytes", with(9, {{0, "ZXTape!\x1A"}}), 0},
        {"sna", sna, 6},
        {"sna of 17 bytes", sna_short, 6},
        {"sna version 4", sna_v4, 0},
        {"sna of 16 bytes", with(16, {{0, "MV - SNA"}}), 0},
        {"amsdos", amsdos, 7},
        {"amsdos bad sum", amsdos_bad, 0},
        {"empty", {}, 0},
        {"zeros", std::vector<u8>(4096, 0), 0},
    };
    for (const auto& c : cases) {
        // Exact-size copies let ASan catch any read past the length.
        u8* exact = c.data.empty() ? nullptr : new u8[c.data.size()];
        if (exact) std::memcpy(exact, c.data.data(), c.data.size());
        // Gives the empty case a valid address with length 0, which keeps it apart from the null
        // pointer with a non-zero length tested after the loop.
        u8 dummy = 0;
        EXPECT_EQ(Core_Disk_Check_File(exact ? exact : &dummy, (u32)c.data.size()), c.expected) << c.what;
        delete[] exact;
    }
    EXPECT_EQ(Core_Disk_Check_File(nullptr, 100), 0);
}

TEST(DiscCheckFile, RealMediaFiles) {
    const std::string root = std::string(QV_TESTDATA_DIR) + "/media/";
    struct {
        const char* path;
        u8 expected;
    } cases[] = {
        {"cpcrogue/rogue.dsk", 1},      {"cpcrogue/cpcrogue.cdt", 5},       {"cpcrogue/cpcrogue.sna", 6},
        {"muckypaws/Slot5Game.dsk", 1}, {"basicvsc-rpg/c_loader_rpg.cdt", 5},
    };
    // A missing file is passed over and the others are still checked; the test is skipped when
    // none could be opened.
    int found = 0;
    for (const auto& c : cases) {
        std::ifstream f(root + c.path, std::ios::binary);
        if (!f) continue;
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function named data instead of a vector.
        std::vector<u8> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        found++;
        EXPECT_EQ(Core_Disk_Check_File(data.data(), (u32)data.size()), c.expected) << c.path;
    }
    if (found == 0) GTEST_SKIP() << "test media not found in " << root;
}

}  // namespace
