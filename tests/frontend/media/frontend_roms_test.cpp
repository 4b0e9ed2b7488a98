// ROM sets per model and language, the ROM loader's errors, and CRO containers.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "config/run_params.h"
#include "helpers/frontend_test_util.h"
#include "helpers/cro_builder.h"
#include "media/cro_loader.h"
#include "media/quorvale_files.h"

using fe_test::EnvVar;
using fe_test::read_file;
using fe_test::TempDir;
using fe_test::write_file;

namespace {

using namespace cro_build;

// Asks the core for its output record at each call, so a test reads the slot as it stands after
// the last load or unload. The result points at core memory, not at a copy, and the CRO tests
// expect 0xFF there when nothing was loaded.
u8* upper_slot(int slot) {
    CORE_PARAM_OUT out;
    Core_Get_Param_OUT(&out);
    return out.pUpper_ROM[slot];
}
u8* lower_rom() {
    CORE_PARAM_OUT out;
    Core_Get_Param_OUT(&out);
    return out.pLower_ROM;
}

// Turns an expected failure into text that can be compared. When f does not throw, the placeholder
// matches no loader message, so the failed assertion prints what happened. Exceptions that do not
// derive from std::runtime_error pass through to the test.
std::string thrown_by(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(RomSets, FileNamesPerModelAndLanguage) {
    // Fixes the variable before p is built, so that the environment of the machine running the
    // tests cannot change the default paths.
    EnvVar env("QUORVALE_ROM_PATH", "");
    EmuAppParams p;
    EXPECT_EQ(p.rom_dir, "./ROMs");
    EXPECT_EQ(p.rom_os_path, "./ROMs/OS_6128_FR.rom");
    EXPECT_EQ(p.rom_basic_path, "./ROMs/BASIC_6128_FR.rom");
    EXPECT_EQ(p.rom_amsdos_path, "./ROMs/AMSDOS.rom");
    EXPECT_TRUE(p.rom_plus_cartridge_path.empty());

    // The rows run in order on the same p, and a null field keeps what p already had. The first
    // row keeps ./ROMs from the defaults and the third keeps /r, SP and 664 from the second, so
    // reordering the rows changes their results.
    const struct {
        const char* folder;
        const char* lang;
        const char* model;
        const char* os;
        const char* basic;
        const char* cpr;
    } cases[] = {
        {nullptr, "EN", "464", "./ROMs/OS_464_EN.rom", "./ROMs/BASIC_464_EN.rom", "./ROMs/OS_PLUS_EN.cpr"},
        {"/r", "SP", "664", "/r/OS_664_SP.rom", "/r/BASIC_664_SP.rom", "/r/OS_PLUS_SP.cpr"},
        {"/r", nullptr, nullptr, "/r/OS_664_SP.rom", "/r/BASIC_664_SP.rom", "/r/OS_PLUS_SP.cpr"},   // kept
    };
    for (const auto& c : cases) {
        p.set_standard_ROMS(c.folder, c.lang, c.model);
        EXPECT_EQ(p.rom_os_path, c.os);
        EXPECT_EQ(p.rom_basic_path, c.basic);
        EXPECT_EQ(p.rom_plus_cartridge_path, c.cpr);
    }
    // p still has /r from the loop. With the variable set, a null folder takes the variable's
    // folder instead of keeping the previous one.
    EnvVar set("QUORVALE_ROM_PATH", "/opt/roms");
    p.set_standard_ROMS(nullptr, "FR", "6128");
    EXPECT_EQ(p.rom_amsdos_path, "/opt/roms/AMSDOS.rom");
}

TEST(RomSets, LoaderErrors) {
    TempDir dir;
    const std::string os = dir.file("OS.rom"), basic = dir.file("BASIC.rom"), amsdos = dir.file("AMSDOS.rom");
    // Only the OS file exists here, so BASIC and AMSDOS are both missing. The error has to name
    // BASIC, the first one missing in argument order.
    write_file(os, rom_image('\x11'));
    EXPECT_EQ(thrown_by([&] { load_std_roms(os, basic, amsdos); }), "ROM not found: " + basic);

    write_file(basic, rom_image('\x22'));
    write_file(amsdos, std::string(100, '\x33'));   // short file
    EXPECT_EQ(thrown_by([&] { load_std_roms(os, basic, amsdos); }),
              "ROM size invalid: " + amsdos + " (100 bytes, 16384 expected)");
    write_file(amsdos, rom_image('\x33') + "x");    // one byte too many
    EXPECT_NE(thrown_by([&] { load_std_roms(os, basic, amsdos); }).find("ROM size invalid: "), std::string::npos);

    EmuAppParams p;
    p.model = 4;
    p.rom_plus_cartridge_path.clear();
    // An empty cartridge path is shown as "(null)", so the message still has something after the
    // colon.
    EXPECT_EQ(thrown_by([&] { load_roms_for_model(p); }), "OS cartridge not found: (null)");
    p.set_standard_ROMS(dir.path().c_str(), "EN", "6128+");
    EXPECT_EQ(thrown_by([&] { load_roms_for_model(p); }), "OS cartridge not found: " + p.rom_plus_cartridge_path);
    write_file(p.rom_plus_cartridge_path, "RIFF\0\0\0\0AMS!");
    // rfind with position 0 is a "starts with" test: the parser's own detail after the prefix may
    // change freely.
    EXPECT_EQ(thrown_by([&] { load_roms_for_model(p); }).rfind("Failed to parse OS cartridge: ", 0), 0u);
}

// A Plus started on a cartridge needs no system cartridge; the GX4000 never has one.
TEST(RomSets, PlusStartedOnACartridgeNeedsNoSystemCartridge) {
    TempDir dir;
    EmuAppParams p;
    p.set_standard_ROMS(dir.path().c_str(), "EN", "6128+");
    const struct {
        u8 model;
        const char* file;
        bool needs_system;
    } cases[] = {{4, "game.cpr", false}, {5, "game.cpr", false}, {6, "", false},
                 {4, "", true},          {5, "disc.dsk", true}};
    // The explicit length 12 keeps the NUL bytes, which a plain C string would end at. "AMS!" is a
    // literal of its own because the A would otherwise be read as part of the hex escape. The size
    // field says 0x400C (16396) while the file holds only 12 bytes.
    write_file(dir.file("game.cpr"), std::string("RIFF\x0c\x40\x00\x00" "AMS!", 12));
    write_file(dir.file("disc.dsk"), std::string("EXTENDED CPC DSK File\r\n"));
    for (const auto& c : cases) {
        p.model = c.model;
        // An empty name must stay empty: dir.file would turn it into a path, and the row stands
        // for a start with no file.
        p.file_to_load = c.file[0] ? dir.file(c.file) : std::string();
        const std::string error = thrown_by([&] { load_roms_for_model(p); });
        // The folder holds no system cartridge, so this error appears exactly when the loader
        // wants one. Rows that need none accept any other outcome, a different error included.
        EXPECT_EQ(error.rfind("OS cartridge not found: ", 0) == 0, c.needs_system) << int(c.model) << " " << c.file;
    }
}

TEST(RomSets, Standard6128SetLoads) {
    const std::string dir = std::string(QV_TESTDATA_DIR) + "/roms";
    const std::string os = dir + "/OS_6128_EN.rom", basic = dir + "/BASIC_6128_EN.rom", amsdos = dir + "/AMSDOS.rom";
    // Real ROMs may be absent where the tests run, so a set of the wrong size skips the test
    // instead of failing it.
    if (read_file(os).size() != CORE_ROM_SIZE || read_file(basic).size() != CORE_ROM_SIZE ||
        read_file(amsdos).size() != CORE_ROM_SIZE)
        GTEST_SKIP() << "6128 ROM set not found in " << dir;

    EmuAppParams p;
    p.set_standard_ROMS(dir.c_str(), "EN", "6128");
    ASSERT_NO_THROW(load_roms_for_model(p));
    EXPECT_EQ(std::memcmp(lower_rom(), read_file(os).data(), CORE_ROM_SIZE), 0);
    EXPECT_EQ(std::memcmp(upper_slot(0), read_file(basic).data(), CORE_ROM_SIZE), 0);
    EXPECT_EQ(std::memcmp(upper_slot(7), read_file(amsdos).data(), CORE_ROM_SIZE), 0);
    // The comparisons above would pass for three arbitrary files of the right size; these first
    // bytes check that real firmware was loaded.
    EXPECT_EQ(lower_rom()[0], 0x01);
    EXPECT_EQ(upper_slot(0)[0], 0x80);
}

// ---- CRO containers built here ----

const u8* u(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }

class CroTest : public ::testing::Test {
protected:
    // ROMs live in the core and outlast a test, so each one starts with them unloaded. The loop
    // leaves slot 0 to Core_Unload_ROM, and its counter is an int because a u8 could never reach
    // 256.
    void SetUp() override {
        Core_Unload_ROM();
        for (int s = 1; s < 256; s++) Core_Unload_EXT_ROM(static_cast<u8>(s));
    }
};

TEST_F(CroTest, LowerAndBasicInOneGroupLoadTogether) {
    const std::string c = cro(group(rom_entry(ROM_LOW, le32(0), 0, rom_image('L')) +
                                    rom_entry(ROM_HIGH, le32(0), 0, rom_image('B'))));
    EXPECT_EQ(autodetect_format(u(c), c.size()), FILE_CRO);
    ASSERT_TRUE(cro_load(u(c), c.size()));
    EXPECT_EQ(lower_rom()[0], 'L');
    EXPECT_EQ(upper_slot(0)[CORE_ROM_SIZE - 1], 'B');
    // The lower ROM and BASIC in slot 0 do not count as bankable, even though the container loads.
    EXPECT_FALSE(cro_has_bankable_roms(u(c), c.size()));
}

TEST_F(CroTest, LowerAndBasicInSeparateGroupsAreSkipped) {
    const std::string c = cro(group(rom_entry(ROM_LOW, le32(0), 0, rom_image('L'))) +
                              group(rom_entry(ROM_HIGH, le32(0), 0, rom_image('B'))));
    // Each group holds only half of the pair. Neither half is loaded alone, and a container that
    // yields no ROM makes cro_load return false.
    EXPECT_FALSE(cro_load(u(c), c.size()));
    EXPECT_EQ(lower_rom()[0], 0xFF);
}

TEST_F(CroTest, UpperAndBankableRomsGoToTheirSlots) {
    // The unknown JUNK chunk has an odd size, 3, so the walk must step over its pad byte to find
    // the group. The first ROM goes to slot 6, its logical number, despite the 3 beside it. The
    // MF2 and type 7 entries are passed over without failing the load.
    const std::string c = cro(chunk("JUNK", "xyz") +
                              group(rom_entry(ROM_HIGH, std::string(1, '\x06'), 3, rom_image('6')) +
                                    rom_entry(ROM_BANKABLE, le32(5), 0, rom_image('5')) +
                                    rom_entry(ROM_MF2, le32(9), 0, rom_image('M')) +
                                    rom_entry(7, le32(10), 0, rom_image('?')) +
                                    rom_entry(ROM_BANKABLE, le32(11), 0, "")));   // no data: skipped
    ASSERT_TRUE(cro_load(u(c), c.size()));
    EXPECT_EQ(upper_slot(6)[0], '6');
    EXPECT_EQ(upper_slot(5)[100], '5');
    EXPECT_EQ(upper_slot(9)[0], 0xFF);
    EXPECT_EQ(upper_slot(10)[0], 0xFF);
    EXPECT_EQ(upper_slot(11)[0], 0xFF);
    EXPECT_TRUE(cro_has_bankable_roms(u(c), c.size()));
}

TEST_F(CroTest, ParseRomChunk) {
    // Success needs both a type and data. Fields are compared on failure too: the four-byte row
    // has no "RDT " and fails, yet keeps type 1, logical 5 and physical 2. The truncated row
    // announces 255 bytes with none behind them, so its size stays 0.
    const struct {
        const char* what;
        std::string payload;
        bool ok;
        int type, logical, physical;
        u32 size;
    } cases[] = {
        {"one-byte RLOG", chunk("RTYP", le32(2)) + chunk("RLOG", "\x05") + chunk("RDT ", "abc"), true, 2, 5, 0, 3},
        {"four-byte RLOG", chunk("RTYP", le32(1)) + chunk("RLOG", le32(5)) + chunk("RPHY", "\x02"), false, 1, 5, 2, 0},
        {"empty RLOG ignored", chunk("RTYP", le32(2)) + chunk("RLOG", "") + chunk("RDT ", "ab"), true, 2, 0, 0, 2},
        {"short RTYP", chunk("RTYP", "\x02\x00") + chunk("RDT ", "ab"), false, -1, 0, 0, 2},
        {"later wins", chunk("RTYP", le32(0)) + chunk("RTYP", le32(2)) + chunk("RDT ", "x"), true, 2, 0, 0, 1},
        {"odd last chunk without pad", chunk("RTYP", le32(0)) + chunk("RDT ", "abc", false), true, 0, 0, 0, 3},
        {"truncated", chunk("RTYP", le32(0)) + std::string("RDT \xff\x00\x00\x00", 8), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh record for each row, so a missing sub-chunk shows its default: -1 for the type,
        // 0 for the rest.
        CroRom r;
        EXPECT_EQ(parse_rom_chunk(u(c.payload), c.payload.size(), &r), c.ok) << c.what;
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.logical, c.logical) << c.what;
        EXPECT_EQ(r.physical, c.physical) << c.what;
        EXPECT_EQ(r.size, c.size) << c.what;
    }
}

TEST_F(CroTest, LastChunkWithoutPadIsReadToTheEnd) {
    // The container ends in an odd-sized chunk with no pad byte after it.
    const std::string c = cro(group(rom_entry(ROM_BANKABLE, le32(4), 0, rom_image('4'))) + chunk("NOTE", "odd", false));
    // Demanding a pad byte after the 3 bytes of "NOTE" would refuse the whole container, and slot
    // 4 would stay empty.
    ASSERT_TRUE(cro_load(u(c), c.size()));
    EXPECT_EQ(upper_slot(4)[0], '4');
}

TEST_F(CroTest, MalformedContainersAreRefusedWhole) {
    const std::string good = group(rom_entry(ROM_BANKABLE, le32(3), 0, rom_image('3')));
    std::string oversized_rom = rom_entry(ROM_BANKABLE, le32(8), 0, rom_image('8'));
    // Byte 4 is the low byte of the little-endian size that follows the four-letter name.
    oversized_rom[4] = '\xFF';   // "ROM " size now runs past its group
    std::string oversized_top = group(rom_entry(ROM_BANKABLE, le32(8), 0, rom_image('8')));
    // Byte 7 is the high byte of the size, so the chunk now claims more than 0x7F000000 bytes.
    oversized_top[7] = '\x7F';
    // The oversized rows put a good group first: a loader that loaded while walking would fill
    // slot 3 before reaching the bad chunk, so the structure has to be checked before anything is
    // loaded. The first row cuts 50 bytes into the ROM's content, after the 12-byte file header
    // and two 8-byte chunk headers.
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"cut inside a ROM", cro(good).substr(0, 12 + 8 + 8 + 50)},
        {"cut header at the end", cro(good) + "GRR"},
        {"oversized top chunk", cro(good + oversized_top)},
        {"oversized inner chunk", cro(good + chunk("GRRO", oversized_rom))},
        {"oversized sub-chunk", cro(good + group(chunk("ROM ", chunk("RTYP", le32(2)) + "RDT " + le32(0x10000000))))},
        {"too short", std::string("RIFF\0\0\0\0CRO", 11)},
        {"not CRO", "RIFF" + le32(4) + "AMS!"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(cro_load(u(c.data), c.data.size())) << c.what;
        EXPECT_FALSE(cro_has_bankable_roms(u(c.data), c.data.size())) << c.what;
        EXPECT_EQ(upper_slot(3)[0], 0xFF) << c.what;   // nothing of the good group was loaded
    }
}

TEST_F(CroTest, RomsOfWrongSizeOrSlotAreRefused) {
    // The container is well formed, but each entry fails by itself: 100 bytes, slot 300, slot
    // 0x80000000, a lower ROM of 16389 bytes, and a BASIC left without its lower ROM.
    const std::string c = cro(group(rom_entry(ROM_BANKABLE, le32(2), 0, std::string(100, 'S')) +
                                    rom_entry(ROM_BANKABLE, le32(300), 0, rom_image('X')) +
                                    rom_entry(ROM_HIGH, le32(0x80000000u), 0, rom_image('Y')) +
                                    rom_entry(ROM_LOW, le32(0), 0, rom_image('L') + "extra") +
                                    rom_entry(ROM_HIGH, le32(0), 0, rom_image('B'))));
    EXPECT_FALSE(cro_load(u(c), c.size()));
    EXPECT_FALSE(cro_has_bankable_roms(u(c), c.size()));
    EXPECT_EQ(upper_slot(2)[0], 0xFF);
    // 300 cut to one byte is 44, the slot that would be filled if the number were narrowed before
    // its range check.
    EXPECT_EQ(upper_slot(300 % 256)[0], 0xFF);
    EXPECT_EQ(lower_rom()[0], 0xFF);
    // Slot 0 guards two cases: BASIC without its partner, and 0x80000000, whose low byte is 0.
    EXPECT_EQ(upper_slot(0)[0], 0xFF);
}

TEST_F(CroTest, LoadFileNamesTheMedium) {
    TempDir dir;
    const std::string path = dir.file("Roms Pack.cro");
    write_file(path, cro(group(rom_entry(ROM_BANKABLE, le32(12), 0, rom_image('C')))));
    // A known earlier name shows that the load replaces it; the new one is the file name without
    // folder or extension, its space kept.
    g_current_media_name = "old";
    ASSERT_TRUE(load_file(path.c_str(), 0));
    EXPECT_EQ(g_current_media_name, "Roms Pack");
    EXPECT_EQ(upper_slot(12)[0], 'C');
    // The name is a global, so it is cleared for the tests that follow.
    g_current_media_name.clear();
}

}  // namespace
