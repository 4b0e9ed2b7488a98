// Whole-machine fixture for a Plus (6128 Plus, 464 Plus, GX4000) started from a cartridge:
// the 6128 fixture's frame stepping, typing and screen reading, with the firmware font taken
// from the cartridge's bank 0.
#pragma once

#include "helpers/cpc6128_machine.h"

namespace cpcplus {

class MachinePlus : public cpc6128::Machine6128 {
protected:
    void SetUp() override {}

    // Starts a Plus model (4 6128 Plus, 5 464 Plus, 6 GX4000) on a cartridge image; false
    // when the cartridge is refused.
    bool Start(const std::vector<u8>& cpr, u8 model) {
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        in.MODELE_CPC = model;
        in.CRTC_TYPE = 3;
        in.CONSTRUCTEUR = 7;
        in.FRQ_ECRAN = 1;
        in.ACTIVE_DRIVE = model == 4 ? 1 : 0;
        in.DRIVE_B = 1;
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in, &out_);
        if (Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 1) != 1) return false;
        Core_Hard_Reset();
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
        Core_Cartridge_Info info;
        Core_File_Get_Cartridge_Info(&info);
        os_.assign(CORE_ROM_SIZE, 0xFF);
        if (info.pBank[0] != nullptr) std::memcpy(os_.data(), info.pBank[0], CORE_ROM_SIZE);
        return true;
    }

    // A cartridge of the third-party material; empty when absent.
    static std::vector<u8> Cartridge(const std::string& relative) {
        return cpc6128::Read_File(cpc6128::Testdata("plus/cartridges/" + relative));
    }
};

}  // namespace cpcplus
