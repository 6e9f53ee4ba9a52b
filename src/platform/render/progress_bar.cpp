#include "platform/render/progress_bar.h"

#include "platform/machine/clock.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

double monotonic_s() {
    return double(clock_monotonic_ns()) * 1e-9;
}

constexpr double redraw_every_s = 0.1;
constexpr int bar_width = 30;
constexpr int tail_width = 18; // within 80 columns up to 99999 frames

} // namespace

void progress_bar::start() {
    started_ = monotonic_s();
    tty_ = isatty(STDERR_FILENO) == 1;
}

double progress_bar::real_s() const {
    return monotonic_s() - started_;
}

void progress_bar::update(int64_t frames, double show_s, double total_s) {
    if (!tty_) return; // a log file gets the summary only
    const double now = real_s();
    if (last_draw_ >= 0 && now - last_draw_ < redraw_every_s) return;
    const double part = total_s > 0 ? (show_s < total_s ? show_s / total_s : 1) : -1;
    char speed[32];
    snprintf(speed, sizeof speed, "%.1fx real time", now > 0 ? show_s / now : 0);
    draw(part, frames, show_s, speed);
}

void progress_bar::phase(int64_t frames, double show_s, const char *what) {
    if (tty_) draw(1, frames, show_s, what);
}

void progress_bar::draw(double part, int64_t frames, double show_s, const char *tail) {
    last_draw_ = real_s();
    char bar[bar_width + 1];
    const int full = part > 0 ? int(part * bar_width) : 0;
    for (int i = 0; i < bar_width; i++) bar[i] = i < full ? '#' : part >= 0 ? '.' : ' ';
    bar[bar_width] = 0;
    // Padded: a shorter line overwrites all of a longer one before it.
    const int n = fprintf(stderr, "\r[%s] %3d%%  %lld frames  %.1f s  %-*s", bar,
                          part > 0 ? int(part * 100) : 0, static_cast<long long>(frames), show_s,
                          tail_width, tail);
    drawn_width_ = n > 1 ? n - 1 : 0;
    fflush(stderr);
}

void progress_bar::clear() {
    if (drawn()) fprintf(stderr, "\r%*s\r", drawn_width_, "");
    last_draw_ = -1;
}

void progress_bar::finish(int64_t frames, double show_s, const char *ended, const char *outputs) {
    const double took = real_s();
    clear();
    fprintf(stderr,
            "multimeedio-render: %lld frames, %.3f s of show in %.2f s (%.1fx real time); "
            "%s; wrote %s\n",
            static_cast<long long>(frames), show_s, took, took > 0 ? show_s / took : 0, ended,
            outputs);
}
