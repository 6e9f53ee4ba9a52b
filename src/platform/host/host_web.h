// What the page reads of the browser host (host_web.cpp): the frames, in shared memory. The
// page's script reads these fields by their offsets (web/page/host.js); the asserts hold the
// two together.
#pragma once
#include "platform/machine/mode13.h"

#include <cstddef>
#include <cstdint>

struct web_frame {
    double first_retrace; // the retraces first..last all showed this
    double last_retrace;
    double position_since; // the first retrace of this position
    int32_t position;      // the song position the program read when it was handed over
    uint8_t vram[mode13_frame_bytes];
    uint8_t dac[mode13_dac_bytes];
};

static_assert(offsetof(web_frame, first_retrace) == 0);
static_assert(offsetof(web_frame, last_retrace) == 8);
static_assert(offsetof(web_frame, position_since) == 16);
static_assert(offsetof(web_frame, position) == 24);
static_assert(offsetof(web_frame, vram) == 28);
static_assert(offsetof(web_frame, dac) == 28 + 64000);
