// The firmware's key buffer, read from the machine's RAM. The firmware takes a key into a
// buffer of 20 when its keyboard scan finds it pressed and drops it when the buffer is full (a
// program running, the disc loading): typed text waits for room.
#pragma once

#include <cstdint>

// True when the firmware's key buffer is full. Known for the 6128's firmware (and the Plus's,
// which keeps its layout), recognised by the key manager's jump block in RAM; false for any other
// firmware, for a jump block a program changed and for RAM that holds no consistent buffer.
bool firmware_key_buffer_full(const uint8_t* ram);
