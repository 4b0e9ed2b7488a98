// Key writes held until the emulated program has seen them.
#include "input/key_tap_queue.h"

#include <cstring>
#include <deque>

#include "Core_Quorvale_DLL.h"

namespace {

void core_write_state(uint8_t code, uint8_t pressed, uint8_t ext) { Core_Key_Write_State(code, pressed, ext); }
void core_read_counters(uint8_t counters[10]) { Core_Key_Read_Line_Counters(counters); }
void core_read_matrix(uint8_t matrix[16]) {
    u64 cycles = 0;
    Core_Key_Direct_Read(matrix, &cycles);
}
void core_set_mapping(uint8_t mapping) { Core_Mapping_Keyboard(mapping); }
void core_write_map(uint16_t entry, int32_t host, uint8_t kind) { Core_Key_Write_MAP(entry, host, kind); }

constexpr int kLines = 10;

// SHIFT and CONTROL, which the character layer presses for the key that follows.
constexpr uint8_t kShift = 147, kControl = 148;

// A key change, or one of the two marks that travel in turn with the key changes.
enum EventKind : uint8_t {
    EVENT_KEY,
    EVENT_TYPED,  // typed text holds keys from here on (pressed) or no more
    EVENT_KIND,   // the modifier kind of the key-table entry `code` becomes `ext`
};
struct Event {
    uint8_t code, pressed, ext;
    EventKind kind;
};

// The last change written for a host key, until the program has seen it.
struct KeyState {
    bool down = false;
    bool waiting = false;       // its last change is not yet seen
    bool landed = false;        // a rebuild since the write changed the matrix
    uint16_t lines = 0;         // matrix lines changed when it landed
    uint16_t read = 0;          // of those, lines read in the scan under way
    uint8_t scans = 0;          // whole scans of those lines since it landed
    uint32_t written = 0;       // frames with keyboard reads before it was written
    uint8_t before[kLines] = {};  // matrix when it was written
};

// Scans a change needs: the firmware takes a key as released only when two scans in a row
// found it up (a one-scan gap between two presses of a key, or after a released SHIFT, is
// not seen).
uint8_t scans_needed(const KeyState& k) { return k.down ? 1 : 2; }

std::deque<Event> s_queue;
size_t s_presses = 0;  // presses in s_queue
KeyState s_keys[256];
// Frames in which the program read the keyboard: only these count toward letting a change go
// unseen, so that a program that reads nothing for a while (disc transfers, a busy loop) finds
// every change still waiting when it reads again.
uint32_t s_reading_frames = 0;
// The reading frame in which each line was read last: a line the program has not read for
// kKeyQueueMaxWaitFrames of them is one it does not read.
uint32_t s_line_read_at[kLines] = {};
uint8_t s_prev_counters[kLines] = {};
uint8_t s_matrix[16];
uint8_t s_host_mapping = 1;
bool s_typed_held = false;

void set_mapping() {
    if (g_key_queue_core.set_mapping) g_key_queue_core.set_mapping(s_typed_held ? 1 : s_host_mapping);
}

void apply(const Event& e, const uint8_t* matrix_now) {
    g_key_queue_core.write_state(e.code, e.pressed, e.ext);
    KeyState& k = s_keys[e.code];
    const bool down = e.pressed != 0;
    if (down == k.down) return;  // no change for the matrix to show
    k.down = down;
    k.waiting = true;
    k.landed = false;
    k.lines = k.read = 0;
    k.scans = 0;
    k.written = s_reading_frames;
    std::memcpy(k.before, matrix_now, kLines);
}

void pop() {
    if (s_queue.front().pressed && s_queue.front().kind == EVENT_KEY) s_presses--;
    s_queue.pop_front();
}

// Lines the program read during the frame that just ran (the counters only move on; 256
// reads of a line in one frame look like none, which only delays by a frame).
uint16_t lines_read_last_frame() {
    uint8_t c[kLines];
    g_key_queue_core.read_counters(c);
    uint16_t mask = 0;
    for (int l = 0; l < kLines; l++)
        if (c[l] != s_prev_counters[l]) mask = static_cast<uint16_t>(mask | (1u << l));
    std::memcpy(s_prev_counters, c, kLines);
    return mask;
}

// The lines the program has read in its last kKeyQueueMaxWaitFrames reading frames.
uint16_t lines_read_lately() {
    uint16_t mask = 0;
    for (int l = 0; l < kLines; l++)
        if (s_reading_frames - s_line_read_at[l] < static_cast<uint32_t>(kKeyQueueMaxWaitFrames))
            mask = static_cast<uint16_t>(mask | (1u << l));
    return mask;
}

}  // namespace

KeyQueueCore g_key_queue_core = {core_write_state, core_read_counters, core_read_matrix, core_set_mapping,
                                 core_write_map};

void key_queue_push(uint8_t code, uint8_t pressed, uint8_t ext) {
    s_queue.push_back(Event{code, pressed, ext, EVENT_KEY});
    if (pressed) s_presses++;
}

void key_queue_push_typed(bool held) { s_queue.push_back(Event{0, held ? uint8_t(1) : uint8_t(0), 0, EVENT_TYPED}); }

void key_queue_push_kind(uint8_t code, uint8_t kind) { s_queue.push_back(Event{code, 0, kind, EVENT_KIND}); }

void key_queue_set_host_mapping(uint8_t mapping) {
    s_host_mapping = mapping;
    set_mapping();
}

uint8_t key_queue_host_mapping() { return s_host_mapping; }

bool key_queue_has_room() { return s_presses < kKeyQueueMaxPresses; }

void key_queue_drain() {
    g_key_queue_core.read_matrix(s_matrix);
    const uint16_t read = lines_read_last_frame();
    if (read) s_reading_frames++;
    for (int l = 0; l < kLines; l++)
        if (read & (1u << l)) s_line_read_at[l] = s_reading_frames;
    const uint16_t read_lately = lines_read_lately();
    int releases_waiting = 0, presses_waiting = 0;
    for (int code = 0; code < 256; code++) {
        KeyState& k = s_keys[code];
        if (!k.waiting) continue;
        if (!k.landed) {
            uint16_t diff = 0;
            for (int l = 0; l < kLines; l++)
                if (s_matrix[l] != k.before[l]) diff = static_cast<uint16_t>(diff | (1u << l));
            if (diff) {
                k.landed = true;
                // Lines the program does not read hold nobody up: a key there is seen by no
                // line read, however long it waits.
                k.lines = static_cast<uint16_t>(diff & read_lately);
                if (k.lines == 0) k.waiting = false;
            }
        }
        if (!k.waiting) continue;
        if (k.landed) {
            k.read = static_cast<uint16_t>(k.read | (read & k.lines));
            if (k.read == k.lines) {
                k.scans++;
                k.read = 0;
            }
        }
        if (k.scans >= scans_needed(k) ||
            s_reading_frames - k.written >= static_cast<uint32_t>(kKeyQueueMaxWaitFrames))
            k.waiting = false;
        else if (!k.down)
            releases_waiting++;
        else if (code != kShift && code != kControl)
            presses_waiting++;
    }
    // A change waits for the key's previous one; a press also for every release before it and
    // for every press of a key before it. SHIFT and CONTROL hold no press up: they go down with
    // the key after them, but only once the keys before them are read (a key read in the scan
    // that SHIFT joins is read as its capital).
    while (!s_queue.empty()) {
        const Event e = s_queue.front();
        if (e.kind == EVENT_TYPED) {
            s_typed_held = e.pressed != 0;
            set_mapping();
            pop();
            continue;
        }
        if (e.kind == EVENT_KIND) {
            if (g_key_queue_core.write_map) g_key_queue_core.write_map(e.code, e.code, e.ext);
            pop();
            continue;
        }
        const bool modifier = e.code == kShift || e.code == kControl;
        if (s_keys[e.code].waiting || (e.pressed && (releases_waiting > 0 || presses_waiting > 0))) break;
        apply(e, s_matrix);
        pop();
        const KeyState& k = s_keys[e.code];
        if (!k.waiting) continue;
        if (!k.down)
            releases_waiting++;
        else if (!modifier)
            presses_waiting++;
    }
}

void key_queue_release_all() {
    bool down[256];
    for (int code = 0; code < 256; code++) down[code] = s_keys[code].down;
    for (const Event& e : s_queue)
        if (e.kind == EVENT_KEY) down[e.code] = e.pressed != 0;
    for (int code = 0; code < 256; code++)
        if (down[code]) key_queue_push(static_cast<uint8_t>(code), 0, 0);
}

void key_queue_forget_keys() {
    for (KeyState& k : s_keys) k = KeyState();
    s_typed_held = false;
    set_mapping();
}

void key_queue_reset() {
    s_queue.clear();
    s_presses = 0;
    key_queue_forget_keys();
    s_reading_frames = 0;
    std::memset(s_line_read_at, 0, sizeof s_line_read_at);
    g_key_queue_core.read_counters(s_prev_counters);
}

size_t key_queue_pending() { return s_queue.size(); }
size_t key_queue_pending_presses() { return s_presses; }
