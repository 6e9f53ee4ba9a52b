// Where a sound side over a device that tells what it plays (heard.h) publishes the song
// position: a screen's lag before the speaker reaches it, so that its picture is seen as its
// sound is heard; a change wakes the program, and the next one's time bounds how far the
// program may run ahead of the clock (poll_wake.h). The native driver's feeder and the
// browser's player share it.
#pragma once
#include "platform/sound/heard.h"

#include <atomic>
#include <cstdint>

// Publish into `position` what the speaker has reached at now_ns (clock_monotonic_ns's time).
// Returns when the next position is due (INT64_MAX: none waits).
int64_t heard_publish(heard_line &line, const heard_clock &clock, int64_t now_ns,
                      std::atomic<int32_t> &position);
