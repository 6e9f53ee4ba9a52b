// The test host: no window; keeps every frame it is shown and takes key presses from the test.
#pragma once
#include "platform/machine/mode13.h"

#include <cstdint>
#include <vector>

struct test_frame {
    int64_t first_retrace; // the retraces first..last all showed this
    int64_t last_retrace;
    int64_t handed_ns; // the clock's time the card handed it over
    uint8_t vram[mode13_frame_bytes];
    uint8_t dac[mode13_dac_bytes];
};

// Frames handed to the host since the last reset, oldest first.
const std::vector<test_frame> &test_host_frames();

// Whether the display is open (between mode 0x13 and mode 3).
bool test_host_is_open();

// Forget all frames.
void test_host_reset();

// A key press as the host would report it: BIOS scan code and ASCII code.
void test_host_press_key(uint8_t scan, uint8_t ascii);
