// A program put into BASIC's memory leaves BASIC as its line editor leaves it when the same lines
// are typed: its pointers, variables, strings and file buffer, so that the disc commands after
// it (OPENOUT, OPENIN, SAVE, LOAD, MERGE, CHAIN) end as they do after typed lines.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/quorvale_program.h"
#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "helpers/amsdos_disc.h"
#include "helpers/frontend_machine.h"
#include "input/firmware_keys.h"
#include "input/host_input.h"
#include "input/typein.h"

namespace {

constexpr uint16_t kMarker = 0x8FF0;  // each typed line ends with a POKE here
constexpr int kCommandFrames = 1500;  // 30 s: an OPENOUT of five records takes about 11

class BasicWorkspace : public FrontendMachine {
protected:
    void SetUp() override {
        FrontendMachine::SetUp();
        if (IsSkipped()) return;
        ram_ = out_.pCPC_MEM;
        host_input_bind_typein(&params_, &ram_, [](const uint8_t* r) { return basic_current_line(r, 2); });
        typein_ = &params_;
        Core_Disk_Init r;
        std::memset(&r, 0, sizeof r);
        ASSERT_EQ(Core_Disk_Create_Blank(&r, nullptr), 1);
    }
    void TearDown() override {
        Core_Disk_Eject(0);
        g_typein_hooks = TypeInHooks();
        FrontendMachine::TearDown();
    }
    // Types a line ending in POKE &8FF0,v; true once the POKE is done and BASIC waits at its
    // prompt again, within kCommandFrames. A line that ends at its command (LOAD, MERGE) gives
    // v 0 and the listing it leaves.
    bool Command(const std::string& line, uint8_t v, const std::string& listing = std::string()) {
        out_.pCPC_MEM[kMarker] = 0;
        params_.autotype_text = line + "\n";
        params_.autotype_pos = 0;
        params_.autotype_counter = 0;
        for (int f = 0; f < kCommandFrames; f++) {
            if (!Frame()) return false;
            if (params_.autotype_pos < 0 && ram_[kMarker] == v && firmware_cursor_on(ram_) &&
                (v != 0 || Listing() == listing))
                return Frames(5);
        }
        return false;
    }
    uint16_t Word(uint16_t a) const { return static_cast<uint16_t>(ram_[a] | ram_[a + 1] << 8); }
    // What BASIC keeps of its program, variables, strings and file buffer.
    std::vector<std::pair<uint16_t, unsigned>> Bookkeeping() const {
        std::vector<std::pair<uint16_t, unsigned>> v;
        for (uint16_t a : {0xAE5E, 0xAE64, 0xAE66, 0xAE68, 0xAE6A, 0xAE6C, 0xB071, 0xB073, 0xB076, 0xB078, 0xB07A, 0xAE17,
                           0xAE19, 0xB06F, 0xAD92, 0xAD96})
            v.emplace_back(a, Word(a));
        for (uint16_t a = 0xADB7; a < 0xADF3; a += 2) v.emplace_back(a, Word(a));  // variable and array lists
        for (uint16_t a : {0xB075, 0xAE6E, 0xAE6F, 0xAE21, 0xAE2C, 0xAC01}) v.emplace_back(a, ram_[a]);
        return v;
    }
    std::vector<amsdos::File> Disc_Files() const {
        Core_Disk_Info_Record info;
        Core_Disk_Get_Disk_Info(0, &info);
        if (!Core_Disk_Write_DSK_File(info.pBuffer, 0)) return {};
        return amsdos::Files(std::vector<uint8_t>(info.pBuffer, info.pBuffer + info.Length));
    }
    std::string Disc_File(const std::string& name) const {
        for (const amsdos::File& f : Disc_Files())
            if (f.name == name) return std::string(f.bytes.begin(), f.bytes.end());
        return "(no " + name + ")";
    }
    std::string Listing() const { return basic_detokenize(ram_, BASIC_PROGRAM_START, Word(BASIC_TXTTOP), false); }

    const uint8_t* ram_ = nullptr;
    EmuAppParams params_;
};

std::string open_out(int n) {
    return "OPENOUT \"F" + std::to_string(n) + ".TXT\":FOR I=1 TO 5:PRINT #9,\"REC\";I:NEXT:CLOSEOUT:POKE &8FF0," +
           std::to_string(n);
}
const char* kRecords = "REC 1 \r\nREC 2 \r\nREC 3 \r\nREC 4 \r\nREC 5 \r\n";
const char* kProgram = "10 PRINT \"LINE 1\";1*7\n20 PRINT \"LINE 2\";2*7\n";

// Variables a program left (a string in its text, one built, an integer, a string array) are
// kept when another program goes in, the string of the old text copied into the string space.
TEST_F(BasicWorkspace, VariablesOutliveAPostedProgram) {
    ASSERT_TRUE(Boot()) << Screen();
    ASSERT_EQ(program_basic_inject("10 A$=\"LIT\":B%=7:DIM C$(2):C$(1)=\"Q\"+\"R\":D$=A$+\"X\"\n20 POKE &8FF0,3\n",
                                   nullptr),
              BASIC_INJECT_OK);
    ASSERT_TRUE(Command("RUN", 3)) << Screen();
    ASSERT_EQ(program_basic_inject("10 PRINT A$;B%;C$(1);D$;FRE(\"\")>0\n20 POKE &8FF0,4\n", nullptr), BASIC_INJECT_OK);
    ASSERT_TRUE(Command("CLS:GOTO 10", 4)) << Screen();
    EXPECT_EQ(Screen().substr(0, 20), "LIT 7 QRLITX-1\nReady") << Screen();
}

// A file written and closed, then the program put in memory: BASIC's bookkeeping is as the same
// lines typed leave it (its variable I kept, the file buffer it gave back known). Then a second file is written and closed, whole on the disc, and each disc command after a
// posted program ends with its file on the disc; LOAD, MERGE and CHAIN list as posted.
TEST_F(BasicWorkspace, PostedProgramLeavesBasicAsTypedLines) {
    // As the two lines typed after the OPENOUT leave it: the program ends at &0198, the real
    // variable I (its list under I at &ADC7) fills &0198-&01A0, HIMEM and the empty string space
    // at &A67B, the 4 KiB file buffer &967C-&A67B given back (&B075 0); the rest 0.
    std::vector<std::pair<uint16_t, unsigned>> typed = Bookkeeping();
    const std::map<uint16_t, unsigned> kTyped = {
        {0xAE5E, 0xA67B}, {0xAE64, 0x016F}, {0xAE66, 0x0198}, {0xAE68, 0x0198}, {0xAE6A, 0x01A1},
        {0xAE6C, 0x01A1}, {0xB071, 0xA67B}, {0xB073, 0xA67B}, {0xB076, 0x967C}, {0xB078, 0xA67C},
        {0xB07A, 0x1000}, {0xAE17, 0x016F}, {0xAE19, 0xAE70}, {0xB06F, 0xAE70}, {0xADC7, 0x0001}};
    for (auto& w : typed) w.second = kTyped.count(w.first) ? kTyped.at(w.first) : 0;
    ASSERT_TRUE(Boot()) << Screen();
    ASSERT_TRUE(Command(open_out(1), 1)) << Screen();
    ASSERT_EQ(program_basic_inject(kProgram, nullptr), BASIC_INJECT_OK);
    EXPECT_EQ(Bookkeeping(), typed);
    ASSERT_TRUE(Command(open_out(2), 2)) << Screen();
    EXPECT_EQ(Disc_File("F2.TXT").substr(0, 40), kRecords);
    EXPECT_EQ(Listing(), kProgram);

    const std::string program = std::string(kProgram) + "30 POKE &8FF0,99\n";
    const struct {
        const char* line;
        uint8_t marker;
        const char* file;  // on the disc afterwards
        const char* posted;
    } cases[] = {
        {"OPENIN \"F1.TXT\":INPUT #9,A$:CLOSEIN:IF LEFT$(A$,5)=\"REC 1\" THEN POKE &8FF0,10", 10, "F1.TXT", nullptr},
        {"SAVE \"P1\":POKE &8FF0,11", 11, "P1.BAS", nullptr},
        {"SAVE \"P2.TXT\",A:POKE &8FF0,12", 12, "P2.TXT", nullptr},
        {"LOAD \"P1\"", 0, "P1.BAS", kProgram},        // brings line 30 back
        {"MERGE \"P2.TXT\"", 0, "P2.TXT", kProgram},  // brings line 30 back
        {"CHAIN \"P1\"", 99, "P1.BAS", nullptr},
        {"OPENOUT \"F3.TXT\":PRINT #9,\"END\":CLOSEOUT:POKE &8FF0,15", 15, "F3.TXT", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(program_basic_inject(c.posted ? c.posted : program, nullptr), BASIC_INJECT_OK);
        ASSERT_TRUE(Command(c.line, c.marker, program)) << Screen();
        EXPECT_EQ(Listing(), program);
        bool found = false;
        for (const amsdos::File& f : Disc_Files()) found |= f.name == c.file;
        EXPECT_TRUE(found) << c.file << Screen();
    }
    EXPECT_EQ(Disc_File("P2.TXT").substr(0, program.size() + 3),
              "10 PRINT \"LINE 1\";1*7\r\n20 PRINT \"LINE 2\";2*7\r\n30 POKE &8FF0,99\r\n");
    EXPECT_EQ(Disc_File("F3.TXT").substr(0, 5), "END\r\n");
}

}  // namespace
