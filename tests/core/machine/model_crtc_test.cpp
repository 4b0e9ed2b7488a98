// Models and CRTC types as every road into the core meets them: both initialise calls,
// Core_Change_CRTC; and the limits of a configuration: the expansion RAM it can have and the
// machine-state blob of another configuration. No ROMs needed: the machine is never run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"

namespace {

CORE_PARAM_IN Machine(u8 model, u8 crtc, u8 extended_ram = 0) {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = model;
    in.CRTC_TYPE = crtc;
    in.EXTENDED_RAM = extended_ram;
    in.CONSTRUCTEUR = 7;
    in.FRQ_ECRAN = 1;
    return in;
}

CORE_PARAM_IN Running() {
    CORE_PARAM_IN r;
    Core_Read_General_Data(&r);
    return r;
}

class ModelCrtc : public ::testing::Test {
protected:
    void TearDown() override {
        CORE_PARAM_IN in = Machine(2, 0);
        Core_Initialize_Emulator(&in, nullptr);
    }
};

// A pair the model cannot have is replaced by the model's own CRTC: 3 on the 6128 Plus (4),
// 464 Plus (5) and GX4000 (6); on a classic model the classic type last given, a Plus model's
// record included.
TEST_F(ModelCrtc, BothInitialiseCallsReplaceAnImpossiblePair) {
    struct Step {
        bool emulator;  // Core_Initialize_Emulator, else Core_Initialize_General_Data
        u8 model, crtc;
        u8 runs;
    } steps[] = {
        {true, 2, 2, 2},  {false, 4, 0, 3}, {true, 2, 3, 0}, {false, 6, 4, 3}, {true, 0, 3, 4},
        {true, 5, 3, 3},  {false, 1, 3, 4}, {true, 4, 1, 3}, {false, 2, 3, 1}, {true, 2, 4, 4},
        {false, 6, 3, 3}, {true, 0, 3, 4},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << ": model " << int(s.model) << ", type " << int(s.crtc));
        CORE_PARAM_IN in = Machine(s.model, s.crtc);
        if (s.emulator)
            Core_Initialize_Emulator(&in, nullptr);
        else
            Core_Initialize_General_Data(&in);
        EXPECT_EQ(Running().CRTC_TYPE, s.runs);
        EXPECT_EQ(Running().MODELE_CPC, s.model);
        EXPECT_EQ(G_CORE_CRTC_TYPE, s.runs);
    }
}

// Core_Change_CRTC refuses a type the running model cannot have, the version with it.
TEST_F(ModelCrtc, ChangeCrtcRefusesTheOtherKindsType) {
    struct Case {
        u8 model, from, to, version;
        u8 type_after, version_after;
    } cases[] = {
        {4, 3, 0, 1, 3, 0}, {4, 3, 4, 1, 3, 0}, {5, 3, 2, 1, 3, 0}, {6, 3, 1, 1, 3, 0}, {4, 3, 3, 1, 3, 1},
        {2, 0, 3, 1, 0, 0}, {0, 1, 3, 1, 1, 0}, {1, 2, 3, 1, 2, 0}, {2, 0, 4, 1, 4, 1}, {0, 1, 2, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.model) << ": " << int(c.from) << " -> " << int(c.to));
        CORE_PARAM_IN in = Machine(c.model, c.from);
        Core_Initialize_Emulator(&in, nullptr);
        ASSERT_EQ(G_CORE_CRTC_TYPE, c.from);
        Core_Change_CRTC(c.to, c.version);
        EXPECT_EQ(G_CORE_CRTC_TYPE, c.type_after);
        EXPECT_EQ(G_CORE_CRTC_VERSION, c.version_after);
    }
}

// Expansion RAM: n from 1 to 7 gives 2^(n-1) banks of 64 KiB; the memory image holds 64 at most,
// so a larger setting is stored as 7, and the blob is laid out for 64 banks, not 2048.
TEST_F(ModelCrtc, ExpansionRamAboveSixtyFourBanksIsClamped) {
    const u32 frame = CORE_VIDEO_BYTES, records = 10008;
    struct Case {
        u8 setting, stored;
        u32 banks;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {7, 7, 64}, {8, 7, 64}, {12, 7, 64}, {255, 7, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.setting));
        CORE_PARAM_IN in = Machine(2, 0, c.setting);
        Core_Initialize_Emulator(&in, nullptr);
        EXPECT_EQ(Running().EXTENDED_RAM, c.stored);
        EXPECT_EQ(Core_Get_Internal_Data(nullptr, 0, 0, 0), (1 + c.banks) * 65536u + frame + records);
        CORE_PARAM_IN general = Machine(2, 0, c.setting);
        Core_Initialize_General_Data(&general);
        EXPECT_EQ(Running().EXTENDED_RAM, c.stored);
    }
}

// What a refused blob must leave as it was.
struct Fingerprint {
    std::vector<u8> ram;
    u32 sp;
    u8 model, crtc;
    Fingerprint()
        : ram(G_CORE_CPC_MEM, G_CORE_CPC_MEM + 0x20000), sp(Core_z80_Read_Register(20)), model(G_CORE_MODELE_CPC),
          crtc(G_CORE_CRTC_TYPE) {}
    bool operator==(const Fingerprint& o) const {
        return ram == o.ram && sp == o.sp && model == o.model && crtc == o.crtc;
    }
};

// A blob is laid out by the configuration: 1,574,680 bytes for a 6128, 1,592,428 for a 6128 Plus
// (its ASIC record and page), 1,640,216 for a 6128 with two expansion banks. Only a blob of the
// running configuration's length is taken; any other is refused with the machine unchanged.
TEST_F(ModelCrtc, BlobOfAnotherConfigurationIsRefused) {
    struct Config {
        const char* name;
        u8 model, crtc, ram;
        u32 length;
    } configs[] = {
        {"6128", 2, 1, 0, 1574680}, {"6128 Plus", 4, 3, 0, 1592428}, {"6128 with 2 banks", 2, 1, 2, 1640216},
    };
    std::vector<std::vector<u8>> blobs;
    for (const Config& c : configs) {
        CORE_PARAM_IN in = Machine(c.model, c.crtc, c.ram);
        Core_Initialize_Emulator(&in, nullptr);
        G_CORE_CPC_MEM[0x100] = (u8)(c.length >> 8);
        std::vector<u8> blob(Core_Get_Internal_Data(nullptr, 0, 0, 0));
        ASSERT_EQ(blob.size(), c.length) << c.name;
        ASSERT_EQ(Core_Get_Internal_Data(blob.data(), (u32)blob.size(), 0, 0), c.length) << c.name;
        blobs.push_back(blob);
    }
    for (size_t into = 0; into < 3; into++) {
        const Config& m = configs[into];
        for (size_t from = 0; from < 3; from++) {
            SCOPED_TRACE(std::string(configs[from].name) + " blob into a " + m.name);
            CORE_PARAM_IN in = Machine(m.model, m.crtc, m.ram);
            Core_Initialize_Emulator(&in, nullptr);
            std::memset(G_CORE_CPC_MEM, 0x5A, 0x10000);
            const Fingerprint before;
            std::vector<u8> blob = blobs[from];
            if (from == into) {
                // One byte more or less is another layout too.
                blob.push_back(0);
                EXPECT_EQ(Core_Set_Internal_Data(blob.data(), (u32)blob.size(), 0), 0u);
                EXPECT_EQ(Core_Set_Internal_Data(blob.data(), (u32)blob.size() - 2, 0), 0u);
                EXPECT_TRUE(Fingerprint() == before);
                blob.pop_back();
                EXPECT_EQ(Core_Set_Internal_Data(blob.data(), (u32)blob.size(), 0), m.length);
                EXPECT_EQ(G_CORE_CPC_MEM[0x100], (u8)(m.length >> 8));
            } else {
                EXPECT_EQ(Core_Set_Internal_Data(blob.data(), (u32)blob.size(), 0), 0u);
                EXPECT_TRUE(Fingerprint() == before);
            }
        }
    }
}

}  // namespace
