// In the browser a wait takes a timeout in fractions of a millisecond, not a deadline.
#include "platform/machine/futex.h"

#include "platform/machine/clock.h"

#include <emscripten/threading.h>

void futex_wake_one(std::atomic<uint32_t> &word) {
    emscripten_futex_wake(&word, 1);
}

bool futex_wait_until_ns(std::atomic<uint32_t> &word, uint32_t seen, int64_t t_ns) {
    const int64_t left_ns = t_ns - clock_now_ns();
    if (left_ns <= 0) return false;
    emscripten_futex_wait(&word, seen, double(left_ns) / 1e6);
    return true;
}
