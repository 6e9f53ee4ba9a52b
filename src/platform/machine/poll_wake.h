// What the program polls in its main loop (the song position, the keyboard ring) changes on
// other threads. The card lets the program run ahead of the clock through its frame copies
// (card.cpp); a change noted here ends such a lead where the program would have seen it, and
// a change foreseen here bounds a lead that cannot be taken back.
#pragma once
#include <atomic>
#include <cstdint>

// Something the program polls has changed. Any thread.
void poll_wake_note();

// Store value into word, something the program polls, and note it if it changed (whether it
// did). The time is noted before the value shows: whoever reads the new value and then
// poll_wake_newest_ns() gets the time of this change or a newer one.
bool poll_wake_publish(std::atomic<int32_t> &word, int32_t value);

// How many changes were noted, and the clock's time (clock_now_ns) of the newest; -1 before
// the first.
uint32_t poll_wake_count();
int64_t poll_wake_newest_ns();

// Sleep until the clock's t_ns, or until a change is noted after `seen` (poll_wake_count()
// read before). Whether a change ended it.
bool poll_wake_sleep_until_ns(int64_t t_ns, uint32_t seen);

// The clock's time (clock_now_ns) from which something the program polls may change without
// being noted at once, such as the next song position: a lead that changed the frame cannot
// be taken back and must not run past it. INT64_MAX when nothing is due (the default), 0 when
// a change may come at any time. Any thread.
void poll_wake_foresee_ns(int64_t t_ns);
int64_t poll_wake_foreseen_ns();
