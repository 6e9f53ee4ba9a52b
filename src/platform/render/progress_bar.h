// The render's progress on standard error: a bar while a terminal watches, a summary line at
// the end in any case.
#pragma once
#include <cstdint>

class progress_bar {
  public:
    void start();

    // Frames done and virtual seconds so far, of an expected total (<= 0: not known).
    void update(int64_t frames, double show_s, double total_s);

    // The bar full, naming what the render does now that the show is over (no redraws).
    void phase(int64_t frames, double show_s, const char *what);

    // The bar is on the terminal's last line (safe in a signal handler).
    bool drawn() const { return tty_ && last_draw_ >= 0; }

    // Clear the bar, for a line of another kind.
    void clear();

    // Clear the bar and write the summary line.
    void finish(int64_t frames, double show_s, const char *ended, const char *outputs);

  private:
    double real_s() const;
    void draw(double part, int64_t frames, double show_s, const char *tail); // part < 0: unknown
    double started_ = 0, last_draw_ = -1;
    int drawn_width_ = 0; // of the line on the terminal
    bool tty_ = false;
};
