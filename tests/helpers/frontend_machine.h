// A 6128 with its real firmware set up as quorvale-lite sets it up (character mapping, the
// input layer bound to the core's key table), stepped with the program's own frame step, so
// host key taps go through the key-tap queue. English ROMs unless a derived fixture sets
// lang_ to "FR" before SetUp. Skips when the ROMs are absent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "app/frame_step.h"
#include "config/core_params.h"
#include "config/run_params.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/cpc_screen_text.h"
#include "input/ams_char_layer.h"
#include "input/host_input.h"
#include "input/key_tap_queue.h"
#include "input/typein.h"

class FrontendMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cpc6128::Read_6128_Roms(os_, basic_, amsdos_, lang_))
            GTEST_SKIP() << "6128 " << lang_ << " ROMs not found in " << QV_TESTDATA_DIR << "/roms";
        key_queue_reset();
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        init_Data_Core_Params(&in, false, 0, 2, 0);
        in.MODELE_CPC_PAYS = cpc_country_from_rom_lang(lang_.c_str());
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in, &out_);
        Core_Load_ROM(os_.data(), basic_.data());
        Core_Load_EXT_ROM(amsdos_.data(), 7);
        ams_keymap_init(rom_lang_from_string(lang_.c_str()));
        Core_Hard_Reset();
    }
    void TearDown() override {
        if (os_.empty()) return;
        ams_release_all();
        key_queue_release_all();
        key_queue_reset();
    }

    // One main-loop frame (the type-in text, when there is one, steps first).
    bool Frame() {
        if (typein_) autotype_tick(*typein_);
        return run_emulated_frame(FrameStep()) < kFrameCallLimit - 1;
    }
    bool Frames(int n) {
        for (int i = 0; i < n; i++)
            if (!Frame()) return false;
        return true;
    }
    std::string Screen() const { return cpc_text::screen_text(out_.pCPC_MEM, os_.data()); }
    bool Run_Until(const std::string& text, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Frame()) return false;
            if (Screen().find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The BASIC prompt, with the firmware settled into its keyboard wait.
    bool Boot() { return Run_Until("Ready", 200) && Frames(10); }
    // Each character pressed and let go at once, all before the next frame runs.
    static void Tap(const std::string& text) {
        for (unsigned char c : text) {
            ams_type_codepoint(c, true);
            ams_type_codepoint(c, false);
        }
    }

    std::string lang_ = "EN";
    std::vector<u8> os_, basic_, amsdos_;
    CORE_PARAM_OUT out_;
    EmuAppParams* typein_ = nullptr;
};
