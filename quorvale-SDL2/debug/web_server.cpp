// HTTP/1.0 debug server.
#include "debug/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "Core_Quorvale_DLL.h"
#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "config/cpc_models.h"
#include "config/logging.h"
#include "debug/web_json.h"
#include "debug/web_page.h"
#include "debug/web_views.h"
#include "input/cpc_key_names.h"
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
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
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
// The main loop did not take a read in time: the client tries again in a second.
void busy(WebAnswer* a, int waited_ms) {
    json(a, 503, "{\"error\":\"the emulator's main loop did not take the request within " + std::to_string(waited_ms) +
                     " ms: try again later\"}");
    a->extra_headers = "Retry-After: 1\r\n";
}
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

}  // namespace

struct WebCall {
    enum State { WAITING, RUNNING, DONE, DROPPED };
    std::function<void(WebAnswer*)> run;  // on the main loop
    bool check = false;  // the request is applied when run answers 200, and answered after it
    WebAnswer answer;
    State state = WAITING;  // under call_lock
};

namespace {

// What a request holds while it waits: its record, its texts and data, its call.
size_t pending_bytes(const WebPending& r) {
    return sizeof r + r.ram_data.capacity() + r.type_text.capacity() + r.vkeys.capacity() * sizeof(uint16_t) +
           r.script_text.capacity() + r.new_rom_lang.capacity() + r.new_ui_lang.capacity() + r.basic_text.capacity() +
           (r.call ? sizeof(WebCall) : 0);
}

// A reset ends the typed text that waits before it (a request with a check may not be done: it
// ends none here).
bool ends_typed_text(const WebPending& r) { return !r.call && (r.hard_reset || r.soft_reset); }

// Under o.lock: the typed text that waits once the queued requests are done, in their order.
size_t typed_text_waiting(const WebServerOpts& o) {
    size_t n = o.typed_queued;
    for (const WebPending& r : o.queue) {
        if (ends_typed_text(r)) n = 0;
        n += r.type_text.size();
    }
    return n;
}

// Under o.lock: the request goes at the end of the queue when the queue has room for it.
bool push_locked(WebServerOpts& o, WebPending& request) {
    const size_t bytes = pending_bytes(request);
    if (o.queue.size() >= kWebMaxQueued || o.queued_bytes + bytes > kWebMaxQueuedBytes) return false;
    request.queued_bytes = bytes;
    o.queued_bytes += bytes;
    o.queue.push_back(std::move(request));
    return true;
}

// 503 with what waits: the client tries again once the main loop has taken some of it.
void queue_full(const WebServerOpts& o, WebAnswer* a) {
    json(a, 503, "{\"error\":\"the request queue is full (" + std::to_string(o.queue.size()) + " requests, " +
                     std::to_string(o.queued_bytes) + " of " + std::to_string(kWebMaxQueuedBytes) +
                     " bytes wait for the emulator): try again later\"}");
    a->extra_headers = "Retry-After: 1\r\n";
}

// Appends one request to the queue, after every request received before it; false, with the
// 503 answered, when the queue is full.
bool queue(WebServerOpts& o, WebPending&& request, WebAnswer* a) {
    std::lock_guard<std::mutex> g(o.lock);
    if (push_locked(o, request)) return true;
    queue_full(o, a);
    return false;
}

// The answer is made by fn on the main loop at the request's turn; the connection waits for it
// while the server serves the others. With a request, fn is its check: the request is applied
// when fn answers 200.
void later(WebServerOpts& o, WebAnswer* a, std::function<void(WebAnswer*)> fn, WebPending* request = nullptr) {
    if (o.call_inline) {
        fn(a);
        if (request && a->status == 200) queue(o, std::move(*request), a);
        return;
    }
    auto call = std::make_shared<WebCall>();
    call->run = std::move(fn);
    call->check = request != nullptr;
    WebPending entry = request ? std::move(*request) : WebPending();
    entry.call = call;
    if (queue(o, std::move(entry), a)) a->later = std::move(call);
}

// One view read on the main loop into a JSON answer.
template <class F>
void view(WebServerOpts& o, WebAnswer* a, F build) {
    later(o, a, [build](WebAnswer* x) { json(x, 200, build()); });
}

// A request applied at its turn and answered once applied (ok, or the machine's refusal).
void applied(WebServerOpts& o, WebAnswer* a, WebPending&& request) {
    later(o, a, [](WebAnswer* x) { ok(x); }, &request);
}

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

// ---- Checks of the members of a body ----

// 400 with the reason.
void refuse(WebAnswer* a, const std::string& why) {
    json(a, 400, "{\"error\":\"" + json_escape_str_max(why, 512) + "\"}");
}

// A whole-number member within [lo, hi]; a missing one (or null) leaves *out alone. False, with
// the 400 answered, when it is not a whole number or out of range.
bool whole(const JsonBody& b, const char* name, long long lo, long long hi, int* out, WebAnswer* a) {
    if (!b.has(name)) return true;
    const JsonBody::Member* m = b.find(name);
    if (m->kind != JsonBody::NUMBER || !m->integral) {
        refuse(a, std::string("member '") + name + "' must be a whole number");
        return false;
    }
    if (m->value < lo || m->value > hi) {
        refuse(a, std::string("member '") + name + "' " + std::to_string(m->value) + " is out of range (" +
                      std::to_string(lo) + " to " + std::to_string(hi) + ")");
        return false;
    }
    *out = static_cast<int>(m->value);
    return true;
}

// A body member read with the typed lookups; false (400 answered) once one had the wrong type.
bool typed_ok(const JsonBody& b, WebAnswer* a) {
    if (b.ok()) return true;
    body_error(a, b);
    return false;
}

// ---- Routes ----

void route_config_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    int model = -1, crtc = -1;  // -1: kept
    if (!whole(b, "cpc_model", -1, 6, &model, a) || !whole(b, "crtc_type", -1, 4, &crtc, a)) return;
    if (model == 3) return refuse(a, "'cpc_model' 3 is not a model (0, 1, 2, 4, 5 or 6)");
    std::string lang = json_str(b, "rom_lang");
    WebPending q;
    q.soft_reset = json_bool(b, "do_soft_reset");
    q.hard_reset = json_bool(b, "do_hard_reset");
    q.pause_set = json_has(b, "paused");
    q.pause_value = json_bool(b, "paused");
    q.mapping_keyboard_set = json_has(b, "mapping_keyboard");
    q.mapping_keyboard = json_bool(b, "mapping_keyboard");
    if (!typed_ok(b, a)) return;
    if (json_has(b, "rom_lang")) {
        const char* canonical = rom_lang_canonical(lang.c_str());
        if (!canonical) return refuse(a, "'rom_lang' must be FR, EN, SP or DA");
        lang = canonical;
    }
    q.new_model = static_cast<int8_t>(model);
    q.new_crtc = static_cast<int8_t>(crtc);
    q.new_rom_lang = lang;
    const bool refusal_check = model != -1 || !lang.empty();
    if (refusal_check && !o.services.config_refusal) {
        json(a, 409, "{\"error\":\"model and language changes are not available\"}");
        return;
    }
    if (crtc == -1 && !refusal_check) {
        if (queue(o, std::move(q), a)) ok(a);
        return;
    }
    // What the machine allows, as the requests before this one leave it, is read at its turn.
    WebServerOpts* opts = &o;
    const int8_t new_model = q.new_model, new_crtc = q.new_crtc;
    const std::string new_lang = q.new_rom_lang;
    later(
        o, a,
        [opts, new_model, new_crtc, new_lang](WebAnswer* x) {
            if (new_crtc != -1) {
                // A type the model asked for, or the one running, cannot have: the Plus ASIC's
                // CRTC on a classic model, a classic type on a Plus.
                const int m = new_model != -1 ? new_model : opts->core_in ? opts->core_in->MODELE_CPC : 2;
                if (!crtc_fits_model(new_crtc, static_cast<u8>(m))) {
                    json(x, 409, "{\"error\":\"" + json_escape_str_max(crtc_model_refusal(new_crtc, static_cast<u8>(m)), 1024) + "\"}");
                    return;
                }
            }
            if (new_model != -1 || !new_lang.empty()) {
                const std::string refusal = opts->services.config_refusal(new_model, new_lang);
                if (!refusal.empty()) {
                    json(x, 409, "{\"error\":\"" + json_escape_str_max(refusal, 1024) + "\"}");
                    return;
                }
            }
            ok(x);
        },
        &q);
}

void route_ram_get(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    long addr = 0, len = 256, bank = 0;
    std::string why;
    if (!query_number(r.query, "addr", 0, 0xFFFF, &addr, &why) || !query_number(r.query, "len", 1, 0x10000, &len, &why) ||
        !query_number(r.query, "bank", 0, 64, &bank, &why))
        return refuse(a, why);
    WebServerOpts* opts = &o;
    later(o, a, [opts, addr, len, bank](WebAnswer* x) {
        const u8* data = nullptr;
        if (bank >= 1) {
            // Banks 1 to 64 are the 64 KiB banks beyond the base RAM that the machine has.
            CORE_PARAM_IN now;
            Core_Read_General_Data(&now);
            const int fitted = ram_banks_fitted(now);
            if (bank > fitted) {
                const std::string has = fitted == 0   ? "no RAM beyond its base 64 KiB"
                                        : fitted == 1 ? "1 bank of 64 KiB beyond its base RAM (bank 1)"
                                                      : std::to_string(fitted) + " banks of 64 KiB beyond its base RAM (banks 1 to " +
                                                            std::to_string(fitted) + ")";
                json(x, 409, "{\"error\":\"bank " + std::to_string(bank) + " is not fitted: this machine has " + has + "\"}");
                return;
            }
            data = opts->core_out ? opts->core_out->pExtended_RAM[bank - 1] : nullptr;
            if (!data) return json(x, 503, "{\"error\":\"ram unavailable\"}");
        }
        json(x, 200, build_ram_json(*opts, static_cast<u16>(addr), static_cast<int>(len), data));
    });
}

void route_ram_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    // A misspelt address must not write at &0000.
    if (!require(b, "addr", a)) return;
    int addr = 0;
    if (!whole(b, "addr", 0, 0xFFFF, &addr, a)) return;
    int entry = addr;
    if (!whole(b, "entry", 0, 0xFFFF, &entry, a)) return;
    const bool exec = json_bool(b, "exec");
    const std::string data = json_str(b, "data");
    if (!typed_ok(b, a)) return;
    std::vector<u8> bytes;
    if (!decode_hex_bytes(data, &bytes)) return refuse(a, "'data' must be hexadecimal digits, two to a byte");
    if (addr + bytes.size() > 0x10000)
        return refuse(a, "'data' runs past &FFFF: " + std::to_string(bytes.size()) + " bytes from " + std::to_string(addr));
    if (!bytes.empty() || exec) {
        WebPending q;
        q.ram_data = std::move(bytes);
        q.ram_write = true;
        q.ram_addr = static_cast<u16>(addr);
        q.exec = exec;
        q.exec_addr = static_cast<u16>(entry);
        if (!queue(o, std::move(q), a)) return;
    }
    ok(a);
}

void route_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    const std::string& p = r.path;
    JsonBody b;
    if (p != "/api/basic" && !read_body(r, &b, a)) return;
    if (p == "/api/exec") {
        if (!require(b, "addr", a)) return;
        int addr = 0;
        if (!whole(b, "addr", 0, 0xFFFF, &addr, a)) return;
        WebPending q;
        q.ram_write = true;
        q.exec = true;
        q.exec_addr = static_cast<u16>(addr);
        if (queue(o, std::move(q), a)) ok(a);
    } else if (p == "/api/keytype") {
        if (!require(b, "text", a)) return;
        const std::string text = json_str(b, "text");
        if (!typed_ok(b, a)) return;
        if (text.size() > kWebMaxTypeText) {
            json(a, 413, "{\"error\":\"typed text too long\"}");
            return;
        }
        if (!text.empty()) {
            std::lock_guard<std::mutex> g(o.lock);
            const size_t queued = typed_text_waiting(o);
            if (queued + text.size() > kWebMaxTypeText) {
                json(a, 409, "{\"error\":\"typed text queue full\",\"queued\":" + std::to_string(queued) +
                                 ",\"limit\":" + std::to_string(kWebMaxTypeText) + "}");
                return;
            }
            WebPending q;
            q.type_text = text;
            if (!push_locked(o, q)) return queue_full(o, a);
        }
        ok(a);
    } else if (p == "/api/keypress") {
        if (!require(b, "vk", a)) return;
        int vk = 0;
        if (!whole(b, "vk", 0, 255, &vk, a)) return;
        if (o.services.key_pressable && !o.services.key_pressable(vk)) {
            json(a, 400, "{\"error\":\"key code " + std::to_string(vk) + " cannot be pressed alone\"}");
            return;
        }
        WebPending q;
        q.vkeys.push_back(static_cast<u16>(vk));
        if (queue(o, std::move(q), a)) ok(a);
    } else {  // /api/basic
        bool reset = false, run = false;
        std::string why;
        if (!query_switch(r.query, "reset", &reset, &why) || !query_switch(r.query, "run", &run, &why))
            return refuse(a, why);
        if (!r.body.empty()) {
            // The text is read as a .bas file is (up to its first 0x1A): a program BASIC cannot
            // hold is refused here, before anything reaches RAM.
            constexpr size_t kRoom = BASIC_PROGRAM_LIMIT - BASIC_PROGRAM_START;
            const BasicTextCheck check = basic_check_text(r.body, kRoom);
            if (!check.refused.empty()) return refuse(a, check.refused + ": nothing injected");
            if (check.image_size > kRoom)
                return refuse(a, "program too large: more than the " + std::to_string(kRoom) +
                                     " bytes BASIC has room for: nothing injected");
            WebPending q;
            q.basic_text = r.body;
            q.basic_reset = reset;
            q.basic_run = run;
            if (!queue(o, std::move(q), a)) return;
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
    WebPending q;
    if (r.method == "POST") {
        std::string lang;
        if (query_text(r.query, "lang", &lang) && lang != "lua" && lang != "csl")
            return refuse(a, "'lang' must be lua or csl");
        if (r.body.empty()) return refuse(a, "no script text");
        if (r.body.find('\0') != std::string::npos) return refuse(a, "the script is not text");
        q.script_text = r.body;
        q.script_is_csl = lang != "lua";
        if (queue(o, std::move(q), a)) ok(a);
        return;
    }
    // The script running now stops at once, even inside a long step; the request in the queue
    // stops one posted just before. With the queue full, the scripts waiting in it are dropped
    // instead, as that request would have stopped them.
    if (o.services.script_abort) o.services.script_abort();
    q.script_abort = true;
    std::lock_guard<std::mutex> g(o.lock);
    if (!push_locked(o, q)) {
        for (WebPending& w : o.queue) {
            if (w.script_text.empty()) continue;
            std::string().swap(w.script_text);
            const size_t bytes = pending_bytes(w);
            o.queued_bytes -= w.queued_bytes - bytes;
            w.queued_bytes = bytes;
        }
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
    if (!typed_ok(b, a)) return;
    int drive = 0;
    if (!whole(b, "drive", 0, 1, &drive, a)) return;
    if (action == "create") {
        // A disc whose changes cannot be saved first stays: the answer waits for the outcome.
        WebPending q;
        q.disk_create = true;
        q.disk_drive = static_cast<u8>(drive);
        return applied(o, a, std::move(q));
    }
    if (action != "save") return refuse(a, "'action' must be create or save");
    // The drive's changed tracks go into the core's own copy of the image, as a write-back does,
    // so that successive saves add up; the answer is that copy, whatever its length.
    later(o, a, [drive](WebAnswer* x) {
        const char letter = static_cast<char>('A' + drive);
        Core_Disk_Info_Record info;
        std::memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(static_cast<u16>(drive), &info);
        if (!info.pBuffer || info.Length == 0)
            return json(x, 409, std::string("{\"error\":\"drive ") + letter + " holds no disc\"}");
        if (!is_dsk(info.pBuffer, info.Length))
            return json(x, 409, std::string("{\"error\":\"the disc in drive ") + letter +
                                    " is not held as a DSK image (an HFE or IPF image): it cannot be answered as one\"}");
        if (!Core_Disk_Write_DSK_File(info.pBuffer, static_cast<u16>(drive)))
            return json(x, 500, std::string("{\"error\":\"saving drive ") + letter +
                                    "'s disc failed: a changed track cannot be stored in its DSK image\"}");
        std::memset(&info, 0, sizeof info);
        Core_Disk_Get_Disk_Info(static_cast<u16>(drive), &info);  // a grown image is a new copy
        if (!info.pBuffer)
            return json(x, 500, std::string("{\"error\":\"saving drive ") + letter + "'s disc failed: its image is gone\"}");
        set(x, 200, "application/octet-stream", std::string(reinterpret_cast<const char*>(info.pBuffer), info.Length));
        char buf[96];
        snprintf(buf, sizeof buf, "Content-Disposition: attachment; filename=\"disk_%c.dsk\"\r\n", 'A' + drive);
        x->extra_headers = buf;
    });
}

void route_keymap_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    if (!require(b, "kc", a) || !require(b, "vk", a)) return;
    const std::string kc_text = json_str(b, "kc");
    const bool nomod = json_bool(b, "nomod");
    if (!typed_ok(b, a)) return;
    int vk = 0, vk_s = -1;
    if (!whole(b, "vk", 0, 255, &vk, a) || !whole(b, "vk_s", 0, 255, &vk_s, a)) return;
    // An entry of a code without a name could be neither listed nor kept in the keymap file.
    for (const int code : {vk, vk_s})
        if (code >= 0 && !cpc_vk_to_name(static_cast<uint16_t>(code)))
            return refuse(a, "'" + std::string(code == vk ? "vk" : "vk_s") + "' " + std::to_string(code) +
                                 " is the code of no CPC key");
    // A number whole: decimal, 0x hexadecimal or 0 octal, up to 32 bits.
    char* end = nullptr;
    errno = 0;
    const unsigned long long kc = kc_text.empty() || kc_text[0] == '-' || kc_text[0] == '+' || kc_text[0] == ' '
                                      ? 0
                                      : std::strtoull(kc_text.c_str(), &end, 0);
    if (!end || end == kc_text.c_str() || *end != 0 || errno == ERANGE || kc > 0xFFFFFFFFull)
        return refuse(a, "'kc' must be a key code of up to 32 bits (decimal, 0x hexadecimal or 0 octal)");
    const std::string folder_error = o.services.keymap_folder ? o.services.keymap_folder() : std::string();
    if (!folder_error.empty()) {
        json(a, 409, "{\"error\":\"" + json_escape_str_max(folder_error, 1024) + "\"}");
        return;
    }
    WebPending q;
    q.keymap_set = true;
    q.keymap_kc = static_cast<uint32_t>(kc);
    q.keymap_vk = static_cast<u16>(vk);
    q.keymap_vk_s = static_cast<u16>(vk_s >= 0 ? vk_s : vk);
    q.keymap_nomod = nomod;
    // Answered once the keymap file holds the edit, or with why it cannot (nothing changed).
    applied(o, a, std::move(q));
}

bool one_of(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

}  // namespace

// ---- Request head ----

int web_parse_head(const char* data, size_t len, WebRequest* req, size_t* head_len, std::string* why) {
    std::string unused;
    if (!why) why = &unused;
    auto bad = [why](int status, const char* text) {
        *why = text;
        return status;
    };
    const std::string text(data, len < kWebMaxHead + 4 ? len : kWebMaxHead + 4);
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return len >= kWebMaxHead ? bad(400, "request head above 16 KiB or not ended by a blank line") : 0;
    if (end + 4 > kWebMaxHead) return bad(400, "request head above 16 KiB");
    *head_len = end + 4;
    *req = WebRequest();
    size_t line_end = text.find("\r\n");
    const std::string line = text.substr(0, line_end);
    // Request line: method, target, version.
    const size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos || sp1 == 0 || sp1 > 7) return bad(400, "malformed request line");
    req->method = line.substr(0, sp1);
    for (char c : req->method)
        if (c < 'A' || c > 'Z') return bad(400, "malformed request line");
    size_t t0 = sp1;
    while (t0 < line.size() && line[t0] == ' ') t0++;
    size_t t1 = line.find(' ', t0);
    if (t1 == std::string::npos) t1 = line.size();
    req->target = line.substr(t0, t1 - t0);
    if (req->target.empty() || req->target.size() > 511) return bad(400, "request target empty or above 511 bytes");
    for (char c : req->target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return bad(400, "malformed request target");
    const size_t q = req->target.find('?');
    req->path = req->target.substr(0, q);
    if (q != std::string::npos) req->query = req->target.substr(q + 1);
    if (req->path.size() > 255) return bad(400, "request path above 255 bytes");
    // Header lines.
    for (size_t at = line_end + 2; at < end + 2;) {
        const size_t e = text.find("\r\n", at);
        const std::string h = text.substr(at, e - at);
        at = e + 2;
        const size_t colon = h.find(':');
        if (colon == std::string::npos || colon == 0) return bad(400, "malformed header line");
        const std::string name = lower(h.substr(0, colon));
        const std::string value = trim(h.substr(colon + 1));
        if (name == "host") {
            if (req->has_host && req->host != value) return bad(400, "two different Host headers");
            req->has_host = true;
            req->host = value;
        } else if (name == "origin") {
            if (req->has_origin && req->origin != value) return bad(400, "two different Origin headers");
            req->has_origin = true;
            req->origin = value;
        } else if (name == "x-quorvale-token") {
            req->token = value;
        } else if (name == "content-length") {
            if (value.size() > 12) return bad(413, "request too large");
            if (value.empty()) return bad(400, "Content-Length is not a number");
            size_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return bad(400, "Content-Length is not a number");
                n = n * 10 + static_cast<size_t>(c - '0');
            }
            if (req->has_length && req->content_length != n) return bad(400, "two different Content-Length headers");
            req->has_length = true;
            req->content_length = n;
        } else if (name == "transfer-encoding") {
            // Bodies come with a length.
            return bad(400, "Transfer-Encoding is not taken: send the body with a Content-Length");
        }
    }
    if (req->has_length && req->content_length > kWebMaxBody) return bad(413, "request too large");
    if (req->method == "POST" && !req->has_length) return bad(400, "a POST needs a Content-Length header");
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

namespace {

// Every path the server answers, with the methods it takes (HEAD goes with GET, OPTIONS with all).
struct RouteMethods {
    const char* path;
    const char* allow;
};
const RouteMethods kRoutes[] = {
    {"/", "GET"},
    {"/index.html", "GET"},
    {"/api/ping", "GET"},
    {"/api/z80", "GET"},
    {"/api/ga", "GET"},
    {"/api/psg", "GET"},
    {"/api/fdc", "GET"},
    {"/api/state", "GET"},
    {"/api/keymatrix", "GET"},
    {"/api/audio", "GET"},
    {"/api/config", "GET, POST"},
    {"/api/ram", "GET, POST"},
    {"/api/exec", "POST"},
    {"/api/keytype", "POST"},
    {"/api/keypress", "POST"},
    {"/api/basic", "POST"},
    {"/api/script", "GET, POST, DELETE"},
    {"/api/disk", "POST"},
    {"/api/basic_state", "GET"},
    {"/api/basic_export", "GET"},
    {"/api/lang", "GET, POST"},
    {"/api/keymap", "GET, POST"},
};

bool allows(const char* allow, const std::string& method) {
    const std::string list = std::string(", ") + allow + ",";
    return list.find(" " + method + ",") != std::string::npos;
}

void route_get(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    const std::string& p = r.path;
    WebServerOpts* opts = &o;
    if (p == "/" || p == "/index.html") return set(a, 200, "text/html; charset=utf-8", web_page(o.html_path));
    if (p == "/api/ping") return view(o, a, [opts] { return "{\"ok\":true,\"emu\":" + build_emu_json(*opts) + "}"; });
    if (p == "/api/z80") return view(o, a, build_z80_json);
    if (p == "/api/ga") return view(o, a, build_ga_json);
    if (p == "/api/psg") return view(o, a, build_psg_json);
    if (p == "/api/fdc") return view(o, a, build_fdc_json);
    if (p == "/api/state") return view(o, a, [opts] { return build_state_json(*opts); });
    if (p == "/api/keymatrix") return view(o, a, [] { return "{\"matrix\":" + build_keymatrix_json() + "}"; });
    if (p == "/api/audio") {
        long frames = 512;
        std::string why;
        if (!query_number(r.query, "frames", 1, 2048, &frames, &why)) return refuse(a, why);
        return view(o, a, [opts, frames] { return build_audio_json(*opts, static_cast<int>(frames)); });
    }
    if (p == "/api/config") return view(o, a, [opts] { return build_config_json(*opts); });
    if (p == "/api/ram") return route_ram_get(o, r, a);
    if (p == "/api/script") return route_script(o, r, a);
    if (p == "/api/basic_state") {
        return later(o, a, [opts](WebAnswer* x) {
            std::string body;
            const int status = build_basic_state_json(*opts, &body);
            json(x, status, std::move(body));
        });
    }
    if (p == "/api/basic_export") {
        bool verbose = false;
        std::string why;
        if (!query_switch(r.query, "verbose", &verbose, &why)) return refuse(a, why);
        // The program's bytes as stored, one character each: strings and REM text keep the
        // machine's own codes above 127.
        return later(o, a, [opts, verbose](WebAnswer* x) {
            std::string text;
            const int status = build_basic_listing(*opts, verbose, &text);
            if (status == 200)
                set(x, 200, "text/plain; charset=iso-8859-1", std::move(text));
            else
                json(x, status, std::move(text));
        });
    }
    if (p == "/api/lang") {
        return view(o, a, [opts] {
            const std::string lang =
                (opts->cur_ui_lang && !opts->cur_ui_lang->empty()) ? json_escape_str_max(*opts->cur_ui_lang, 32) : "en";
            return "{\"lang\":\"" + lang + "\"}";
        });
    }
    if (p == "/api/keymap") return view(o, a, [] { return cpc_keymap_to_json(); });
}

void route_lang_post(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    JsonBody b;
    if (!read_body(r, &b, a)) return;
    if (!require(b, "lang", a)) return;
    const std::string lang = json_str(b, "lang");
    if (!b.ok()) return body_error(a, b);
    if (!one_of(lang, {"en", "fr", "es", "de"})) return json(a, 400, "{\"error\":\"invalid lang\"}");
    WebPending q;
    q.new_ui_lang = lang;
    if (queue(o, std::move(q), a)) ok(a);
}

}  // namespace

void web_route(WebServerOpts& o, const WebRequest& r, WebAnswer* a) {
    *a = WebAnswer();
    const RouteMethods* route = nullptr;
    for (const RouteMethods& k : kRoutes)
        if (r.path == k.path) route = &k;
    if (!route) return json(a, 404, "{\"error\":\"not found\"}");
    const std::string& m = r.method;
    if (m == "OPTIONS") {
        a->status = 204;
        a->content_type.clear();
        a->extra_headers = std::string("Allow: ") + route->allow + ", OPTIONS\r\n";
        return;
    }
    // HEAD is answered as GET; the socket side leaves the body out.
    const std::string method = m == "HEAD" ? std::string("GET") : m;
    if (!allows(route->allow, method)) {
        json(a, 405, "{\"error\":\"method " + json_escape_str_max(m, 16) + " not allowed (" + route->allow + ")\"}");
        a->extra_headers = std::string("Allow: ") + route->allow + ", OPTIONS\r\n";
        return;
    }
    const std::string& p = r.path;
    if (method == "GET") {
        if (m == "GET") return route_get(o, r, a);
        WebRequest get = r;
        get.method = method;
        return route_get(o, get, a);
    }
    if (p == "/api/config") return route_config_post(o, r, a);
    if (p == "/api/ram") return route_ram_post(o, r, a);
    if (p == "/api/script") return route_script(o, r, a);
    if (p == "/api/disk") return route_disk(o, r, a);
    if (p == "/api/lang") return route_lang_post(o, r, a);
    if (p == "/api/keymap") return route_keymap_post(o, r, a);
    route_post(o, r, a);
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

// Connections served at the same time: each reads its request, waits for the main loop and
// sends its answer beside the others. A connection past them waits, unread, for one of their
// places; only a client silent past its second gives up its place.
constexpr size_t kMaxClients = 64;
// Connections that hold nothing but their socket: those waiting for a place, and those whose
// answer is out and whose rest is read and dropped. Past them new connections stay in the
// listening socket's backlog until some have gone.
constexpr size_t kMaxWaiting = 256;
// Request bodies received at the same time, in bytes (each body is held whole): a request whose
// body would pass them is answered 503.
constexpr size_t kMaxBodyBytes = 16 * kWebMaxBody;
// How long the server sleeps at most between two looks at the stop flag.
constexpr int kIdleMs = 200;
// How long accepting rests when the process has no descriptor left for a new connection.
constexpr int kNoDescriptorMs = 100;

// How long, and how much, a refused request's rest is read and dropped after its answer, so that
// the client reads the answer instead of a reset connection.
constexpr int kDrainMs = 2000;
constexpr size_t kDrainMax = 4 * kWebMaxBody;

// QUEUED: waiting for a place, not read yet.
enum class Stage { QUEUED, HEAD, BODY, WAIT, SEND, DRAIN };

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
    std::shared_ptr<WebCall> call;  // WAIT: the main loop makes the answer
    bool drain = false;             // answered before its request was read whole
    bool turned_away = false;       // answered 503 from the queue: it never had a place
    size_t drained = 0;
};

// The connection holds one of the places served at the same time.
bool served(const Client& c) { return !c.turned_away && c.stage != Stage::QUEUED && c.stage != Stage::DRAIN; }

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

void start_error(Client& c, int status, const std::string& body, int send_ms, const char* headers = "") {
    WebAnswer a;
    json(&a, status, body);
    a.extra_headers = headers;
    c.req.method.clear();
    c.drain = true;
    start_answer(c, a, send_ms);
}

// 503 with the reason: the client tries again in a second.
void start_busy(Client& c, const std::string& why, int send_ms) {
    start_error(c, 503, "{\"error\":\"" + why + ": try again later\"}", send_ms, "Retry-After: 1\r\n");
}

// The answer is out: a request answered before it was read whole has its rest read and dropped
// (the client may still be sending it), the connection closed for writing. False: close now.
bool linger(Client& c) {
    if (!c.drain || c.sent < c.out.size()) return false;
    shutdown(c.fd, SHUT_WR);
    c.stage = Stage::DRAIN;
    std::string().swap(c.out);
    c.drained = 0;
    c.deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
    return true;
}

// Reads and drops what a refused client still sends; false once it closed or sent too much.
bool discard(Client& c) {
    char chunk[16384];
    const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c.drained += static_cast<size_t>(n);
    return c.drained < kDrainMax;
}

// The request is whole: check it, route it, start the answer.
void dispatch(WebServerOpts& o, Client& c) {
    c.in.erase(0, c.head_len);
    c.in.resize(c.req.content_length);
    c.req.body = std::move(c.in);
    c.in = std::string();
    WebAnswer a;
    const int refused = web_check_access(o, c.req);
    if (refused == 401)
        json(&a, 401, "{\"error\":\"token required\"}");
    else if (refused)
        json(&a, 403, "{\"error\":\"forbidden\"}");
    else
        web_route(o, c.req, &a);
    std::string().swap(c.req.body);
    if (a.later) {
        // Set aside until the main loop has made the answer, or did not take it in time.
        c.call = std::move(a.later);
        c.stage = Stage::WAIT;
        c.deadline = Clock::now() + std::chrono::milliseconds(o.main_wait_ms);
        return;
    }
    start_answer(c, a, o.send_ms);
}

// A connection waiting for the main loop: its answer once made, 503 when the main loop did not
// take the read in time (a read already running is waited for: it ends between two frames).
void settle(WebServerOpts& o, Client& c) {
    WebAnswer a;
    {
        std::lock_guard<std::mutex> g(o.call_lock);
        WebCall& call = *c.call;
        if (call.state == WebCall::DONE) {
            a = std::move(call.answer);
        } else if (Clock::now() < c.deadline) {
            return;
        } else if (call.state == WebCall::WAITING) {
            call.state = WebCall::DROPPED;
            busy(&a, o.main_wait_ms);
        } else {
            c.deadline = Clock::now() + std::chrono::milliseconds(kIdleMs);  // running: looked at again
            return;
        }
    }
    c.call.reset();
    a.later.reset();
    start_answer(c, a, o.send_ms);
}

// A waiting connection that goes away: its read is not run when still waiting.
void drop_call(WebServerOpts& o, Client& c) {
    if (!c.call) return;
    std::lock_guard<std::mutex> g(o.call_lock);
    if (c.call->state == WebCall::WAITING) c.call->state = WebCall::DROPPED;
    c.call.reset();
}

// What arrived so far moves the request on; false when the connection is to be closed now.
// *receiving: the bytes of the bodies being received, this one's added when it starts.
bool advance(WebServerOpts& o, Client& c, size_t* receiving) {
    if (c.stage == Stage::HEAD) {
        std::string why;
        const int status = web_parse_head(c.in.data(), c.in.size(), &c.req, &c.head_len, &why);
        if (status == 0) return true;
        if (status != 200) {
            start_error(c, status, "{\"error\":\"" + json_escape_str_max(why, 512) + "\"}", o.send_ms);
            return true;
        }
        if (*receiving + c.req.content_length > kMaxBodyBytes) {
            start_busy(c, "request bodies of " + std::to_string(*receiving) + " bytes are being received (" +
                              std::to_string(kMaxBodyBytes) + " at most)",
                       o.send_ms);
            return true;
        }
        *receiving += c.req.content_length;
        c.stage = Stage::BODY;
        // The whole request in one block of its size: a body grown by doubling would hold twice.
        c.in.reserve(c.head_len + c.req.content_length);
        c.deadline = Clock::now() + std::chrono::milliseconds(o.request_ms);
    }
    if (c.stage == Stage::BODY && c.in.size() - c.head_len >= c.req.content_length) dispatch(o, c);
    return true;
}

// Reads what the client sent; false when it closed or failed.
bool receive(WebServerOpts& o, Client& c, size_t* receiving) {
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
            start_error(c, 400, "{\"error\":\"the connection closed before the request head was whole\"}", o.send_ms);
            return true;
        }
        return false;
    }
    c.in.append(chunk, static_cast<size_t>(n));
    return advance(o, c, receiving);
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
    if (c.stage == Stage::SEND || c.stage == Stage::DRAIN || (c.stage == Stage::HEAD && c.in.empty())) return false;
    start_error(c, 408, "{\"error\":\"request not received in time\"}", o.send_ms);
    return true;
}

// A connection that waited its second for a place: 503 when its request has come (it is read
// and dropped after the answer), closed when it sent nothing.
bool turn_away(WebServerOpts& o, Client& c) {
    char byte;
    const ssize_t n = recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return false;
    c.turned_away = true;
    start_busy(c, std::to_string(kMaxClients) + " clients were being served throughout the second this one waited",
               o.send_ms);
    return true;
}

short events_of(const Client& c) {
    switch (c.stage) {
        case Stage::SEND: return POLLOUT;
        case Stage::QUEUED:                 // only a hang-up is seen
        case Stage::WAIT: return 0;
        default: return POLLIN;
    }
}

void server_thread_fn() {
    WebServerOpts& o = *g_opts;
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    Clock::time_point accept_after = Clock::now();
    while (g_running.load()) {
        fds.clear();
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(kIdleMs);
        size_t serving = 0;
        for (const Client& c : clients) {
            fds.push_back(pollfd{c.fd, events_of(c), 0});
            if (c.deadline < next) next = c.deadline;
            if (served(c)) serving++;
        }
        // The main loop writes a byte here when it has made an answer.
        fds.push_back(pollfd{o.wake_fd[0], POLLIN, 0});
        const size_t wake = fds.size() - 1;
        const bool room = (serving < kMaxClients || clients.size() - serving < kMaxWaiting) && Clock::now() >= accept_after;
        if (room) fds.push_back(pollfd{g_listen_fd, POLLIN, 0});
        if (accept_after > Clock::now() && accept_after < next) next = accept_after;
        const int r = poll(fds.data(), fds.size(), remaining_ms(next));
        if (!g_running.load()) break;
        if (r < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r > 0 && fds[wake].revents) {
            char drain[64];
            while (read(o.wake_fd[0], drain, sizeof drain) > 0) {
            }
        }
        size_t receiving = 0;
        for (const Client& c : clients)
            if (c.stage == Stage::BODY) receiving += c.req.content_length;
        // Clients first, in the order they came; then those waiting for a place; then the new ones.
        const size_t count = clients.size();
        size_t keep = 0;
        for (size_t k = 0; k < count; k++) {
            Client& c = clients[k];
            bool alive = true;
            const short hung = r > 0 ? static_cast<short>(fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) : 0;
            if (c.stage == Stage::QUEUED) {
                alive = !hung && (Clock::now() < c.deadline || turn_away(o, c));
            } else if (c.stage == Stage::WAIT) {
                if (hung)
                    alive = false;
                else
                    settle(o, c);
            } else if (r > 0 && fds[k].revents) {
                if (c.stage == Stage::SEND)
                    alive = transmit(c) || linger(c);
                else
                    alive = c.stage == Stage::DRAIN ? discard(c) : receive(o, c, &receiving);
            }
            // What came while another request was being answered counts before the deadline.
            if (alive && (c.stage == Stage::HEAD || c.stage == Stage::BODY) && Clock::now() >= c.deadline)
                alive = receive(o, c, &receiving);
            if (alive && c.stage != Stage::WAIT && c.stage != Stage::QUEUED) alive = expire(o, c);
            // An answer made just now goes out at once when the socket takes it.
            if (alive && c.stage == Stage::SEND && c.sent == 0) alive = transmit(c) || linger(c);
            if (!alive) {
                drop_call(o, c);
                close(c.fd);
                continue;
            }
            if (keep != k) clients[keep] = std::move(c);
            keep++;
        }
        clients.resize(keep);
        // Places freed go to those waiting, in the order they came; each has its second from now.
        serving = static_cast<size_t>(std::count_if(clients.begin(), clients.end(), served));
        for (Client& c : clients) {
            if (serving >= kMaxClients) break;
            if (c.stage != Stage::QUEUED) continue;
            c.stage = Stage::HEAD;
            c.deadline = Clock::now() + std::chrono::milliseconds(o.head_ms);
            serving++;
        }
        if (room && r > 0 && fds.back().revents & POLLIN) {
            // A new connection has a place when one is free and nobody waits for it, else it
            // waits its second for one.
            bool waiting = std::any_of(clients.begin(), clients.end(), [](const Client& c) { return c.stage == Stage::QUEUED; });
            while (serving < kMaxClients || clients.size() - serving < kMaxWaiting) {
                const int fd = accept4(g_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        accept_after = Clock::now() + std::chrono::milliseconds(kNoDescriptorMs);
                    break;
                }
                Client c;
                c.fd = fd;
                c.deadline = Clock::now() + std::chrono::milliseconds(o.head_ms);
                if (serving < kMaxClients && !waiting) {
                    serving++;
                } else {
                    c.stage = Stage::QUEUED;
                    waiting = true;
                }
                clients.push_back(std::move(c));
            }
        }
    }
    for (Client& c : clients) {
        drop_call(o, c);
        close(c.fd);
    }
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
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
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
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(opts->call_lock);
        opts->wake_fd[0] = wake[0];
        opts->wake_fd[1] = wake[1];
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
    shutdown(g_listen_fd, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> g(g_opts->call_lock);
        if (g_opts->wake_fd[1] >= 0 && write(g_opts->wake_fd[1], "", 1) < 0) {
            // full: the thread wakes anyway
        }
    }
    g_thread.join();
    close(g_listen_fd);
    g_listen_fd = -1;
    {
        // Reads and checks nobody waits for any more are not run.
        std::lock_guard<std::mutex> q(g_opts->lock);
        std::lock_guard<std::mutex> g(g_opts->call_lock);
        for (WebPending& r : g_opts->queue)
            if (r.call && r.call->state == WebCall::WAITING) r.call->state = WebCall::DROPPED;
        for (int& fd : g_opts->wake_fd) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    g_opts = nullptr;
}

bool web_server_running() { return g_thread.joinable(); }

bool web_server_begin(WebServerOpts* o, WebPending& r) {
    if (!r.call) return true;
    WebCall& call = *r.call;
    {
        std::lock_guard<std::mutex> g(o->call_lock);
        if (call.state != WebCall::WAITING) {  // its client gave up
            r.call.reset();
            return false;
        }
        call.state = WebCall::RUNNING;
    }
    call.run(&call.answer);
    if (call.check && call.answer.status == 200) return true;
    web_server_finish(o, r, std::string());
    return false;
}

void web_server_finish(WebServerOpts* o, WebPending& r, const std::string& refusal) {
    if (!r.call) return;
    std::lock_guard<std::mutex> g(o->call_lock);
    if (!refusal.empty()) json(&r.call->answer, 409, "{\"error\":\"" + json_escape_str_max(refusal, 1024) + "\"}");
    r.call->state = WebCall::DONE;
    r.call.reset();
    if (o->wake_fd[1] >= 0 && write(o->wake_fd[1], "", 1) < 0) {
        // the pipe is full: the server thread has a wake-up waiting already
    }
}

void web_server_service(WebServerOpts* o) {
    // The queue is held meanwhile: the requests keep their places for the poll.
    std::lock_guard<std::mutex> g(o->lock);
    std::vector<WebPending>& q = o->queue;
    for (size_t i = 0; i < q.size();) {
        if (!q[i].call) {
            i++;
        } else if (web_server_begin(o, q[i])) {
            web_server_finish(o, q[i], std::string());
            i++;
        } else {
            o->queued_bytes -= q[i].queued_bytes;
            q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

bool web_server_poll(WebServerOpts* o, std::vector<WebPending>& out) {
    std::lock_guard<std::mutex> g(o->lock);
    out.clear();
    {
        // Reads and checks whose clients gave up are neither run nor applied.
        std::lock_guard<std::mutex> c(o->call_lock);
        auto gone = [o](const WebPending& r) {
            if (!r.call || r.call->state != WebCall::DROPPED) return false;
            o->queued_bytes -= r.queued_bytes;
            return true;
        };
        o->queue.erase(std::remove_if(o->queue.begin(), o->queue.end(), gone), o->queue.end());
    }
    if (o->queue.empty()) return false;
    // One pass's share, so that the pass stays short; the rest keeps its order for the next.
    size_t take = 0, bytes = 0;
    while (take < o->queue.size() && take < kWebPassRequests &&
           (take == 0 || bytes + o->queue[take].queued_bytes <= kWebPassBytes))
        bytes += o->queue[take++].queued_bytes;
    const auto end = o->queue.begin() + static_cast<std::ptrdiff_t>(take);
    out.assign(std::make_move_iterator(o->queue.begin()), std::make_move_iterator(end));
    o->queue.erase(o->queue.begin(), end);
    o->queued_bytes -= bytes;
    for (const WebPending& r : out) {
        if (ends_typed_text(r)) o->typed_queued = 0;
        o->typed_queued += r.type_text.size();
    }
    return true;
}

void web_server_set_typed_queued(WebServerOpts* o, size_t bytes) {
    std::lock_guard<std::mutex> g(o->lock);
    o->typed_queued = bytes;
}

void web_server_set_script_status(WebServerOpts* o, bool running, const std::string& error) {
    std::lock_guard<std::mutex> g(o->lock);
    o->script_running = running;
    if (o->script_error != error) o->script_error = error;
}
