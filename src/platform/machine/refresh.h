// The refresh of mode 0x13 on the clock's time line: a 25.175 MHz dot clock, 800 dots by 449
// lines a frame, the vertical retrace the first 2 lines of each period. 70.086 Hz, 14.268 ms.
// Retrace n starts at dot n * 800 * 449 (n = 0 at clock time 0). The retrace stands for the
// whole vertical blanking: when it ends, the beam starts to scan refresh n's picture.
#pragma once
#include <cstdint>

constexpr int64_t refresh_dot_clock_hz = 25175000;
constexpr int64_t refresh_dots_per_frame = 800 * 449;
constexpr int64_t refresh_retrace_dots = 800 * 2;

// The start time of retrace n.
int64_t refresh_retrace_start_ns(int64_t n);

// The number of the last retrace that began at or before t_ns.
int64_t refresh_retrace_at(int64_t t_ns);

// The end of retrace n, where the scan of refresh n begins; and the number of the last refresh
// whose scan began at or before t_ns.
int64_t refresh_scan_start_ns(int64_t n);
int64_t refresh_scan_at(int64_t t_ns);

// Retrace and display alternate: interval 2n is retrace n, 2n + 1 the display after it. The
// interval t_ns lies in, and the start of an interval.
int64_t refresh_interval_at(int64_t t_ns);
int64_t refresh_interval_start_ns(int64_t interval);
