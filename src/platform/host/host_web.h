// What the page reads of the browser host (host_web.cpp): the frames, in shared memory. The
// page's painter reads these fields by their offsets (web/page/painter.js); the asserts hold the
// two together.
#pragma once
#include "platform/machine/mode13.h"

#include <cstddef>
#include <cstdint>

struct web_frame {
    double first_retrace; // the retraces first..last all showed this
    double last_retrace;
    double position_since; // the first retrace of this position
    // For the page's test hook, in the page's time (epoch ms): when the position was published,
    // the lead the sound side gave it then (the screen's lag), when the scan of first_retrace
    // began and when the frame was handed over.
    double position_noted_ms;
    double lead_ms;
    double scan_ms;
    double handed_ms;
    int64_t serial;   // the program's count of hand-overs: the page names the frame seen by it
    int32_t position; // the song position the program read when it was handed over
    uint8_t vram[mode13_frame_bytes];
    uint8_t dac[mode13_dac_bytes];
};

static_assert(offsetof(web_frame, first_retrace) == 0);
static_assert(offsetof(web_frame, last_retrace) == 8);
static_assert(offsetof(web_frame, position_since) == 16);
static_assert(offsetof(web_frame, position_noted_ms) == 24);
static_assert(offsetof(web_frame, lead_ms) == 32);
static_assert(offsetof(web_frame, scan_ms) == 40);
static_assert(offsetof(web_frame, handed_ms) == 48);
static_assert(offsetof(web_frame, serial) == 56);
static_assert(offsetof(web_frame, position) == 64);
static_assert(offsetof(web_frame, vram) == 68);
