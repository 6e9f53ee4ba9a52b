#include "platform/machine/poll_wake.h"

#include "platform/machine/clock.h"
#include "platform/machine/futex.h"

#include <atomic>

namespace {

std::atomic<uint32_t> changes{0};
std::atomic<int64_t> newest_ns{-1};
std::atomic<int64_t> foreseen_ns{INT64_MAX};

} // namespace

void poll_wake_note() {
    // The time first: whoever sees the count move sees the time of that change or a newer.
    newest_ns.store(clock_now_ns(), std::memory_order_release);
    changes.fetch_add(1, std::memory_order_acq_rel);
    futex_wake_one(changes);
}

bool poll_wake_publish(std::atomic<int32_t> &word, int32_t value) {
    int32_t was = word.load(std::memory_order_acquire);
    if (was == value) return false;
    newest_ns.store(clock_now_ns(), std::memory_order_release);
    while (!word.compare_exchange_weak(was, value, std::memory_order_acq_rel))
        if (was == value) return false;
    changes.fetch_add(1, std::memory_order_acq_rel);
    futex_wake_one(changes);
    return true;
}

uint32_t poll_wake_count() {
    return changes.load(std::memory_order_acquire);
}

int64_t poll_wake_newest_ns() {
    return newest_ns.load(std::memory_order_acquire);
}

bool poll_wake_sleep_until_ns(int64_t t_ns, uint32_t seen) {
    for (;;) {
        if (changes.load(std::memory_order_acquire) != seen) return true;
        if (!futex_wait_until_ns(changes, seen, t_ns))
            return changes.load(std::memory_order_acquire) != seen;
    }
}

void poll_wake_foresee_ns(int64_t t_ns) {
    foreseen_ns.store(t_ns, std::memory_order_release);
}

int64_t poll_wake_foreseen_ns() {
    return foreseen_ns.load(std::memory_order_acquire);
}
