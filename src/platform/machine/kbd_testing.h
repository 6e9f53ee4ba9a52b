// What tests may do with the keyboard buffer beyond what the program does.
#pragma once

// Int 16h, AH=0x10 without the wait: take the oldest key (scan code << 8 | ASCII code), or -1
// when none is waiting.
int kbd_take();

// Empty the ring.
void kbd_reset();
