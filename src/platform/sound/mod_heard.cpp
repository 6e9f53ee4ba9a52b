#include "platform/sound/mod_heard.h"

#include <algorithm>

namespace {

constexpr int64_t rate_hz = 44100;
constexpr int64_t ns_per_s = 1000000000;

} // namespace

void mod_heard_clock::report(int64_t end, int64_t ahead, int64_t t_ns, bool running) {
    // An odd count while the report is written. A reader that sees any new field also sees the
    // odd count (the fields are released after it), so it never keeps a mixed report.
    const uint32_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    end_.store(end, std::memory_order_release);
    at_.store(end - ahead, std::memory_order_release);
    t_ns_.store(t_ns, std::memory_order_release);
    running_.store(running, std::memory_order_release);
    seq_.store(s + 2, std::memory_order_release);
}

bool mod_heard_clock::read(report_data &r) const {
    for (;;) {
        const uint32_t s = seq_.load(std::memory_order_acquire);
        if (s == 0) return false;
        if (s & 1) continue;
        r = {end_.load(std::memory_order_acquire), at_.load(std::memory_order_acquire),
             t_ns_.load(std::memory_order_acquire), running_.load(std::memory_order_acquire)};
        if (seq_.load(std::memory_order_relaxed) == s) return true;
    }
}

bool mod_heard_clock::heard(int64_t now_ns, int64_t &frame) const {
    report_data r;
    if (!read(r)) return false;
    const int64_t played =
        r.running ? std::max<int64_t>(0, now_ns - r.t_ns) * rate_hz / ns_per_s : 0;
    // Never past what the device holds: it cannot play what it has not been given.
    frame = std::min(r.at + played, r.end);
    return true;
}

int64_t mod_heard_clock::time_of(int64_t frame, int64_t now_ns) const {
    report_data r;
    if (!read(r) || !r.running) return now_ns;
    const int64_t t = r.t_ns + ((frame - r.at) * ns_per_s + rate_hz - 1) / rate_hz;
    return std::max(t, now_ns);
}
