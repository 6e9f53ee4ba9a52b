#include "platform/sound/heard.h"

#include <algorithm>

namespace {

constexpr int64_t ns_per_s = 1000000000;

} // namespace

void heard_clock::report(const heard_report &r) {
    // An odd count while the report is written. A reader that sees any new field also sees the
    // odd count (the fields are released after it), so it never keeps a mixed report.
    const uint32_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    end_.store(r.stream_end, std::memory_order_release);
    at_.store(r.stream_end - r.ahead, std::memory_order_release);
    t_ns_.store(r.t_ns, std::memory_order_release);
    running_.store(r.running, std::memory_order_release);
    seq_.store(s + 2, std::memory_order_release);
    if (r.device_end - r.ahead > speaker_) {
        speaker_ = r.device_end - r.ahead;
        moved_ns_.store(r.t_ns, std::memory_order_release);
    }
    reported_ns_.store(r.t_ns, std::memory_order_release);
}

void heard_clock::stamp(int64_t frame, int64_t t_ns, int64_t given) {
    given = std::max(given, frame);
    report({given, given, given - frame, t_ns, true});
}

void heard_clock::reset() {
    seq_.store(0, std::memory_order_release);
    speaker_ = -1;
    moved_ns_.store(0, std::memory_order_release);
    reported_ns_.store(0, std::memory_order_release);
}

bool heard_clock::read(report_data &r) const {
    for (;;) {
        const uint32_t s = seq_.load(std::memory_order_acquire);
        if (s == 0) return false;
        if (s & 1) continue;
        r = {end_.load(std::memory_order_acquire), at_.load(std::memory_order_acquire),
             t_ns_.load(std::memory_order_acquire), running_.load(std::memory_order_acquire)};
        if (seq_.load(std::memory_order_relaxed) == s) return true;
    }
}

bool heard_clock::heard(int64_t now_ns, int64_t &frame) const {
    report_data r;
    if (!read(r)) return false;
    const int64_t played =
        r.running ? std::max<int64_t>(0, now_ns - r.t_ns) * rate_hz_ / ns_per_s : 0;
    // Never past what the device holds: it cannot play what it has not been given.
    frame = std::min(r.at + played, r.end);
    return true;
}

int64_t heard_clock::time_of(int64_t frame, int64_t now_ns) const {
    report_data r;
    if (!read(r) || !r.running) return now_ns;
    const int64_t t = r.t_ns + ((frame - r.at) * ns_per_s + rate_hz_ - 1) / rate_hz_;
    return std::max(t, now_ns);
}

void heard_line::place(heard_notes &notes, int64_t from, int64_t n, int64_t at) {
    heard_change c;
    while (notes.peek(c) && c.frame < from + n) {
        placed_.push_back({at + std::max<int64_t>(0, c.frame - from), c.position, c.t_ns});
        notes.pop();
    }
}

void heard_line::take_all(heard_notes &notes) {
    heard_change c;
    while (notes.peek(c)) {
        placed_.push_back(c);
        notes.pop();
    }
}

heard_line::step heard_line::publish(const heard_clock &clock, int64_t now_ns, int64_t lead) {
    step s;
    // Before the first report every placed position counts as heard.
    int64_t heard = INT64_MAX;
    clock.heard(now_ns, heard);
    while (!placed_.empty() && placed_.front().frame - lead <= heard) {
        s.any = true;
        s.position = placed_.front().position;
        placed_.pop_front();
    }
    if (!placed_.empty()) s.due_ns = clock.time_of(placed_.front().frame - lead, now_ns);
    return s;
}

heard_line::step heard_line::publish_by_tick(int64_t now_ns, int64_t after_ns) {
    step s;
    while (!placed_.empty() && placed_.front().t_ns + after_ns <= now_ns) {
        s.any = true;
        s.position = placed_.front().position;
        placed_.pop_front();
    }
    if (!placed_.empty()) s.due_ns = placed_.front().t_ns + after_ns;
    return s;
}
