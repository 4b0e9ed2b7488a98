// Media that bring or refuse a machine, through the program's own paths (start, file opening,
// snapshot load) on the real ROM sets: a snapshot brings its model and CRTC type with the ROMs
// the model needs, and the program's model, record and title follow; a refused snapshot says its
// true reason; a refused cartridge leaves a Plus on its system cartridge. Skips without the
// French 6128 ROMs and system cartridge.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "app/file_open.h"
#include "app/frame_step.h"
#include "app/quorvale_program.h"
#include "app/web_apply.h"
#include "config/core_params.h"
#include "config/cpc_machine.h"
#include "config/cpc_models.h"
#include "config/quorvale_i18n.h"
#include "config/run_params.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/cpc_screen_text.h"
#include "helpers/fnv_digest.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"
#include "input/host_input.h"
#include "media/disc_save.h"
#include "media/quorvale_files.h"

namespace {

using Bytes = std::vector<u8>;

const std::string kRoms = std::string(QV_TESTDATA_DIR) + "/roms";

std::vector<std::string>& Notices() {
    static std::vector<std::string> n;
    return n;
}
std::string& Base() {
    static std::string b;
    return b;
}

// A snapshot as another program writes one: version, model byte, CRTC byte (version 3), a 64 KiB
// dump of zeros with a JR $ at &4000 where PC points.
Bytes Snapshot(u8 version, u8 model, u8 crtc = 0) {
    Bytes b(256 + 65536, 0);
    std::memcpy(b.data(), "MV - SNA", 8);
    b[0x10] = version;
    b[0x21] = 0x00;  // SP &C000
    b[0x22] = 0xC0;
    b[0x23] = 0x00;  // PC &4000
    b[0x24] = 0x40;
    b[0x40] = 0x8C;  // mode 0, both ROMs off
    b[0x6B] = 64;
    b[0x6D] = model;
    b[0xA4] = crtc;
    b[256 + 0x4000] = 0x18;
    b[256 + 0x4001] = 0xFE;
    return b;
}

// Files in a folder (0 when there is no such folder).
size_t Folder_Files(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

class MachineMedia : public ::testing::Test {
protected:
    void SetUp() override {
        if (cpc6128::Read_File(kRoms + "/OS_PLUS_FR.cpr").empty() || cpc6128::Read_File(kRoms + "/OS_6128_FR.rom").empty())
            GTEST_SKIP() << "no French 6128 ROMs or system cartridge in " << kRoms;
        saved_media_ = g_core_media;
        saved_notice_ = g_media_notice;
        saved_open_ = g_file_open_host;
        bind_core_media();
        Notices().clear();
        Base().clear();
        g_media_notice = [](const std::string& text) { Notices().push_back(text); };
        g_machine_host = MachineHost{&params_, &in_, [](const std::string& text) { Base() = text; }};
        g_file_open_host = FileOpenHost();
        g_file_open_host.params = &params_;
        g_file_open_host.emu_params = &in_;
        g_file_open_host.emu_state = &out_;
        g_file_open_host.opt = &opt_;
        g_file_open_host.set_title_base = [](const std::string& text) { Base() = text; };
        Core_File_Unload_Cartridge();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        Core_File_Unload_Cartridge();
        g_core_media = saved_media_;
        g_media_notice = saved_notice_;
        g_file_open_host = saved_open_;
        g_machine_host = MachineHost();
        g_current_media_name.clear();
    }

    // A start as the program makes one: the model's CRTC type (the classic type 1 kept), the ROM
    // set of the folder in French, then the file to start.
    void Start(u8 model, const std::string& folder = kRoms, const std::string& file = "") {
        params_ = EmuAppParams();
        params_.model = model;
        params_.crtc_classic = 1;
        params_.crtc_type = crtc_of_model(model, 1);
        params_.file_to_load = file;
        params_.set_standard_ROMS(folder.c_str(), "FR", cpc_model_to_type_string(model));
        std::memset(&in_, 0, sizeof in_);
        init_Data_Core_Params(&in_, false, static_cast<u8>(params_.crtc_type), model, 0);
        in_.MODELE_CPC_PAYS = cpc_country_from_rom_lang("FR");
        std::memset(&out_, 0, sizeof out_);
        core_initialize_machine(in_, &out_, params_.crtc_classic);
        load_roms_for_model(params_);
        if (!file.empty()) handle_file_open(file.c_str(), 0);
        machine_announce(params_, g_machine_host.set_title_base);
    }
    static bool Frames(int n) {
        for (int i = 0; i < n; i++)
            if (run_emulated_frame(FrameStep()) >= kFrameCallLimit - 1) return false;
        return true;
    }
    // The screen's text with the font of the firmware running: the lower ROM, or bank 0 of the
    // cartridge on a Plus.
    std::string Screen() const {
        const u8* font = out_.pLower_ROM;
        Core_Cartridge_Info info;
        Core_File_Get_Cartridge_Info(&info);
        if (cpc_model_is_plus(in_.MODELE_CPC) && info.pBank[0]) font = info.pBank[0];
        return cpc_text::screen_text(out_.pCPC_MEM, font);
    }
    bool Run_Until(const std::string& a, const std::string& b, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Frames(1)) return false;
            const std::string s = Screen();
            if (s.find(a) != std::string::npos && s.find(b) != std::string::npos) return true;
        }
        return false;
    }
    // The one road of every snapshot load: what it refuses is said with the file's name.
    static bool Load(const Bytes& b) { return load_snapshot("/tmp/game.sna", b.data(), b.size()); }
    static u64 Frame_Digest(const CORE_PARAM_OUT& out) {
        fnv::Empreinte e;
        e.Octets(out.pBuffer_VIDEO, CORE_VIDEO_BYTES);
        return e.h;
    }
    void Expect_Machine(u8 model, u8 crtc, const std::string& title) {
        CORE_PARAM_IN core;
        Core_Read_General_Data(&core);
        EXPECT_EQ(core.MODELE_CPC, model);
        EXPECT_EQ(core.CRTC_TYPE, crtc);
        EXPECT_EQ(in_.MODELE_CPC, model);
        EXPECT_EQ(in_.CRTC_TYPE, crtc);
        EXPECT_EQ(params_.model, model);
        EXPECT_EQ(params_.crtc_type, crtc);
        EXPECT_EQ(Base(), title);
    }

    EmuAppParams params_;
    ProgramOptions opt_;
    CORE_PARAM_IN in_;
    CORE_PARAM_OUT out_;
    CoreMediaOps saved_media_;
    void (*saved_notice_)(const std::string&) = nullptr;
    FileOpenHost saved_open_;
};

// Wunderbar's 1A.sna (version 2, a 6128, no CRTC type) on a running 6128 Plus: the 6128 comes
// with its French ROMs and the classic type kept (1), and the demo runs frame for frame as on a
// 6128 started as such.
TEST_F(MachineMedia, ClassicSnapshotOnARunningPlusRunsAsOnA6128) {
    const Bytes sna = cpc6128::Read_File(cpc6128::Testdata("snapshots/wunderbar-v2/1A.sna"));
    if (sna.empty()) GTEST_SKIP() << "no wunderbar-v2/1A.sna";
    Start(2);
    ASSERT_TRUE(Frames(20));
    ASSERT_TRUE(Load(sna));
    ASSERT_TRUE(Frames(100));
    const u64 on_6128 = Frame_Digest(out_);
    Expect_Machine(2, 1, "CPC 6128 | CRTC 1");

    Start(4);
    Expect_Machine(4, 3, "CPC 6128+ | CRTC 3");
    ASSERT_TRUE(Run_Until("f1 Amstrad BASIC", "f2 Burnin' Rubber", 300)) << Screen();
    ASSERT_TRUE(Load(sna)) << (Notices().empty() ? "" : Notices().back());
    Expect_Machine(2, 1, "CPC 6128 | CRTC 1");
    EXPECT_EQ(params_.rom_os_path, kRoms + "/OS_6128_FR.rom");
    EXPECT_EQ(std::memcmp(out_.pLower_ROM, cpc6128::Read_File(kRoms + "/OS_6128_FR.rom").data(), CORE_ROM_SIZE), 0);
    ASSERT_TRUE(Frames(100));
    EXPECT_EQ(Frame_Digest(out_), on_6128);
    EXPECT_TRUE(Notices().empty());
}

// Our own snapshot of a 6128 Plus (its complete state with the cartridge) on a 6128: the Plus
// comes back on its menu, the program's model and title are the Plus's, and a later CRTC change
// rebuilds the 6128 Plus, not a 6128.
TEST_F(MachineMedia, PlusSnapshotOnA6128BringsThePlus) {
    Start(4);
    ASSERT_TRUE(Run_Until("f1 Amstrad BASIC", "f2 Burnin' Rubber", 300)) << Screen();
    Bytes sna(Core_File_Write_SNA(nullptr, 0));
    ASSERT_EQ(Core_File_Write_SNA(sna.data(), static_cast<u32>(sna.size())), sna.size());
    Core_File_Unload_Cartridge();
    Start(2);
    Expect_Machine(2, 1, "CPC 6128 | CRTC 1");
    ASSERT_TRUE(Run_Until("BASIC 1.1", "Ready", 300)) << Screen();
    ASSERT_TRUE(Load(sna));
    Expect_Machine(4, 3, "CPC 6128+ | CRTC 3");
    ASSERT_TRUE(Run_Until("f1 Amstrad BASIC", "f2 Burnin' Rubber", 100)) << Screen();
    WebApplyHost h;
    h.params = &params_;
    h.opt = &opt_;
    h.emu_params = &in_;
    h.emu_state = &out_;
    opt_.rom_path_set = true;
    opt_.rom_path = kRoms;
    opt_.cfg.lang = "FR";
    WebPending b;
    b.new_crtc = 3;
    web_apply_batch(b, h);
    Expect_Machine(4, 3, "CPC 6128+ | CRTC 3");
}

// Refusals say their reason in the log (English) and the notice (the message language), and
// leave the machine as it was, the blank disc in drive A with its changes in its drive and not in
// the disc folder. The folder holds the French 6128 ROMs only, then the system cartridge too.
TEST_F(MachineMedia, RefusedSnapshotsSayWhy) {
    fe_test::TempDir dir;
    fe_test::EnvVar data("XDG_DATA_HOME", dir.file("data").c_str());
    for (const char* rom : {"OS_6128_FR.rom", "BASIC_6128_FR.rom", "AMSDOS.rom"})
        fe_test::write_file(dir.file(rom), fe_test::read_file(kRoms + "/" + rom));
    Bytes cut = Snapshot(2, 2);
    cut.resize(256 + 1000);
    // Our own snapshot of the 6128 on type 1, its complete state saying 6128 Plus.
    Start(2, dir.path());
    Bytes own(Core_File_Write_SNA(nullptr, 0));
    ASSERT_EQ(Core_File_Write_SNA(own.data(), static_cast<u32>(own.size())), own.size());
    const size_t state = 256 + 2 * 65536;
    ASSERT_EQ(std::string(own.begin() + state, own.begin() + state + 4), "QVLT");
    own[state + 8 + 11] = 4;
    struct Case {
        const char* what;
        Bytes file;
        u8 model;  // 2: a 6128 runs; 4: a 6128 Plus runs, the system cartridge in the folder
        std::string reason;
    } cases[] = {
        {"6128 Plus file, no cartridge", Snapshot(2, 4), 2,
         "a CPC 6128+ snapshot needs the Plus system cartridge, missing: " + dir.file("OS_PLUS_FR.cpr")},
        {"6128 naming type 3", Snapshot(3, 2, 3), 2, "CRTC type 3 (the Plus ASIC's) with the CPC 6128"},
        {"complete state of a 6128 Plus on type 1", own, 2,
         "CRTC type 1 with the CPC 6128+, which has only its ASIC's (type 3)"},
        {"cut inside the memory dump", cut, 2, "damaged or cut short"},
        {"464 on a 6128, no 464 ROMs", Snapshot(2, 0), 2, "a CPC 464 snapshot needs its ROMs, missing: " + dir.file("OS_464_FR.rom")},
        {"664 on a 6128, no 664 ROMs", Snapshot(2, 1), 2, "a CPC 664 snapshot needs its ROMs, missing: " + dir.file("OS_664_FR.rom")},
        {"464 on a Plus, no 464 ROMs", Snapshot(2, 0), 4, "a CPC 464 snapshot needs its ROMs, missing: " + dir.file("OS_464_FR.rom")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.model == 4)
            fe_test::write_file(dir.file("OS_PLUS_FR.cpr"), fe_test::read_file(kRoms + "/OS_PLUS_FR.cpr"));
        Start(c.model, dir.path());
        ASSERT_TRUE(Frames(30));
        Core_Disk_Eject(0);
        ASSERT_TRUE(create_blank_disk(0));
        Core_Disk_Set_Write_State(0, 1);  // changes of its own, as after a SAVE
        const std::string title = Base();
        const u8 lower0 = out_.pLower_ROM[0];
        Notices().clear();
        LogCapture log;
        EXPECT_FALSE(Load(c.file));
        EXPECT_TRUE(Core_Disk_Get_Write_State(0));
        EXPECT_TRUE(g_current_disk_path[0].empty());
        EXPECT_EQ(Folder_Files(disc_save_folder()), 0u);
        EXPECT_TRUE(LogCapture::has("Snapshot refused: /tmp/game.sna: " + c.reason));
        ASSERT_EQ(Notices().size(), 1u);
        EXPECT_EQ(Notices()[0], std::string(I18n::tr(MSG_SNAPSHOT_REFUSED)) + "game.sna: " + c.reason);
        Expect_Machine(c.model, c.model == 4 ? 3 : 1, title);
        EXPECT_EQ(out_.pLower_ROM[0], lower0);
    }
    Core_Disk_Eject(0);
}

// A cut cartridge to start on a 6128 Plus is refused and the Plus runs on its system cartridge,
// to its menu; on a 6128 the refusal leaves the 6128 as it was.
TEST_F(MachineMedia, RefusedCartridgeLeavesTheMachineAsItWas) {
    fe_test::TempDir dir;
    const std::string system = fe_test::read_file(kRoms + "/OS_PLUS_FR.cpr");
    fe_test::write_file(dir.file("cut.cpr"), system.substr(0, 5000));
    LogCapture log;
    Start(4, kRoms, dir.file("cut.cpr"));
    EXPECT_TRUE(LogCapture::has("Cartridge refused: " + dir.file("cut.cpr") + ": damaged or cut short"));
    Core_Cartridge_Info info;
    Core_File_Get_Cartridge_Info(&info);
    EXPECT_EQ(info.Nb_Bank, 8);  // the system cartridge's
    Expect_Machine(4, 3, "CPC 6128+ | CRTC 3");
    ASSERT_TRUE(Run_Until("f1 Amstrad BASIC", "f2 Burnin' Rubber", 300)) << Screen();

    Core_File_Unload_Cartridge();
    Start(2, kRoms, dir.file("cut.cpr"));
    Core_File_Get_Cartridge_Info(&info);
    EXPECT_EQ(info.Nb_Bank, 0);
    Expect_Machine(2, 1, "CPC 6128 | CRTC 1");
    ASSERT_TRUE(Run_Until("BASIC 1.1", "Ready", 300)) << Screen();
}

// The GX4000 has no disc drive and no tape deck: a disc, a tape or a blank disc is refused with
// the reason, and nothing goes into a drive or the deck.
TEST_F(MachineMedia, Gx4000RefusesDiscsAndTapes) {
    const std::string dsk = cpc6128::Testdata("media/cpcrogue/rogue.dsk");
    const std::string cdt = cpc6128::Testdata("media/cpcrogue/cpcrogue.cdt");
    if (cpc6128::Read_File(dsk).empty() || cpc6128::Read_File(cdt).empty()) GTEST_SKIP() << "no cpcrogue media";
    Start(6, kRoms, kRoms + "/OS_PLUS_FR.cpr");
    g_current_media_name = "OS_PLUS_FR";
    LogCapture log;
    EXPECT_FALSE(load_file(dsk.c_str(), 0));
    EXPECT_FALSE(load_file(cdt.c_str(), 0));
    EXPECT_FALSE(create_blank_disk(1));
    EXPECT_EQ(Notices(), (std::vector<std::string>{"Disc refused: rogue.dsk: the GX4000 has no disc drive",
                                                   "Tape refused: cpcrogue.cdt: the GX4000 has no tape deck",
                                                   "the GX4000 has no disc drive"}));
    EXPECT_TRUE(LogCapture::has("Disc refused: " + dsk + ": the GX4000 has no disc drive (drive A keeps its disc)"));
    EXPECT_TRUE(LogCapture::has("Tape refused: " + cdt + ": the GX4000 has no tape deck"));
    for (u8 d = 0; d < 2; d++) {
        Core_Disk_Info_Record info;
        std::memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(d, &info);
        EXPECT_EQ(info.pBuffer, nullptr);
    }
    EXPECT_EQ(g_current_media_name, "OS_PLUS_FR");
    EXPECT_TRUE(g_current_disk_path[0].empty());
    Expect_Machine(6, 3, "CPC GX4000 | CRTC 3");
}

// Of the Plus machines only the 464 Plus has a tape deck: the 6128 Plus refuses a tape with the
// reason, as the GX4000 does, and takes discs; the 464 Plus takes the tape.
TEST_F(MachineMedia, OnlyThe464PlusTakesATape) {
    const std::string dsk = cpc6128::Testdata("media/cpcrogue/rogue.dsk");
    const std::string cdt = cpc6128::Testdata("media/cpcrogue/cpcrogue.cdt");
    if (cpc6128::Read_File(dsk).empty() || cpc6128::Read_File(cdt).empty()) GTEST_SKIP() << "no cpcrogue media";
    const struct {
        u8 model;
        bool tape;
        std::vector<std::string> notices;
        const char* log;
    } cases[] = {
        {4, false, {"Tape refused: cpcrogue.cdt: the 6128 Plus has no tape deck"},
         "Tape refused: %s: the 6128 Plus has no tape deck"},
        {5, true, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        Start(c.model);
        Core_Tape_Eject();
        Notices().clear();
        LogCapture log;
        EXPECT_EQ(load_file(cdt.c_str(), 0), c.tape);
        EXPECT_EQ(Notices(), c.notices);
        if (c.log) {
            char line[512];
            std::snprintf(line, sizeof line, c.log, cdt.c_str());
            EXPECT_TRUE(LogCapture::has(line));
        }
        Core_Tape_Info_Record tape;
        std::memset(&tape, 0, sizeof tape);
        Core_Tape_Info(&tape);
        EXPECT_EQ(tape.pBuffer != nullptr, c.tape);
        EXPECT_TRUE(load_file(dsk.c_str(), 0));
        Core_Disk_Eject(0);
        g_current_disk_path[0].clear();
        Core_Tape_Eject();
    }
    // A tape kept in the deck through a change from the 464 Plus to the 6128 Plus is not played:
    // the title says why.
    Start(5);
    ASSERT_TRUE(load_file(cdt.c_str(), 0));
    Start(4);
    Expect_Machine(4, 3, "CPC 6128+ | CRTC 3 | the 6128 Plus has no tape deck");
    Core_Tape_Eject();
    Start(4);
    Expect_Machine(4, 3, "CPC 6128+ | CRTC 3");
    I18n::set_language(UI_FR);
    EXPECT_STREQ(I18n::tr(MSG_6128_PLUS_NO_DECK), "le 6128 Plus n'a pas de lecteur de cassette");
    I18n::set_language(UI_EN);
}

// The GX4000 runs type 3; without a cartridge the title says that the console needs one.
TEST_F(MachineMedia, Gx4000TitleSaysItNeedsACartridge) {
    Start(6);
    Expect_Machine(6, 3, "CPC GX4000 | CRTC 3 | the console needs a cartridge");
    I18n::set_language(UI_FR);
    EXPECT_EQ(machine_title(6, 3), "CPC GX4000 | CRTC 3 | la console a besoin d'une cartouche");
    I18n::set_language(UI_EN);
    Start(6, kRoms, kRoms + "/OS_PLUS_FR.cpr");
    Expect_Machine(6, 3, "CPC GX4000 | CRTC 3");
}

}  // namespace
