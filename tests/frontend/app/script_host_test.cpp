// The callbacks the program hands its scripts: named screenshots written where the script says
// (or a logged failure), and the pause flag.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "app/script_host.h"
#include "config/core_params.h"
#include "helpers/frontend_test_util.h"
#include "helpers/log_capture.h"

using fe_test::TempDir;

namespace {

// Width x height from a PNG's header, "" when it is not a PNG.
std::string png_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || std::memcmp(h, "\x89PNG", 4) != 0) return "";
    const unsigned w = (h[16] << 24) | (h[17] << 16) | (h[18] << 8) | h[19];
    const unsigned hh = (h[20] << 24) | (h[21] << 16) | (h[22] << 8) | h[23];
    return std::to_string(w) + "x" + std::to_string(hh);
}

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&in, 0, sizeof in);
        init_Data_Core_Params(&in, false, 0, 2, 0);
        std::memset(&out, 0, sizeof out);
        Core_Initialize_Emulator(&in, &out);
        saved = g_script_host;
        g_script_host.emu_params = &in;
        g_script_host.emu_state = &out;
        g_script_host.freeze = &freeze;
    }
    void TearDown() override { g_script_host = saved; }

    LogCapture log;
    CORE_PARAM_IN in;
    CORE_PARAM_OUT out;
    bool freeze = false;
    ScriptHost saved;
};

TEST_F(ScriptHostTest, NamedScreenshotsLandInTheirFolder) {
    TempDir dir;
    const CslCallbacks cb = make_csl_callbacks();
    for (int crtc : {0, 3}) {
        in.CRTC_TYPE = static_cast<u8>(crtc);
        cb.screenshot(dir.path(), "title");
        EXPECT_EQ(png_size(dir.file("title.png")), "768x542") << crtc;
    }
    EXPECT_EQ(dir.entries().size(), 1u);  // replaced in place, no temporary left
    EXPECT_TRUE(LogCapture::has("Screenshot: " + dir.file("title.png")));

    cb.screenshot(dir.file("missing"), "x");
    EXPECT_TRUE(LogCapture::has("CSL screenshot: cannot write " + dir.file("missing") + "/x.png"));
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST_F(ScriptHostTest, PauseSetsTheProgramFlag) {
    const CslCallbacks cb = make_csl_callbacks();
    cb.pause(true);
    EXPECT_TRUE(freeze);
    cb.pause(false);
    EXPECT_FALSE(freeze);
}

}  // namespace
