// The clock everything that waits asks: the retrace wait, the pace of video memory, the module
// player's tick in the offline render. The real clock sleeps; the virtual clock jumps.
#pragma once
#include <cstdint>
#include <ctime>

// The host's monotonic clock in nanoseconds, whichever clock the program runs on: for what
// the host itself paces (its display) and measures.
int64_t clock_monotonic_ns();

// Nanoseconds since the clock started (process start for the real clock, 0 for the virtual).
int64_t clock_now_ns();

// Sleep until the absolute time t_ns; returns at once when it has passed. The virtual clock
// sets its time to t_ns instead.
void clock_sleep_until_ns(int64_t t_ns);

// The real clock's t_ns as a CLOCK_MONOTONIC time, for a sleep of another kind (a futex wait)
// to the same deadline. The first call on a thread sets its timer slack to 1 us.
timespec clock_real_deadline(int64_t t_ns);

// Switch to the virtual clock, standing at start_ns, with no timer. For tests and the offline
// render.
void clock_use_virtual(int64_t start_ns = 0);

// True while the virtual clock is in use.
bool clock_is_virtual();

// A timer on the virtual clock, for the offline render's module player. While the clock jumps
// forward it stops at every due time on the way, in order, and calls fire(due_ns) there with
// the clock standing at that time (a due time already past fires at once, at the present).
// fire returns the next due time (later than due_ns), or -1 to stop; it must not set the timer
// itself. nullptr removes the timer. Program thread only.
using clock_timer_fn = int64_t (*)(int64_t due_ns);
void clock_set_virtual_timer(clock_timer_fn fire, int64_t first_due_ns);
