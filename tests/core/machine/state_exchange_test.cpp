// Save, restore and run on: the state records of every chip plus memory, taken from one
// machine mid-frame and mid-instruction, put into another machine (the same core after a new
// initialisation and a different run), make the two show the same frames from then on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_FDC.h"
#include "helpers/cpc_plus_machine.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Globals.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

// Everything a machine is: the chip records, the whole memory image and the monitor's frame
// in progress.
struct Machine_State {
    Z80_INTERNAL_DATA Z80;
    GA_INTERNAL_DATA Gate_Array;
    CRTC_INTERNAL_DATA Crtc;
    CTM_INTERNAL_DATA Monitor;
    Core::PPI_INTERNAL_DATA Ppi;
    PSG_INTERNAL_DATA Psg;
    Core::FDC_INTERNAL_DATA Fdc;
    std::vector<u8> Memory;
    std::vector<u32> Frame_In_Progress;
};

void Save(Machine_State& s) {
    std::memset(&s.Z80, 0, sizeof s.Z80);
    std::memset(&s.Gate_Array, 0, sizeof s.Gate_Array);
    std::memset(&s.Crtc, 0, sizeof s.Crtc);
    std::memset(&s.Monitor, 0, sizeof s.Monitor);
    std::memset(&s.Ppi, 0, sizeof s.Ppi);
    std::memset(&s.Psg, 0, sizeof s.Psg);
    std::memset(&s.Fdc, 0, sizeof s.Fdc);
    z80.Sauve_Internal_Value(s.Z80);
    GA.Sauve_Internal_Value(s.Gate_Array);
    CRTC.Sauve_Internal_Value(s.Crtc);
    CTM.Sauve_Internal_Value(s.Monitor);
    PPI.Sauve_Internal_Value(s.Ppi);
    PSG.Sauve_Internal_Value(s.Psg);
    FDC.Sauve_Internal_Value(s.Fdc);
    s.Memory.assign(G_CORE_CPC_MEM, G_CORE_CPC_MEM + CORE_MEM_SIZE);
    s.Frame_In_Progress.assign(G_CORE_pBackbuffer_VIDEO, G_CORE_pBackbuffer_VIDEO + CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT);
}

void Restore(const Machine_State& s) {
    std::memcpy(G_CORE_CPC_MEM, s.Memory.data(), CORE_MEM_SIZE);
    std::memcpy(G_CORE_pBackbuffer_VIDEO, s.Frame_In_Progress.data(), s.Frame_In_Progress.size() * sizeof(u32));
    EXPECT_EQ(z80.Charge_Internal_Value(s.Z80), 1);
    GA.Charge_Internal_Value(s.Gate_Array);
    CRTC.Charge_Internal_Value(s.Crtc);
    EXPECT_TRUE(CTM.Charge_Internal_Value(s.Monitor));
    PPI.Charge_Internal_Value(s.Ppi);
    PSG.Charge_Internal_Value(s.Psg);
    FDC.Charge_Internal_Value(s.Fdc);
}

// Compares the chip records of two saves. The controller's byte address is a host address
// that a load never takes over.
void Expect_Same_Records(const Machine_State& a, const Machine_State& b) {
    Core::FDC_INTERNAL_DATA fdc_a = a.Fdc, fdc_b = b.Fdc;
    fdc_a.read_address = fdc_b.read_address = 0;
    const PSG_INTERNAL_DATA &psg_a = a.Psg, &psg_b = b.Psg;
    EXPECT_EQ(std::memcmp(&a.Z80, &b.Z80, sizeof a.Z80), 0);
    EXPECT_EQ(std::memcmp(&a.Gate_Array, &b.Gate_Array, sizeof a.Gate_Array), 0);
    EXPECT_EQ(std::memcmp(&a.Crtc, &b.Crtc, sizeof a.Crtc), 0);
    EXPECT_EQ(std::memcmp(&a.Monitor, &b.Monitor, sizeof a.Monitor), 0);
    EXPECT_EQ(std::memcmp(&a.Ppi, &b.Ppi, sizeof a.Ppi), 0);
    EXPECT_EQ(std::memcmp(&psg_a, &psg_b, sizeof psg_a), 0);
    EXPECT_EQ(std::memcmp(&fdc_a, &fdc_b, sizeof fdc_a), 0);
}

class StateExchange : public ::testing::Test {
protected:
    void SetUp() override {
        os_ = cpc6128::Read_Rom("OS_6128_EN.rom");
        basic_ = cpc6128::Read_Rom("BASIC_6128_EN.rom");
        amsdos_ = cpc6128::Read_Rom("AMSDOS.rom");
        if (os_.empty() || basic_.empty() || amsdos_.empty())
            GTEST_SKIP() << "6128 ROMs not found in " << QV_TESTDATA_DIR << "/roms";
    }

    void TearDown() override {
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
    }

    // A new machine: 6128 with its disc interface, just switched on.
    void Power_On() {
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        in.MODELE_CPC = 2;
        in.CRTC_TYPE = 0;
        in.CONSTRUCTEUR = 7;
        in.FRQ_ECRAN = 1;
        in.ACTIVE_DRIVE = 1;
        Core_Initialize_Emulator(&in, nullptr);
        Core_Load_ROM(os_.data(), basic_.data());
        Core_Load_EXT_ROM(amsdos_.data(), 7);
        Core_Hard_Reset();
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
    }

    // One master tick; true when it published a frame.
    bool Tick() {
        u8 frame = 0;
        done_ = false;
        Core_Execute_Emulation(&done_, &frame, &code_);
        if (frame) G_CORE_bTop_Affichage_GA = 0;
        return frame != 0;
    }

    bool Run_Frame() {
        for (u32 i = 0; i < 16u * 19968u * 3u; i++)
            if (Tick()) return true;
        return false;
    }

    // The next frames, each as published.
    std::vector<std::vector<u32>> Frames(int count) {
        std::vector<std::vector<u32>> frames;
        for (int i = 0; i < count; i++) {
            if (!Run_Frame()) break;
            frames.emplace_back(G_CORE_iBuffer_VIDEO, G_CORE_iBuffer_VIDEO + CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT);
        }
        return frames;
    }

    // Runs frames, then ticks into the frame until the beam is on `line` and the processor is
    // inside an instruction (past its first T-state, not at a boundary).
    void Run_To_Mid_Instruction(int frames, int line) {
        for (int i = 0; i < frames; i++) ASSERT_TRUE(Run_Frame());
        int guard = 0;
        while (CTM.Ligne_Courante < line && guard++ < 16 * 19968 * 2) Tick();
        do {
            Tick();
        } while ((done_ || z80.Compteur_TState < 2 || (GA.Phase & 1)) && guard++ < 16 * 19968 * 3);
        ASSERT_GE(CTM.Ligne_Courante, line);
        ASSERT_FALSE(done_);
        ASSERT_GE(z80.Compteur_TState, 2);
    }

    std::vector<u8> os_, basic_, amsdos_;
    u8 matrix_[16];
    bool done_ = false;
    u16 code_ = 0;
};

// Taken while the firmware starts: the monitor locking on and the screen being cleared,
// then the banner and the prompt drawn, AMSDOS initialising the disc controller and the
// keyboard scanned through the sound chip, so the frames after the exchange change from one
// to the next. Each moment is mid-frame, inside an instruction, on a processor clock phase.
TEST_F(StateExchange, RestoredMachineShowsTheSameFrames) {
    static const struct {
        int Frames, Line;  // where machine A is saved
    } MOMENTS[] = {{4, 300}, {15, 170}, {36, 60}};
    constexpr int FRAMES = 8;
    for (const auto& m : MOMENTS) {
        SCOPED_TRACE("saved after " + std::to_string(m.Frames) + " frames, on line " + std::to_string(m.Line));
        Power_On();
        Run_To_Mid_Instruction(m.Frames, m.Line);
        if (HasFatalFailure()) return;
        Machine_State a;
        Save(a);
        const std::vector<std::vector<u32>> reference = Frames(FRAMES);
        ASSERT_EQ(reference.size(), (size_t)FRAMES);
        ASSERT_NE(reference.front(), reference.back()) << "the screen should change over the compared frames";

        // Machine B: switched on anew and run elsewhere first, so every chip holds other values.
        Power_On();
        Run_To_Mid_Instruction(3, 40);
        if (HasFatalFailure()) return;
        Restore(a);
        Machine_State b;
        Save(b);
        Expect_Same_Records(a, b);
        // And a restored machine saves what it was given.
        Restore(b);
        Machine_State c;
        Save(c);
        Expect_Same_Records(b, c);

        const std::vector<std::vector<u32>> restored = Frames(FRAMES);
        ASSERT_EQ(restored.size(), (size_t)FRAMES);
        for (int i = 0; i < FRAMES; i++) {
            size_t first = 0;
            while (first < reference[i].size() && reference[i][first] == restored[i][first]) first++;
            EXPECT_EQ(first, reference[i].size()) << "frame " << i << " differs first at x "
                                                  << first % CORE_VIDEO_WIDTH << ", y " << first / CORE_VIDEO_WIDTH;
        }
    }
}

// The machine-state blob of each model at its BASIC prompt (the GX4000 on the BASIC cartridge,
// with no keyboard to type on), exported, imported and exported again: the same bytes, with and
// without media. Once with the sound chip's envelope as the firmware leaves it, once with a
// period of 320 and shape 14 written and left running half a ramp.
class StateRoundTrip : public cpcplus::MachinePlus {
protected:
    bool Start_Classic(u8 model) {
        if (!cpc6128::Read_6128_Roms(os_, basic_, amsdos_)) return false;
        cpc6128::Start_Classic(model, false, os_, basic_, amsdos_, out_, matrix_);
        return true;
    }

    static std::vector<u8> Export(u8 media) {
        std::vector<u8> blob(Core_Get_Internal_Data(nullptr, 0, 0, media));
        EXPECT_EQ(Core_Get_Internal_Data(blob.data(), (u32)blob.size(), 0, media), blob.size());
        return blob;
    }

    void Expect_Round_Trip(const char* when) {
        for (u8 media : {0, 1}) {
            SCOPED_TRACE(std::string(when) + (media ? ", with media" : ""));
            const std::vector<u8> a = Export(media);
            ASSERT_FALSE(a.empty());
            ASSERT_EQ(Core_Set_Internal_Data(a.data(), (u32)a.size(), media), a.size());
            const std::vector<u8> b = Export(media);
            ASSERT_EQ(b.size(), a.size());
            size_t first = 0;
            while (first < a.size() && a[first] == b[first]) first++;
            EXPECT_EQ(first, a.size()) << "first difference at byte " << first;
        }
    }
};

TEST_F(StateRoundTrip, ExportImportExportIsByteEqualOnEveryModel) {
    const std::vector<u8> basic_plus = Cartridge("picogx/Basic_Plus_En.cpr");
    const struct {
        const char* name;
        u8 model;
    } cases[] = {{"464", 0}, {"664", 1}, {"6128", 2}, {"6128 Plus", 4}, {"464 Plus", 5}, {"GX4000", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.model >= 4) {
            if (basic_plus.empty()) GTEST_SKIP() << "picogx/Basic_Plus_En.cpr not found";
            ASSERT_TRUE(Start(basic_plus, c.model));
        } else if (!Start_Classic(c.model)) {
            GTEST_SKIP() << "6128 ROMs not found in " << QV_TESTDATA_DIR << "/roms";
        }
        if (c.model == 6)
            ASSERT_TRUE(Run_Frames(150));
        else
            ASSERT_TRUE(Boot_To_Prompt()) << Screen();
        Expect_Round_Trip("at the prompt");
        PSG.Ecrire_Registre(11, 0x40);
        PSG.Ecrire_Registre(12, 0x01);
        PSG.Ecrire_Registre(13, 0x0E);
        ASSERT_TRUE(Run_Frames(3));
        ASSERT_EQ(PSG.Periode_Enveloppe_Courante, 320u);
        ASSERT_GT(PSG.Nb_Pas_Enveloppe, 0u);
        Expect_Round_Trip("envelope running");
    }
}

}  // namespace
