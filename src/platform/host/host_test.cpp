// The test host: keeps every frame the card hands over, so tests can see what was shown.
#include "platform/machine/host.h"

#include "platform/host/host_test.h"
#include "platform/machine/clock.h"
#include "platform/machine/kbd.h"

#include <cstring>

namespace {

std::vector<test_frame> frames;
bool open_now = false;

} // namespace

void host_open() {
    open_now = true;
}

void host_close() {
    open_now = false;
}

void host_frame(int64_t first, int64_t last, const uint8_t *vram, const uint8_t *dac) {
    test_frame &f = frames.emplace_back();
    f.first_retrace = first;
    f.last_retrace = last;
    f.handed_ns = clock_now_ns();
    memcpy(f.vram, vram, sizeof f.vram);
    memcpy(f.dac, dac, sizeof f.dac);
}

const std::vector<test_frame> &test_host_frames() {
    return frames;
}

bool test_host_is_open() {
    return open_now;
}

void test_host_reset() {
    frames.clear();
}

void test_host_press_key(uint8_t scan, uint8_t ascii) {
    kbd_push(scan, ascii);
}
