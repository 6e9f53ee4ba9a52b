// The BIOS keyboard buffer: a 16-word ring in the BIOS data area (head at 0x41A, tail at
// 0x41C), filled by the host with the keys a BIOS would buffer. Any thread may push; the
// program's thread tests.
#pragma once
#include <cstdint>

// Put a key (scan code, ASCII code) into the ring; dropped when the ring is full (15 keys),
// as the BIOS does.
void kbd_push(uint8_t scan, uint8_t ascii);

// Int 16h, AH=0x11 behind the head/tail check: is a key waiting? Looks, never takes.
bool bios_key_waiting();

// Int 16h, AH=0x10 without the wait: take the oldest key (scan code << 8 | ASCII code), or -1
// when none is waiting. The show never takes; for tests.
int kbd_take();

// Empty the ring. For tests.
void kbd_reset();
