// Tape routes of the front-end with the core bound: a dropped CDT or WAV goes into the deck with
// PLAY down, and dropping it again rewinds it.
#include <gtest/gtest.h>

#include <cstring>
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
    // A tape the core refuses leaves the medium and the deck as they were.
    const std::string bad = dir.file("bad.cdt");
    Write(bad, {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x19, 0, 0});
    EXPECT_FALSE(load_file(bad.c_str(), 0));
    EXPECT_EQ(g_current_media_name, "tape two");
    Core_Tape_Info_Record info;
    Core_Tape_Info(&info);
    EXPECT_EQ(std::u16string(info.Name), path_to_u16(wav.c_str()));
    EXPECT_EQ(info.Play, 1);
}

// The program saves no recording: a blank tape recorded on stays in the deck, whatever a tape
// file or a snapshot that brings a tape would put there; a blank tape with nothing on it goes.
TEST_F(FrontendTape, RecordingInTheDeckStays) {
    const std::string cdt = dir.file("game.cdt");
    Write(cdt, cpc_tape::Cdt(cpc_tape::File_Records("GAME", 2, 0x4000, 0x4000, std::vector<u8>(100, 0x42))));
    const std::string sna = dir.file("state.sna");
    std::vector<u8> snapshot(Core_File_Write_SNA(nullptr, 0));
    ASSERT_EQ(Core_File_Write_SNA(snapshot.data(), (u32)snapshot.size()), snapshot.size());
    Write(sna, snapshot);
    std::vector<std::string> notices;
    static std::vector<std::string>* seen;
    seen = &notices;
    g_media_notice = [](const std::string& text) { seen->push_back(text); };

    Core_Tape_Info_Record request, info;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.Name, u"rec", sizeof u"rec");
    ASSERT_EQ(Core_Tape_Create_Blank(&request, &info), 1);
    const struct {
        const char* Name;
        bool Recording;  // REC down, or samples recorded
        bool Loads;
    } cases[] = {{"nothing recorded", false, true}, {"REC down", true, false}, {"samples recorded", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Core_Tape_Create_Blank(&request, &info), 1);
        if (std::string(c.Name) == "REC down") Core_Tape_REC_ON();
        if (std::string(c.Name) == "samples recorded") info.pBuffer[44 + 1000] = 0x58;
        notices.clear();
        EXPECT_EQ(load_file(cdt.c_str(), 0), c.Loads);
        Core_Tape_Info(&info);
        EXPECT_EQ(info.Length, c.Loads ? info.Length : 60000000u);
        EXPECT_EQ(info.Write_Protected, c.Loads ? 1 : 0);
        if (!c.Loads) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0], "Tape refused: game.cdt: the tape in the deck holds a recording that is not saved");
            EXPECT_FALSE(load_file(sna.c_str(), 0));
            EXPECT_EQ(last_snapshot_refusal(), SNA_REFUSED_UNSAVED_TAPE);
            EXPECT_EQ(notices.back(), "Snapshot refused: state.sna: the tape in the deck holds a recording that is not saved");
            Core_Tape_Info(&info);
            EXPECT_EQ(info.Length, 60000000u);
        }
        Core_Tape_STOP();
    }
    g_media_notice = nullptr;
}

}  // namespace
