// HTTP/1.0 debug server: one thread that reads and answers every connection side by side, JSON
// views of the machine and a web page; control requests are queued, in the order received, for
// the main loop, which applies a bounded share of them each pass. Reads of machine state are handed to the
// main loop too and run there between frames; the connection waits for its answer, set aside,
// while the server goes on with the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "input/typein.h"

// A read, or the check of a request, run by the main loop at the request's turn (web_server.cpp).
struct WebCall;

// One control request as queued: the fields of its kind are set, the others keep their defaults.
struct WebPending {
    int8_t new_model = -1;
    int8_t new_crtc = -1;
    bool soft_reset = false;
    bool hard_reset = false;
    bool pause_set = false;
    bool pause_value = false;
    bool ram_write = false;
    uint16_t ram_addr = 0;
    std::vector<uint8_t> ram_data;
    bool exec = false;
    uint16_t exec_addr = 0;
    std::string type_text;
    std::vector<uint16_t> vkeys;
    std::string script_text;
    bool script_is_csl = true;
    bool script_abort = false;
    std::string new_rom_lang;
    std::string new_ui_lang;
    std::string basic_text;
    bool basic_reset = false;
    bool basic_run = false;
    bool disk_create = false;
    uint8_t disk_drive = 0;
    bool keymap_set = false;
    uint32_t keymap_kc = 0;
    uint16_t keymap_vk = 0;
    uint16_t keymap_vk_s = 0;
    bool keymap_nomod = false;
    bool mapping_keyboard_set = false;
    bool mapping_keyboard = false;
    // Set when the request's client waits for its answer: a read of the machine, or a check of
    // the request against the machine as the requests before it left it.
    std::shared_ptr<WebCall> call;
    size_t queued_bytes = 0;  // what it counts for in the queue's bound
};

// What the server asks of the program beyond the machine's state; each runs on the main thread
// except script_abort. A null entry answers that the service is missing.
struct WebServices {
    // Why a model or ROM-language change cannot be made (its ROM files missing), empty when it can;
    // model -1 or an empty language keeps the current one.
    std::string (*config_refusal)(int model, const std::string& rom_lang) = nullptr;
    // Script engine present: scripts may be posted; script_abort stops the running one at once
    // (any thread).
    bool scripts = false;
    void (*script_abort)() = nullptr;
    // The CPC key code can be pressed alone (any thread).
    bool (*key_pressable)(int code) = nullptr;
    // Makes the folder of the keymap file that keymap edits rewrite; the reason when it cannot
    // be made, empty when it is there (any thread).
    std::string (*keymap_folder)() = nullptr;
};

struct WebServerOpts {
    uint16_t port = 8765;              // 0: any free port (the port bound is stored back)
    std::string bind_addr = "127.0.0.1";
    const bool* paused = nullptr;
    const double* fps = nullptr;
    const double* frame_ms = nullptr;
    const CORE_PARAM_IN* core_in = nullptr;
    const CORE_PARAM_OUT* core_out = nullptr;
    std::string html_path;
    const std::string* cur_rom_lang = nullptr;
    const std::string* cur_ui_lang = nullptr;
    WebServices services;

    // Off loopback every request carries this token (header X-Quorvale-Token or query token=);
    // web_server_start makes it.
    std::string token;
    // How long a reading request waits for the main loop (then 503); how long a client may take
    // to send its request head (from its connection) and then its body; how long it may take to
    // read its answer.
    int main_wait_ms = 2000;
    int head_ms = 1000;
    int request_ms = 5000;
    int send_ms = 10000;

    std::mutex lock;                   // guards queue, queued_bytes, typed_queued, script_running, script_error
    // Every request that touches the machine, reads included, in the order received.
    std::vector<WebPending> queue;
    size_t queued_bytes = 0;           // what the queue holds (kWebMaxQueuedBytes at most)
    size_t typed_queued = 0;           // typed text the main loop took and has not typed yet
    bool script_running = false;
    std::string script_error;

    // The state of each WebCall (server thread posts, main loop runs, server answers).
    std::mutex call_lock;
    int wake_fd[2] = {-1, -1};         // the main loop tells the server thread an answer is made
    bool call_inline = false;  // no main loop (fuzzing): reads run on the server's own thread
};

// Limits of a request.
constexpr size_t kWebMaxHead = 16 * 1024;
constexpr size_t kWebMaxBody = 4 * 1024 * 1024;
// Typed text waiting in all (the queue and what the main loop has not typed yet).
constexpr size_t kWebMaxTypeText = kTypeInMaxText;
// What waits for the main loop: at most this many requests, holding at most this many bytes (a
// few large bodies); a request past either is answered 503 with Retry-After.
constexpr size_t kWebMaxQueued = 1024;
constexpr size_t kWebMaxQueuedBytes = 16 * 1024 * 1024;
// What one pass of the main loop takes: requests in the order received while they hold this
// many bytes at most, and this many requests (one at least, whatever it holds).
constexpr size_t kWebPassBytes = 1024 * 1024;
constexpr size_t kWebPassRequests = 64;

bool web_server_start(WebServerOpts* opts);
void web_server_stop();
bool web_server_running();

// Main thread: takes the first queued requests into out, in the order received, within one
// pass's share (kWebPassBytes, kWebPassRequests); false when nothing is queued. Each is then
// begun, applied when begun, and finished, in that order; the others wait for the next pass.
bool web_server_poll(WebServerOpts* opts, std::vector<WebPending>& out);
// Main thread, at the request's turn: runs its read or check. True when the request is to be
// applied (a read is answered here and is not; nor is one whose client gave up or whose check
// refused it).
bool web_server_begin(WebServerOpts* opts, WebPending& request);
// Main thread, after the request was applied: its answer goes out, 409 with the reason when the
// machine refused it (refusal not empty).
void web_server_finish(WebServerOpts* opts, WebPending& request, const std::string& refusal);
// Main thread, for a host that applies nothing itself: runs the queued reads and checks, in the
// order received, and leaves the requests to apply in the queue.
void web_server_service(WebServerOpts* opts);
// Main thread: the bytes of typed text not typed yet, after a pass applied the requests.
void web_server_set_typed_queued(WebServerOpts* opts, size_t bytes);
// Main thread: mirrors the script engine's status for GET /api/script.
void web_server_set_script_status(WebServerOpts* opts, bool running, const std::string& error);

// ---- Request reading and routing (no socket; the fuzz target and the tests use these) ----
struct WebRequest {
    std::string method, target, path, query, body;
    bool has_host = false, has_origin = false, has_length = false;
    std::string host, origin, token;
    size_t content_length = 0;
};

struct WebAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::string extra_headers;  // whole lines ending in \r\n
    // Set when the answer is made by the main loop: the connection waits for it.
    std::shared_ptr<WebCall> later;
};

// Head of a request in data[0..len): 0 when the blank line that ends it has not arrived yet,
// 200 when it is complete (*head_len: its length with the blank line; req filled, body empty),
// or the error status to answer (400 malformed, 413 too large) with its reason in *why.
int web_parse_head(const char* data, size_t len, WebRequest* req, size_t* head_len, std::string* why = nullptr);
// Origin, Host and token rules: 0 when the request may go on, else 401 or 403.
int web_check_access(const WebServerOpts& opts, const WebRequest& req);
// The answer to a whole request (access already checked).
void web_route(WebServerOpts& opts, const WebRequest& req, WebAnswer* answer);
// Whole HTTP answer: status line, headers, body.
std::string web_format_answer(const WebAnswer& answer);

// True for an IPv4 text that inet_pton accepts; *loopback for 127.0.0.0/8.
bool web_parse_ipv4(const std::string& text, bool* loopback);
