// Tape routes of the front-end with the core bound: a dropped CDT or WAV goes into the deck with
// PLAY down, and dropping it again rewinds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/cpc_tape_signal.h"
#include "helpers/frontend_test_util.h"
#include "media/quorvale_files.h"

namespace {

using fe_test::TempDir;

void Write(const std::string& path, const std::vector<u8>& bytes) {
    fe_test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

class FrontendTape : public ::testing::Test {
protected:
    void SetUp() override { bind_core_media(); }
    void TearDown() override {
        Core_Tape_Eject();
        g_core_media = CoreMediaOps();
        g_current_media_name.clear();
    }
    TempDir dir;
};

TEST_F(FrontendTape, DroppedTapesPlayAndRewind) {
    const auto records = cpc_tape::File_Records("DROPPED", 2, 0x4000, 0x4000, std::vector<u8>(100, 0x42));
    const std::string cdt = dir.file("Tape One.cdt");
    const std::string wav = dir.file("tape two.wav");
    Write(cdt, cpc_tape::Cdt(records));
    Write(wav, cpc_tape::Wav(cpc_tape::Samples(records, 44100, 0x80, 0xC0, 0x40), 44100, 8, 1));

    const struct {
        const std::string& Path;
        const char* Medium;
    } cases[] = {{cdt, "Tape One"}, {wav, "tape two"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        ASSERT_TRUE(load_file(c.Path.c_str(), 0));
        Core_Tape_Info_Record info;
        Core_Tape_Info(&info);
        EXPECT_EQ(info.Play, 1);
        EXPECT_EQ(info.Record, 0);
        EXPECT_EQ(info.Write_Protected, 1);
        EXPECT_EQ(std::u16string(info.Name), path_to_u16(c.Path.c_str()));
        EXPECT_EQ(g_current_media_name, c.Medium);
        EXPECT_EQ(Tape.Fichier_K7[0].sNom, L"DROPPED        ");
        // Played a while, then dropped again: back at the start, PLAY still down.
        Tape.iPosition = 5000;
        Tape.iRedemarrage = 0;
        ASSERT_TRUE(load_file(c.Path.c_str(), 0));
        EXPECT_EQ(Tape.iPosition, 0u);
        EXPECT_EQ(Tape.iRedemarrage, 1);
        EXPECT_EQ(G_CORE_TAPE_ACTIVE_PLAY, 1u);
    }
    // A tape the core refuses leaves the medium as it was.
    const std::string bad = dir.file("bad.cdt");
    Write(bad, {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x19, 0, 0});
    EXPECT_FALSE(load_file(bad.c_str(), 0));
    EXPECT_EQ(g_current_media_name, "tape two");
    EXPECT_EQ(G_CORE_TAPE_ACTIVE, 0u);
}

}  // namespace
