// The machine as tests start it: the virtual clock at 0, the card, BIOS and keyboard as at
// power-on, and the test host with no frames.
#pragma once
#include "platform/host/host_test.h"
#include "platform/machine/bios_testing.h"
#include "platform/machine/card_testing.h"
#include "platform/machine/clock.h"
#include "platform/machine/kbd_testing.h"

inline void power_on(int64_t clock_ns = 0) {
    clock_use_virtual(clock_ns);
    card_reset();
    bios_reset();
    test_host_reset();
    kbd_reset();
}
