// IPF images on the disc controller and on a 6128: weak sectors read differently each time,
// protected tracks made IPF read as their DSK, IPF files of the test material, and real
// software from IPF discs read back from the screen.
#include <algorithm>
#include <filesystem>
#include <string>

#include "helpers/cpc6128_machine.h"
#include "helpers/diag_screen.h"
#include "helpers/disc_dsk_writer.h"
#include "helpers/fdc_harness.h"
#include "helpers/ipf_writer.h"

namespace {

using cpc6128::Read_File;
using cpc6128::Testdata;
using namespace fdc_test;

int Load(u8 drive, const std::vector<u8>& image, bool ipf) {
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.Drive = drive;
    r.pData = image.data();
    r.Length = (u32)image.size();
    return ipf ? Core_Disk_Load_IPF_File(&r, nullptr) : Core_Disk_Load_DSK_File(&r, nullptr);
}

// The IPF made from a DSK image: loaded on drive 1 for its decoded tracks, then ejected.
std::vector<u8> Ipf_Of(const std::vector<u8>& dsk, u32 encoder, u32 revolutions = 0) {
    if (Load(1, dsk, false) != 1) return {};
    std::vector<u8> ipf = ipftest::Write(ipftest::From_Disc_Image(1, encoder, revolutions));
    Core_Disk_Eject(1);
    return ipf;
}

// The controller with drive A spinning and an image loaded by the core.
class FdcIpf : public Image_Bench {
protected:
    void Insert(const std::vector<u8>& image, bool ipf) {
        ASSERT_EQ(Load(0, image, ipf), 1);
        Spin_Up();
    }
};

// A fuzzy element from data byte 100 for 20 bytes: each READ DATA ends with a data error, and two
// reads differ only in the weak bytes the controller alters (at most 10 of them).
TEST_F(FdcIpf, WeakSectorReadsDifferentlyEachTime) {
    const std::vector<u8> dsk = dsktest::Standard_40x9();
    ASSERT_EQ(Load(1, dsk, false), 1);
    ipftest::Image img = ipftest::From_Disc_Image(1, ipftest::ENC_CAPS, 0, 1);
    ipftest::Track_Bytes t = ipftest::From_Disc(1, 0, 0);
    const std::vector<u8> dam = {0xA1, 0xA1, 0xA1, 0xFB};
    const u8 id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 0xC3};
    const auto at_id = std::search(t.bytes.begin(), t.bytes.end(), id, id + sizeof id);
    const u32 data = (u32)(std::search(at_id, t.bytes.end(), dam.begin(), dam.end()) - t.bytes.begin()) + 4;
    const std::vector<u8> original(t.bytes.begin() + data, t.bytes.begin() + data + 512);
    t.weak.push_back({data + 100, 20});
    img.tracks[0] = ipftest::Imge_From(t, 0, 0, 1, ipftest::ENC_CAPS);
    Core_Disk_Eject(1);
    Insert(ipftest::Write(img), true);

    std::vector<u8> reads[2];
    for (int i = 0; i < 2; i++) {
        z80.R = i ? 0x6A : 0x15;  // the CPU's refresh counter moves on between reads
        Outcome o = Exec({0x46, 0x00, 0, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF});
        ASSERT_EQ(o.result.size(), 7u);
        EXPECT_EQ(o.result[0], 0x40);
        EXPECT_EQ(o.result[1], 0x20);  // DE
        EXPECT_EQ(o.result[2], 0x20);  // DD
        ASSERT_EQ(o.data.size(), 512u);
        reads[i] = o.data;
    }
    for (u32 i = 0; i < 512; i++) {
        if (i >= 100 && i < 110)
            EXPECT_NE(reads[0][i], reads[1][i]) << i;
        else
            EXPECT_EQ(reads[0][i], reads[1][i]) << i;
        if (i < 100 || i >= 120) {
            EXPECT_EQ(reads[0][i], original[i]) << i;
        }
    }
}

// What the controller tells of one track: READ ID results one after another, and the result of
// READ DATA of each sector found.
struct Track_Answers {
    std::vector<std::vector<u8>> ids;
    std::vector<std::vector<u8>> reads;
};

class FdcJacelockIpf : public FdcIpf {
protected:
    Track_Answers Answers(u8 track, u32 count) {
        Track_Answers a;
        Seek(track);
        for (u32 i = 0; i < 2 * count; i++) {
            Outcome o = Exec({0x4A, 0x00});
            a.ids.push_back(o.result);
        }
        for (u32 i = 0; i < count; i++) {
            const std::vector<u8>& id = a.ids[i];
            if (id.size() != 7) continue;
            Outcome o = Exec({0x46, 0x00, id[3], id[4], id[5], id[6], id[5], 0x2A, 0xFF});
            std::vector<u8> r = o.result;
            if (id[6] <= 2) r.insert(r.end(), o.data.begin(), o.data.end());
            a.reads.push_back(r);
        }
        return a;
    }
};

// Tracks 37-39 of a copy-protection disc made IPF: the repeated IDs, the 14 sectors and the data
// CRC errors come in the same READ ID order and with the same READ DATA results as from the DSK.
TEST_F(FdcJacelockIpf, ProtectedTracksReadAsTheirDsk) {
    const std::vector<u8> dsk = Read_File(Testdata("media/muckypaws/JacelockCreator.dsk"));
    if (dsk.empty()) GTEST_SKIP() << "JacelockCreator.dsk not found in the test material";
    const std::vector<u8> ipf = Ipf_Of(dsk, ipftest::ENC_CAPS);
    const struct {
        u8 track;
        u32 count;
    } tracks[] = {{37, 10}, {38, 10}, {39, 14}};
    Track_Answers from_dsk[3], from_ipf[3];
    Insert(dsk, false);
    for (int i = 0; i < 3; i++) from_dsk[i] = Answers(tracks[i].track, tracks[i].count);
    Insert(ipf, true);
    for (int i = 0; i < 3; i++) from_ipf[i] = Answers(tracks[i].track, tracks[i].count);

    for (int i = 0; i < 3; i++) {
        const u32 n = tracks[i].count;
        // READ ID goes round the track: the IPF's sequence is the DSK's from some sector on.
        bool same_order = false;
        for (u32 start = 0; start < n && !same_order; start++) {
            same_order = true;
            for (u32 k = 0; k < n; k++) same_order = same_order && from_ipf[i].ids[k] == from_dsk[i].ids[start + k];
        }
        EXPECT_TRUE(same_order) << "track " << (int)tracks[i].track;
        // Every sector met reads with the same result either way (a repeated ID gives either of
        // its copies' data, depending on where the disc stands).
        for (u32 k = 0; k < n; k++) {
            const std::vector<u8>& id = from_ipf[i].ids[k];
            const long copies = std::count(from_dsk[i].ids.begin(), from_dsk[i].ids.begin() + n, id);
            for (u32 j = 0; j < n; j++)
                if (from_dsk[i].ids[j] == id) {
                    const std::vector<u8>& a = from_ipf[i].reads[k];
                    const std::vector<u8>& b = from_dsk[i].reads[j];
                    if (copies == 1)
                        EXPECT_EQ(a, b) << "track " << (int)tracks[i].track << " R " << (int)id[5];
                    else
                        EXPECT_EQ(std::vector<u8>(a.begin(), a.begin() + 7), std::vector<u8>(b.begin(), b.begin() + 7));
                    break;
                }
        }
    }
    // Track 37 repeats C8, track 39 holds 14 sectors with data CRC errors.
    int c8 = 0;
    for (u32 k = 0; k < 10; k++) c8 += from_ipf[0].ids[k][5] == 0xC8;
    EXPECT_EQ(c8, 2);
    for (const std::vector<u8>& r : from_ipf[2].reads) {
        ASSERT_GE(r.size(), 3u);
        EXPECT_EQ(r[1] & 0x20, 0x20);
        EXPECT_EQ(r[2] & 0x20, 0x20);
    }
}

// Every IPF of the test material is an IPF to the core, loads, and READ ID finds track 0.
TEST_F(FdcIpf, TestMaterialImagesLoadAndReadTrack0) {
    int found = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(QV_TESTDATA_DIR, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string ext = it->path().extension().string();
        for (char& ch : ext) ch = (char)std::tolower((unsigned char)ch);
        if (!it->is_regular_file() || ext != ".ipf") continue;
        found++;
        const std::vector<u8> ipf = Read_File(it->path().string());
        EXPECT_EQ(Core_Disk_Check_File(ipf.data(), (u32)ipf.size()), CORE_MEDIA_IPF) << it->path();
        Insert(ipf, true);
        if (HasFatalFailure()) return;
        Seek(0);
        Outcome o = Exec({0x4A, 0x00});
        ASSERT_EQ(o.result.size(), 7u) << it->path();
        EXPECT_EQ(o.result[0], 0x00) << it->path();
        EXPECT_EQ(o.result[3], 0x00) << it->path();
        Core_Disk_Eject(0);
    }
    if (found == 0) GTEST_SKIP() << "no IPF image in " << QV_TESTDATA_DIR;
}

// The IPF of the test material holds the sectors of its DSK twin: same IDs in the same order,
// same data, right CRCs, on all 40 tracks.
TEST_F(FdcIpf, TestMaterialImageHoldsTheSectorsOfItsDsk) {
    const std::vector<u8> ipf = Read_File(Testdata("floppy/ipf/hxc_v35.ipf"));
    const std::vector<u8> dsk = Read_File(Testdata("floppy/hfe/hxc_v35.dsk"));
    if (ipf.empty() || dsk.empty()) GTEST_SKIP() << "hxc_v35.ipf or hxc_v35.dsk not found";
    ASSERT_EQ(Load(0, ipf, true), 1);
    ASSERT_EQ(Load(1, dsk, false), 1);
    // Sector IDs and data fields of a decoded track, in track order.
    auto sectors = [](int drive, int track, u32 length) {
        std::vector<std::vector<u8>> out;
        const u8* b = G_CORE_FDC_DISK[drive][0][track];
        for (u32 i = 0; i + 10 < length; i++) {
            if (b[i] != 0xA1 || b[i + 1] != 0xA1 || b[i + 2] != 0xA1 || b[i + 3] != 0xFE) continue;
            std::vector<u8> s(b + i + 4, b + i + 10);  // C H R N and the ID CRC
            for (u32 j = i + 10; j + 4 + 514 < length; j++)
                if (b[j] == 0xA1 && b[j + 1] == 0xA1 && b[j + 2] == 0xA1) {
                    s.insert(s.end(), b + j + 3, b + j + 4 + 514);  // mark, data and CRC
                    break;
                }
            out.push_back(s);
        }
        return out;
    };
    for (int t = 0; t < 40; t++) {
        const auto want = sectors(1, t, 6250);
        EXPECT_EQ(want.size(), 9u) << t;
        EXPECT_EQ(sectors(0, t, 6410), want) << "track " << t;
    }
}

// The 6128 with its firmware and AMSDOS on IPF discs.
class Ipf6128 : public cpc6128::Machine6128 {
protected:
    bool Insert_Ipf(const std::vector<u8>& ipf, u8 drive) {
        return !ipf.empty() && Load(drive, ipf, true) == 1;
    }
};

struct Cat_Case {
    const char* name;
    const char* image;  // under the test material folder
    bool from_dsk;      // made IPF here from a DSK, else an IPF as it stands
    u32 encoder;
    std::vector<std::string> expected;
};

class Ipf6128Cat : public Ipf6128, public ::testing::WithParamInterface<Cat_Case> {};

TEST_P(Ipf6128Cat, ListsTheDirectory) {
    const Cat_Case& c = GetParam();
    const std::vector<u8> file = Read_File(Testdata(c.image));
    if (file.empty()) GTEST_SKIP() << c.image << " not found";
    ASSERT_TRUE(Insert_Ipf(c.from_dsk ? Ipf_Of(file, c.encoder) : file, 0)) << c.image;
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("CAT");
    if (HasFatalFailure()) return;
    std::vector<std::string> expected = c.expected;
    expected.push_back("K free");
    ASSERT_TRUE(Run_Until(expected, 300)) << Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Images, Ipf6128Cat,
    ::testing::Values(Cat_Case{"CpcRogueSps", "media/cpcrogue/cpcrogue.dsk", true, ipftest::ENC_SPS, {"CPCROGUE.BIN"}},
                      Cat_Case{"HxcManager", "floppy/ipf/hxc_v35.ipf", false, 0, {"HXC     .", "HXC35   .ROM"}}),
    [](const ::testing::TestParamInfo<Cat_Case>& info) { return std::string(info.param.name); });

// RUN"DIAG from the diagnostics disc made IPF: the program loads and shows its menu.
TEST_F(Ipf6128, RunDiagFromAnIpfDisc) {
    const std::vector<u8> dsk = Read_File(Testdata("diagnostics/amstrad-diagnostics/issalig-fork-build/AmstradDiag.dsk"));
    if (dsk.empty()) GTEST_SKIP() << "AmstradDiag.dsk not found";
    ASSERT_TRUE(Insert_Ipf(Ipf_Of(dsk, ipftest::ENC_CAPS), 0));
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Line("RUN\"DIAG");
    if (HasFatalFailure()) return;
    const u8* ram = out_.pCPC_MEM;
    ASSERT_TRUE(Run_Until_Check(
        [&] {
            const std::string s = cpc6128::Diag_Screen(ram);
            return s.find("AMSTRAD DIAGNOSTICS") != std::string::npos && s.find("CPC 6128") != std::string::npos;
        },
        600))
        << cpc6128::Diag_Screen(ram);
}

}  // namespace
