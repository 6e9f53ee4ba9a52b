// The real clock in the browser: the page's high-resolution time, which the page, its workers
// and the audio worklet share, so that a time one of them reports means the same to the
// others. Sleeps are futex waits on shared memory (Atomics.wait), whose timeout is not rounded
// to whole milliseconds; the browser's clock_nanosleep knows no absolute deadline. The virtual
// clock is the offline render's, which the web build has not.
#include "platform/machine/clock.h"

#include <atomic>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

namespace {

// Nothing ever changes or wakes it: a wait on it lasts its timeout.
std::atomic<uint32_t> never_woken{0};

// The real clock counts from its first use, which is early in the process.
int64_t real_origin_ns() {
    static const int64_t origin = clock_monotonic_ns();
    return origin;
}

} // namespace

// clang-format off
EM_JS(double, web_clock_epoch_ms, (), {
    return performance.timeOrigin + performance.now();
});
// clang-format on

int64_t clock_monotonic_ns() {
    return int64_t(web_clock_epoch_ms() * 1e6);
}

int64_t clock_now_ns() {
    const int64_t origin = real_origin_ns(); // first, so the first reading is not negative
    return clock_monotonic_ns() - origin;
}

void clock_sleep_until_ns(int64_t t_ns) {
    // A wait may end early (a spurious wake): sleep again for what is left.
    for (;;) {
        const int64_t left = t_ns - clock_now_ns();
        if (left <= 0) return;
        emscripten_futex_wait(&never_woken, 0, double(left) / 1e6);
    }
}

bool clock_is_virtual() {
    return false;
}
