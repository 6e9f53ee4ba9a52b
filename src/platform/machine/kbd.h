// The BIOS keyboard buffer: a 16-word ring in the BIOS data area (head at 0x41A, tail at
// 0x41C), filled by the host with the keys a BIOS would buffer. Any thread may push; the
// program's thread tests.
#pragma once
#include <cstdint>

// Put a key (scan code, ASCII code) into the ring; dropped when the ring is full (15 keys),
// as the BIOS does.
void kbd_push(uint8_t scan, uint8_t ascii);

// Whether a key is waiting: head and tail differ.
bool kbd_waiting();
