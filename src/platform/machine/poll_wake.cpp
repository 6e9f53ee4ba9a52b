#include "platform/machine/poll_wake.h"

#include "platform/machine/clock.h"

#include <atomic>
#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<uint32_t> changes{0};
std::atomic<int64_t> newest_ns{-1};
std::atomic<int64_t> foreseen_ns{INT64_MAX};

} // namespace

void poll_wake_note() {
    // The time first: whoever sees the count move sees the time of that change or a newer.
    newest_ns.store(clock_now_ns(), std::memory_order_release);
    changes.fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, &changes, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

uint32_t poll_wake_count() {
    return changes.load(std::memory_order_acquire);
}

int64_t poll_wake_newest_ns() {
    return newest_ns.load(std::memory_order_acquire);
}

bool poll_wake_sleep_until_ns(int64_t t_ns, uint32_t seen) {
    const timespec ts = clock_real_deadline(t_ns);
    for (;;) {
        if (changes.load(std::memory_order_acquire) != seen) return true;
        // An absolute deadline on the monotonic clock: FUTEX_WAIT_BITSET takes one.
        const long r = syscall(SYS_futex, &changes, FUTEX_WAIT_BITSET_PRIVATE, seen, &ts, nullptr,
                               FUTEX_BITSET_MATCH_ANY);
        if (r != 0 && errno == ETIMEDOUT) return changes.load(std::memory_order_acquire) != seen;
    }
}

void poll_wake_foresee_ns(int64_t t_ns) {
    foreseen_ns.store(t_ns, std::memory_order_release);
}

int64_t poll_wake_foreseen_ns() {
    return foreseen_ns.load(std::memory_order_acquire);
}
