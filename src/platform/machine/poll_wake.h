// What the program polls in its main loop (the song position, the keyboard ring) changes on
// other threads. The card lets the program run ahead of the clock through passes that change
// nothing on screen (card.h); a change noted here ends such a lead where the program would
// have seen it.
#pragma once
#include <cstdint>

// Something the program polls has changed. Any thread.
void poll_wake_note();

// How many changes were noted, and the clock's time (clock_now_ns) of the newest; -1 before
// the first.
uint32_t poll_wake_count();
int64_t poll_wake_newest_ns();

// Sleep until the clock's t_ns, or until a change is noted after `seen` (poll_wake_count()
// read before). Whether a change ended it.
bool poll_wake_sleep_until_ns(int64_t t_ns, uint32_t seen);
