// The render's host: where the real program has a window, this writes every emulated retrace
// to files (PNG frames with their song position, the MP4's video) and takes the sound side's
// ticks into the WAV, on the one timeline that starts with frame 0, the first retrace after
// the switch to mode 0x13. The key test never sees a key; a time limit ends the program
// through the normal exit path instead. The files go into place only when the render ends as
// it should (the show's end, the time limit, the song's loop); a signal, a write error or the
// show's own failure leaves no file at their names.
#include "platform/machine/host.h"

#include "platform/machine/clock.h"
#include "platform/machine/divide.h"
#include "platform/machine/mode13.h"
#include "platform/machine/refresh.h"
#include "platform/host/png_frame.h"
#include "platform/render/progress_bar.h"
#include "platform/render/render.h"
#include "platform/render/render_host.h"
#include "platform/render/render_io.h"
#include "platform/render/render_options.h"
#include "platform/render/render_outputs.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int64_t ns_per_s = 1000000000;
constexpr int output_error_status = 2;

struct render_state {
    bool open = false, closed = false;
    int64_t frame0 = 0;    // retrace number of frame 0
    int64_t frame0_ns = 0; // and its start
    int64_t frames = 0;    // written so far
    int64_t end_ns = std::numeric_limits<int64_t>::max();
    int64_t expected_end_ns = -1;
    const char *end_reason = nullptr; // what end_ns stands for
    const char *ended = nullptr;      // why the render stopped, when it was not the show's own end
    render_outputs out;
    progress_bar progress;
    // The last frame encoded: stills and repeated retraces reuse its bytes.
    std::vector<uint8_t> png;
    // (time, song position from then on), oldest first.
    std::vector<std::pair<int64_t, int32_t>> positions{{std::numeric_limits<int64_t>::min(), 0}};
    uint8_t png_vram[mode13_frame_bytes];
    uint8_t png_dac[768];
    bool png_valid = false;
    volatile bool interrupted = false; // by a signal
    bool exiting = false;              // exit() runs: only discards from now on
    bool failure_told = false;         // its line is out
    bool placed = false;               // every file is in place: the summary is due
};

render_state rs;

// What each ending signal did before the render's handler: the run time's action, or none.
struct sigaction previous_actions[3];
const int ending_signals[3] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void output_failed(const std::string &what) {
    rs.progress.clear();
    fprintf(stderr, "multimeedio-render: %s\n", what.c_str());
    rs.failure_told = true;
    exit(output_error_status);
}

double show_seconds(int64_t frames) {
    return double(refresh_retrace_start_ns(rs.frame0 + frames) - rs.frame0_ns) / ns_per_s;
}

int64_t sound_frame_at(int64_t t_ns) {
    const __int128 scaled = __int128(t_ns - rs.frame0_ns) * render_rate_hz + ns_per_s / 2;
    return divide_floor(scaled, ns_per_s);
}

// The song position the player showed at t_ns.
int32_t position_at(int64_t t_ns) {
    const auto &c = rs.positions;
    const auto later = std::upper_bound(
        c.begin(), c.end(), t_ns,
        [](int64_t t, const std::pair<int64_t, int32_t> &e) { return t < e.first; });
    return std::prev(later)->second;
}

void write_frames(const uint8_t *vram, const uint8_t *dac, int64_t count) {
    if (rs.out.wants_frames()) {
        const bool same_pixels = rs.png_valid && memcmp(rs.png_vram, vram, mode13_frame_bytes) == 0;
        const bool same_dac = rs.png_valid && memcmp(rs.png_dac, dac, sizeof rs.png_dac) == 0;
        if (!same_pixels || (!same_dac && !png_frame_replace_palette(rs.png, dac))) {
            if (!png_frame_encode(vram, dac, rs.png)) output_failed("cannot encode a PNG frame");
            memcpy(rs.png_vram, vram, mode13_frame_bytes);
        }
        memcpy(rs.png_dac, dac, sizeof rs.png_dac);
        rs.png_valid = true;
        for (int64_t i = 0; i < count; i++) {
            const int64_t n = rs.frames + i;
            const int64_t t_ns = refresh_retrace_start_ns(rs.frame0 + n);
            char row[64];
            snprintf(row, sizeof row, "%" PRId64 "\t%.3f\t%d\n", n,
                     double(t_ns - rs.frame0_ns) / 1e6, int(position_at(t_ns)));
            if (!rs.out.png_frame(n, rs.png, row)) output_failed(rs.out.failure());
        }
    }
    if (!rs.out.video_frame(vram, dac, int(count))) output_failed(rs.out.failure());
    rs.frames += count;
}

// What the bar counts towards: the end the module foresees, or the time limit, whichever
// comes first; 0 when neither is known.
double bar_total_s() {
    const int64_t end =
        std::min(rs.expected_end_ns < 0 ? rs.end_ns : rs.expected_end_ns, rs.end_ns);
    if (end == std::numeric_limits<int64_t>::max()) return 0;
    return double(end - rs.frame0_ns) / ns_per_s;
}

std::string outputs_text() {
    const render_options &o = render_options_get();
    std::string s;
    for (const std::string *p : {&o.frames_dir, &o.wav_path, &o.mp4_path})
        if (!p->empty()) s += (s.empty() ? "" : ", ") + *p;
    return s;
}

// Every finished file into place; the summary line follows at exit.
void commit() {
    // The bar is full once the last frame is out; what remains is ffmpeg's (the encoder's
    // last frames, then the sound and the join) or the flush to disk.
    const render_options &o = render_options_get();
    rs.progress.phase(rs.frames, show_seconds(rs.frames),
                      o.mp4_path.empty() ? "writing the files" : "encoding the MP4");
    // The sound lasts exactly as long as the pictures: the last frame shows for a full period.
    const int64_t end_ns = refresh_retrace_start_ns(rs.frame0 + rs.frames);
    if (!rs.out.finish(sound_frame_at(end_ns))) output_failed(rs.out.failure());
    // Without keys the show ends only at position 7; any other close is an exit on the way.
    if (!rs.ended)
        rs.ended = rs.positions.back().second == 7 ? "the show ended" : "the show was stopped";
    // A signal from here on waits for good: the files are the render's, and their line comes
    // with them.
    render_io_hold_until_exit();
    if (!rs.out.place()) output_failed(rs.out.failure());
    rs.placed = true;
    rs.progress.clear(); // for what the show prints on its way out
}

// exit(): after the render's own end, the summary line, last, after what the show printed on
// its way out. From anywhere else (the show's failure, a write error, a signal through the run
// time) the temporaries go. Runs before the run time's host_close.
void at_exit() {
    rs.exiting = true;
    if (rs.placed) {
        fflush(stdout);
        rs.progress.finish(rs.frames, show_seconds(rs.frames), rs.ended, outputs_text().c_str());
        return;
    }
    if (rs.closed) return;
    rs.out.discard();
    if (rs.failure_told || rs.interrupted) return;
    rs.progress.clear();
    fprintf(stderr,
            "multimeedio-render: the show ended with an error after %lld frames; "
            "no file written\n",
            static_cast<long long>(rs.frames));
}

// SIGINT, SIGTERM, SIGHUP: the temporaries go at once, then the run time's action for the
// signal (its line, status 255), or the same done here for one it leaves alone (SIGHUP, the
// terminal gone, ends the render as SIGTERM does).
void on_ending_signal(int signal_number) {
    rs.interrupted = true;
    rs.out.discard();
    const render_options &o = render_options_get();
    if (o.frames_dir_created) rmdir(o.frames_dir.c_str()); // made for a render that never began
    if (rs.progress.drawn()) (void)!write(STDERR_FILENO, "\n", 1);
    for (int i = 0; i < 3; i++) {
        if (ending_signals[i] != signal_number) continue;
        const struct sigaction &was = previous_actions[i];
        if (!(was.sa_flags & SA_SIGINFO) && was.sa_handler != SIG_DFL &&
            was.sa_handler != SIG_IGN) {
            was.sa_handler(signal_number);
            return;
        }
    }
    const char line[] = "Exiting due to signal SIGHUP\n";
    if (signal_number == SIGHUP) (void)!write(STDERR_FILENO, line, sizeof line - 1);
    _exit(255);
}

// A line the show printed: the bar makes way for it.
ssize_t write_show_output(void *, const char *data, size_t n) {
    rs.progress.clear();
    return render_io_write_all(STDERR_FILENO, data, n) ? ssize_t(n) : -1;
}

} // namespace

void render_host_take_show_output() {
    (void)dup2(STDERR_FILENO, STDOUT_FILENO);
    cookie_io_functions_t io = {};
    io.write = write_show_output;
    FILE *lines = fopencookie(nullptr, "w", io);
    if (!lines) return; // the show's lines still reach standard error, bar or not
    setvbuf(lines, nullptr, _IOLBF, 0);
    stdout = lines;
}

void render_host_install_signals() {
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int s : ending_signals) sigaddset(&action.sa_mask, s);
    for (int i = 0; i < 3; i++) {
        sigaction(ending_signals[i], nullptr, &previous_actions[i]);
        // A signal the render was started to ignore (nohup) stays ignored.
        if (previous_actions[i].sa_handler != SIG_IGN)
            sigaction(ending_signals[i], &action, nullptr);
    }
}

void host_open() {
    if (rs.open) return;
    const render_options &o = render_options_get();
    rs.open = true;
    rs.progress.start();
    rs.frame0 = refresh_retrace_at(clock_now_ns()) + 1;
    rs.frame0_ns = refresh_retrace_start_ns(rs.frame0);
    if (o.limit_ns > 0) {
        rs.end_ns = rs.frame0_ns + o.limit_ns;
        rs.end_reason = "time limit reached";
    }
    // Registered after the run time's host_close, so it runs first.
    atexit(at_exit);
    if (!rs.out.open(o)) output_failed(rs.out.failure());
}

void host_close() {
    if (!rs.open || rs.closed) return;
    if (rs.exiting || rs.interrupted) {
        rs.out.discard();
        rs.closed = true;
        return;
    }
    commit();
    rs.closed = true;
}

void host_frame(int64_t first, int64_t last, const uint8_t *vram, const uint8_t *dac) {
    if (!rs.open || rs.closed) return;
    if (first < rs.frame0 + rs.frames) first = rs.frame0 + rs.frames;
    int64_t count = last - first + 1;
    // Retraces from the end of the render on are not shown.
    bool at_end = false;
    if (count > 0 && refresh_retrace_start_ns(last) >= rs.end_ns) {
        const int64_t end_retrace = refresh_retrace_at(rs.end_ns - 1) + 1; // first one not shown
        count = end_retrace > first ? end_retrace - first : 0;
        at_end = true;
    }
    if (count > 0) write_frames(vram, dac, count);
    if (at_end) {
        rs.ended = rs.end_reason;
        host_close();
        exit(0);
    }
    rs.progress.update(rs.frames, show_seconds(rs.frames), bar_total_s());
}

void render_sound(int64_t t_ns, const int16_t *stereo, size_t frames) {
    if (!rs.open || rs.closed) return;
    if (!rs.out.sound(sound_frame_at(t_ns), stereo, frames)) output_failed(rs.out.failure());
}

void render_position(int64_t t_ns, int32_t position) {
    rs.positions.emplace_back(t_ns, position);
}

void render_song_wrapped(int64_t t_ns) {
    // Without a time limit a song that comes back to its start would play for ever: the
    // render stops after one play-through.
    if (render_options_get().limit_ns > 0 || t_ns >= rs.end_ns) return;
    rs.end_ns = t_ns;
    rs.end_reason = "the song came back to its start without reaching position 7";
}

void render_expect_end(int64_t t_ns) {
    rs.expected_end_ns = t_ns;
}
