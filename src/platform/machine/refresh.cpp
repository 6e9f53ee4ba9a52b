#include "platform/machine/refresh.h"

#include "platform/machine/divide.h"

namespace {

constexpr int64_t ns_per_s = 1000000000;

// Dot-clock ticks since time 0.
int64_t dots_at(int64_t t_ns) {
    return divide_floor(__int128(t_ns) * refresh_dot_clock_hz, ns_per_s);
}

int64_t time_of_dot(int64_t dot) {
    return divide_ceil(__int128(dot) * ns_per_s, refresh_dot_clock_hz);
}

} // namespace

int64_t refresh_retrace_start_ns(int64_t n) {
    return time_of_dot(n * refresh_dots_per_frame);
}

int64_t refresh_retrace_at(int64_t t_ns) {
    return divide_floor(dots_at(t_ns), refresh_dots_per_frame);
}

int64_t refresh_scan_start_ns(int64_t n) {
    return time_of_dot(n * refresh_dots_per_frame + refresh_retrace_dots);
}

int64_t refresh_scan_at(int64_t t_ns) {
    return divide_floor(dots_at(t_ns) - refresh_retrace_dots, refresh_dots_per_frame);
}

int64_t refresh_interval_at(int64_t t_ns) {
    const int64_t dots = dots_at(t_ns);
    const int64_t n = divide_floor(dots, refresh_dots_per_frame);
    const bool in_retrace = dots - n * refresh_dots_per_frame < refresh_retrace_dots;
    return 2 * n + (in_retrace ? 0 : 1);
}

int64_t refresh_interval_start_ns(int64_t interval) {
    const int64_t n = divide_floor(interval, 2);
    return time_of_dot(n * refresh_dots_per_frame + (interval - 2 * n) * refresh_retrace_dots);
}
