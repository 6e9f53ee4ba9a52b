// The host machine's screen and keyboard, as the card model and the BIOS see them. One driver
// is linked into each program: host_sdl.cpp (a real window), host_test.cpp (keeps frames) or
// the render's host (writes files).
#pragma once
#include <cstdint>

// Open the display for mode 0x13.
void host_open();

// Close the display; the terminal is plain text again. Safe to call when not open.
void host_close();

// Retraces first..last (inclusive) all showed this video memory through this DAC
// (768 levels 0..63). Called on the program's thread; must not block.
void host_frame(int64_t first, int64_t last, const uint8_t *vram, const uint8_t *dac);
