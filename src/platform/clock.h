// The clock everything that waits asks: the retrace wait, the pace of video memory, the module
// player's tick in the offline render. The real clock sleeps; the virtual clock jumps.
#pragma once
#include <cstdint>

// Nanoseconds since the clock started (process start for the real clock, 0 for the virtual).
int64_t clock_now_ns();

// Sleep until the absolute time t_ns; returns at once when it has passed. The virtual clock
// sets its time to t_ns instead.
void clock_sleep_until_ns(int64_t t_ns);

// Switch to the virtual clock, standing at start_ns. For tests and the offline render.
void clock_use_virtual(int64_t start_ns = 0);

// True while the virtual clock is in use.
bool clock_is_virtual();
