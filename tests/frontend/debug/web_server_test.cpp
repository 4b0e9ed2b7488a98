// The debug server over loopback: routes and their JSON, the request queue, and the rules on
// what a request may be (origin, host, token, sizes, time).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "config/core_params.h"
#include "debug/web_server.h"
#include "helpers/strict_json.h"
#include "helpers/web_client.h"

using webtest::Reply;

namespace {

std::atomic<int> g_aborts{0};

class WebServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&in_, 0, sizeof in_);
        init_Data_Core_Params(&in_, false, 1, 2, 0);
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in_, &out_);
        opts_.port = 0;
        opts_.main_wait_ms = 400;
        opts_.request_ms = 1500;
        opts_.paused = &paused_;
        opts_.fps = &fps_;
        opts_.frame_ms = &frame_ms_;
        opts_.core_in = &in_;
        opts_.core_out = &out_;
        opts_.cur_rom_lang = &rom_lang_;
        opts_.cur_ui_lang = &ui_lang_;
        opts_.services.scripts = true;
        opts_.services.script_abort = [] { g_aborts++; };
        ASSERT_TRUE(web_server_start(&opts_));
        port_ = opts_.port;
        main_ = std::thread([this] {
            while (!stop_main_) {
                if (serve_) web_server_service(&opts_);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        web_server_stop();
        stop_main_ = true;
        main_.join();
    }
    std::vector<WebPending> Poll() {
        std::vector<WebPending> b;
        web_server_poll(&opts_, b);
        return b;
    }
    static Json Parse(const Reply& r) {
        Json j;
        EXPECT_TRUE(strict_json::Parse(r.body, j)) << r.body;
        return j;
    }

    CORE_PARAM_IN in_;
    CORE_PARAM_OUT out_;
    bool paused_ = false;
    double fps_ = 49.96, frame_ms_ = 3.04;
    std::string rom_lang_ = "EN", ui_lang_ = "fr";
    WebServerOpts opts_;
    int port_ = 0;
    std::thread main_;
    std::atomic<bool> stop_main_{false}, serve_{true};
};

}  // namespace

TEST_F(WebServer, RoutesAnswerWithTheirStatusAndShape) {
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        int status;
        const char* type;   // start of Content-Type
        const char* keys;   // keys of the JSON object, blank-separated ("" for none)
    } cases[] = {
        {"GET", "/api/ping", "", 200, "application/json", "ok emu"},
        {"GET", "/api/z80", "", 200, "application/json", "PC SP A F B C D E H L A2 F2 B2 C2 D2 E2 H2 L2 IX IY I R IFF1 IFF2 IM"},
        {"GET", "/api/ga", "", 200, "application/json", "mode border_idx border_rgb hsync_at_frame_end vsync_at_frame_end ink_idx ink_rgb"},
        {"GET", "/api/psg", "", 200, "application/json", "period_a vol_a period_b vol_b period_c vol_c mixer noise env_period env_shape"},
        {"GET", "/api/fdc", "", 200, "application/json", "msr sr0 sr1 sr2 motor drive"},
        {"GET", "/api/keymatrix", "", 200, "application/json", "matrix"},
        {"GET", "/api/state", "", 200, "application/json", "z80 ga psg fdc emu"},
        {"GET", "/api/audio?frames=7", "", 200, "application/json", "stereo frames hex"},
        {"GET", "/api/config", "", 200, "application/json", "cpc_model crtc_type sound_output freq_screen extended_ram rom_lang mapping_keyboard"},
        {"GET", "/api/ram?addr=0xFFF0&len=100", "", 200, "application/json", "addr len hex"},
        // RAM as the power-on fill left it holds no BASIC program.
        {"GET", "/api/basic_state", "", 409, "application/json", "error"},
        {"GET", "/api/lang", "", 200, "application/json", "lang"},
        {"GET", "/api/keymap", "", 200, "application/json", "keys hotkeys platform"},
        {"GET", "/api/script", "", 200, "application/json", "running error"},
        {"GET", "/api/basic_export", "", 409, "application/json", "error"},
        {"POST", "/api/config", "{}", 200, "application/json", "ok"},
        {"POST", "/api/config", "{\"crtc_type\":5}", 400, "application/json", "error"},
        {"POST", "/api/config", "{\"cpc_model\":3}", 400, "application/json", "error"},
        {"OPTIONS", "/api/config", "", 204, "", nullptr},
        {"DELETE", "/api/ram", "", 405, "application/json", "error"},
        {"HEAD", "/api/z80", "", 200, "application/json", nullptr},
        {"HEAD", "/", "", 200, "text/html; charset=utf-8", nullptr},
        {"PUT", "/api/keymap", "", 405, "application/json", "error"},
        {"GET", "/api/exec", "", 405, "application/json", "error"},
        {"GET", "/nothing", "", 404, "application/json", "error"},
        {"POST", "/api/nothing", "{}", 404, "application/json", "error"},
        {"POST", "/api/lang", "{\"lang\":\"xx\"}", 400, "application/json", "error"},
        {"POST", "/api/keymap", "{\"kc\":\"0x41\"}", 400, "application/json", "error"},
        {"POST", "/api/keymap", "{\"kc\":\"\",\"vk\":5}", 400, "application/json", "error"},
        {"POST", "/api/disk", "{\"action\":\"format\"}", 400, "application/json", "error"},
        {"GET", "/", "", 200, "text/html; charset=utf-8", nullptr},
        {"GET", "/?x=1", "", 200, "text/html; charset=utf-8", nullptr},
        {"POST", "/index.html", "{}", 405, "application/json", "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const Reply r = webtest::Raw(port_, webtest::Request_Text(c.method, c.target, c.body));
        EXPECT_EQ(r.status, c.status);
        if (*c.type) {
            EXPECT_TRUE(r.Has_Header(std::string("Content-Type: ") + c.type)) << r.head;
        }
        EXPECT_FALSE(r.Has_Header("Access-Control-Allow")) << r.head;
        if (c.method == std::string("HEAD")) {
            EXPECT_TRUE(r.body.empty());
        }
        if (!c.keys) continue;
        const Json j = Parse(r);
        ASSERT_EQ(j.kind, Json::Object);
        std::string keys = c.keys;
        for (size_t at = 0; at < keys.size();) {
            const size_t sp = keys.find(' ', at);
            const std::string k = keys.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
            EXPECT_TRUE(j.Get(k)) << "missing " << k << " in " << r.body;
            at = sp == std::string::npos ? keys.size() : sp + 1;
        }
    }
    const Reply pre = webtest::Raw(port_, webtest::Request_Text("OPTIONS", "/api/z80"));
    EXPECT_EQ(pre.status, 204);
    EXPECT_TRUE(pre.Has_Header("Allow: GET, OPTIONS")) << pre.head;
    EXPECT_FALSE(pre.Has_Header("Access-Control-Allow-Origin"));
    const Reply wrong = webtest::Raw(port_, webtest::Request_Text("DELETE", "/api/config"));
    EXPECT_EQ(wrong.status, 405);
    EXPECT_TRUE(wrong.Has_Header("Allow: GET, POST, OPTIONS")) << wrong.head;
    EXPECT_EQ(wrong.body, "{\"error\":\"method DELETE not allowed (GET, POST)\"}");
}

TEST_F(WebServer, ViewsFollowTheMachineRecords) {
    Json j = Parse(webtest::Get(port_, "/api/ping"));
    EXPECT_EQ(j.Get("emu")->Get("fps")->number, 50.0);
    EXPECT_FALSE(j.Get("emu")->Get("paused")->boolean);
    EXPECT_EQ(j.Get("emu")->Int("crtc_type"), 1);
    // RAM: a read past &FFFF goes on at &0000; a bank of extended RAM by its number.
    out_.pCPC_MEM[0xFFF0] = 0xAB;
    out_.pCPC_MEM[0x0000] = 0xCD;
    j = Parse(webtest::Get(port_, "/api/ram?addr=0xFFF0&len=100"));
    EXPECT_EQ(j.Int("len"), 100);
    EXPECT_EQ(j.Get("hex")->text.size(), 200u);
    EXPECT_EQ(j.Get("hex")->text.substr(0, 2), "ab");
    EXPECT_EQ(j.Get("hex")->text.substr(32, 2), "cd");
    j = Parse(webtest::Get(port_, "/api/ram?addr=65535&len=2"));
    EXPECT_EQ(j.Int("len"), 2);
    EXPECT_EQ(j.Get("hex")->text.substr(2), "cd");
    // Banks 1 to 64 are those the machine has: the 6128's second 64 KiB alone, or the banks of
    // its expansion; any other is refused with what the machine has.
    out_.pExtended_RAM[0][0x10] = 0x3C;
    EXPECT_EQ(Parse(webtest::Get(port_, "/api/ram?addr=16&len=1&bank=1")).Get("hex")->text, "3c");
    struct Bank {
        int ram;  // EXTENDED_RAM of the machine
        const char* query;
        int status;
        const char* error;
    } banks[] = {
        {0, "bank=2", 409, "bank 2 is not fitted: this machine has 1 bank of 64 KiB beyond its base RAM (bank 1)"},
        {0, "bank=64", 409, "bank 64 is not fitted: this machine has 1 bank of 64 KiB beyond its base RAM (bank 1)"},
        {2, "bank=2", 200, nullptr},
        {2, "bank=3", 409, "bank 3 is not fitted: this machine has 2 banks of 64 KiB beyond its base RAM (banks 1 to 2)"},
        {7, "bank=64", 200, nullptr},
    };
    for (const Bank& b : banks) {
        SCOPED_TRACE(b.query);
        CORE_PARAM_IN machine = in_;
        machine.EXTENDED_RAM = static_cast<u8>(b.ram);
        Core_Initialize_Emulator(&machine, &out_);
        out_.pExtended_RAM[b.ram == 7 ? 63 : 1][0x10] = 0x5A;
        const Reply r = webtest::Get(port_, std::string("/api/ram?addr=16&len=1&") + b.query);
        EXPECT_EQ(r.status, b.status) << r.body;
        if (b.error)
            EXPECT_EQ(Parse(r).Get("error")->text, b.error);
        else
            EXPECT_EQ(Parse(r).Get("hex")->text, "5a");
    }
    Core_Initialize_Emulator(&in_, &out_);
    // A 464 has no RAM beyond its base 64 KiB.
    CORE_PARAM_IN cpc464 = in_;
    cpc464.MODELE_CPC = 0;
    Core_Initialize_Emulator(&cpc464, &out_);
    EXPECT_EQ(Parse(webtest::Get(port_, "/api/ram?bank=1")).Get("error")->text,
              "bank 1 is not fitted: this machine has no RAM beyond its base 64 KiB");
    Core_Initialize_Emulator(&in_, &out_);
    // Audio: 512 frames of mono are 1,024 bytes; a missing count gives 512.
    for (const char* q : {"xframes=7", "frames=512"}) {
        j = Parse(webtest::Get(port_, std::string("/api/audio?") + q));
        EXPECT_EQ(j.Int("frames"), 512) << q;
        EXPECT_EQ(j.Get("hex")->text.size(), in_.SORTIE_SON == 1 ? 4096u : 2048u) << q;
    }
    j = Parse(webtest::Get(port_, "/api/keymatrix"));
    EXPECT_EQ(j.Get("matrix")->items.size(), 10u);
    j = Parse(webtest::Get(port_, "/api/lang"));
    EXPECT_EQ(j.Get("lang")->text, "fr");
    j = Parse(webtest::Get(port_, "/api/config"));
    EXPECT_EQ(j.Get("rom_lang")->text, "EN");
}

namespace {

// What the queue holds, one request after another in a short form ("" when nothing is queued).
std::string Summary(const std::vector<WebPending>& queued) {
    std::string all;
    for (const WebPending& b : queued) {
        std::string s;
        auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
        if (!b.type_text.empty()) add("type=" + b.type_text);
        for (uint16_t vk : b.vkeys) add("vk=" + std::to_string(vk));
        if (b.new_model >= 0) add("model=" + std::to_string(b.new_model));
        if (b.new_crtc >= 0) add("crtc=" + std::to_string(b.new_crtc));
        if (!b.new_rom_lang.empty()) add("rom=" + b.new_rom_lang);
        if (b.pause_set) add(std::string("pause=") + (b.pause_value ? "1" : "0"));
        if (b.soft_reset) add("soft");
        if (b.hard_reset) add("hard");
        if (b.mapping_keyboard_set) add(std::string("map=") + (b.mapping_keyboard ? "1" : "0"));
        if (!b.ram_data.empty()) add("ram=" + std::to_string(b.ram_addr) + ":" + std::to_string(b.ram_data.size()));
        if (b.exec) add("exec=" + std::to_string(b.exec_addr));
        if (!b.script_text.empty()) add(std::string(b.script_is_csl ? "csl=" : "lua=") + b.script_text);
        if (b.script_abort) add("abort");
        if (!b.new_ui_lang.empty()) add("ui=" + b.new_ui_lang);
        if (b.disk_create) add("disk=" + std::to_string(b.disk_drive));
        if (b.keymap_set)
            add("keymap=" + std::to_string(b.keymap_kc) + ":" + std::to_string(b.keymap_vk) + ":" +
                std::to_string(b.keymap_vk_s) + (b.keymap_nomod ? ":nomod" : ""));
        if (!b.basic_text.empty()) add(std::string("basic") + (b.basic_run ? "+run" : "") + "=" + b.basic_text);
        all += (all.empty() ? "" : " | ") + (s.empty() ? std::string("config") : s);
    }
    return all;
}

}  // namespace

// Every request is queued as it came, each its own entry: none replaces another of its kind.
TEST_F(WebServer, RequestsQueueForTheMainLoop) {
    EXPECT_EQ(Summary(Poll()), "");
    for (const char* vk : {"157", "158", "159"}) webtest::Post(port_, "/api/keypress", std::string("{\"vk\":") + vk + "}");
    webtest::Post(port_, "/api/keytype", "{\"text\":\"10 REM AB\"}");
    webtest::Post(port_, "/api/keytype", "{\"text\":\"CD\\n\"}");
    webtest::Post(port_, "/api/basic", "10 PRINT 1");
    webtest::Post(port_, "/api/basic?run=1", "20 PRINT 2");
    EXPECT_EQ(Summary(Poll()), "vk=157 | vk=158 | vk=159 | type=10 REM AB | type=CD\n | basic=10 PRINT 1 | basic+run=20 PRINT 2");

    webtest::Post(port_, "/api/config", "{}");
    webtest::Post(port_, "/api/config", "{\"crtc_type\":1,\"paused\":true,\"do_soft_reset\":1,\"mapping_keyboard\":false}");
    webtest::Post(port_, "/api/config", "{\"cpc_model\":-1,\"crtc_type\":-1,\"do_hard_reset\":true}");
    EXPECT_EQ(Summary(Poll()), "config | crtc=1 pause=1 soft map=0 | hard");

    // Six RAM writes and an exec in one frame: all of them, in order.
    for (int i = 0; i < 6; i++)
        webtest::Post(port_, "/api/ram", "{\"addr\":" + std::to_string(0x4000 + i) + ",\"data\":\"0" + std::to_string(i) + "\"}");
    webtest::Post(port_, "/api/ram", "{\"addr\":16384,\"data\":\"\",\"exec\":false}");  // nothing to do
    webtest::Post(port_, "/api/ram", "{\"addr\":100,\"data\":\"01 02\",\"exec\":true,\"entry\":200}");
    webtest::Post(port_, "/api/exec", "{\"addr\":65535}");
    EXPECT_EQ(Summary(Poll()), "ram=16384:1 | ram=16385:1 | ram=16386:1 | ram=16387:1 | ram=16388:1 | ram=16389:1 | "
                               "ram=100:2 exec=200 | exec=65535");

    // Scripts: a load, the abort right after it, another load: three entries in that order;
    // the abort also reaches the engine at once.
    const int aborts = g_aborts;
    webtest::Post(port_, "/api/script?lang=lua", "print(1)");
    EXPECT_EQ(webtest::Raw(port_, webtest::Request_Text("DELETE", "/api/script")).status, 200);
    EXPECT_EQ(g_aborts, aborts + 1);
    webtest::Post(port_, "/api/script", "WAIT 1");
    EXPECT_EQ(Summary(Poll()), "lua=print(1) | abort | csl=WAIT 1");

    // Nine keymap edits in one frame: all of them.
    std::string want;
    for (int i = 0; i < 9; i++) {
        webtest::Post(port_, "/api/keymap", "{\"kc\":\"" + std::to_string(0x61 + i) + "\",\"vk\":" + std::to_string(69 + i) + "}");
        want += (i ? " | " : "") + std::string("keymap=") + std::to_string(0x61 + i) + ":" + std::to_string(69 + i) + ":" +
                std::to_string(69 + i);
    }
    EXPECT_EQ(Summary(Poll()), want);

    webtest::Post(port_, "/api/disk", "{\"action\":\"create\",\"drive\":1}");
    webtest::Post(port_, "/api/lang", "{\"lang\":\"de\"}");
    webtest::Post(port_, "/api/keymap", "{\"kc\":\"0x41\",\"vk\":69,\"vk_s\":70,\"nomod\":true}");
    EXPECT_EQ(Summary(Poll()), "disk=1 | ui=de | keymap=65:69:70:nomod");
    EXPECT_EQ(Summary(Poll()), "");
}

// A value outside what the field can take is refused with the reason, and nothing is queued.
TEST_F(WebServer, OutOfRangeValuesAreRefused) {
    struct Case {
        const char* target;
        std::string body;
        const char* reason;  // in the error text
    } cases[] = {
        {"/api/keypress", "{\"vk\":300}", "'vk' 300 is out of range (0 to 255)"},
        {"/api/keypress", "{\"vk\":-1}", "'vk' -1 is out of range"},
        {"/api/config", "{\"rom_lang\":\"xx\"}", "'rom_lang' must be FR, EN, SP or DA"},
        {"/api/config", "{\"cpc_model\":7}", "'cpc_model' 7 is out of range (-1 to 6)"},
        {"/api/config", "{\"cpc_model\":3}", "'cpc_model' 3 is not a model"},
        {"/api/config", "{\"crtc_type\":5}", "'crtc_type' 5 is out of range (-1 to 4)"},
        {"/api/config", "{\"paused\":\"yes\"}", "'paused' must be true or false"},
        {"/api/exec", "{\"addr\":-5}", "'addr' -5 is out of range (0 to 65535)"},
        {"/api/exec", "{\"addr\":65536}", "'addr' 65536 is out of range"},
        {"/api/ram", "{\"addr\":-5,\"data\":\"00\"}", "'addr' -5 is out of range"},
        {"/api/ram", "{\"address\":16384,\"data\":\"00\"}", "missing member 'addr'"},
        {"/api/ram", "{\"exec\":true}", "missing member 'addr'"},
        {"/api/basic?reset=yes", "10 PRINT 1\n", "query 'reset' must be 1 or 0"},
        {"/api/ram", "{\"addr\":0,\"exec\":true,\"entry\":70000}", "'entry' 70000 is out of range"},
        {"/api/ram", "{\"addr\":0,\"data\":\"zz\"}", "'data' must be hexadecimal"},
        {"/api/ram", "{\"addr\":0,\"data\":\"3 E01\"}", "'data' must be hexadecimal"},
        {"/api/ram", "{\"addr\":0,\"data\":\"012\"}", "'data' must be hexadecimal"},
        {"/api/ram", "{\"addr\":65535,\"data\":\"0102\"}", "'data' runs past &FFFF: 2 bytes from 65535"},
        {"/api/disk", "{\"action\":\"create\",\"drive\":7}", "'drive' 7 is out of range (0 to 1)"},
        {"/api/disk", "{\"action\":\"save\",\"drive\":-1}", "'drive' -1 is out of range"},
        {"/api/disk", "{\"action\":\"format\"}", "'action' must be create or save"},
        {"/api/keymap", "{\"kc\":\"0x41\",\"vk\":256}", "'vk' 256 is out of range"},
        {"/api/keymap", "{\"kc\":\"0x41\",\"vk\":5,\"vk_s\":999}", "'vk_s' 999 is out of range"},
        {"/api/keymap", "{\"kc\":\"0x41zz\",\"vk\":5}", "'kc' must be a key code"},
        {"/api/keymap", "{\"kc\":\"0x100000000\",\"vk\":5}", "'kc' must be a key code"},
        {"/api/keymap", "{\"kc\":\"-1\",\"vk\":5}", "'kc' must be a key code"},
        {"/api/basic", std::string("10 PRINT 1\n\x01\x02\x00\xFF", 15), "has no line number"},
        {"/api/script?lang=python", "print(1)", "'lang' must be lua or csl"},
        {"/api/script", "", "no script text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        const Reply r = webtest::Post(port_, c.target, c.body);
        EXPECT_EQ(r.status, 400);
        const Json j = Parse(r);
        ASSERT_TRUE(j.Get("error")) << r.body;
        EXPECT_NE(j.Get("error")->text.find(c.reason), std::string::npos) << j.Get("error")->text;
        EXPECT_EQ(Summary(Poll()), "");
    }
}

// Query values are refused as body values are: 400 with the reason, nothing read.
TEST_F(WebServer, OutOfRangeQueryValuesAreRefused) {
    struct Case {
        const char* target;
        const char* reason;
    } cases[] = {
        {"/api/ram?addr=70000", "query 'addr' 70000 is out of range (0 to 65535)"},
        {"/api/ram?addr=abc", "query 'addr' must be a whole number (decimal or 0x hexadecimal)"},
        {"/api/ram?len=0", "query 'len' 0 is out of range (1 to 65536)"},
        {"/api/ram?len=65537", "query 'len' 65537 is out of range (1 to 65536)"},
        {"/api/ram?bank=65", "query 'bank' 65 is out of range (0 to 64)"},
        {"/api/ram?addr=-1", "query 'addr' must be a whole number (decimal or 0x hexadecimal)"},
        {"/api/audio?frames=5000", "query 'frames' 5000 is out of range (1 to 2048)"},
        {"/api/audio?frames=0", "query 'frames' 0 is out of range (1 to 2048)"},
        {"/api/basic_export?verbose=2", "query 'verbose' must be 1 or 0"},
    };
    for (const Case& c : cases) {
        const Reply r = webtest::Get(port_, c.target);
        EXPECT_EQ(r.status, 400) << c.target;
        EXPECT_EQ(Parse(r).Get("error")->text, c.reason) << c.target;
    }
    // Leading zeros are decimal.
    out_.pCPC_MEM[10] = 0x77;
    EXPECT_EQ(Parse(webtest::Get(port_, "/api/ram?addr=010&len=1")).Get("hex")->text, "77");
    // /api/basic reads its switches by name: noreset=1 is not reset=1.
    EXPECT_EQ(webtest::Post(port_, "/api/basic?noreset=1&run=1", "10 PRINT 1\n").status, 200);
    EXPECT_EQ(Summary(Poll()), "basic+run=10 PRINT 1\n");
}

TEST_F(WebServer, JsonBodiesAsClientsWriteThem) {
    struct Case {
        const char* target;
        std::string body;
        int status;
        std::string queued;  // Summary of the batch; for 400 nothing is queued
    } cases[] = {
        {"/api/keytype", "{\"text\": \"PRINT 1\\n\"}", 200, "type=PRINT 1\n"},
        {"/api/keytype", "{\n  \"text\" :\r\n\t\"caf\\u00e9\"\n}\n", 200, "type=caf\xC3\xA9"},
        {"/api/keytype", "{\"text\":\"say \\\"hi\\\"\"}", 200, "type=say \"hi\""},
        {"/api/keytype", "{\"other\": {\"text\": \"no\"}, \"text\": \"yes\"}", 200, "type=yes"},
        {"/api/keytype", "{\"text\": \"x\" , \"extra\": [1, 2.5e3, {\"a\": null}, true]}", 200, "type=x"},
        {"/api/keytype", "{\"text\": \"x\",}", 400, ""},
        {"/api/keytype", "{\"txt\": \"x\"}", 400, ""},
        {"/api/keytype", "text=x", 400, ""},
        {"/api/keytype", "{\"text\": 5}", 400, ""},
        {"/api/keytype", "", 400, ""},
        {"/api/keypress", "{ \"vk\" : 6.5e1 }", 200, "vk=65"},
        {"/api/keypress", "{\"vk\": \"65\"}", 400, ""},
        {"/api/keypress", "{}", 400, ""},
        {"/api/config", "{\"paused\": true, \"crtc_type\": 2}", 200, "crtc=2 pause=1"},
        {"/api/config", "{ \"paused\" : false }", 200, "pause=0"},
        {"/api/config", "{\"do_soft_reset\": true}", 200, "soft"},
        {"/api/config", "{\"crtc_type\": 2", 400, ""},
        {"/api/config", "{\"crtc_type\": \"2\"}", 400, ""},
        {"/api/exec", "{\"addr\": 16384}", 200, "exec=16384"},
        {"/api/exec", "{}", 400, ""},
        {"/api/ram", "{\"data\": \"0102\", \"addr\": 16384}", 200, "ram=16384:2"},
        {"/api/ram", "{\"data\": 102}", 400, ""},
        {"/api/lang", "{ \"lang\": \"fr\" }", 200, "ui=fr"},
        {"/api/lang", "{}", 400, ""},
        {"/api/disk", "{ \"action\" : \"create\", \"drive\" : 1 }", 200, "disk=1"},
        {"/api/disk", "action=create", 400, ""},
        {"/api/keymap", "{ \"vk\" : 69, \"kc\" : \"0x41\" }", 200, "keymap=65:69:69"},
        {"/api/keymap", "{\"vk\": 69, \"kc\": \"0x41\"", 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        const Reply r = webtest::Post(port_, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(Summary(Poll()), c.queued);
        if (c.status != 400) continue;
        // The reason, never ok.
        const Json j = Parse(r);
        ASSERT_EQ(j.kind, Json::Object) << r.body;
        ASSERT_TRUE(j.Get("error")) << r.body;
        EXPECT_FALSE(j.Get("error")->text.empty());
        EXPECT_FALSE(j.Get("ok"));
    }
    // The reasons name what is wrong.
    EXPECT_NE(webtest::Post(port_, "/api/keytype", "{\"txt\": \"x\"}").body.find("missing member 'text'"),
              std::string::npos);
    EXPECT_NE(webtest::Post(port_, "/api/keypress", "{\"vk\": \"65\"}").body.find("member 'vk' must be a whole number"),
              std::string::npos);
    EXPECT_NE(webtest::Post(port_, "/api/keytype", "{\"text\": \"x\",}").body.find("invalid JSON"), std::string::npos);
}

TEST_F(WebServer, SilentAndSlowClientsHoldNobodyUp) {
    using Ms = std::chrono::milliseconds;
    const auto t0 = std::chrono::steady_clock::now();
    const int silent = webtest::Connect(port_);
    const int slow = webtest::Connect(port_);
    ASSERT_GE(silent, 0);
    ASSERT_GE(slow, 0);
    // The slow client sends its request head one byte every 150 ms (4 s in all).
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const std::string head = "GET /api/ping HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        for (char ch : head) {
            if (stop) break;
            webtest::Send(slow, std::string(1, ch));
            std::this_thread::sleep_for(Ms(150));
        }
    });
    std::this_thread::sleep_for(Ms(100));
    const auto t1 = std::chrono::steady_clock::now();
    const Reply ping = webtest::Get(port_, "/api/ping");
    EXPECT_EQ(ping.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, Ms(1500));
    // About a second after connecting, the silent one is closed unanswered; the slow one,
    // whose head is not through, is answered 408.
    EXPECT_EQ(webtest::Read_Reply(silent, 3000).status, 0);
    const auto closed = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(closed, Ms(900));
    EXPECT_LT(closed, Ms(2000));
    const Reply late = webtest::Read_Reply(slow, 3000);
    EXPECT_EQ(late.status, 408);
    stop = true;
    trickle.join();
    close(silent);
    close(slow);

    // Forty silent clients: an honest request is answered at once (a frame's time of 20 ms, here
    // 300 ms with room for a loaded machine), not after their second. They keep their places
    // until their second is past, then are closed unanswered.
    std::vector<int> many;
    for (int i = 0; i < 40; i++) many.push_back(webtest::Connect(port_));
    std::this_thread::sleep_for(Ms(50));
    for (int round = 0; round < 3; round++) {
        const auto t2 = std::chrono::steady_clock::now();
        EXPECT_EQ(webtest::Get(port_, "/api/ping").status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - t2, Ms(300)) << round;
    }
    char byte = 0;
    EXPECT_EQ(recv(many.front(), &byte, 1, MSG_DONTWAIT), -1);  // still open, nothing answered
    EXPECT_EQ(webtest::Read_Reply(many.front(), 3000).status, 0);  // closed unanswered
    for (int fd : many) close(fd);
}

// Clients that connect together and send their request a moment later are each answered: 48 of
// them, 32 that ping 30 times each, and 104, more than the 64 served at the same time (those past
// them wait, unread, for a place and are served as places free).
TEST_F(WebServer, EveryClientOfABurstIsAnswered) {
    struct Case {
        const char* what;
        int clients, rounds, wait_ms;
    } cases[] = {
        {"48 connect together, then send", 48, 1, 20},
        {"32 ping 30 times each", 32, 30, 0},
        {"104 connect together, then send", 104, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> connected{0}, answered{0}, other{0}, other_status{-1};
        std::vector<std::thread> clients;
        for (int i = 0; i < c.clients; i++)
            clients.emplace_back([&, i] {
                for (int round = 0; round < c.rounds; round++) {
                    const int fd = webtest::Connect(port_);
                    if (c.rounds == 1) {
                        connected++;
                        for (int w = 0; w < 5000 && connected < c.clients; w++)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
                    webtest::Send(fd, webtest::Request_Text("GET", i % 2 ? "/api/z80" : "/api/ping"));
                    const Reply r = webtest::Read_Reply(fd);
                    if (fd >= 0) close(fd);
                    if (r.status == 200) {
                        answered++;
                    } else {
                        other++;
                        other_status = r.status;
                    }
                }
            });
        for (std::thread& t : clients) t.join();
        EXPECT_EQ(answered.load(), c.clients * c.rounds);
        EXPECT_EQ(other.load(), 0) << "status " << other_status.load();
    }
}

// Past every bound a client is answered 503 with the reason and Retry-After, never closed
// unanswered. While 64 clients hold every place (their bodies come slowly), 16 that send a
// request wait their second for a place and are answered 503; a silent one among them is closed
// after its second, as any silent client is; the 64 are answered once their bodies are whole.
// Bodies are received 64 MiB at a time: a 17th body of 4 MiB meanwhile is answered 503 too.
TEST_F(WebServer, PastEveryBoundTheAnswerIs503WithRetryAfter) {
    using Ms = std::chrono::milliseconds;
    web_server_stop();
    opts_.request_ms = 5000;  // the slow bodies keep their places
    ASSERT_TRUE(web_server_start(&opts_));
    port_ = opts_.port;
    std::vector<int> holders;
    for (int i = 0; i < 64; i++) {
        holders.push_back(webtest::Connect(port_));
        webtest::Send(holders.back(), "POST /api/keypress HTTP/1.0\r\nContent-Length: 9\r\n\r\n{\"vk\"");
    }
    std::this_thread::sleep_for(Ms(100));
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::future<Reply>> late;
    for (int i = 0; i < 16; i++)
        late.push_back(std::async(std::launch::async, [this] { return webtest::Get(port_, "/api/ping"); }));
    const int silent = webtest::Connect(port_);
    for (auto& f : late) {
        const Reply r = f.get();
        EXPECT_EQ(r.status, 503);
        EXPECT_TRUE(r.Has_Header("Retry-After: 1\r\n")) << r.head;
        EXPECT_EQ(r.body,
                  "{\"error\":\"64 clients were being served throughout the second this one waited: try again later\"}");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - t0, Ms(900));
    EXPECT_EQ(webtest::Read_Reply(silent, 3000).status, 0);
    close(silent);
    for (int fd : holders) webtest::Send(fd, ":49}");
    for (int fd : holders) {
        EXPECT_EQ(webtest::Read_Reply(fd).status, 200);
        close(fd);
    }
    EXPECT_EQ(Poll().size(), 64u);

    const std::string head = "POST /api/basic HTTP/1.0\r\nContent-Length: " + std::to_string(kWebMaxBody) + "\r\n\r\n";
    holders.clear();
    for (int i = 0; i < 16; i++) {
        holders.push_back(webtest::Connect(port_));
        webtest::Send(holders.back(), head + "10 REM");
    }
    std::this_thread::sleep_for(Ms(100));
    const Reply refused = webtest::Raw(port_, head);
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(refused.Has_Header("Retry-After: 1\r\n")) << refused.head;
    EXPECT_EQ(refused.body, "{\"error\":\"request bodies of 67108864 bytes are being received (67108864 at most): try again later\"}");
    for (int fd : holders) close(fd);
    std::this_thread::sleep_for(Ms(100));
    // The largest body, BASIC text that BASIC holds (a line, then blank lines).
    EXPECT_EQ(webtest::Post(port_, "/api/basic", "10 REM x" + std::string(kWebMaxBody - 8, '\n')).status, 200);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes allocated and not freed (its allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the process holds on its heap now, as its allocator counts them.
size_t Live_Heap() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

}  // namespace

// Eight clients post 4 MiB texts (a line, then blank lines) for three seconds to a main loop
// slower than they are (a pass of 500 ms, about what a 4 MiB program took to tokenize here
// before tokenizing stopped at the program area's end): what waits stays within its bound (16 MiB: three such bodies), the
// requests past it are answered 503 with the reason and Retry-After, the process's heap grows by
// less than 160 MiB (every copy of a body in flight counted, the clients' own included), and
// once they stop the queue drains in a few passes and a read is answered at once.
TEST_F(WebServer, AFloodOfLargeBodiesStaysWithinBounds) {
    using Clock = std::chrono::steady_clock;
    serve_ = false;
    std::atomic<bool> stop{false};
    std::atomic<size_t> most_queued{0}, most_taken{0};
    std::atomic<int> pass_ms{500};
    // The main loop: a pass every 500 ms (20 ms once the flood is over) takes its share, answers
    // its reads and drops the rest.
    std::thread pass([&] {
        while (!stop) {
            {
                std::lock_guard<std::mutex> g(opts_.lock);
                most_queued = std::max<size_t>(most_queued, opts_.queued_bytes);
            }
            std::vector<WebPending> batch;
            if (web_server_poll(&opts_, batch)) {
                size_t bytes = 0;
                for (WebPending& r : batch) {
                    bytes += r.basic_text.size();
                    if (web_server_begin(&opts_, r)) web_server_finish(&opts_, r, std::string());
                }
                most_taken = std::max<size_t>(most_taken, bytes);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pass_ms.load()));
        }
    });
    const std::string program = "10 REM x" + std::string(4 * 1024 * 1024 - 16, '\n');
    const size_t base = Live_Heap();
    std::atomic<size_t> peak{base};
    std::atomic<bool> flooding{true};
    std::thread sampler([&] {
        while (flooding) {
            peak = std::max(peak.load(), Live_Heap());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::atomic<int> taken{0}, full{0}, late{0}, other{0}, other_status{0};
    std::vector<std::thread> clients;
    const auto until = Clock::now() + std::chrono::seconds(3);
    for (int c = 0; c < 8; c++)
        clients.emplace_back([&] {
            while (Clock::now() < until) {
                const Reply r = webtest::Post(port_, "/api/basic", program);
                if (r.status == 200) {
                    taken++;
                } else if (r.status == 503 && r.Has_Header("Retry-After: 1\r\n") &&
                           r.body.find("\"error\":\"the request queue is full (") != std::string::npos) {
                    full++;
                } else if (r.status == 408 && r.body == "{\"error\":\"request not received in time\"}") {
                    late++;  // a body slower than the server's 1.5 s on a loaded machine
                } else {
                    other++;
                    other_status = r.status;
                }
            }
        });
    for (std::thread& t : clients) t.join();
    flooding = false;
    sampler.join();
    EXPECT_GT(taken.load(), 0);
    EXPECT_GT(full.load(), 0);
    EXPECT_EQ(other.load(), 0) << "status " << other_status.load();
    EXPECT_LE(most_queued.load(), kWebMaxQueuedBytes);
    // A pass takes one large body at a time.
    EXPECT_LE(most_taken.load(), program.size());
    EXPECT_LT(peak.load() - base, size_t{160} * 1024 * 1024);
    pass_ms = 20;
    bool drained = false;
    for (int i = 0; i < 500 && !drained; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> g(opts_.lock);
        drained = opts_.queue.empty();
    }
    EXPECT_TRUE(drained);
    const auto t0 = Clock::now();
    EXPECT_EQ(webtest::Get(port_, "/api/ping").status, 200);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(400));
    stop = true;
    pass.join();
}

// A pass takes the requests in order up to its share: 64 small ones, or one large body; the
// queue holds 1,024 requests at most.
TEST_F(WebServer, EachPassTakesABoundedShare) {
    serve_ = false;
    for (int i = 0; i < 100; i++) ASSERT_EQ(webtest::Post(port_, "/api/keypress", "{\"vk\":49}").status, 200);
    EXPECT_EQ(Poll().size(), kWebPassRequests);
    EXPECT_EQ(Poll().size(), 100 - kWebPassRequests);
    const std::string large = "10 REM x" + std::string(600 * 1024, '\n');
    for (int i = 0; i < 2; i++) ASSERT_EQ(webtest::Post(port_, "/api/basic", large).status, 200);
    ASSERT_EQ(webtest::Post(port_, "/api/keypress", "{\"vk\":50}").status, 200);
    std::vector<WebPending> b = Poll();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].basic_text, large);
    b = Poll();
    ASSERT_EQ(b.size(), 2u);  // the second body and the key after it: within the share
    EXPECT_EQ(Summary(b).substr(Summary(b).size() - 5), "vk=50");
    EXPECT_EQ(Summary(Poll()), "");
    int accepted = 0;
    Reply r;
    while ((r = webtest::Post(port_, "/api/keypress", "{\"vk\":49}")).status == 200 && accepted <= 2000) accepted++;
    EXPECT_EQ(accepted, static_cast<int>(kWebMaxQueued));
    EXPECT_EQ(r.status, 503);
    EXPECT_NE(r.body.find("the request queue is full (1024 requests, "), std::string::npos) << r.body;
    // Taken by the main loop, the queue has room again.
    Poll();
    EXPECT_EQ(webtest::Post(port_, "/api/keypress", "{\"vk\":49}").status, 200);
}

TEST_F(WebServer, ForeignOriginsAndHostsAreRefused) {
    const std::string port = std::to_string(port_);
    struct Case {
        std::string headers;
        int status;
    } cases[] = {
        {"Origin: http://evil.example\r\n", 403},
        {"Origin: http://127.0.0.1:" + port + "\r\n", 200},
        {"Origin: http://localhost:" + port + "\r\n", 200},
        {"Origin: http://[::1]:" + port + "\r\n", 200},
        {"Origin: http://127.0.0.1:1\r\n", 403},
        {"Origin: null\r\n", 403},
    };
    for (const Case& c : cases) {
        const Reply r = webtest::Raw(port_, webtest::Request_Text("POST", "/api/keypress", "{\"vk\":1}", c.headers));
        EXPECT_EQ(r.status, c.status) << c.headers;
    }
    EXPECT_EQ(Poll().size(), 3u);  // only the allowed ones
    // DNS rebinding: another host name in Host.
    const std::string req = "GET /api/ping HTTP/1.0\r\nHost: evil.example:" + port + "\r\n\r\n";
    EXPECT_EQ(webtest::Raw(port_, req).status, 403);
    EXPECT_EQ(webtest::Raw(port_, "GET /api/ping HTTP/1.0\r\nHost: LocalHost:" + port + "\r\n\r\n").status, 200);
    EXPECT_EQ(webtest::Raw(port_, "GET /api/ping HTTP/1.0\r\n\r\n").status, 200);  // curl-like, no Host
}

TEST_F(WebServer, RequestSizeAndTimeRules) {
    // A body that arrives 300 ms after its headers is read whole.
    {
        const int fd = webtest::Connect(port_);
        webtest::Send(fd, "POST /api/keytype HTTP/1.0\r\nContent-Length: 17\r\n\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        webtest::Send(fd, "{\"text\":\"late\"}  ");
        EXPECT_EQ(webtest::Read_Reply(fd).status, 200);
        close(fd);
        EXPECT_EQ(Summary(Poll()), "type=late");
    }
    // 5 MiB announced: 413; no length on a POST: 400; a header block above 16 KiB: 400.
    EXPECT_EQ(webtest::Raw(port_, "POST /api/basic HTTP/1.0\r\nContent-Length: 5242880\r\n\r\n").status, 413);
    // A client that sends its 5 MiB body whole before reading reads the 413, not a reset.
    {
        const int fd = webtest::Connect(port_);
        webtest::Send(fd, "POST /api/basic HTTP/1.0\r\nContent-Length: 5242880\r\n\r\n");
        webtest::Send(fd, std::string(5242880, 'x'));
        const Reply r = webtest::Read_Reply(fd);
        close(fd);
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.body, "{\"error\":\"request too large\"}");
    }
    // Heads that cannot be served: 400, with what is wrong.
    struct Head {
        std::string text;
        const char* error;
    } heads[] = {
        {"POST /api/keytype HTTP/1.0\r\n\r\n{\"text\":\"x\"}", "a POST needs a Content-Length header"},
        {"GET /api/ping HTTP/1.0\r\nX-Pad: " + std::string(17000, 'a') + "\r\n\r\n",
         "request head above 16 KiB or not ended by a blank line"},
        {"POST /api/keytype HTTP/1.0\r\nContent-Length: 1x\r\n\r\n", "Content-Length is not a number"},
        {"POST /api/keytype HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n",
         "Transfer-Encoding is not taken: send the body with a Content-Length"},
        {"TOOLONGMETHOD / HTTP/1.0\r\n\r\n", "malformed request line"},
        {"GET /api/ping HTTP/1.0\r\nNo colon here\r\n\r\n", "malformed header line"},
    };
    for (const Head& h : heads) {
        const Reply r = webtest::Raw(port_, h.text);
        EXPECT_EQ(r.status, 400) << h.error;
        EXPECT_EQ(r.body, std::string("{\"error\":\"") + h.error + "\"}");
    }
    // A body cut short is never answered ok, and nothing is queued.
    {
        const int fd = webtest::Connect(port_);
        webtest::Send(fd, "POST /api/keytype HTTP/1.0\r\nContent-Length: 100\r\n\r\n{\"text\":\"cut\"}");
        shutdown(fd, SHUT_WR);
        const Reply r = webtest::Read_Reply(fd);
        close(fd);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body.find("\"ok\":true"), std::string::npos);
    }
    EXPECT_EQ(Summary(Poll()), "");
    // Typed text not typed yet is capped at 64 KiB in all, the text the main loop has taken
    // included: 409 with the amount queued when it is full, 413 for one text above the cap.
    web_server_set_typed_queued(&opts_, 0);  // the main loop typed what it took before
    const std::string chunk(40000, 'a');
    const std::string typed = "{\"text\":\"" + chunk + "\"}";
    EXPECT_EQ(webtest::Post(port_, "/api/keytype", typed).status, 200);
    Reply full = webtest::Post(port_, "/api/keytype", typed);
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(Parse(full).Get("queued")->number, 40000);
    EXPECT_EQ(Parse(full).Get("limit")->number, 65536);
    {
        const std::vector<WebPending> taken = Poll();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].type_text.size(), chunk.size());
    }
    full = webtest::Post(port_, "/api/keytype", typed);  // taken by the main loop, not typed yet
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(Parse(full).Get("queued")->number, 40000);
    EXPECT_EQ(webtest::Post(port_, "/api/keytype", "{\"text\":\"" + std::string(25536, 'b') + "\"}").status, 200);
    EXPECT_EQ(Poll().size(), 1u);
    web_server_set_typed_queued(&opts_, 0);  // all typed
    EXPECT_EQ(webtest::Post(port_, "/api/keytype", typed).status, 200);
    EXPECT_EQ(webtest::Post(port_, "/api/keytype", "{\"text\":\"" + std::string(65537, 'c') + "\"}").status, 413);
}

// A key code that cannot be pressed alone, and a keymap edit whose file cannot be written, are
// refused with the reason; nothing is queued for them.
TEST_F(WebServer, KeysThatCannotBePressedAndKeymapsThatCannotBeKept) {
    opts_.services.key_pressable = [](int code) { return code != 98; };
    Reply r = webtest::Post(port_, "/api/keypress", "{\"vk\":98}");
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("key code 98 cannot be pressed alone"), std::string::npos) << r.body;
    EXPECT_EQ(webtest::Post(port_, "/api/keypress", "{\"vk\":-1}").status, 400);
    EXPECT_EQ(webtest::Post(port_, "/api/keypress", "{\"vk\":256}").status, 400);
    EXPECT_EQ(Summary(Poll()), "");
    EXPECT_EQ(webtest::Post(port_, "/api/keypress", "{\"vk\":49}").status, 200);
    EXPECT_EQ(Summary(Poll()), "vk=49");
    opts_.services.keymap_folder = [] { return std::string("cannot write the keymap file in /x: Permission denied"); };
    r = webtest::Post(port_, "/api/keymap", "{\"kc\":\"0x41\",\"vk\":49}");
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.body.find("Permission denied"), std::string::npos) << r.body;
    EXPECT_EQ(Summary(Poll()), "");
}

// A disc save answers a DSK file or why there is none: 409 for an empty drive and for a disc
// not held as a DSK image, never a 500 for those.
TEST_F(WebServer, DiscSavesOfWhatCannotBeSavedAreRefused) {
    for (int drive = 0; drive < 2; drive++) {
        const Reply r = webtest::Post(port_, "/api/disk", "{\"action\":\"save\",\"drive\":" + std::to_string(drive) + "}");
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(Parse(r).Get("error")->text, std::string("drive ") + static_cast<char>('A' + drive) + " holds no disc");
    }
    Core_Disk_Init blank;
    std::memset(&blank, 0, sizeof blank);
    blank.Drive = 1;
    ASSERT_NE(Core_Disk_Create_Blank_HFE(&blank, nullptr), 0);
    const Reply r = webtest::Post(port_, "/api/disk", "{\"action\":\"save\",\"drive\":1}");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(Parse(r).Get("error")->text,
              "the disc in drive B is not held as a DSK image (an HFE or IPF image): it cannot be answered as one");
    Core_Disk_Eject(1);
}

TEST_F(WebServer, ClientsThatGoAwayAndABusyMainLoop) {
    // A client closing during a 64 KiB RAM dump does not end the program or the server.
    for (int i = 0; i < 5; i++) {
        const int fd = webtest::Connect(port_);
        webtest::Send(fd, "GET /api/ram?addr=0&len=65536 HTTP/1.0\r\n\r\n");
        close(fd);
    }
    EXPECT_EQ(webtest::Get(port_, "/api/ping").status, 200);
    // The main loop does not take the read: 503 with the reason and Retry-After, and later
    // reads work again.
    serve_ = false;
    const Reply r = webtest::Get(port_, "/api/z80");
    EXPECT_EQ(r.status, 503);
    EXPECT_TRUE(r.Has_Header("Retry-After: 1\r\n")) << r.head;
    EXPECT_EQ(r.body, "{\"error\":\"the emulator's main loop did not take the request within 400 ms: try again later\"}");
    Json j;
    EXPECT_TRUE(strict_json::Parse(r.body, j));
    serve_ = true;
    EXPECT_EQ(webtest::Get(port_, "/api/z80").status, 200);
}

TEST_F(WebServer, ScriptStatusAlwaysClosesItsDocument) {
    std::string error = "line 3: ";
    for (int i = 0; i < 600; i++) error += "\xC3\xA9\"\x01";
    error += "\xFF";
    web_server_set_script_status(&opts_, true, error);
    const Reply r = webtest::Get(port_, "/api/script");
    Json j;
    ASSERT_TRUE(strict_json::Parse(r.body, j)) << r.body;
    EXPECT_LE(r.body.size(), 2047u);
    EXPECT_TRUE(j.Get("running")->boolean);
}

TEST_F(WebServer, StoppingEndsTheConnectionInProgress) {
    const int fd = webtest::Connect(port_);
    webtest::Send(fd, "GET /api/ping HTTP/1.0\r\n");  // headers never finished
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    web_server_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_EQ(webtest::Read_Reply(fd, 2000).status, 0);
    close(fd);
    EXPECT_EQ(webtest::Connect(port_), -1);
    // It starts again on the same record.
    ASSERT_TRUE(web_server_start(&opts_));
    port_ = opts_.port;
    EXPECT_EQ(webtest::Get(port_, "/api/ping").status, 200);
}

TEST(WebServerAccess, TokenRuleOffLoopback) {
    bool loop = false;
    EXPECT_TRUE(web_parse_ipv4("127.0.0.2", &loop));
    EXPECT_TRUE(loop);
    EXPECT_TRUE(web_parse_ipv4("0.0.0.0", &loop));
    EXPECT_FALSE(loop);
    for (const char* bad : {"1.2.3", "localhost", "256.1.1.1", "", "::1"}) EXPECT_FALSE(web_parse_ipv4(bad, &loop)) << bad;
    WebServerOpts o;
    o.bind_addr = "nonsense";
    EXPECT_FALSE(web_server_start(&o));

    o.bind_addr = "0.0.0.0";
    o.port = 8765;
    o.token = "0123456789abcdef0123456789abcdef";
    WebRequest r;
    r.has_host = true;
    r.host = "192.168.1.20:8765";
    EXPECT_EQ(web_check_access(o, r), 401);
    r.token = "wrong";
    EXPECT_EQ(web_check_access(o, r), 401);
    r.token = o.token;
    EXPECT_EQ(web_check_access(o, r), 0);
    r.token.clear();
    r.query = "addr=1&token=" + o.token;
    EXPECT_EQ(web_check_access(o, r), 0);
    // The page loaded through the host's address posts with that origin.
    r.has_origin = true;
    r.origin = "http://192.168.1.20:8765";
    EXPECT_EQ(web_check_access(o, r), 0);
    r.origin = "http://evil.example";
    EXPECT_EQ(web_check_access(o, r), 403);
    // On loopback no token is needed.
    WebServerOpts l;
    WebRequest lr;
    EXPECT_EQ(web_check_access(l, lr), 0);
}

// Reads that wait for a busy main loop are set aside: three clients polling /api/ping hold up
// neither a DELETE of the script nor a control request (each answered within 100 ms), and a
// waiting read is answered as soon as the main loop has served it.
TEST_F(WebServer, WaitingReadsHoldNobodyUp) {
    using Ms = std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    serve_ = false;
    std::vector<std::future<int>> pings;
    for (int i = 0; i < 3; i++)
        pings.push_back(std::async(std::launch::async, [this] { return webtest::Get(port_, "/api/ping").status; }));
    std::this_thread::sleep_for(Ms(100));
    auto t0 = Clock::now();
    EXPECT_EQ(webtest::Raw(port_, webtest::Request_Text("DELETE", "/api/script")).status, 200);
    EXPECT_LT(Clock::now() - t0, Ms(100));
    t0 = Clock::now();
    EXPECT_EQ(webtest::Post(port_, "/api/keypress", "{\"vk\":66}").status, 200);
    EXPECT_LT(Clock::now() - t0, Ms(100));
    for (auto& p : pings) EXPECT_EQ(p.get(), 503);  // the main loop never took them
    EXPECT_EQ(Summary(Poll()), "abort | vk=66");

    auto read = std::async(std::launch::async, [this] { return webtest::Get(port_, "/api/z80").status; });
    std::this_thread::sleep_for(Ms(150));
    t0 = Clock::now();
    serve_ = true;
    EXPECT_EQ(read.get(), 200);
    EXPECT_LT(Clock::now() - t0, Ms(100));
}
