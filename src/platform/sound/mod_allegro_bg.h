// The program's version of the sound library's background thread (mod_allegro_bg.cpp).
#pragma once
#include <cstdint>

// The callbacks have nothing to do before t_ns (CLOCK_MONOTONIC): the device has no room for
// the driver's next write until then. The rounds that would come well before it are skipped.
void mod_allegro_bg_quiet_until_ns(int64_t t_ns);

// The rounds run since the thread started.
uint64_t mod_allegro_bg_rounds();
