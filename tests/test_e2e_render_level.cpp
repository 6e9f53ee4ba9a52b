// The render's sound at the level the live show plays: the real program plays a show into the
// test sound server while the sink's monitor is recorded, the render writes the same show's
// WAV, and the two are held to the same loudness over the same stretch of the music.
#include "child.h"
#include "media.h"
#include "program_under_test.h"
#include "show_writer.h"
#include "sink_monitor.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int rate_hz = 44100;

size_t first_loud_frame(const std::vector<int16_t> &s, int threshold) {
    for (size_t i = 0; i < s.size(); i++)
        if (std::abs(s[i]) > threshold) return i / 2;
    return SIZE_MAX;
}

// The level in dB (full scale) of `seconds` of sound from `from` seconds after its onset.
double level_db(const std::vector<int16_t> &s, double from, double seconds) {
    const size_t onset = first_loud_frame(s, 200);
    EXPECT_NE(onset, SIZE_MAX) << "no sound";
    const size_t first = onset + size_t(from * rate_hz), n = size_t(seconds * rate_hz);
    EXPECT_LE(2 * (first + n), s.size()) << "the sound is short";
    if (onset == SIZE_MAX || 2 * (first + n) > s.size()) return 0;
    double sum = 0;
    for (size_t i = 2 * first; i < 2 * (first + n); i++) sum += double(s[i]) * s[i];
    return 10 * std::log10(sum / double(2 * n) / (32768.0 * 32768.0));
}

} // namespace

TEST(SoundE2E, TheRenderedSoundIsAsLoudAsTheLiveShow) {
    const std::string dir = make_scratch_dir("render-level");
    // Eight entries of a second each: the show ends by itself at position 7.
    write_test_show(dir + "/show", test_module(8, 16, 3, 125));

    sink_recorder rec;
    usleep(200000); // the recorder is up
    child_options live;
    live.cwd = dir + "/show";
    live.env = {"MULTIMEEDIO_WINDOW=640x480"};
    const child_result shown = run_child({program_under_test()}, live);
    usleep(500000); // the tail of the sound still on its way
    rec.stop();
    ASSERT_EQ(shown.status, 0) << shown.err;

    child_options render;
    render.cwd = dir;
    const child_result rendered = run_child({MM_RENDER_EXE, "--wav", "show.wav", "show"}, render);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const std::vector<int16_t> wav = read_wav(dir + "/show.wav");
    std::filesystem::remove_all(dir);

    // Five seconds from half a second into the music: the same notes in both, give or take
    // the few milliseconds the onsets may differ by.
    const double live_db = level_db(rec.samples, 0.5, 5), render_db = level_db(wav, 0.5, 5);
    printf("level: live %.2f dBFS, render %.2f dBFS, render - live %+.2f dB\n", live_db, render_db,
           render_db - live_db);
    EXPECT_NEAR(render_db, live_db, 0.5);
}
