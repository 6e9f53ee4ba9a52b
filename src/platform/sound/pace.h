// The pace of the player's tick: the sound library's timer counts for a tempo, and the small
// trim that keeps the tick in step with the sound device's own clock.
#pragma once
#include <cstdint>

// The sound library's timer runs at the PC's 1.193181 MHz clock.
constexpr int64_t pace_counts_per_s = 1193181;

// Timer counts between two ticks at 2 x bpm / 5 ticks a second, rounded to the nearest count.
int pace_timer_count(int bpm);

// The queue between tick and device fills when the ticks outrun the device and drains when
// they lag: libxmp renders whole frames per tick (432 instead of 432.35 at 255 BPM) and the
// timer counts are whole, so the two clocks never agree exactly. The trim nudges the timer so
// that the queue stays at its target level; it never moves the tempo by more than max_trim.
struct pace_trim {
    static constexpr double max_trim = 0.01;
    double target_frames = 0;
    double level_avg_frames = -1; // < 0: no level seen yet
    double integral = 0;
    double factor = 1; // the last result of pace_update
};

// Start over around a new target level.
void pace_reset(pace_trim &t, double target_frames);

// Take in the queue level seen dt_s after the last one; sets and returns the factor to apply
// to the tick's timer count (above 1: slower ticks).
double pace_update(pace_trim &t, double level_frames, double dt_s);
