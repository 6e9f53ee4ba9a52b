#include "platform/sound/pace.h"

#include <algorithm>

int pace_timer_count(int bpm) {
    if (bpm < 1) bpm = 1;
    return int((pace_counts_per_s * 5 + bpm) / (2 * int64_t(bpm)));
}

void pace_reset(pace_trim &t, double target_frames) {
    t.target_frames = target_frames;
    t.level_avg_frames = -1;
    t.integral = 0;
    t.factor = 1;
}

double pace_update(pace_trim &t, double level_frames, double dt_s) {
    // The level saws up by a tick and down by a device buffer; a one-second average is smooth.
    constexpr double avg_s = 1.0;
    if (t.level_avg_frames < 0) t.level_avg_frames = level_frames;
    const double a = std::min(1.0, dt_s / avg_s);
    t.level_avg_frames += a * (level_frames - t.level_avg_frames);

    // Proportional and integral parts: 1000 frames too many slow the tick by 1%, and a lasting
    // error is worked off within about ten seconds.
    constexpr double per_frame = 1e-5, integral_per_s = 0.1;
    const double error = t.level_avg_frames - t.target_frames;
    t.integral += error * dt_s * integral_per_s;
    const double limit = pace_trim::max_trim / per_frame;
    t.integral = std::clamp(t.integral, -limit, limit);
    const double trim =
        std::clamp((error + t.integral) * per_frame, -pace_trim::max_trim, pace_trim::max_trim);
    t.factor = 1 + trim;
    return t.factor;
}
