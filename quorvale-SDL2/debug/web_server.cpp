// HTTP/1.0 debug server.
#include "debug/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "Core_Quorvale_DLL.h"
#include "config/quorvale_helpers.h"
#include "debug/web_json.h"
#include "debug/web_page.h"
#include "debug/web_views.h"
#include "input/cpc_keymap.h"

namespace {

WebServerOpts* g_opts = nullptr;
std::atomic<bool> g_running{false};
int g_listen_fd = -1;
std::thread g_thread;

const char kOk[] = "{\"ok\":true}";

using Clock = std::chrono::steady_clock;

// ---- Answers ----

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 413: return "Request Entity Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

void set(WebAnswer* a, int status, const char* type, std::string body) {
    a->status = status;
    a->content_type = type;
    a->body = std::move(body);
}
void json(WebAnswer* a, int status, std::string body) { set(a, status, "application/json", std::move(body)); }
void ok(WebAnswer* a) { json(a, 200, kOk); }
void bad_request(WebAnswer* a) { set(a, 400, "text/plain", "Bad Request"); }
void busy(WebAnswer* a) { json(a, 503, "{\"error\":\"emulator busy\"}"); }
void body_error(WebAnswer* a, const JsonBody& b) {
    json(a, 400, "{\"error\":\"" + json_escape_str_max(b.error(), 512) + "\"}");
}
// The body read as a JSON object; when it is not one, the answer is 400 with the reason.
bool read_body(const WebRequest& r, JsonBody* b, WebAnswer* a) {
    if (b->parse(r.body)) return true;
    body_error(a, *b);
    return false;
}
// A member the request cannot go without; when it is missing, the answer is 400.
bool require(const JsonBody& b, const char* name, WebAnswer* a) {
    if (b.has(name)) return true;
    json(a, 400, std::string("{\"error\":\"missing member '") + name + "'\"}");
    return false;
}

// ---- Hand-over of reads to the main loop ----

// Runs fn on the main loop between two frames and waits for it; false when the main loop did not
// take it within the wait (or the server stops): then fn never runs.
bool run_on_main(WebServerOpts& o, const std::function<void()>& fn) {
    if (o.call_inline) {
        fn();
        return true;
    }
    std::unique_lock<std::mutex> lk(o.call_lock);
    o.call = &fn;
    o.call_state = 1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.main_wait_ms);
    while (o.call_state != 3) {
        if (o.call_state == 1) {
            const bool timed_out = o.call_cv.wait_until(lk, deadline) == std::cv_status::timeout;
            if (o.call_state == 1 && (timed_out || !g_running.load())) {
                o.call = nullptr;
                o.call_state = 0;
                return false;
            }
        } else {
            o.call_cv.wait(lk);  // running: it ends between two frames
        }
    }
    o.call = nullptr;
    o.call_state = 0;
    return true;
}

// Reads one view on the main loop into a JSON answer.
template <class F>
void view(WebServerOpts& o, WebAnswer* a, F build) {
    std::string body;
    if (run_on_main(o, [&] { body = build(); }))
        json(a, 200, std::move(body));
    else
        busy(a);
}

template <class F>
void queue(WebServerOpts& o, F fill) {
    std::lock_guard<std::mutex> g(o.lock);
    fill(o.queue);
    o.queue.pending = true;
}

bool contains(const std::string& s, const char* text) { return s.find(text) != std::string::npos; }

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    return s.substr(a, b - a);
}

bool equal_constant_time(const std::string& a, const std::string& b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string random_token() {
    std::random_device rd;
    char buf[40];
    snprintf(buf, sizeof buf, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
    return buf;
}

// ---- Routes ----

void route_config_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    const int model = json_int(b, "cpc_model", -1);
    const int crtc = json_int(b, "crtc_type", -1);
    std::string lang = json_str(b, "rom_lang");
    const bool soft = json_bool(b, "do_soft_reset"), hard = json_bool(b, "do_hard_reset");
    const bool has_pause = json_has(b, "paused"), pause = json_bool(b, "paused");
    const bool has_map = json_has(b, "mapping_keyboard"), map = json_bool(b, "mapping_keyboard");
    if (!b.ok()) return body_error(a, b);
    if ((model != -1 && !(model == 0 || model == 1 || model == 2 || model == 4 || model == 5 || model == 6)) ||
        (crtc != -1 && (crtc < 0 || crtc > 4))) {
        json(a, 400, "{\"error\":\"invalid cpc_model or crtc_type\"}");
        return;
    }
    if (crtc != -1) {
        // A type the model asked for, or the one running, cannot have: the Plus ASIC's CRTC on a
        // classic model, a classic type on a Plus.
        int m = model;
        if (m == -1 && !run_on_main(o, [&] { m = o.core_in ? o.core_in->MODELE_CPC : 2; })) {
            busy(a);
            return;
        }
        if (!crtc_fits_model(crtc, static_cast<u8>(m))) {
            json(a, 409, "{\"error\":\"" + json_escape_str_max(crtc_model_refusal(crtc, static_cast<u8>(m)), 1024) + "\"}");
            return;
        }
    }
    {
        const char* canonical = rom_lang_canonical(lang.c_str());
        lang = canonical ? canonical : "";
    }
    if (model != -1 || !lang.empty()) {
        std::string refusal;
        if (!o.services.config_refusal) {
            refusal = "model and language changes are not available";
        } else if (!run_on_main(o, [&] { refusal = o.services.config_refusal(model, lang); })) {
            busy(a);
            return;
        }
        if (!refusal.empty()) {
            json(a, 409, "{\"error\":\"" + json_escape_str_max(refusal, 1024) + "\"}");
            return;
        }
    }
    queue(o, [&](WebPending& q) {
        if (model >= 0) q.new_model = static_cast<int8_t>(model);
        if (crtc >= 0) q.new_crtc = static_cast<int8_t>(crtc);
        if (!lang.empty()) q.new_rom_lang = lang;
        if (soft) q.soft_reset = true;
        if (hard) q.hard_reset = true;
        if (has_pause) {
            q.pause_set = true;
            q.pause_value = pause;
        }
        if (has_map) {
            q.mapping_keyboard_set = true;
            q.mapping_keyboard = map;
        }
    });
    ok(a);
}

void route_ram_get(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    long addr = query_int(r.query, "addr", 0), len = query_int(r.query, "len", 256);
    const long bank = query_int(r.query, "bank", 0);
    addr = addr < 0 ? 0 : addr > 65535 ? 65535 : addr;
    len = len < 1 ? 1 : len > 65536 ? 65536 : len;
    view(o, a, [&] {
        const u8* data = nullptr;
        if (bank >= 1 && bank <= 64) {
            data = o.core_out ? o.core_out->pExtended_RAM[bank - 1] : nullptr;
            if (!data) return std::string("{\"error\":\"ram unavailable\"}");
        }
        return build_ram_json(o, static_cast<u16>(addr), static_cast<int>(len), data);
    });
}

void route_ram_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    const int addr = json_int(b, "addr", 0);
    const bool exec = json_bool(b, "exec");
    const int entry = json_int(b, "entry", addr);
    std::vector<u8> bytes = decode_hex_data(json_str(b, "data"));
    if (!b.ok()) return body_error(a, b);
    if (!bytes.empty() || exec) {
        queue(o, [&](WebPending& q) {
            q.ram_data = std::move(bytes);
            q.ram_write = true;
            q.ram_addr = static_cast<u16>(addr);
            q.exec = exec;
            q.exec_addr = static_cast<u16>(entry);
        });
    }
    ok(a);
}

void route_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    const std::string& p = r.path;
    JsonBody b;
    if (p != "/api/basic" && !read_body(r, &b, a)) return;
    if (p == "/api/exec") {
        if (!require(b, "addr", a)) return;
        const int addr = json_int(b, "addr", -1);
        if (!b.ok()) return body_error(a, b);
        if (addr >= 0) {
            queue(o, [&](WebPending& q) {
                q.ram_write = true;
                q.ram_data.clear();
                q.exec = true;
                q.exec_addr = static_cast<u16>(addr);
            });
        }
        ok(a);
    } else if (p == "/api/keytype") {
        if (!require(b, "text", a)) return;
        const std::string text = json_str(b, "text");
        if (!b.ok()) return body_error(a, b);
        if (!text.empty()) {
            bool room = true;
            {
                std::lock_guard<std::mutex> g(o.lock);
                room = o.queue.type_text.size() + text.size() <= kWebMaxTypeText;
                if (room) {
                    o.queue.type_text += text;
                    o.queue.pending = true;
                }
            }
            if (!room) {
                json(a, 413, "{\"error\":\"typed text too long\"}");
                return;
            }
        }
        ok(a);
    } else if (p == "/api/keypress") {
        if (!require(b, "vk", a)) return;
        const int vk = json_int(b, "vk", -1);
        if (!b.ok()) return body_error(a, b);
        if (vk >= 0 && vk <= 255) queue(o, [&](WebPending& q) { q.vkeys.push_back(static_cast<u16>(vk)); });
        ok(a);
    } else {  // /api/basic
        const bool reset = contains(r.query, "reset=1"), run = contains(r.query, "run=1");
        if (!r.body.empty()) {
            queue(o, [&](WebPending& q) {
                q.basic_text = r.body;
                q.basic_reset = reset;
                q.basic_run = run;
                if (reset) q.hard_reset = true;
            });
        }
        ok(a);
    }
}

void route_script(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    if (r.method == "GET") {
        bool running;
        std::string error;
        {
            std::lock_guard<std::mutex> g(o.lock);
            running = o.script_running;
            error = o.script_error;
        }
        static const size_t kFrame = sizeof("{\"running\":false,\"error\":\"\"}") - 1;
        json(a, 200, std::string("{\"running\":") + (running ? "true" : "false") + ",\"error\":\"" +
                         json_escape_str_max(error, 2047 - kFrame) + "\"}");
        return;
    }
    if (!o.services.scripts) {
        json(a, 501, "{\"error\":\"scripts are not supported by this build\"}");
        return;
    }
    if (r.method == "POST") {
        const bool csl = !contains(r.query, "lang=lua");
        if (!r.body.empty()) {
            queue(o, [&](WebPending& q) {
                q.script_text = r.body;
                q.script_is_csl = csl;
            });
        }
    } else {
        if (o.services.script_abort) o.services.script_abort();
        queue(o, [](WebPending& q) { q.script_abort = true; });
    }
    ok(a);
}

bool is_dsk(const u8* data, u32 length) {
    return length >= 8 && (std::memcmp(data, "EXTENDED", 8) == 0 || std::memcmp(data, "MV - CPC", 8) == 0);
}

void route_disk(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    const std::string action = json_str(b, "action");
    int drive = json_int(b, "drive", 0);
    if (!b.ok()) return body_error(a, b);
    if (drive != 0 && drive != 1) drive = 0;
    if (action == "create") {
        queue(o, [&](WebPending& q) {
            q.disk_create = true;
            q.disk_drive = static_cast<u8>(drive);
        });
        ok(a);
        return;
    }
    if (action != "save") {
        bad_request(a);
        return;
    }
    std::string image;
    bool saved = false;
    // The drive's changed tracks go into the core's own copy of the image, as a write-back does,
    // so that successive saves add up; the answer is that copy, whatever its length.
    const bool ran = run_on_main(o, [&] {
        Core_Disk_Info_Record info;
        std::memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(static_cast<u16>(drive), &info);
        if (!info.pBuffer || !is_dsk(info.pBuffer, info.Length)) return;
        if (!Core_Disk_Write_DSK_File(info.pBuffer, static_cast<u16>(drive))) return;
        std::memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(static_cast<u16>(drive), &info);  // a grown image is a new copy
        if (!info.pBuffer) return;
        image.assign(reinterpret_cast<const char*>(info.pBuffer), info.Length);
        saved = true;
    });
    if (!ran) {
        busy(a);
        return;
    }
    if (!saved) {
        json(a, 500, "{\"error\":\"no disk or save failed\"}");
        return;
    }
    set(a, 200, "application/octet-stream", std::move(image));
    char buf[96];
    snprintf(buf, sizeof buf, "Content-Disposition: attachment; filename=\"disk_%c.dsk\"\r\n", 'A' + drive);
    a->extra_headers = buf;
}

void route_keymap_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    const std::string kc_text = json_str(b, "kc");
    const int vk = json_int(b, "vk", -1), vk_s = json_int(b, "vk_s", -1);
    const bool nomod = json_bool(b, "nomod");
    if (!b.ok()) return body_error(a, b);
    char* end = nullptr;
    const unsigned long long kc = kc_text.empty() ? 0 : std::strtoull(kc_text.c_str(), &end, 0);
    if (kc_text.empty() || end == kc_text.c_str() || kc > 0xFFFFFFFFull || vk < 0 || vk > 255) {
        json(a, 400, "{\"error\":\"invalid params\"}");
        return;
    }
    queue(o, [&](WebPending& q) {
        q.keymap_set = true;
        q.keymap_kc = static_cast<uint32_t>(kc);
        q.keymap_vk = static_cast<u16>(vk);
        q.keymap_vk_s = static_cast<u16>(vk_s >= 0 && vk_s <= 255 ? vk_s : vk);
        q.keymap_nomod = nomod;
    });
    ok(a);
}

bool one_of(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

}  // namespace

// ---- Request head ----

int web_parse_head(const char* data, size_t len, WebRequest* req, size_t* head_len) {
    const std::string text(data, len < kWebMaxHead + 4 ? len : kWebMaxHead + 4);
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return len >= kWebMaxHead ? 400 : 0;
    if (end + 4 > kWebMaxHead) return 400;
    *head_len = end + 4;
    *req = WebRequest();
    size_t line_end = text.find("\r\n");
    const std::string line = text.substr(0, line_end);
    // Request line: method, target, version.
    const size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos || sp1 == 0 || sp1 > 7) return 400;
    req->method = line.substr(0, sp1);
    for (char c : req->method)
        if (c < 'A' || c > 'Z') return 400;
    size_t t0 = sp1;
    while (t0 < line.size() && line[t0] == ' ') t0++;
    size_t t1 = line.find(' ', t0);
    if (t1 == std::string::npos) t1 = line.size();
    req->target = line.substr(t0, t1 - t0);
    if (req->target.empty() || req->target.size() > 511) return 400;
    for (char c : req->target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return 400;
    const size_t q = req->target.find('?');
    req->path = req->target.substr(0, q);
    if (q != std::string::npos) req->query = req->target.substr(q + 1);
    if (req->path.size() > 255) return 400;
    // Header lines.
    for (size_t at = line_end + 2; at < end + 2;) {
        const size_t e = text.find("\r\n", at);
        const std::string h = text.substr(at, e - at);
        at = e + 2;
        const size_t colon = h.find(':');
        if (colon == std::string::npos || colon == 0) return 400;
        const std::string name = lower(h.substr(0, colon));
        const std::string value = trim(h.substr(colon + 1));
        if (name == "host") {
            if (req->has_host && req->host != value) return 400;
            req->has_host = true;
            req->host = value;
        } else if (name == "origin") {
            if (req->has_origin && req->origin != value) return 400;
            req->has_origin = true;
            req->origin = value;
        } else if (name == "x-quorvale-token") {
            req->token = value;
        } else if (name == "content-length") {
            if (value.empty() || value.size() > 12) return value.size() > 12 ? 413 : 400;
            size_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return 400;
                n = n * 10 + static_cast<size_t>(c - '0');
            }
            if (req->has_length && req->content_length != n) return 400;
            req->has_length = true;
            req->content_length = n;
        } else if (name == "transfer-encoding") {
            return 400;  // bodies come with a length
        }
    }
    if (req->has_length && req->content_length > kWebMaxBody) return 413;
    if (req->method == "POST" && !req->has_length) return 400;
    return 200;
}

bool web_parse_ipv4(const std::string& text, bool* loopback) {
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    if (loopback) *loopback = (ntohl(a.s_addr) >> 24) == 127;
    return true;
}

int web_check_access(const WebServerOpts& o, const WebRequest& r) {
    const std::string port = std::to_string(o.port);
    const bool token_mode = !o.token.empty();
    if (token_mode) {
        std::string given = r.token;
        if (given.empty()) query_text(r.query, "token", &given);
        if (!equal_constant_time(given, o.token)) return 401;
    }
    const std::string names[4] = {"127.0.0.1", "localhost", "[::1]", lower(o.bind_addr)};
    if (r.has_host && !token_mode) {
        // A page reached through another host name (DNS rebinding) is not served.
        const std::string host = lower(r.host);
        bool known = false;
        for (const std::string& n : names) known = known || host == n || host == n + ":" + port;
        if (!known) return 403;
    }
    if (r.has_origin) {
        bool known = false;
        for (const std::string& n : names) known = known || r.origin == "http://" + n + ":" + port;
        // Off loopback the page is loaded through the host's own address.
        if (token_mode && r.has_host) known = known || lower(r.origin) == "http://" + lower(r.host);
        if (!known) return 403;
    }
    return 0;
}

void web_route(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    const std::string& m = r.method;
    const std::string& p = r.path;
    *a = WebAnswer();
    if (p == "/" || p == "/index.html") {
        set(a, 200, "text/html; charset=utf-8", web_page(o.html_path));
        return;
    }
    if (m == "GET" && p.compare(0, 5, "/api/") == 0) {
        if (p == "/api/ping") return view(o, a, [&] { return "{\"ok\":true,\"emu\":" + build_emu_json(o) + "}"; });
        if (p == "/api/z80") return view(o, a, build_z80_json);
        if (p == "/api/ga") return view(o, a, build_ga_json);
        if (p == "/api/psg") return view(o, a, build_psg_json);
        if (p == "/api/fdc") return view(o, a, build_fdc_json);
        if (p == "/api/state") return view(o, a, [&] { return build_state_json(o); });
        if (p == "/api/keymatrix") return view(o, a, [] { return "{\"matrix\":" + build_keymatrix_json() + "}"; });
        if (p == "/api/audio") {
            long frames = query_int(r.query, "frames", 512);
            if (frames < 1 || frames > 2048) frames = 512;
            return view(o, a, [&] { return build_audio_json(o, static_cast<int>(frames)); });
        }
    }
    if (p == "/api/config") {
        if (m == "GET") return view(o, a, [&] { return build_config_json(o); });
        if (m == "POST") return route_config_post(o, r, a);
        return bad_request(a);
    }
    if (p == "/api/ram") {
        if (m == "GET") return route_ram_get(o, r, a);
        if (m == "POST") return route_ram_post(o, r, a);
        return bad_request(a);
    }
    if (m == "POST" && one_of(p, {"/api/exec", "/api/keytype", "/api/keypress", "/api/basic"}))
        return route_post(o, r, a);
    if (p == "/api/script") {
        if (m == "GET" || m == "POST" || m == "DELETE") return route_script(o, r, a);
        return bad_request(a);
    }
    if (p == "/api/disk") {
        if (m == "POST") return route_disk(o, r, a);
        return bad_request(a);
    }
    if (m == "GET" && p == "/api/basic_state") return view(o, a, [&] { return build_basic_state_json(o); });
    if (m == "GET" && p == "/api/basic_export") {
        std::string text;
        bool have = false;
        const bool verbose = contains(r.query, "verbose=1");
        if (run_on_main(o, [&] { have = build_basic_listing(o, verbose, &text); }) && have)
            set(a, 200, "text/plain; charset=utf-8", std::move(text));
        else
            set(a, 503, "text/plain", "");
        return;
    }
    if (p == "/api/lang") {
        if (m == "GET") {
            return view(o, a, [&] {
                const std::string lang =
                    (o.cur_ui_lang && !o.cur_ui_lang->empty()) ? json_escape_str_max(*o.cur_ui_lang, 32) : "en";
                return "{\"lang\":\"" + lang + "\"}";
            });
        }
        if (m == "POST") {
            JsonBody b;
            if (!read_body(r, &b, a)) return;
            if (!require(b, "lang", a)) return;
            const std::string lang = json_str(b, "lang");
            if (!b.ok()) return body_error(a, b);
            if (!one_of(lang, {"en", "fr", "es", "de"})) return json(a, 400, "{\"error\":\"invalid lang\"}");
            queue(o, [&](WebPending& q) { q.new_ui_lang = lang; });
            return ok(a);
        }
        return bad_request(a);
    }
    if (p == "/api/keymap") {
        if (m == "GET") return view(o, a, [] { return cpc_keymap_to_json(); });
        if (m == "POST") return route_keymap_post(o, r, a);
    }
    if (m == "OPTIONS") {
        a->status = 204;
        a->content_type.clear();
        a->extra_headers = "Allow: GET, POST, DELETE, OPTIONS\r\n";
        return;
    }
    set(a, 404, "text/plain", "Not Found");
}

std::string web_format_answer(const WebAnswer& a) {
    char head[256];
    if (a.status == 204) {
        snprintf(head, sizeof head, "HTTP/1.0 204 No Content\r\n");
        return head + a.extra_headers + "Content-Length: 0\r\n\r\n";
    }
    snprintf(head, sizeof head, "HTTP/1.0 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n",
             a.status, reason(a.status), a.content_type.c_str(), a.body.size());
    std::string out = head;
    out += a.extra_headers;
    out += "\r\n";
    out += a.body;
    return out;
}

// ---- Socket side ----

namespace {

// Connections read at the same time; more wait in the listen queue.
constexpr size_t kMaxClients = 16;
// How long the server sleeps at most between two looks at the stop flag.
constexpr int kIdleMs = 200;

enum class Stage { HEAD, BODY, SEND };

// One connection: its request arrives in pieces, its answer leaves in pieces, and neither ever
// holds up another client.
struct Client {
    int fd = -1;
    Stage stage = Stage::HEAD;
    std::string in;
    WebRequest req;
    size_t head_len = 0;
    std::string out;
    size_t sent = 0;
    Clock::time_point deadline;
};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void start_answer(Client& c, const WebAnswer& a, int send_ms) {
    c.out = web_format_answer(a);
    if (c.req.method == "HEAD") c.out.resize(c.out.size() - a.body.size());
    c.sent = 0;
    c.stage = Stage::SEND;
    c.deadline = Clock::now() + std::chrono::milliseconds(send_ms);
}

void start_error(Client& c, int status, const char* body, int send_ms) {
    WebAnswer a;
    json(&a, status, body);
    c.req.method.clear();
    start_answer(c, a, send_ms);
}

// The request is whole: check it, route it, start the answer.
void dispatch(WebServerOpts& o, Client& c) {
    c.req.body.assign(c.in, c.head_len, c.req.content_length);
    c.in.clear();
    c.in.shrink_to_fit();
    WebAnswer a;
    const int refused = web_check_access(o, c.req);
    if (refused == 401)
        json(&a, 401, "{\"error\":\"token required\"}");
    else if (refused)
        json(&a, 403, "{\"error\":\"forbidden\"}");
    else
        web_route(o, c.req, &a);
    c.req.body.clear();
    start_answer(c, a, o.send_ms);
}

// What arrived so far moves the request on; false when the connection is to be closed now.
bool advance(WebServerOpts& o, Client& c) {
    if (c.stage == Stage::HEAD) {
        const int status = web_parse_head(c.in.data(), c.in.size(), &c.req, &c.head_len);
        if (status == 0) return true;
        if (status != 200) {
            start_error(c, status, status == 413 ? "{\"error\":\"request too large\"}" : "{\"error\":\"bad request\"}",
                        o.send_ms);
            return true;
        }
        c.stage = Stage::BODY;
        c.deadline = Clock::now() + std::chrono::milliseconds(o.request_ms);
    }
    if (c.stage == Stage::BODY && c.in.size() - c.head_len >= c.req.content_length) dispatch(o, c);
    return true;
}

// Reads what the client sent; false when it closed or failed.
bool receive(WebServerOpts& o, Client& c) {
    char chunk[16384];
    const size_t want = c.stage == Stage::HEAD ? kWebMaxHead + 4 - c.in.size()
                                               : c.head_len + c.req.content_length - c.in.size();
    const ssize_t n = recv(c.fd, chunk, want < sizeof chunk ? want : sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
        // Closed before the request was whole: a started request is answered, never ok.
        if (c.stage == Stage::BODY) {
            start_error(c, 400, "{\"error\":\"incomplete body\"}", o.send_ms);
            return true;
        }
        if (!c.in.empty()) {
            start_error(c, 400, "{\"error\":\"bad request\"}", o.send_ms);
            return true;
        }
        return false;
    }
    c.in.append(chunk, static_cast<size_t>(n));
    return advance(o, c);
}

// Sends what the socket takes; false when the answer is out or the client went away.
bool transmit(Client& c) {
    while (c.sent < c.out.size()) {
        const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        c.sent += static_cast<size_t>(n);
    }
    return false;
}

// Past its deadline: a head or body that did not come in time is answered 408 when part of it
// came; a client that sent nothing, or does not take its answer, is dropped.
bool expire(WebServerOpts& o, Client& c) {
    if (Clock::now() < c.deadline) return true;
    if (c.stage == Stage::SEND || (c.stage == Stage::HEAD && c.in.empty())) return false;
    start_error(c, 408, "{\"error\":\"request not received in time\"}", o.send_ms);
    return true;
}

void server_thread_fn() {
    WebServerOpts& o = *g_opts;
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    while (g_running.load()) {
        fds.clear();
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(kIdleMs);
        for (const Client& c : clients) {
            fds.push_back(pollfd{c.fd, static_cast<short>(c.stage == Stage::SEND ? POLLOUT : POLLIN), 0});
            if (c.deadline < next) next = c.deadline;
        }
        const bool room = clients.size() < kMaxClients;
        if (room) fds.push_back(pollfd{g_listen_fd, POLLIN, 0});
        const int r = poll(fds.data(), fds.size(), remaining_ms(next));
        if (!g_running.load()) break;
        if (r < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Clients first, in the order they came; then the new ones.
        const size_t count = clients.size();
        size_t keep = 0;
        for (size_t k = 0; k < count; k++) {
            Client& c = clients[k];
            bool alive = true;
            if (r > 0 && fds[k].revents) {
                alive = c.stage == Stage::SEND ? transmit(c) : receive(o, c);
            }
            // What came while another request was being answered counts before the deadline.
            if (alive && c.stage != Stage::SEND && Clock::now() >= c.deadline) alive = receive(o, c);
            if (alive) alive = expire(o, c);
            // An answer made just now goes out at once when the socket takes it.
            if (alive && c.stage == Stage::SEND && c.sent == 0) alive = transmit(c);
            if (!alive) {
                close(c.fd);
                continue;
            }
            if (keep != k) clients[keep] = std::move(c);
            keep++;
        }
        clients.resize(keep);
        if (room && r > 0 && fds.back().revents & POLLIN) {
            for (;;) {
                const int fd = accept4(g_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) break;
                Client c;
                c.fd = fd;
                c.deadline = Clock::now() + std::chrono::milliseconds(o.head_ms);
                clients.push_back(std::move(c));
                if (clients.size() >= kMaxClients) break;
            }
        }
    }
    for (const Client& c : clients) close(c.fd);
}

}  // namespace

bool web_server_start(WebServerOpts* opts) {
    if (!opts || g_thread.joinable()) return false;
    bool loopback = false;
    if (!web_parse_ipv4(opts->bind_addr, &loopback)) {
        Logger::log(LOG_ERROR, "Web debug server: invalid bind address '%s'", opts->bind_addr.c_str());
        return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(opts->port);
    inet_pton(AF_INET, opts->bind_addr.c_str(), &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    socklen_t alen = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) == 0) opts->port = ntohs(addr.sin_port);
    opts->token = loopback ? std::string() : random_token();
    if (!loopback)
        Logger::log(LOG_WARNING,
                    "Web debug server on %s (not loopback): every request needs the token %s "
                    "(header X-Quorvale-Token or query token=)",
                    opts->bind_addr.c_str(), opts->token.c_str());
    {
        std::lock_guard<std::mutex> g(opts->call_lock);
        opts->call = nullptr;
        opts->call_state = 0;
    }
    g_opts = opts;
    g_listen_fd = fd;
    g_running = true;
    g_thread = std::thread(server_thread_fn);
    return true;
}

void web_server_stop() {
    if (!g_thread.joinable()) return;
    g_running = false;
    {
        std::lock_guard<std::mutex> g(g_opts->call_lock);
        g_opts->call_cv.notify_all();
    }
    shutdown(g_listen_fd, SHUT_RDWR);
    g_thread.join();
    close(g_listen_fd);
    g_listen_fd = -1;
    g_opts = nullptr;
}

bool web_server_running() { return g_thread.joinable(); }

void web_server_service(WebServerOpts* o) {
    std::unique_lock<std::mutex> lk(o->call_lock);
    if (o->call_state != 1 || !o->call) return;
    o->call_state = 2;
    const std::function<void()>* fn = o->call;
    lk.unlock();
    (*fn)();
    lk.lock();
    o->call_state = 3;
    o->call_cv.notify_all();
}

bool web_server_poll(WebServerOpts* o, WebPending& out) {
    std::lock_guard<std::mutex> g(o->lock);
    if (!o->queue.pending) return false;
    out = std::move(o->queue);
    o->queue = WebPending();
    return true;
}

void web_server_set_script_status(WebServerOpts* o, bool running, const std::string& error) {
    std::lock_guard<std::mutex> g(o->lock);
    o->script_running = running;
    if (o->script_error != error) o->script_error = error;
}
