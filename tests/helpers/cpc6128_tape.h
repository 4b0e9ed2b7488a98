// Whole-machine fixture for tests that drive a 6128's cassette deck through its firmware: tapes
// inserted as the front-end does (PLAY down), |TAPE commands, loading watched on the screen.
#pragma once

#include <string>
#include <vector>

#include "helpers/cpc6128_machine.h"
#include "helpers/cpc_tape_signal.h"

namespace cpc6128 {

class Tape6128 : public cpc6128::Machine6128 {
protected:
    void TearDown() override {
        Core_Tape_Eject();
        cpc6128::Machine6128::TearDown();
    }

    // Inserts a tape through a loader with PLAY down, as the front-end does.
    bool Insert_Tape(int (*loader)(const Core_Tape_Info_Record*, Core_Tape_Info_Record*), const std::vector<u8>& file) {
        if (cpc_tape::Insert(loader, file) != 1) return false;
        Core_Tape_PLAY_ON();
        return true;
    }

    // |TAPE, the command, and a key at the firmware's prompt.
    void Tape_Command(const std::string& command, const char* prompt = "PLAY then any key:") {
        Type_Line("|TAPE");
        if (HasFatalFailure()) return;
        Type_Line(command);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until({prompt}, 100)) << Screen();
        Type_Key(cpc6128::KEY_RETURN, false);
    }

    // Runs until `done` holds; fails at once when the firmware reports a read error. The screen
    // is looked at every `step` frames.
    template <typename Check>
    bool Load_Until(Check done, int frames, int step = 25) {
        for (int f = 0; f < frames; f += step) {
            if (!Run_Frames(step)) return false;
            const std::string s = Screen();
            EXPECT_EQ(s.find("Read error"), std::string::npos) << s;
            if (s.find("Read error") != std::string::npos) return false;
            if (done()) return true;
        }
        return false;
    }

    bool Shows(const std::string& text) { return Screen().find(text) != std::string::npos; }

    // |TAPE, a LOAD command, the firmware's "Loading" line and "Ready", then LIST shows `listing`.
    void Load_And_List(const std::string& command, const std::string& loading, const std::vector<std::string>& listing) {
        Tape_Command(command);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Load_Until([&] { return Shows(loading + "\nReady"); }, 1000)) << Screen();
        Type_Line("LIST");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until(listing, 200)) << Screen();
    }

    std::wstring Counter_Name() {
        u16 position, length;
        wchar_t text[13];
        Core_Tape_Info_Counter(&position, &length, text);
        std::wstring name(text);
        while (!name.empty() && name.back() == L' ') name.pop_back();
        return name;
    }
};

}  // namespace cpc6128
