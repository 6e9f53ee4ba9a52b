// Picture and sound in step, as a viewer sees and hears them: the real program in its window,
// a show of single-colour pictures and a module whose entries each open with a click after
// silence; one ffmpeg grabs the window's centre and records the sink's monitor, both stamped
// by the wall clock. For every entry the time its picture first shows is held against the
// onset of its click.
#include "child.h"
#include "desktop.h"
#include "pcx_writer.h"
#include "program_under_test.h"
#include "show_writer.h"
#include "sink_monitor.h"
#include "xm_writer.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

// The address checker's build: its program and this test.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_checker = true;
#else
constexpr bool address_checker = false;
#endif

constexpr int rate_hz = 44100;

constexpr int grab = 4; // the grabbed square's side, in screen pixels

// Picture n is index n all over: the test palette gives each its own colour.
void write_single_colour_show(const std::string &dir) {
    const auto pal = test_palette_rgb8();
    for (int n = 1; n <= 7; n++) {
        const std::vector<uint8_t> pic(64000, uint8_t(n));
        write_bytes(dir + "/GFX/i" + std::to_string(n) + ".PCX",
                    pcx_encode(pic.data(), 320, 200, pal.data()));
    }
    // Entry 0 is long, for the grab to start while the first scene shows; entries 1 .. 6 open
    // with a click after silence, and entry 7 ends the show. At 128 BPM an entry lasts 0.46875 s,
    // 32.85 refreshes: the six clicks fall at phases of the refresh a seventh of it apart, and
    // what the scenes' retrace waits add depends on that phase.
    write_bytes(dir + "/iso.xm", xm::write(click_module(8, 40, 8, 128)));
}

// The picture each song position shows (the scenes' order in the show).
constexpr int picture_of[7] = {1, 2, 4, 3, 5, 6, 7};

struct frame_times {
    std::vector<double> t_s;      // wall clock, one per frame or audio packet
    std::vector<int64_t> samples; // audio: samples in the packet
};

// The stamp (and nb_samples) of each frame a showinfo / ashowinfo filter logged, in seconds of
// the wall clock: pts in units of `tick_s` (pts_time is printed to six digits only).
frame_times read_showinfo(const std::string &log, const std::string &filter, double tick_s) {
    frame_times ft;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(filter) == std::string::npos) continue;
        const size_t at = line.find(" pts:");
        if (at == std::string::npos) continue;
        ft.t_s.push_back(double(atoll(line.c_str() + at + 5)) * tick_s);
        const size_t ns = line.find("nb_samples:");
        ft.samples.push_back(ns == std::string::npos ? 0 : atoll(line.c_str() + ns + 11));
    }
    return ft;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

bool same_colour(const uint8_t *rgb, int index) {
    const auto pal = test_palette_rgb8();
    for (int k = 0; k < 3; k++) {
        const int want = ((pal[index * 3 + k] >> 2) * 255 + 31) / 63;
        if (std::abs(int(rgb[k]) - want) > 24) return false;
    }
    return true;
}

// One show under the grab: each entry's picture against its click, in ms, appended to
// offsets_ms.
void offsets_of_one_show(std::vector<double> &offsets_ms) {
    const std::string dir = make_scratch_dir("sync");
    write_single_colour_show(dir);
    child_options opt;
    opt.cwd = dir;
    opt.env = {"MULTIMEEDIO_WINDOW=640x400"};
    child_process show = spawn_child({program_under_test()}, opt);
    const std::string window = find_window("multimeedio", 10);
    ASSERT_FALSE(window.empty());
    int x, y, w, h;
    ASSERT_TRUE(window_geometry(window, x, y, w, h));
    const char *display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);

    // One process, one clock: the grab at 250 frames a second, the monitor in small packets.
    // Each input is read on its own thread into a queue; ffmpeg's main thread waits 10 ms at a
    // time when no input has a packet, which with the monitor's larger packets through ALSA
    // happens for tens of ms, and a full queue (8 frames, 32 ms) stops the grab, which then
    // stamps its frames late: a long queue keeps it grabbing on time.
    std::ostringstream cmd;
    cmd << "exec ffmpeg -hide_banner -nostdin -loglevel info -copyts"
        << " -f x11grab -thread_queue_size 4096 -draw_mouse 0 -framerate 250 -video_size " << grab
        << "x" << grab << " -i " << display << "+" << x + w / 2 - grab / 2 << ","
        << y + h / 2 - grab / 2 << " " << sink_monitor_ffmpeg_input()
        << " -map 0:v -vf showinfo -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y '" << dir
        << "/video.raw'"
        << " -map 1:a -af ashowinfo -f s16le -ac 2 -ar 44100 -y '" << dir << "/audio.raw'"
        << " 2>'" << dir << "/ffmpeg.log'";
    child_process rec = spawn_child({"sh", "-c", cmd.str()});
    const child_result shown = wait_child(show);
    usleep(300000);
    kill(rec.pid, SIGINT);
    wait_child(rec);
    ASSERT_EQ(shown.status, 0) << shown.err;

    std::ifstream log_file(dir + "/ffmpeg.log");
    const std::string log((std::istreambuf_iterator<char>(log_file)), {});
    // x11grab stamps in microseconds, the audio input in samples.
    const frame_times video = read_showinfo(log, "Parsed_showinfo", 1e-6);
    const frame_times audio = read_showinfo(log, "Parsed_ashowinfo", 1.0 / rate_hz);
    const std::vector<uint8_t> pixels = read_file(dir + "/video.raw");
    const std::vector<uint8_t> sound_bytes = read_file(dir + "/audio.raw");
    std::filesystem::remove_all(dir);
    const size_t frame_bytes = size_t(grab * grab * 3);
    ASSERT_GT(video.t_s.size(), 100u) << log.substr(0, 2000);
    ASSERT_GE(pixels.size() / frame_bytes, video.t_s.size());
    ASSERT_GT(audio.t_s.size(), 100u) << log.substr(0, 2000);

    // The audio's clock from the steady packets: the first ones come in a burst. Each packet's
    // stamp less the time of the sound before it, taken at its median after the first second.
    std::vector<double> starts;
    int64_t before = 0;
    for (size_t i = 0; i < audio.t_s.size(); i++) {
        if (before > rate_hz) starts.push_back(audio.t_s[i] - double(before) / rate_hz);
        before += audio.samples[i];
    }
    ASSERT_FALSE(starts.empty());
    std::nth_element(starts.begin(), starts.begin() + long(starts.size() / 2), starts.end());
    const double audio_t0 = starts[starts.size() / 2];
    std::vector<int16_t> sound(sound_bytes.size() / 2);
    memcpy(sound.data(), sound_bytes.data(), sound.size() * 2);

    // The clicks: the first loud frame after a tenth of a second of silence.
    std::vector<double> clicks_s;
    size_t quiet = 0;
    for (size_t f = 0; f < sound.size() / 2; f++) {
        const bool is_loud = std::abs(sound[2 * f]) > 2000 || std::abs(sound[2 * f + 1]) > 2000;
        if (is_loud && quiet > rate_hz / 10) clicks_s.push_back(audio_t0 + double(f) / rate_hz);
        quiet = is_loud ? 0 : quiet + 1;
    }

    // Entry 1's click is the first the grab hears whole (entry 0's came before it started);
    // entries 1 .. 6 follow every 0.47 s.
    size_t frame = 0;
    for (int entry = 1; entry <= 6; entry++) {
        SCOPED_TRACE(entry);
        while (frame < video.t_s.size() &&
               !same_colour(&pixels[frame * frame_bytes + size_t((grab / 2 * grab + grab / 2) * 3)],
                            picture_of[entry]))
            frame++;
        ASSERT_LT(frame, video.t_s.size()) << "picture " << picture_of[entry] << " never shows";
        // It came up between the grab before and this one.
        const double shows_s =
            frame > 0 ? (video.t_s[frame - 1] + video.t_s[frame]) / 2 : video.t_s[0];
        // The click nearest to the picture.
        double best = 1e9;
        for (double c : clicks_s)
            if (std::abs(shows_s - c) < std::abs(best)) best = shows_s - c;
        offsets_ms.push_back(best * 1e3);
    }
}

// Four shows, their 24 changes judged together: the six clicks of one fall at six of seven
// phases of the refresh, which one is left out depends on when the show started, and each phase
// has its own offset; each show's recording has its own small error too. On two cores beside
// other builds, two shows' medians spread over some 11 ms from run to run (-3.8 ... +7.4, and
// 8.7 once), four shows' over 6 (+1.7 ... +5.4): a program 8 ms off still fails.
TEST(SyncE2E, EachPictureShowsAsItsEntrysClickIsHeard) {
    std::vector<double> offsets_ms;
    for (int show = 0; show < 4; show++) {
        offsets_of_one_show(offsets_ms);
        if (HasFatalFailure()) return;
    }
    std::vector<double> sorted = offsets_ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    printf("picture against its click: min %.1f median %.1f max %.1f ms (", sorted.front(), median,
           sorted.back());
    for (double o : offsets_ms) printf(" %.1f", o);
    printf(" )\n");
    RecordProperty("offset_ms_median", std::to_string(median));
    // The thread checker slows every scene; there the threads are what is checked.
    const bool checked = getenv("MM_THREAD_CHECKER") != nullptr;
    if (!checked) {
        // Picture and sound together, within what the scenes themselves spread: one waits for
        // the retrace before it draws, another draws at once, one frame copy lands a refresh
        // later than the other. The address checker's presents take longer, and so does the
        // screen's lag the positions lead by: a change came 20.7 ms early there once, where
        // its median was -3.9.
        // A busy machine may move one picture of the 24 by a refresh or two (41.8 ms late once
        // under the address checker, 23-25 ms early beside 13 busy loops): one may fall
        // outside, by at most 30 ms more.
        const double early_ms = address_checker ? -30 : -20;
        int outside = 0;
        for (double o : offsets_ms) {
            if (o > early_ms && o < 25) continue;
            outside++;
            EXPECT_GT(o, early_ms - 30);
            EXPECT_LT(o, 25 + 30);
        }
        EXPECT_LE(outside, 1) << "pictures outside " << early_ms << " ... +25 ms of their click";
        EXPECT_GT(median, -8);
        EXPECT_LT(median, 8);
    } else {
        // Under the thread checker pictures mostly come later; a change came 21.7 ms early
        // once in a whole suite's run, where the normal build's bound is 20.
        for (double o : offsets_ms) {
            EXPECT_GT(o, -30);
            EXPECT_LT(o, 150);
        }
        EXPECT_GT(median, -8);
    }
}

} // namespace
