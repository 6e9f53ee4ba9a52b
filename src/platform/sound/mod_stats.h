// The player's counters, for tests and the measurement build.
#pragma once
#include <cstdint>

struct mod_stats {
    uint64_t ticks;     // tracker ticks rendered
    uint64_t underruns; // times the sound device wanted more than was rendered
    uint64_t overruns;  // ticks dropped because the queue was full
};
mod_stats mod_get_stats();
