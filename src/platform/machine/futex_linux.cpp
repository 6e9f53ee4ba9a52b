#include "platform/machine/futex.h"

#include "platform/machine/clock.h"

#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void futex_wake_one(std::atomic<uint32_t> &word) {
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool futex_wait_until_ns(std::atomic<uint32_t> &word, uint32_t seen, int64_t t_ns) {
    // An absolute deadline on the monotonic clock: FUTEX_WAIT_BITSET takes one.
    const timespec ts = clock_real_deadline(t_ns);
    const long r = syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE, seen, &ts, nullptr,
                           FUTEX_BITSET_MATCH_ANY);
    return !(r != 0 && errno == ETIMEDOUT);
}
