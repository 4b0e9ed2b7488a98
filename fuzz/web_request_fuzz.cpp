// libFuzzer target: any bytes as one request to the debug server, through the head reader, the
// access rules and the router (reads run in place of the main loop's hand-over). Every JSON
// answer must be one closed JSON document, a refused head says why, and what is queued stays
// within its ranges and caps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "config/core_params.h"
#include "config/logging.h"
#include "debug/web_server.h"

namespace {

// Just enough of JSON to see that an answer closes: strings, nesting, nothing after.
bool closes(const std::string& s) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < s.size(); i++) {
        const char c = s[i];
        if (in_string) {
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                i++;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            depth++;
        } else if (c == '}' || c == ']') {
            if (--depth < 0) return false;
            if (depth == 0 && i + 1 != s.size()) return false;
        }
    }
    return depth == 0 && !in_string;
}

WebServerOpts* setup() {
    static CORE_PARAM_IN in;
    static CORE_PARAM_OUT out;
    static bool paused = false;
    static double fps = 50.0;
    static std::string lang = "EN", ui = "en";
    static WebServerOpts o;
    Logger::min_level = LOG_ERROR + 1;
    init_Data_Core_Params(&in, false, 0, 2, 0);
    Core_Initialize_Emulator(&in, &out);
    o.call_inline = true;
    o.paused = &paused;
    o.fps = &fps;
    o.frame_ms = &fps;
    o.core_in = &in;
    o.core_out = &out;
    o.cur_rom_lang = &lang;
    o.cur_ui_lang = &ui;
    o.services.scripts = true;
    return &o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WebServerOpts* o = setup();
    // Half the inputs are checked as if the server listened off loopback.
    o->token = (size & 1) ? "00112233445566778899aabbccddeeff" : "";
    const char* text = reinterpret_cast<const char*>(data);
    WebRequest req;
    size_t head = 0;
    std::string why;
    const int status = web_parse_head(text, size, &req, &head, &why);
    // A refused head says why.
    if (status != 0 && status != 200 && why.empty()) __builtin_trap();
    if (status != 200) return 0;
    if (head > size || req.content_length > kWebMaxBody) __builtin_trap();
    const size_t avail = size - head;
    req.body.assign(text + head, avail < req.content_length ? avail : req.content_length);
    if (web_check_access(*o, req) != 0) return 0;
    WebAnswer a;
    web_route(*o, req, &a);
    const std::string whole = web_format_answer(a);
    if (whole.compare(0, 9, "HTTP/1.0 ") != 0) __builtin_trap();
    if (a.content_type == "application/json" && !closes(a.body)) __builtin_trap();
    std::vector<WebPending> queued;
    web_server_poll(o, queued);
    size_t typed = 0;
    for (const WebPending& q : queued) {
        typed += q.type_text.size();
        if (q.ram_addr + q.ram_data.size() > 0x10000) __builtin_trap();
        if (q.disk_drive > 1 || (q.vkeys.size() == 1 && q.vkeys[0] > 255)) __builtin_trap();
    }
    if (typed > kWebMaxTypeText) __builtin_trap();
    if (o->queue.size() > kWebMaxQueued || o->queued_bytes > kWebMaxQueuedBytes) __builtin_trap();
    return 0;
}
