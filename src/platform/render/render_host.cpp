// The render's host: where the real program has a window, this writes every emulated retrace
// to files (PNG frames with their song position, the MP4's video) and takes the sound side's
// ticks into the WAV, on the one timeline that starts with frame 0, the first retrace after
// the switch to mode 0x13. The key test never sees a key; a time limit ends the program
// through the normal exit path instead.
#include "platform/machine/host.h"

#include "platform/machine/clock.h"
#include "platform/machine/divide.h"
#include "platform/machine/mode13.h"
#include "platform/machine/refresh.h"
#include "platform/render/png_frame.h"
#include "platform/render/progress_bar.h"
#include "platform/render/render.h"
#include "platform/render/render_options.h"
#include "platform/render/wav_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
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
    FILE *tsv = nullptr;
    wav_writer wav;
    std::string wav_path; // the --wav file, or the MP4's side file
    mp4_writer mp4;
    progress_bar progress;
    // The last frame encoded: stills and repeated retraces reuse its bytes.
    std::vector<uint8_t> png;
    // (time, song position from then on), oldest first.
    std::vector<std::pair<int64_t, int32_t>> positions{{std::numeric_limits<int64_t>::min(), 0}};
    uint8_t png_vram[mode13_frame_bytes];
    uint8_t png_dac[768];
    bool png_valid = false;
};

render_state rs;

[[noreturn]] void output_failed(const std::string &what) {
    fprintf(stderr, "multimeedio-render: cannot write %s\n", what.c_str());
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

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    return close(fd) == 0 && done == bytes.size();
}

void write_frames(const uint8_t *vram, const uint8_t *dac, int64_t count) {
    const render_options &o = render_options_get();
    if (!o.frames_dir.empty()) {
        const bool same_pixels = rs.png_valid && memcmp(rs.png_vram, vram, mode13_frame_bytes) == 0;
        const bool same_dac = rs.png_valid && memcmp(rs.png_dac, dac, sizeof rs.png_dac) == 0;
        if (!same_pixels || (!same_dac && !png_frame_replace_palette(rs.png, dac))) {
            if (!png_frame_encode(vram, dac, rs.png)) output_failed("a PNG frame");
            memcpy(rs.png_vram, vram, mode13_frame_bytes);
        }
        memcpy(rs.png_dac, dac, sizeof rs.png_dac);
        rs.png_valid = true;
        for (int64_t i = 0; i < count; i++) {
            const int64_t n = rs.frames + i;
            char name[32];
            snprintf(name, sizeof name, "/%06" PRId64 ".png", n);
            if (!write_file(o.frames_dir + name, rs.png)) output_failed(o.frames_dir + name);
            const int64_t t_ns = refresh_retrace_start_ns(rs.frame0 + n);
            fprintf(rs.tsv, "%" PRId64 "\t%.3f\t%d\n", n, double(t_ns - rs.frame0_ns) / 1e6,
                    int(position_at(t_ns)));
        }
    }
    if (rs.mp4.is_open() && !rs.mp4.frame(vram, dac, int(count)))
        output_failed(o.mp4_path + " (the encoder stopped)");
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

} // namespace

void host_open() {
    if (rs.open) return;
    const render_options &o = render_options_get();
    rs.open = true;
    rs.progress.start();
    rs.frame0 = refresh_retrace_at(clock_now_ns()) + 1;
    rs.frame0_ns = refresh_retrace_start_ns(rs.frame0);
    if (o.seconds > 0) {
        rs.end_ns = rs.frame0_ns + llround(o.seconds * ns_per_s);
        rs.end_reason = "time limit reached";
    }
    if (!o.frames_dir.empty()) {
        const std::string path = o.frames_dir + "/frames.tsv";
        rs.tsv = fopen(path.c_str(), "w");
        if (!rs.tsv) output_failed(path);
        fputs("frame\ttime_ms\tposition\n", rs.tsv);
    }
    rs.wav_path = !o.wav_path.empty()   ? o.wav_path
                  : !o.mp4_path.empty() ? o.mp4_path + ".sound-part.wav"
                                        : "";
    if (!rs.wav_path.empty() && !rs.wav.open(rs.wav_path)) output_failed(rs.wav_path);
    if (!o.mp4_path.empty() && !rs.mp4.open(o.mp4_path, o.mp4))
        output_failed(o.mp4_path + " (ffmpeg does not start)");
}

void host_close() {
    if (!rs.open || rs.closed) return;
    rs.closed = true;
    const render_options &o = render_options_get();
    bool ok = true;
    if (rs.tsv) ok = fclose(rs.tsv) == 0;
    rs.tsv = nullptr;
    // The sound lasts exactly as long as the pictures: the last frame shows for a full period.
    const int64_t end_ns = refresh_retrace_start_ns(rs.frame0 + rs.frames);
    if (rs.wav.is_open() && !rs.wav.finish(sound_frame_at(end_ns))) {
        fprintf(stderr, "multimeedio-render: cannot write %s\n", rs.wav_path.c_str());
        ok = false;
    }
    if (!o.mp4_path.empty()) {
        if (!rs.mp4.finish(rs.wav_path)) {
            fprintf(stderr, "multimeedio-render: ffmpeg could not write %s\n", o.mp4_path.c_str());
            ok = false;
        }
        if (o.wav_path.empty()) unlink(rs.wav_path.c_str());
    }
    // Without keys the show ends only at position 7; any other close is an exit on the way.
    if (!rs.ended)
        rs.ended = rs.positions.back().second == 7 ? "the show ended" : "the show was stopped";
    rs.progress.finish(rs.frames, show_seconds(rs.frames), rs.ended, outputs_text().c_str());
    if (!ok) {
        fflush(stdout);
        _exit(output_error_status); // already on the way out; nothing else is left to run
    }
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
        exit(0);
    }
    rs.progress.update(rs.frames, show_seconds(rs.frames), bar_total_s());
}

void render_sound(int64_t t_ns, const int16_t *stereo, size_t frames) {
    if (!rs.open || rs.closed || !rs.wav.is_open()) return;
    if (!rs.wav.write_at(sound_frame_at(t_ns), stereo, frames)) output_failed(rs.wav_path);
}

void render_position(int64_t t_ns, int32_t position) {
    rs.positions.emplace_back(t_ns, position);
}

void render_song_wrapped(int64_t t_ns) {
    // Without a time limit a song that comes back to its start would play for ever: the
    // render stops after one play-through.
    if (render_options_get().seconds > 0 || t_ns >= rs.end_ns) return;
    rs.end_ns = t_ns;
    rs.end_reason = "the song came back to its start without reaching position 7";
}

void render_expect_end(int64_t t_ns) {
    rs.expected_end_ns = t_ns;
}
