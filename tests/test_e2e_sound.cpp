// What the player really sends to the sound device: a real program plays a module through the
// sound library into the test sound server, and the recording of the sink is compared with what
// libxmp renders offline for the same module.
#include "child.h"
#include "desktop.h"
#include "graph_watch.h"
#include "pcx_writer.h"
#include "platform/machine/clock.h"
#include "program_under_test.h"
#include "show_writer.h"
#include "sink_monitor.h"
#include "xm_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <xmp.h>

namespace {

constexpr int rate_hz = 44100;

xm::instrument square(int8_t relative_note) {
    xm::instrument ins;
    ins.name = "square";
    for (int i = 0; i < 64; i++) ins.smp.data.push_back(int16_t(i < 32 ? 9000 : -9000));
    ins.smp.loop_length = 64;
    ins.smp.relative_note = relative_note;
    return ins;
}

// Two voices with a volume envelope, vibrato and slides: 8 entries of 8 rows, 0.48 s each.
xm::module music_module() {
    xm::module m;
    m.name = "sound check";
    m.channels = 2;
    m.speed = 3;
    m.bpm = 125;
    xm::instrument lead = square(12);
    lead.volume_env.points = {{0, 64}, {6, 40}, {30, 20}};
    lead.volume_env.sustain = 2;
    xm::instrument saw;
    saw.name = "saw";
    for (int i = 0; i < 200; i++) saw.smp.data.push_back(int16_t(i * 300 - 30000));
    saw.smp.loop_length = 200;
    saw.smp.panning = 200;
    m.instruments = {lead, saw};
    for (int e = 0; e < 8; e++) {
        xm::pattern p;
        p.rows = 8;
        for (int r = 0; r < 8; r += 2) p.at(r, 0, 2) = {uint8_t(49 + (e * 3 + r) % 19), 1, 0, 0, 0};
        p.at(1, 0, 2) = {0, 0, 0, 0x4, 0x46}; // vibrato
        p.at(0, 1, 2) = {uint8_t(37 + e), 2, 0x40, 0, 0};
        p.at(4, 1, 2) = {0, 0, 0, 0xA, 0x04}; // volume slide down
        m.patterns.push_back(p);
        m.orders.push_back(uint8_t(e));
    }
    return m;
}

// libxmp's own rendering, as the player sets it up, for `frames` stereo frames.
std::vector<int16_t> render_offline(const std::vector<uint8_t> &bytes, size_t frames) {
    std::vector<int16_t> out;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) == 0) {
        xmp_start_player(ctx, rate_hz, 0);
        xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
        while (out.size() < 2 * frames && xmp_play_frame(ctx) == 0) {
            xmp_frame_info fi;
            xmp_get_frame_info(ctx, &fi);
            const int16_t *s = static_cast<const int16_t *>(fi.buffer);
            out.insert(out.end(), s, s + fi.buffer_size / 2);
        }
        xmp_end_player(ctx);
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
    out.resize(2 * frames);
    return out;
}

struct play_report {
    child_result run;
    std::string driver; // the sound library's digital driver, by its id
    int64_t first_tick_ns = 0;
    std::vector<std::pair<int, int64_t>> changes; // position, when it was seen
    uint64_t ticks = 0, underruns = 0, overruns = 0;
    uint64_t xruns = 0; // times the device ran dry
};

// `config`: an allegro.cfg for the sound library to read (none when empty).
play_report play(const xm::module &m, double seconds, const std::string &config = "") {
    const std::string dir = make_scratch_dir("sound");
    EXPECT_TRUE(write_bytes(dir + "/iso.xm", xm::write(m)));
    child_options opt;
    opt.cwd = dir;
    if (!config.empty()) {
        EXPECT_TRUE(
            write_bytes(dir + "/allegro.cfg", std::vector<uint8_t>(config.begin(), config.end())));
        opt.env = {"ALLEGRO=" + dir};
    }
    play_report r;
    r.run = run_child({MM_PROGRAM_play_module, "iso.xm", std::to_string(seconds)}, opt);
    std::filesystem::remove_all(dir);
    std::istringstream lines(r.run.out);
    std::string word;
    while (lines >> word) {
        if (word == "first_tick") lines >> r.first_tick_ns;
        if (word == "driver") lines >> r.driver;
        if (word == "change") {
            int pos;
            int64_t t;
            lines >> pos >> t;
            r.changes.push_back({pos, t});
        }
        if (word == "stats") lines >> r.ticks >> r.underruns >> r.overruns;
        if (word == "xruns") lines >> r.xruns;
    }
    return r;
}

bool loud(const std::vector<int16_t> &s, size_t frame, int threshold) {
    return std::abs(s[2 * frame]) > threshold || std::abs(s[2 * frame + 1]) > threshold;
}

size_t first_loud_frame(const std::vector<int16_t> &s, size_t from, int threshold = 200) {
    for (size_t f = from; f < s.size() / 2; f++)
        if (loud(s, f, threshold)) return f;
    return SIZE_MAX;
}

// Normalised cross-correlation of a[a0..] and b[b0..] over n frames, both channels.
double correlation(const std::vector<int16_t> &a, size_t a0, const std::vector<int16_t> &b,
                   size_t b0, size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < 2 * n; i++) {
        const double x = a[2 * a0 + i], y = b[2 * b0 + i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// How a recording fits libxmp's own rendering of the same music.
struct recording_fit {
    std::string unheard;         // why there is nothing to compare, else empty
    long lag = 0;                // of the recording, found on the first second
    double first = 0, whole = 0; // correlation over the first second, over the whole music
    size_t longest_gap = 0;      // frames of silence in the recording where libxmp has sound

    bool good() const { return unheard.empty() && whole > 0.99 && longest_gap < 16; }
};

recording_fit fit_recording(const std::vector<int16_t> &rec, const std::vector<int16_t> &offline,
                            size_t music_frames) {
    recording_fit fit;
    const size_t onset_rec = first_loud_frame(rec, 0);
    const size_t start_off = first_loud_frame(offline, 0);
    if (onset_rec == SIZE_MAX)
        fit.unheard = "nothing was heard";
    else if (rec.size() / 2 < onset_rec + music_frames)
        fit.unheard = "the recording is short";
    if (!fit.unheard.empty()) return fit;

    // Line up on the first second, searching lags around the onsets.
    fit.first = -2;
    for (long lag = -1024; lag <= 1024; lag++) {
        const long start_rec = long(onset_rec) + lag;
        if (start_rec < 0) continue;
        const double c = correlation(rec, size_t(start_rec), offline, start_off, rate_hz);
        if (c > fit.first) fit.first = c, fit.lag = lag;
    }
    const size_t start_rec = size_t(long(onset_rec) + fit.lag);
    const size_t n = music_frames - start_off;
    fit.whole = correlation(rec, start_rec, offline, start_off, n);

    // No gaps: wherever libxmp has sound, the recording has sound too.
    size_t run = 0;
    for (size_t f = 0; f < n; f++) {
        const bool expected = loud(offline, start_off + f, 50);
        run = expected && !loud(rec, start_rec + f, 0) ? run + 1 : 0;
        fit.longest_gap = std::max(fit.longest_gap, run);
    }
    return fit;
}

// Where the server's own graph missed cycles (under load, on PipeWire), a recording may hold
// silence the program did not cause and be shifted by whole cycles, and the device took no
// sound meanwhile: a recording that does not fit then is taken again, up to three times. The
// program's stream running dry is its own fault in any recording: the server answers it with
// an underflow, which the pulse plug-in reports as an xrun.
TEST(SoundE2E, TheRecordingIsWhatLibxmpRenders) {
    const xm::module m = music_module();
    const size_t music_frames = 4 * rate_hz;
    const std::vector<int16_t> offline = render_offline(xm::write(m), music_frames);
    constexpr int attempts = 4;
    for (int attempt = 1; attempt <= attempts; attempt++) {
        sink_recorder rec;
        graph_watch graph;
        const play_report p = play(m, 5);
        usleep(500000); // the tail of the sound still on its way
        const size_t missed = graph.stop();
        rec.stop();
        ASSERT_EQ(p.run.status, 0) << p.run.err;
        EXPECT_EQ(p.underruns, 0u) << p.run.err;
        EXPECT_EQ(p.xruns, 0u) << "the device ran dry";
        const recording_fit fit = fit_recording(rec.samples, offline, music_frames);
        if (missed > 0 && !HasFailure() && !(fit.good() && p.overruns == 0)) {
            printf("recording %d: the server's graph missed %zu cycles, and the recording does "
                   "not fit (correlation %.5f, %zu frames of silence, %" PRIu64 " ticks dropped)\n",
                   attempt, missed, fit.whole, fit.longest_gap, p.overruns);
            continue;
        }
        ASSERT_EQ(fit.unheard, "");
        EXPECT_EQ(p.overruns, 0u);
        EXPECT_GT(fit.whole, 0.99) << "lag " << fit.lag << ", first second " << fit.first;
        printf("recording against libxmp: correlation %.5f over %.1f s\n", fit.whole,
               double(music_frames - first_loud_frame(offline, 0)) / rate_hz);
        EXPECT_LT(fit.longest_gap, 16u) << "frames of silence inside the music";
        return;
    }
    GTEST_SKIP() << "the server's graph missed cycles in each of " << attempts
                 << " recordings: the machine is too busy for the sound server";
}

// The song position changes as the sink plays the click that opens the new entry.
TEST(SoundE2E, EachPositionChangesAsItsClickReachesTheSink) {
    const xm::module m = click_module(6);
    sink_recorder rec;
    const play_report p = play(m, 3);
    usleep(500000);
    rec.stop();
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.underruns, 0u) << p.run.err;

    // Click k opens entry k % 6; the position reads 0 from mod_play on, so every change after
    // the first belongs to the next click.
    std::vector<size_t> onsets;
    for (size_t from = 0;;) {
        const size_t onset = first_loud_frame(rec.samples, from, 2000);
        if (onset == SIZE_MAX) break;
        onsets.push_back(onset);
        from = onset + size_t(0.1 * rate_hz); // past this click, before the next
    }
    ASSERT_GE(p.changes.size(), 8u);
    ASSERT_GE(onsets.size(), p.changes.size());
    std::vector<double> offset_ms;
    for (size_t i = 1; i < p.changes.size(); i++) {
        EXPECT_EQ(p.changes[i].first, int(i % 6)) << "change " << i;
        offset_ms.push_back(double(p.changes[i].second - rec.frame_time_ns(onsets[i])) / 1e6);
    }
    for (size_t i = 0; i < offset_ms.size(); i++)
        EXPECT_NEAR(offset_ms[i], 0, 20) << "change " << i + 1;
    std::sort(offset_ms.begin(), offset_ms.end());
    const double median = offset_ms[offset_ms.size() / 2];
    RecordProperty("offset_ms_median", std::to_string(median));
    printf("position change against its click at the sink: min %.1f median %.1f max %.1f ms over "
           "%zu clicks; first click %.1f ms after the first tick\n",
           offset_ms.front(), median, offset_ms.back(), offset_ms.size(),
           double(rec.frame_time_ns(onsets[0]) - p.first_tick_ns) / 1e6);
    EXPECT_NEAR(median, 0, 8);
}

// allegro.cfg still picks the sound library's driver: one named there other than the program's
// gets it, and the song goes on, each position published as its sound goes into the library's
// stream, which is before the sink plays it by what the library's driver holds (its five
// periods, its mix ahead and the stream: about 190 ms) and never after. Without the file the
// program's own driver plays.
TEST(SoundE2E, AnotherDriverNamedInTheConfigurationStillPlays) {
    EXPECT_EQ(play(click_module(6), 0.5).driver, "MMAL");
    const xm::module m = click_module(6);
    sink_recorder rec;
    const play_report p = play(m, 3, "[sound]\ndigi_card = ALSA\n");
    usleep(500000);
    rec.stop();
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.driver, "ALSA");
    std::vector<size_t> onsets;
    for (size_t from = 0;;) {
        const size_t onset = first_loud_frame(rec.samples, from, 2000);
        if (onset == SIZE_MAX) break;
        onsets.push_back(onset);
        from = onset + size_t(0.1 * rate_hz);
    }
    // The last change may come so early that its click is never played.
    ASSERT_GE(p.changes.size(), 8u);
    ASSERT_GE(onsets.size() + 1, p.changes.size());
    for (size_t i = 1; i < std::min(p.changes.size(), onsets.size()); i++) {
        EXPECT_EQ(p.changes[i].first, int(i % 6)) << "change " << i;
        const double early_ms = double(rec.frame_time_ns(onsets[i]) - p.changes[i].second) / 1e6;
        EXPECT_GT(early_ms, -5) << "change " << i << " came after its click";
        EXPECT_LT(early_ms, 250) << "change " << i;
    }
}

// One start of the show: how long the window took, and how many frames of the module's first
// row the sink's monitor lacks where libxmp has sound (SIZE_MAX: the recording is not the module).
struct start_report {
    double window_s = 1e9;
    size_t missing = SIZE_MAX;
    double correlation = 0;
    size_t missed = 0; // cycles the server's graph missed while it recorded (graph_watch.h)
};

start_report start_once(const xm::module &m) {
    start_report out;
    const std::string dir = make_scratch_dir("start");
    write_test_show(dir, m);
    sink_recorder rec;
    usleep(200000); // the recorder is up
    graph_watch graph;
    child_options opt;
    opt.cwd = dir;
    opt.env = {"MULTIMEEDIO_WINDOW=640x400"};
    const int64_t start_ns = clock_monotonic_ns();
    child_process c = spawn_child({program_under_test()}, opt);
    const std::string window = find_window("multimeedio", 10);
    const int64_t window_ns = clock_monotonic_ns();
    const child_result r = wait_child(c);
    usleep(500000);
    out.missed = graph.stop();
    rec.stop();
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(window.empty());
    if (r.status != 0 || window.empty()) return out;
    out.window_s = double(window_ns - start_ns) / 1e9;

    const std::vector<int16_t> offline = render_offline(xm::write(m), 2 * rate_hz);
    const size_t onset_off = first_loud_frame(offline, 0);
    const size_t onset_rec = first_loud_frame(rec.samples, 0);
    EXPECT_NE(onset_rec, SIZE_MAX) << "nothing was heard";
    if (onset_rec == SIZE_MAX) return out;
    // Line up on 0.5 s from 0.3 s after the onset, searching a quarter second either way.
    const size_t probe_off = onset_off + size_t(0.3 * rate_hz), n = rate_hz / 2;
    long best_lag = 0;
    double best = -2;
    for (long lag = -long(rate_hz / 4); lag <= long(rate_hz / 4); lag++) {
        const long at = long(onset_rec) + long(0.3 * rate_hz) + lag;
        if (at < 0 || size_t(at) + n > rec.samples.size() / 2) continue;
        const double c2 = correlation(rec.samples, size_t(at), offline, probe_off, n);
        if (c2 > best) best = c2, best_lag = lag;
    }
    // Not a failure of its own: a start whose recording is not the module (a stall of the
    // server's graph leaves a hole in it) is one of the three the test may take again.
    if (!(best > 0.99)) {
        printf("the recording is not the module (correlation %.3f)\n", best);
        return out;
    }
    const size_t start_rec = size_t(long(onset_rec) + best_lag);
    const size_t row_frames = size_t(3 * 2.5 / 125 * rate_hz);
    out.missing = 0;
    for (size_t f = 0; f < row_frames; f++)
        if (loud(offline, onset_off + f, 50) && !loud(rec.samples, start_rec + f, 0)) out.missing++;
    out.correlation = correlation(rec.samples, start_rec, offline, onset_off, row_frames);
    printf("start to window %.0f ms, to the first sound at the sink %.0f ms, %zu frames of the "
           "first note missing\n",
           out.window_s * 1e3, double(rec.frame_time_ns(start_rec) - start_ns) / 1e6, out.missing);
    return out;
}

// The real program shows its window at once, and its music starts with the module's first
// note whole: the recording, lined up with libxmp's rendering on a stretch well inside the
// music, has every sound of the first row where libxmp has it.
TEST(SoundE2E, TheShowStartsAtOnceWithItsFirstNoteWhole) {
    const xm::module m = test_module(8, 4, 3, 125); // ends by itself at entry 7, 1.7 s in
    // The window comes at once on every start. The first note must be whole on one start of
    // three: now and then the null sink's monitor lacks about 20 ms where a stream's sound
    // begins although the device was given every frame of it (seen at the device's writes),
    // or PipeWire's graph stalls within the recording; a player that starts its music too soon
    // loses the note on every start.
    // The thread checker slows the program's own start several times over (to about half a
    // second); a wait for the device would still add its 1.8 s there.
    const double window_limit_s = getenv("MM_THREAD_CHECKER") ? 1.5 : 0.5;
    // A start in which the server's graph missed cycles and the note is not whole is not one
    // of the three: it is taken again, up to six starts in all.
    bool whole = false;
    int fair = 0, spoiled = 0;
    while (!whole && fair < 3 && fair + spoiled < 6) {
        const start_report s = start_once(m);
        EXPECT_LT(s.window_s, window_limit_s) << "the window waited";
        whole = s.missing == 0 && s.correlation > 0.99;
        if (!whole && s.missed > 0) {
            printf("start %d: the server's graph missed %zu cycles\n", fair + spoiled + 1,
                   s.missed);
            spoiled++;
        } else {
            fair++;
        }
    }
    if (!whole && fair < 3)
        GTEST_SKIP() << "the server's graph missed cycles in " << spoiled << " of "
                     << fair + spoiled << " starts: the machine is too busy for the sound server";
    EXPECT_TRUE(whole) << "on every start frames of the first note were lost or the recording "
                          "was not the module";
}

} // namespace
