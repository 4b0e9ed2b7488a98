// Key writes held until the emulated program has seen them: the CPC matrix is rebuilt once a
// frame, so a host key pressed and let go between two rebuilds would never reach it.
// Every key write of the front-end goes through key_queue_push; key_queue_drain, once per
// frame before the frame runs, hands them to the core in order. A change of a key waits until
// the key's previous change has been put in the matrix by a frame-top rebuild and the program
// has read the matrix lines it changed since (a release in two frames); a press also waits
// for every release before it, and for every press before it but those of SHIFT and CONTROL,
// which go down with the key after them: the firmware takes the keys new in one scan in the
// order of the matrix, not the order typed, and a key new in the scan SHIFT joins as its
// capital. SHIFT and CONTROL themselves wait for every press before them. Events behind a
// waiting one wait too. A change on lines the program has not read for kKeyQueueMaxWaitFrames
// frames holds nobody up once it is in the matrix; one whose lines are not read goes through
// after kKeyQueueMaxWaitFrames frames in which the program read other lines; frames in which it
// reads no line at all do not count, however many. Nothing queued goes early: the queue holds
// whatever waits, and the host keyboard asks for room (key_queue_has_room) before it presses a
// key, so that a typist far ahead of the machine is refused keys rather than have them garbled.
#pragma once

#include <cstddef>
#include <cstdint>

// The core's keyboard calls the queue uses; tests may point them elsewhere.
struct KeyQueueCore {
    void (*write_state)(uint8_t code, uint8_t pressed, uint8_t ext);
    void (*read_counters)(uint8_t counters[10]);   // per-line read counts, modulo 256, not cleared
    void (*read_matrix)(uint8_t matrix[16]);       // the live matrix
    void (*set_mapping)(uint8_t mapping);          // 0 keys by place, 1 by character; null: none
    void (*write_map)(uint16_t entry, int32_t host_code, uint8_t kind);  // null: none
};
extern KeyQueueCore g_key_queue_core;

constexpr int kKeyQueueMaxWaitFrames = 5;
// Key presses that may wait: as many as typed text may hold characters (64 Ki).
constexpr size_t kKeyQueueMaxPresses = 64 * 1024;

// Queued behind every change before it, never dropped and never applied early.
void key_queue_push(uint8_t code, uint8_t pressed, uint8_t ext);
// The modifier kind of a key-table entry (bound to the host code of its own number) changes, in
// turn with the key writes: a key held while SHIFT, CONTROL or COPY change stays down.
void key_queue_push_kind(uint8_t code, uint8_t kind);
// Typed text (not the host keyboard) holds keys from here on (true) or no more (false), in
// turn with the key writes: its characters are pressed by character whatever mapping the host
// keys have.
void key_queue_push_typed(bool held);
// The mapping of the host's keys (0 by place, 1 by character); typed text always goes by
// character.
void key_queue_set_host_mapping(uint8_t mapping);
uint8_t key_queue_host_mapping();
// Fewer than kKeyQueueMaxPresses presses wait: a key may go down now.
bool key_queue_has_room();
// Once per emulated frame, right before it runs.
void key_queue_drain();
// Lets go of every key that is down, or queued to go down, and that no queued event lets go: a
// release for each is queued behind the events already waiting (focus loss, pause). Nothing
// queued is dropped: text typed by autotype, scripts and the debug server goes on when the
// machine runs again.
void key_queue_release_all();
// The core let go of every key (a reset): the key states are forgotten, the queued events kept;
// no typed key is held.
void key_queue_forget_keys();
// Forgets the queue and every key state (hard reset, model change, tests).
void key_queue_reset();
size_t key_queue_pending();
// Presses among them.
size_t key_queue_pending_presses();
