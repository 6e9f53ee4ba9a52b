#include "platform/machine/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace {

std::atomic<bool> virtual_in_use{false};
std::atomic<int64_t> virtual_now_ns{0};

// The virtual timer belongs to the program's thread, which alone makes the clock jump.
clock_timer_fn timer_fire = nullptr;
int64_t timer_due_ns = -1;

// The real clock counts from its first use, which is early in the process.
int64_t real_origin_ns() {
    static const int64_t origin = clock_monotonic_ns();
    return origin;
}

} // namespace

int64_t clock_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t clock_now_ns() {
    if (virtual_in_use.load(std::memory_order_acquire))
        return virtual_now_ns.load(std::memory_order_acquire);
    const int64_t origin = real_origin_ns(); // first, so the first reading is not negative
    return clock_monotonic_ns() - origin;
}

void clock_sleep_until_ns(int64_t t_ns) {
    if (virtual_in_use.load(std::memory_order_acquire)) {
        // Every due time on the way is a stop, so what the timer does lands between the
        // program's own steps exactly where real time would have put it.
        while (timer_fire && timer_due_ns >= 0 && timer_due_ns <= t_ns) {
            int64_t now = virtual_now_ns.load(std::memory_order_acquire);
            while (now < timer_due_ns && !virtual_now_ns.compare_exchange_weak(now, timer_due_ns)) {
            }
            timer_due_ns = timer_fire(std::max(timer_due_ns, now));
        }
        // Jump forward only: a sleep into the past returns at once, as the real one does.
        int64_t now = virtual_now_ns.load(std::memory_order_acquire);
        while (now < t_ns && !virtual_now_ns.compare_exchange_weak(now, t_ns)) {
        }
        return;
    }
    const timespec ts = clock_real_deadline(t_ns);
    // An absolute deadline survives interruptions by signals without drifting.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

timespec clock_real_deadline(int64_t t_ns) {
    // Linux lets a sleeper oversleep by 50 us by default, nearly a whole retrace; ask for 1 us.
    static thread_local const bool slack_set = prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
    (void)slack_set;
    const int64_t deadline = real_origin_ns() + t_ns;
    return {time_t(deadline / 1000000000), long(deadline % 1000000000)};
}

void clock_use_virtual(int64_t start_ns) {
    clock_set_virtual_timer(nullptr, -1);
    virtual_now_ns.store(start_ns, std::memory_order_release);
    virtual_in_use.store(true, std::memory_order_release);
}

bool clock_is_virtual() {
    return virtual_in_use.load(std::memory_order_acquire);
}

void clock_set_virtual_timer(clock_timer_fn fire, int64_t first_due_ns) {
    timer_fire = fire;
    timer_due_ns = fire ? first_due_ns : -1;
}
