// Discs saved with the machine: a snapshot or a machine-state export, asked for its length or
// written, leaves the discs as they are (image copy and changed-track flags), so that the host's
// own write-back afterwards still carries every change; a restored snapshot brings the flags
// back. And a snapshot holds no host address: two runs that save the same machine write the same
// bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "disc/Core_Disk_Globals.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/disc_drive.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/fdc_harness.h"
#include "io/Core_PSG.h"
#include "machine/Core_Fonction.h"
#include "media/Core_Machine_State.h"

namespace {

using Bytes = std::vector<u8>;

const Bytes kWritten = dsktest::Pattern(512, 57);

// Sector C1 of track 1, side 0, of a DSK image holds the written bytes.
bool Holds_Write(const Bytes& image) {
    u32 at = 0, length = 0;
    if (image.empty() || !DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), 1, 0, at, length)) return false;
    DSK_TrackInfoBlock b;
    DSK.Extract_Info_Track_DSK(image.data() + at, length, image[0] == 'E' ? 1 : 0, b);
    const int k = DSK.Recherche_Secteur_DSK(b, 0xC1);
    return k >= 0 && at + b.Sector[k].Offset + 512 <= image.size() &&
           std::equal(kWritten.begin(), kWritten.end(), image.begin() + at + b.Sector[k].Offset);
}

struct Flags {
    std::vector<i32> written, formatted;
    Flags() {
        written.assign(&G_CORE_FDC_TRACK_WRITTEN[0][0][0], &G_CORE_FDC_TRACK_WRITTEN[0][0][0] + 2 * 2 * 80);
        formatted.assign(&G_CORE_FDC_TRACK_FORMAT[0][0][0], &G_CORE_FDC_TRACK_FORMAT[0][0][0] + 2 * 2 * 80);
    }
    bool operator==(const Flags& o) const { return written == o.written && formatted == o.formatted; }
    int Count() const {
        int n = 0;
        for (size_t i = 0; i < written.size(); i++) n += (written[i] != 0) + (formatted[i] != 0);
        return n;
    }
};

CORE_PARAM_IN Params_6128() {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = 2;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    in.ACTIVE_DRIVE = 1;
    return in;
}

class SnaDiscs : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = cpc6128::Read_File(cpc6128::Testdata("media/cpcrogue/rogue.dsk"));
        if (file_.empty()) GTEST_SKIP() << "rogue.dsk not found";
        Fresh_Machine();
    }
    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        G_CORE_ACTIVE_DRIVE = 0;
    }
    // A machine switched on with rogue.dsk in drive A and the controller at rest.
    void Fresh_Machine() {
        CORE_PARAM_IN in = Params_6128();
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
        Core_Disk_Eject(1);
        ASSERT_TRUE(disctest::Load(0, file_));
        fdc_test::Start_Controller();
    }
    // What a SAVE does to the disc: sector C1 of track 1 written through the controller.
    void Write_Disc() {
        FDC.present_cylinder[0] = 1;
        const fdc_test::Outcome o = fdc_test::Exec({0x45, 0x00, 1, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}, kWritten);
        ASSERT_EQ(o.result.size(), 7u);
        ASSERT_EQ(o.result[1], 0x80);  // the sector written, then the end of the cylinder (no TC)
        ASSERT_EQ(o.result[2], 0x00);
        ASSERT_TRUE(Core_Disk_Get_Write_State(0));
        ASSERT_GT(Flags().Count(), 0);
    }
    static Bytes Snapshot() {
        const u32 n = Core_File_Write_SNA(nullptr, 0);
        Bytes b(n);
        EXPECT_EQ(Core_File_Write_SNA(b.data(), n), n);
        return b;
    }
    Bytes file_;
};

struct Save_Case {
    const char* what;
    void (*save)();
};

// Asking a snapshot's length, writing one, asking the machine state's length or exporting it
// (with media): the core's image copy, the changed-track flags and the written flag stay as they
// were, and the host's own write-back into its copy of the file (as loaded) then stores the
// written sector and reports success.
TEST_F(SnaDiscs, SavingTheMachineLeavesTheDiscsChanges) {
    const Save_Case cases[] = {
        {"snapshot length asked", [] { EXPECT_GT(Core_File_Write_SNA(nullptr, 0), 0u); }},
        {"snapshot written", [] { EXPECT_FALSE(Snapshot().empty()); }},
        {"machine state length asked with media", [] { EXPECT_GT(Core_Get_Internal_Data(nullptr, 0, 0, 1), 0u); }},
        {"machine state exported with media",
         [] {
             const u32 n = Core_Get_Internal_Data(nullptr, 0, 0, 1);
             Bytes b(n + 65536);
             EXPECT_EQ(Core_Get_Internal_Data(b.data(), (u32)b.size(), 0, 1), n);
         }},
    };
    for (const Save_Case& c : cases) {
        Fresh_Machine();
        Write_Disc();
        if (HasFatalFailure()) return;
        const Flags flags;
        const Bytes copy = disctest::Copy(0);
        EXPECT_EQ(copy, file_) << c.what;  // nothing written back yet
        c.save();
        EXPECT_TRUE(Flags() == flags) << c.what;
        EXPECT_EQ(disctest::Copy(0), copy) << c.what;
        EXPECT_TRUE(Core_Disk_Get_Write_State(0)) << c.what;

        Bytes own = file_;
        EXPECT_FALSE(Holds_Write(own));
        EXPECT_TRUE(Core_Disk_Write_DSK_File(own.data(), 0)) << c.what;
        EXPECT_TRUE(Holds_Write(own)) << c.what;
        EXPECT_EQ(Flags().Count(), 0) << c.what;  // only the host's write-back clears them
    }
}

// A snapshot restored in another run brings the disc back with its changed-track flags: the
// write-back into a copy of the file as loaded stores the sector written before the snapshot.
// A snapshot of an older run, whose controller record holds no flags, restores none.
TEST_F(SnaDiscs, RestoredSnapshotKeepsTheChangesToWriteBack) {
    Write_Disc();
    if (HasFatalFailure()) return;
    const Flags flags;
    const Bytes snap = Snapshot();
    // The flags' place: the controller record's tail in the state chunk.
    const size_t records = 256 + 131072 + 8 + 22 + 1433600;
    const size_t tail = records + 2920 + 0x1238;
    ASSERT_LT(tail + 256, snap.size());

    for (bool older : {false, true}) {
        Bytes b = snap;
        if (older) std::memset(&b[tail], 0, 256);
        Core_Disk_Eject(0);
        Fresh_Machine();
        EXPECT_EQ(Flags().Count(), 0);
        ASSERT_TRUE(Core_File_Load_SNA(b.data(), (u32)b.size(), 1)) << older;
        EXPECT_EQ(disctest::Copy(0), file_) << older;
        EXPECT_TRUE(Core_Disk_Get_Write_State(0)) << older;
        if (older) {
            EXPECT_EQ(Flags().Count(), 0);
            continue;
        }
        EXPECT_TRUE(Flags() == flags);
        Bytes own = file_;
        EXPECT_TRUE(Core_Disk_Write_DSK_File(own.data(), 0));
        EXPECT_TRUE(Holds_Write(own));
    }
}

// ---- The same machine saved twice ----

// A disc in drive A and a READ DATA under way, past the first index pulse: the controller's
// record holds the byte the reader reported last. The sound generator's bus hold time, which a
// machine draws at random when it starts, is set, so that two runs start the same machine.
void Reading_Machine(const Bytes& dsk) {
    CORE_PARAM_IN in = Params_6128();
    CORE_PARAM_OUT out;
    Core_Initialize_Emulator(&in, &out);
    PSG_INTERNAL_DATA psg;
    PSG.Sauve_Internal_Value(psg);
    psg.Temps_Maintien = 700;
    PSG.Charge_Internal_Value(psg);
    ASSERT_TRUE(disctest::Load(0, dsk));
    fdc_test::Start_Controller();
    ASSERT_TRUE(fdc_test::Command({0x46, 0x00, 0x00, 0x00, 0xC3, 0x02, 0xC3, 0x2A, 0xFF}));
    fdc_test::Tick(900000);
    ASSERT_EQ(FDC.sequence, 2);  // in the execution phase
    ASSERT_NE(FDC.read_result.address, nullptr);
}

// Run by the test below in another process, which names the file in QV_SNAPSHOT_TO.
TEST_F(SnaDiscs, WritesTheReadingMachineForAnotherRun) {
    const char* to = std::getenv("QV_SNAPSHOT_TO");
    if (to == nullptr) GTEST_SKIP() << "run by SnaDiscs.TwoRunsWriteTheSameBytes";
    Reading_Machine(file_);
    if (HasFatalFailure()) return;
    const Bytes b = Snapshot();
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

// Runs this test program twice (each run lays the program out at other addresses) to save the
// same machine: the two files are equal byte for byte. In this run, a restored snapshot saved
// again gives the same bytes too.
TEST_F(SnaDiscs, TwoRunsWriteTheSameBytes) {
    Reading_Machine(file_);
    if (HasFatalFailure()) return;
    const Bytes here = Snapshot();
    Fresh_Machine();
    ASSERT_TRUE(Core_File_Load_SNA(here.data(), (u32)here.size(), 1));
    EXPECT_EQ(Snapshot(), here);

    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) GTEST_SKIP() << "no /proc/self/exe";
    self[n] = '\0';
    const std::string dir = ::testing::TempDir();
    Bytes runs[2];
    for (int r = 0; r < 2; r++) {
        const std::string out = dir + "/qv_same_machine_" + std::to_string(getpid()) + "_" + std::to_string(r) + ".sna";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("QV_SNAPSHOT_TO", out.c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(self, self, "--gtest_filter=SnaDiscs.WritesTheReadingMachineForAnotherRun", (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << r;
        runs[r] = cpc6128::Read_File(out);
        std::remove(out.c_str());
    }
    ASSERT_EQ(runs[0].size(), here.size());
    ASSERT_EQ(runs[1].size(), here.size());
    size_t differ = 0, first = runs[0].size();
    for (size_t i = 0; i < runs[0].size(); i++)
        if (runs[0][i] != runs[1][i]) {
            differ++;
            if (first == runs[0].size()) first = i;
        }
    EXPECT_EQ(differ, 0u) << "first at offset " << first;
}

// ---- What the raw tracks do not hold ----

// FORMAT TRACK of cylinder c of drive A: nine sectors C1-C9 of 512 bytes, the GPL and filler given.
void Format(u8 c, u8 gpl, u8 filler) {
    FDC.present_cylinder[0] = c;
    Bytes ids;
    for (u8 k = 0; k < 9; k++) ids.insert(ids.end(), {c, 0, (u8)(0xC1 + k), 2});
    const fdc_test::Outcome o = fdc_test::Exec({0x4D, 0x00, 2, 9, gpl, filler}, ids);
    ASSERT_EQ(o.result.size(), 7u);
    ASSERT_EQ(o.result[0] & 0xC0, 0);
}

// The GPL and filler of the Track-Info of track t of an extended image.
std::pair<u8, u8> Gap_And_Filler(const Bytes& image, u8 t) {
    u32 at = 0, length = 0;
    if (!DSK.Cherche_Track_DSK(image.data(), (u32)image.size(), t, 0, at, length)) return {0, 0};
    return {image[at + 0x16], image[at + 0x17]};
}

struct Restore_Case {
    const char* what;
    // The machine saved (in whatever form), then put back into a machine that has loaded the same
    // image afresh.
    void (*round_trip)(void (*fresh)());
    bool carried;  // the map of data bytes and each track's GPL and filler come back byte for byte
};

// Drive A's map of data bytes, then each track's GPL and filler.
Bytes Track_Details() {
    Bytes b(CORE_DISK_TRACK_DETAILS);
    Core_Disk_Save_Track_Details(0, b.data());
    return b;
}

// A machine restored reads and writes its discs as the one saved: data written on track 1 that
// holds an ID field is still data (READ ID sees only the track's nine sectors; READ DATA of its
// R finds no such sector: ND only, not a wrong cylinder), and tracks formatted with their own GPL and
// filler are saved with them, not with the last FORMAT's. A snapshot carries the map of data bytes
// and each track's GPL and filler; a snapshot of an earlier build, which has none, and the
// machine state rebuild them from the tracks.
TEST(SnaTrackDetails, RestoredMachineReadsAndWritesItsDiscsAsBefore) {
    std::vector<dsktest::Track> tracks;
    for (u8 t = 0; t < 4; t++) tracks.push_back(dsktest::Data_Track(t));
    static const Bytes image = dsktest::Build(true, 4, 1, tracks);
    static const Bytes data = fdc_test::Data_With_Id_Field(0x09);
    auto fresh = [] {
        CORE_PARAM_IN in = Params_6128();
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
        ASSERT_TRUE(disctest::Load(0, image));
        fdc_test::Start_Controller();
        fdc_test::Exec({0x03, 0xFF, 0x03});
    };
    const Restore_Case cases[] = {
        {"snapshot",
         [](void (*again)()) {
             Bytes b(Core_File_Write_SNA(nullptr, 0));
             ASSERT_EQ(Core_File_Write_SNA(b.data(), (u32)b.size()), b.size());
             // The last chunk: one drive's track details.
             const size_t chunk = b.size() - 8 - CORE_DISK_TRACK_DETAILS;
             ASSERT_EQ(std::string(b.begin() + chunk, b.begin() + chunk + 4), "QVL3");
             EXPECT_EQ(Core_LE32(&b[chunk + 4]), (u32)CORE_DISK_TRACK_DETAILS);
             again();
             // Cut inside the chunk: a damaged file, refused.
             EXPECT_FALSE(Core_File_Load_SNA(b.data(), (u32)b.size() - 1, 1));
             ASSERT_TRUE(Core_File_Load_SNA(b.data(), (u32)b.size(), 1));
         },
         true},
        {"snapshot of an earlier build",
         [](void (*again)()) {
             Bytes b(Core_File_Write_SNA(nullptr, 0));
             ASSERT_EQ(Core_File_Write_SNA(b.data(), (u32)b.size()), b.size());
             b.resize(b.size() - 8 - CORE_DISK_TRACK_DETAILS);
             again();
             ASSERT_TRUE(Core_File_Load_SNA(b.data(), (u32)b.size(), 1));
         },
         false},
        {"machine state",
         [](void (*again)()) {
             const u32 n = Core_Get_Internal_Data(nullptr, 0, 0, 1);
             Bytes b(n + 65536);
             ASSERT_EQ(Core_Get_Internal_Data(b.data(), (u32)b.size(), 0, 1), n);
             again();
             ASSERT_EQ(Core_Set_Internal_Data(b.data(), n, 1), n);
         },
         false},
    };
    for (const Restore_Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        if (::testing::Test::HasFatalFailure()) return;
        FDC.present_cylinder[0] = 1;
        ASSERT_EQ(fdc_test::Exec({0x45, 0x00, 1, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, data).result,
                  (Bytes{0x40, 0x80, 0x00, 1, 0, 0xC3, 2}));
        Format(2, 0x30, 0xA5);
        Format(3, 0x20, 0x5A);
        if (::testing::Test::HasFatalFailure()) return;
        const Bytes details = Track_Details();
        c.round_trip(fresh);
        if (::testing::Test::HasFatalFailure()) return;
        if (c.carried) {
            EXPECT_TRUE(Track_Details() == details);
        }

        fdc_test::Start_Controller();
        FDC.present_cylinder[0] = 1;
        Bytes ids;
        for (int i = 0; i < 18; i++) {
            const fdc_test::Outcome o = fdc_test::Exec({0x4A, 0x00});
            ids.push_back(o.result.size() == 7 && o.result[0] == 0 ? o.result[5] : 0xEE);
        }
        EXPECT_EQ(ids, (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                             0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9}));
        const fdc_test::Outcome none = fdc_test::Exec({0x46, 0x00, 1, 0, 0x77, 2, 0x77, 0x2A, 0xFF});
        EXPECT_TRUE(none.data.empty());
        EXPECT_EQ(none.result, (Bytes{0x40, 0x04, 0x00, 1, 0, 0xC9, 2}));  // R: the last ID read
        const fdc_test::Outcome read = fdc_test::Exec({0x46, 0x00, 1, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF});
        EXPECT_EQ(read.data, data);
        EXPECT_EQ(read.result, (Bytes{0x40, 0x80, 0x00, 1, 0, 0xC3, 2}));

        ASSERT_TRUE(disctest::Write_Back(0));
        const Bytes saved = disctest::Copy(0);
        u32 at = 0, length = 0;
        ASSERT_TRUE(DSK.Cherche_Track_DSK(saved.data(), (u32)saved.size(), 1, 0, at, length));
        DSK_TrackInfoBlock b;
        DSK.Extract_Info_Track_DSK(saved.data() + at, length, 1, b);
        EXPECT_EQ(b.Nb_Sector, 9);
        const int k = DSK.Recherche_Secteur_DSK(b, 0xC3);
        ASSERT_GE(k, 0);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), saved.begin() + at + b.Sector[k].Offset));
        EXPECT_EQ(Gap_And_Filler(saved, 2), (std::pair<u8, u8>(0x30, 0xA5)));
        EXPECT_EQ(Gap_And_Filler(saved, 3), (std::pair<u8, u8>(0x20, 0x5A)));
        Core_Disk_Eject(0);
    }
    G_CORE_ACTIVE_DRIVE = 0;
}

// The details of a drive always fit its own tracks, whatever the image was (DSK, HFE, IPF) and
// after a write of data that holds an ID field.
TEST(SnaTrackDetails, EveryDiscsOwnDetailsFitItsTracks) {
    const struct {
        const char* file;
        disctest::Image_Kind kind;
    } discs[] = {
        {"media/muckypaws/JacelockCreator.dsk", disctest::DSK_IMAGE},
        {"media/cpcrogue/rogue.dsk", disctest::DSK_IMAGE},
        {"floppy/hfe/hxc_v35.dsk", disctest::DSK_IMAGE},
        {"floppy/hfe/hxc_v35.hfe", disctest::HFE_IMAGE},
    };
    int found = 0;
    Bytes details(CORE_DISK_TRACK_DETAILS);
    for (const auto& d : discs) {
        const Bytes image = cpc6128::Read_File(cpc6128::Testdata(d.file));
        if (image.empty()) continue;
        found++;
        ASSERT_TRUE(disctest::Load(0, image, d.kind)) << d.file;
        fdc_test::Start_Controller();
        FDC.present_cylinder[0] = 1;
        fdc_test::Exec({0x45, 0x00, 1, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, fdc_test::Data_With_Id_Field(1));
        Core_Disk_Save_Track_Details(0, details.data());
        EXPECT_TRUE(Core_Disk_Track_Details_Fit(0, details.data())) << d.file;
        Core_Disk_Eject(0);
    }
    const Bytes ipf = cpc6128::Read_File(cpc6128::Testdata("floppy/ipf/hxc_v35.ipf"));
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.pData = ipf.data();
    r.Length = (u32)ipf.size();
    if (!ipf.empty() && Core_Disk_Load_IPF_File(&r, nullptr) == 1) {
        found++;
        Core_Disk_Save_Track_Details(0, details.data());
        EXPECT_TRUE(Core_Disk_Track_Details_Fit(0, details.data())) << "hxc_v35.ipf";
        Core_Disk_Eject(0);
    }
    G_CORE_ACTIVE_DRIVE = 0;
    if (found == 0) GTEST_SKIP() << "no disc image in " << QV_TESTDATA_DIR;
}

// A snapshot whose track details are another disc's (of the same length), or damaged, restores
// as one without them: the details are rebuilt from the tracks, and the disc reads and writes
// back its nine sectors a track. Disc X has GAP 3 0x52, disc Y GAP 3 0x20: X's map hides the
// address marks of Y's sectors after the first.
TEST(SnaTrackDetails, DetailsThatDoNotFitTheTracksAreRebuilt) {
    auto disc = [](u8 gap3) {
        std::vector<dsktest::Track> tracks;
        for (u8 t = 0; t < 4; t++) tracks.push_back(dsktest::Data_Track(t, 0, 9, gap3));
        return dsktest::Build(true, 4, 1, tracks);
    };
    const Bytes x = disc(0x52), y = disc(0x20);
    // The snapshot of a 6128 with the disc in drive A; its last chunk holds drive A's details.
    auto snapshot_with = [](const Bytes& image) {
        CORE_PARAM_IN in = Params_6128();
        CORE_PARAM_OUT out;
        Core_Initialize_Emulator(&in, &out);
        EXPECT_TRUE(disctest::Load(0, image));
        Bytes b(Core_File_Write_SNA(nullptr, 0));
        EXPECT_EQ(Core_File_Write_SNA(b.data(), (u32)b.size()), b.size());
        return b;
    };
    const size_t details = 8 + CORE_DISK_TRACK_DETAILS;
    const Bytes sx = snapshot_with(x), sy = snapshot_with(y);
    ASSERT_EQ(std::string(sy.end() - details, sy.end() - details + 4), "QVL3");
    ASSERT_EQ(std::string(sx.end() - details, sx.end() - details + 4), "QVL3");
    // What a snapshot without the chunk restores.
    const Bytes without(sy.begin(), sy.end() - details);
    ASSERT_TRUE(Core_File_Load_SNA(without.data(), (u32)without.size(), 1));
    const Bytes rebuilt = Track_Details();

    Bytes other = sy;
    std::copy(sx.end() - details, sx.end(), other.end() - details);
    Bytes damaged = sy;
    const size_t track1 = sy.size() - CORE_DISK_TRACK_DETAILS + CORE_FDC_TRACK_MAP_BYTES;
    for (size_t i = 0; i < CORE_FDC_TRACK_MAP_BYTES; i++) damaged[track1 + i] ^= 0xFF;
    struct Case {
        const char* what;
        const Bytes* file;
    } cases[] = {{"another disc's details", &other}, {"damaged details", &damaged}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Bytes(c.file->end() - CORE_DISK_TRACK_DETAILS, c.file->end()),
                  Bytes(sy.end() - CORE_DISK_TRACK_DETAILS, sy.end()));
        ASSERT_TRUE(Core_File_Load_SNA(c.file->data(), (u32)c.file->size(), 1));
        EXPECT_TRUE(Track_Details() == rebuilt);
        fdc_test::Start_Controller();
        fdc_test::Exec({0x03, 0xFF, 0x03});
        FDC.present_cylinder[0] = 1;
        ASSERT_EQ(fdc_test::Exec({0x45, 0x00, 1, 0, 0xC5, 2, 0xC5, 0x2A, 0xFF}, kWritten).result,
                  (Bytes{0x40, 0x80, 0x00, 1, 0, 0xC5, 2}));
        ASSERT_TRUE(disctest::Write_Back(0));
        Bytes expected = y;
        std::copy(kWritten.begin(), kWritten.end(), expected.begin() + 256 + 4864 + 256 + 4 * 512);
        EXPECT_TRUE(disctest::Copy(0) == expected);
    }
    // The snapshot's own details are taken.
    ASSERT_TRUE(Core_File_Load_SNA(sy.data(), (u32)sy.size(), 1));
    EXPECT_TRUE(Track_Details() == Bytes(sy.end() - CORE_DISK_TRACK_DETAILS, sy.end()));
    Core_Disk_Eject(0);
    G_CORE_ACTIVE_DRIVE = 0;
}

}  // namespace
