// Counters of the measurement build: what the program costs and how well it keeps time. Built
// with MM_MEASURE they are kept and printed on standard error at exit; in a normal build every
// hook is empty and the program stays silent.
#pragma once
#include <cstdint>

#ifdef MM_MEASURE

// On the program's thread, first thing: start the clocks and print the report at exit (after
// every exit handler registered later).
void measure_start();

// How late the real clock woke the program for a retrace it slept until.
void measure_retrace_wake(int64_t late_ns);

// A pass of the main loop that ran no scene gave up its time slice.
void measure_idle_pass();

// A fresh frame reached the host's screen; a published frame was replaced before it could.
void measure_frame_presented();
void measure_frame_dropped();

// On the host display's thread, as it ends: its CPU time and how long the display was open.
void measure_display_thread_end(int64_t open_ns);

#else

inline void measure_start() {}
inline void measure_retrace_wake(int64_t) {}
inline void measure_idle_pass() {}
inline void measure_frame_presented() {}
inline void measure_frame_dropped() {}
inline void measure_display_thread_end(int64_t) {}

#endif
