// The module player in this process, through the real sound library and sound device: the
// song position it publishes, against libxmp's own timeline for the same module.
#include "pcx_writer.h"
#include "platform/machine/clock.h"
#include "platform/machine/poll_wake.h"
#include "platform/machine/screen_lag.h"
#include "platform/sound/digi_alsa_testing.h"
#include "platform/sound/mod.h"
#include "platform/sound/mod_allegro.h"
#include "platform/sound/mod_allegro_testing.h"
#include "platform/sound/mod_level.h"
#include "platform/sound/mod_stats.h"
#include "platform/sound/pace.h"
#include "show_writer.h"
#include "support/child.h"
#include "support/sink_monitor.h"
#include "xm_writer.h"

#include <algorithm>
#include <allegro.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <xmp.h>

namespace {

constexpr int rate_hz = 44100;

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The sound side as the show brings it up, once for the whole process.
class sound_up : public testing::Environment {
  public:
    void SetUp() override {
        mod_allegro_before_init();
        ASSERT_EQ(allegro_init(), 0) << "no display?";
        install_timer();
        reserve_voices(8, -1);
        ASSERT_EQ(install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr), 0) << allegro_error;
        ASSERT_EQ(mod_install(8), 0);
    }
};
const auto *const environment = testing::AddGlobalTestEnvironment(new sound_up);

// Fast modules: `entries` order entries of 4 rows at speed 1 and 255 BPM, about 39 ms each.
xm::module fast_module(int entries) {
    xm::module m;
    m.channels = 2;
    m.speed = 1;
    m.bpm = 255;
    xm::instrument ins;
    ins.name = "square";
    for (int i = 0; i < 64; i++) ins.smp.data.push_back(int16_t(i < 32 ? 6000 : -6000));
    ins.smp.loop_length = 64;
    m.instruments = {ins};
    for (int e = 0; e < entries; e++) {
        xm::pattern p;
        p.rows = 4;
        p.at(0, 0, 2) = {uint8_t(49 + e), 1, 0, 0, 0};
        m.patterns.push_back(p);
        m.orders.push_back(uint8_t(e));
    }
    return m;
}

// Runs every test in a scratch folder of its own, where it writes its module as iso.xm.
class Player : public testing::Test {
  protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir = cwd;
        scratch = make_scratch();
        ASSERT_EQ(chdir(scratch.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_dir.c_str()), 0);
        std::filesystem::remove_all(scratch);
    }
    static std::string make_scratch() {
        char dir[] = "/tmp/mm-test-player-XXXXXX";
        return mkdtemp(dir) ? dir : "/nonexistent";
    }
    std::string old_dir, scratch;
};

struct change {
    int32_t pos;
    double t_s;  // seconds after the first tick
    int bpm = 0; // the tempo from there on, offline only
};

// libxmp alone, as the player drives it: the position after every tick (0 for the tick in
// which the song runs past its last entry; a jump back shows its target) and when that tick
// begins, from the frames before it.
std::vector<change> offline_changes(const std::vector<uint8_t> &bytes, double seconds) {
    std::vector<change> out;
    xmp_context ctx = xmp_create_context();
    EXPECT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())), 0);
    xmp_start_player(ctx, rate_hz, 0);
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    xmp_module_info mi;
    xmp_get_module_info(ctx, &mi);
    size_t frames = 0;
    int loops = 0, last = 0;
    while (double(frames) / rate_hz < seconds && xmp_play_frame(ctx) == 0) {
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        const bool past_end =
            fi.loop_count != loops && last == mi.mod->len - 1 && fi.pos == mi.mod->rst;
        const int32_t pos = past_end ? 0 : fi.pos;
        loops = fi.loop_count;
        last = fi.pos;
        if (out.empty() || out.back().pos != pos)
            out.push_back({pos, double(frames) / rate_hz, fi.bpm});
        frames += size_t(fi.buffer_size) / 4;
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return out;
}

struct live_run {
    std::vector<change> changes;
    mod_stats before, after;
};

// Play for `seconds` of music from the first tick on, and the device's latency, noting every
// position seen. Times count from the first tick.
live_run play_and_watch(mod_music *m, bool loop, double seconds) {
    live_run r;
    r.before = mod_get_stats();
    const double start = now_s();
    mod_play(m, loop);
    EXPECT_EQ(mod_song_position(), 0);
    double first_tick = -1;
    constexpr double latency_s = 0.3; // more than the device holds
    for (;;) {
        const double t = now_s();
        if (first_tick >= 0 ? t - first_tick >= seconds + latency_s : t - start > 4) break;
        if (first_tick < 0 && mod_get_stats().ticks > r.before.ticks) first_tick = t;
        const int32_t pos = mod_song_position();
        if (r.changes.empty() || r.changes.back().pos != pos) r.changes.push_back({pos, t});
        usleep(200);
    }
    r.after = mod_get_stats();
    mod_stop();
    for (change &c : r.changes) c.t_s = c.t_s < first_tick ? 0 : c.t_s - first_tick;
    return r;
}

mod_music *load_written(const xm::module &m) {
    EXPECT_TRUE(write_bytes("iso.xm", xm::write(m)));
    return mod_load("iso.xm");
}

struct timeline_case {
    const char *name;
    xm::module module;
    bool loop;
    double seconds;
    std::vector<int32_t> expected; // the positions in the order they must appear first
};

std::vector<timeline_case> timeline_cases() {
    std::vector<timeline_case> cases;
    cases.push_back({"loop", fast_module(5), true, 0.45, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0}});

    xm::module jump = fast_module(12);
    jump.patterns[2].at(1, 1, 2) = {0, 0, 0, 0xB, 9}; // after row 1 of entry 2, go to 9
    cases.push_back({"position jump", jump, true, 0.45, {0, 1, 2, 9, 10, 11, 0, 1, 2, 9}});

    xm::module back = fast_module(5);
    back.patterns[4].at(3, 1, 2) = {0, 0, 0, 0xB, 1}; // last row of the last entry: back to 1
    cases.push_back({"jump back", back, true, 0.45, {0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2}});

    xm::module brk = fast_module(4);
    brk.patterns[1].at(1, 1, 2) = {0, 0, 0, 0xD, 0x02}; // next entry from its row 2
    cases.push_back({"pattern break", brk, true, 0.4, {0, 1, 2, 3, 0, 1, 2, 3, 0}});

    xm::module restart = fast_module(4);
    restart.restart = 2;
    cases.push_back({"restart position", restart, true, 0.45, {0, 1, 2, 3, 0, 2, 3, 0, 2, 3}});

    xm::module tempo = fast_module(4);
    tempo.patterns[1].at(0, 1, 2) = {0, 0, 0, 0xF, 0x40}; // 64 BPM from entry 1 on
    cases.push_back({"tempo change", tempo, true, 1.2, {0, 1, 2, 3, 0, 1, 2}});

    cases.push_back({"no loop", fast_module(3), false, 0.4, {0, 1, 2}});
    return cases;
}

TEST_F(Player, SongPositionFollowsLibxmpsTimeline) {
    for (const timeline_case &tc : timeline_cases()) {
        SCOPED_TRACE(tc.name);
        mod_music *m = load_written(tc.module);
        ASSERT_NE(m, nullptr);
        const live_run live = play_and_watch(m, tc.loop, tc.seconds);
        mod_destroy(m);

        std::vector<int32_t> seen;
        for (const change &c : live.changes) seen.push_back(c.pos);
        ASSERT_GE(seen.size(), tc.expected.size());
        EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + tc.expected.size()),
                  tc.expected);
        if (!tc.loop) {
            EXPECT_EQ(seen.size(), tc.expected.size()) << "it went on after the end";
        }

        // Each change as far from the first change as in libxmp's own timeline: the device
        // plays every frame for as long as the next, whatever the ticks' timer does. Its clock
        // may run a little off the system's (PipeWire's null sink about 1% slow), and a sound
        // server's delay moves between reports by up to 11 ms (PipeWire).
        const std::vector<change> offline = offline_changes(xm::write(tc.module), tc.seconds + 1);
        ASSERT_GE(offline.size(), live.changes.size() - 1);
        ASSERT_GE(live.changes.size(), 3u);
        for (size_t i = 2; i + 1 < live.changes.size(); i++) {
            ASSERT_EQ(live.changes[i].pos, offline[i].pos) << "change " << i;
            const double apart_s = offline[i].t_s - offline[1].t_s;
            EXPECT_NEAR(live.changes[i].t_s - live.changes[1].t_s, apart_s, 0.012 + 0.015 * apart_s)
                << "change " << i;
        }
        EXPECT_EQ(live.after.underruns, live.before.underruns);
        EXPECT_EQ(live.after.overruns, live.before.overruns);
    }
}

// What the device was given, as the driver reports it: the first channel of every frame
// written and when the speaker plays it, from the delay the device told after the write.
struct device_log {
    std::mutex lock;
    std::vector<int32_t> left;
    std::vector<int64_t> heard_ns;
    std::vector<int64_t> delay_frames;
};
device_log device;

void log_write(const digi_alsa_write &w) {
    std::lock_guard<std::mutex> hold(device.lock);
    for (int64_t i = 0; i < w.frames; i++) {
        device.left.push_back(w.samples[2 * i]);
        device.heard_ns.push_back(w.t_ns + (w.delay_frames - w.frames + i) * 1000000000 / rate_hz);
    }
    device.delay_frames.push_back(w.delay_frames);
}

// The song position changes when the speaker plays the first sound of the new entry, less the
// lag of the screen the picture goes to: the click that opens each entry, found in what the
// player wrote to the device, is heard that long after the main loop first reads that entry's
// number. Without a screen (no lag reported) the two are at one time.
TEST_F(Player, PositionChangesWhenItsFirstSoundIsHeard) {
    for (const double reported_lag_ms : {-1.0, 40.0}) {
        SCOPED_TRACE(reported_lag_ms < 0 ? "no screen" : "a screen 40 ms behind");
        screen_lag_reset();
        if (reported_lag_ms >= 0) screen_lag_report(0, int64_t(reported_lag_ms * 1e6));
        const double lead_ms = double(screen_lag_ns()) / 1e6;
        mod_music *m = load_written(click_module(5));
        ASSERT_NE(m, nullptr);
        {
            std::lock_guard<std::mutex> hold(device.lock);
            device.left.clear();
            device.heard_ns.clear();
            device.delay_frames.clear();
        }
        digi_alsa_watch(log_write);
        const mod_stats before = mod_get_stats();
        mod_play(m, true);
        std::vector<std::pair<int32_t, int64_t>> changes = {
            {mod_song_position(), clock_monotonic_ns()}};
        const int64_t end = clock_monotonic_ns() + 3500000000;
        while (clock_monotonic_ns() < end) {
            const int32_t pos = mod_song_position();
            if (pos != changes.back().first) changes.push_back({pos, clock_monotonic_ns()});
            usleep(200);
        }
        const mod_stats after = mod_get_stats();
        mod_stop();
        digi_alsa_watch(nullptr);
        mod_destroy(m);
        screen_lag_reset();
        EXPECT_EQ(after.underruns, before.underruns);
        usleep(300000); // the sound still in the device plays out before the next pass

        std::lock_guard<std::mutex> hold(device.lock);
        ASSERT_FALSE(device.left.empty()) << "no write reached the driver";
        // Silence is what the device was given most (signed or unsigned samples).
        std::vector<int32_t> values = device.left;
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        const int32_t silence = values[values.size() / 2];
        std::vector<int64_t> clicks_ns;
        for (size_t f = 0; f < device.left.size(); f++) {
            if (std::abs(device.left[f] - silence) < 2000) continue;
            if (!clicks_ns.empty() && device.heard_ns[f] - clicks_ns.back() < 100000000) continue;
            clicks_ns.push_back(device.heard_ns[f]);
        }
        // Entries 0 .. 4, 0 (the wrap), 1, ...: the first click opens entry 0, which the
        // position reads from mod_play on; every change after that opens the next click.
        ASSERT_GE(changes.size(), 8u);
        ASSERT_GE(clicks_ns.size(), changes.size());
        std::vector<double> off_ms;
        for (size_t i = 1; i < changes.size(); i++) {
            EXPECT_EQ(changes[i].first, int32_t(i % 5)) << "change " << i;
            off_ms.push_back(double(changes[i].second - clicks_ns[i]) / 1e6 + lead_ms);
        }
        std::vector<double> sorted = off_ms;
        std::sort(sorted.begin(), sorted.end());
        const int64_t low =
            *std::min_element(device.delay_frames.begin(), device.delay_frames.end());
        const int64_t high =
            *std::max_element(device.delay_frames.begin(), device.delay_frames.end());
        double mean = 0;
        for (int64_t d : device.delay_frames)
            mean += double(d) / double(device.delay_frames.size());
        const int64_t buffer = digi_alsa_device_shape().buffer_frames;
        printf("position against its click heard, %.1f ms lead taken off: min %.2f median %.2f "
               "max %.2f ms; delay %lld .. %lld frames; the buffer's %lld frames in its place "
               "would be %.1f ms off on average\n",
               lead_ms, sorted.front(), sorted[sorted.size() / 2], sorted.back(), (long long)low,
               (long long)high, (long long)buffer, (double(buffer) - mean) * 1e3 / rate_hz);
        // The position is published by the reports that come after the click's own write: a
        // sound server's delay moves between reports by a few milliseconds (PipeWire's by up
        // to 11).
        for (size_t i = 0; i < off_ms.size(); i++)
            EXPECT_NEAR(off_ms[i], 0, 12) << "change " << i + 1;
        EXPECT_NEAR(sorted[sorted.size() / 2], 0, 2);
    }
}

// The player tells ahead when the next position comes (poll_wake.h), as far as the program may
// run ahead of the clock: never later than the change, and well before it.
TEST_F(Player, TheNextPositionIsForeseen) {
    mod_music *m = load_written(fast_module(5)); // a position every 39 ms
    ASSERT_NE(m, nullptr);
    struct sample {
        int64_t t_ns, foreseen_ns;
        int32_t pos;
    };
    std::vector<sample> samples;
    mod_play(m, true);
    const int64_t settled_ns = clock_now_ns() + 500000000; // the device steady, its reports in
    const int64_t end_ns = settled_ns + 1500000000;
    while (clock_now_ns() < end_ns) {
        samples.push_back({clock_now_ns(), poll_wake_foreseen_ns(), mod_song_position()});
        usleep(200);
    }
    mod_stop();
    mod_destroy(m);
    int checked = 0;
    double worst_ms = 0;
    for (size_t k = 1; k < samples.size(); k++) {
        if (samples[k].pos == samples[k - 1].pos || samples[k].t_ns < settled_ns) continue;
        const int64_t change_ns = samples[k].t_ns;
        EXPECT_LE(samples[k - 1].foreseen_ns, change_ns + 1000000)
            << "a position came before the time foreseen for it";
        size_t j = k - 1;
        while (j > 0 && samples[j].t_ns > change_ns - 10000000) j--;
        // A sound server's delay moves between reports by up to 11 ms (PipeWire).
        EXPECT_NEAR(double(samples[j].foreseen_ns), double(change_ns), 15e6)
            << "not foreseen 10 ms before";
        worst_ms = std::max(worst_ms, std::abs(double(samples[j].foreseen_ns - change_ns)) / 1e6);
        checked++;
    }
    printf("foreseen 10 ms ahead: at most %.2f ms off, %d positions\n", worst_ms, checked);
    EXPECT_GE(checked, 20);
}

TEST_F(Player, StopKeepsThePositionAndEndsTheTicks) {
    mod_music *m = load_written(fast_module(8));
    ASSERT_NE(m, nullptr);
    mod_play(m, true);
    usleep(400000); // more than the device holds
    mod_stop();
    const int32_t pos = mod_song_position();
    const uint64_t ticks = mod_get_stats().ticks;
    EXPECT_GT(pos, 0);
    usleep(60000);
    EXPECT_EQ(mod_song_position(), pos);
    EXPECT_EQ(mod_get_stats().ticks, ticks);

    // Played again it starts over; freed while it plays, it goes quiet first.
    mod_play(m, true);
    EXPECT_EQ(mod_song_position(), 0);
    usleep(60000);
    EXPECT_GT(mod_get_stats().ticks, ticks);
    mod_destroy(m);
    const uint64_t after_destroy = mod_get_stats().ticks;
    usleep(40000);
    EXPECT_EQ(mod_get_stats().ticks, after_destroy);
}

TEST_F(Player, PlaysSeveralSecondsWithoutUnderruns) {
    mod_music *m = load_written(fast_module(6));
    ASSERT_NE(m, nullptr);
    const mod_stats before = mod_get_stats();
    mod_play(m, true);
    sleep(4);
    const mod_stats after = mod_get_stats();
    mod_destroy(m);
    // 2 x 255 / 5 = 102 ticks a second, trimmed by at most 1% to the device's pace.
    EXPECT_NEAR(double(after.ticks - before.ticks), 4 * 102.0, 8);
    EXPECT_EQ(after.underruns, before.underruns);
    EXPECT_EQ(after.overruns, before.overruns);
}

// The library plays through the program's own driver, picked by DIGI_AUTODETECT as the first
// of its list, and the player hears from it when the device plays what.
TEST_F(Player, TheLibraryPlaysThroughTheProgramsDriver) {
    ASSERT_NE(digi_driver, nullptr);
    EXPECT_EQ(digi_driver->id, digi_alsa_id) << digi_driver->desc;
    EXPECT_TRUE(mod_allegro_hears_the_device());
}

// What the device is given: libxmp's sound at the library's level for the player's centred
// stream (mod_level.h), sample for sample. The page's player applies the same level to be the
// native player's sound.
struct pcm_log {
    std::mutex lock;
    std::vector<int16_t> samples; // both channels, as the driver wrote them
};
pcm_log device_pcm;

void log_pcm(const digi_alsa_write &w) {
    std::lock_guard<std::mutex> hold(device_pcm.lock);
    device_pcm.samples.insert(device_pcm.samples.end(), w.samples, w.samples + 2 * w.frames);
}

TEST_F(Player, TheDeviceGetsLibxmpsSoundAtTheLibrarysCentredLevel) {
    // A saw of nearly full scale, two notes apart: large and small samples on both sides.
    xm::module mod = fast_module(6);
    mod.instruments[0].smp.data.clear();
    for (int i = 0; i < 256; i++) mod.instruments[0].smp.data.push_back(int16_t(-32000 + 250 * i));
    mod.instruments[0].smp.loop_length = 256;
    for (xm::pattern &p : mod.patterns) p.at(0, 1, 2) = {37, 1, 0, 0, 0};
    mod_music *m = load_written(mod);
    ASSERT_NE(m, nullptr);
    device_pcm.samples.clear();
    digi_alsa_watch(log_pcm);
    const mod_stats before = mod_get_stats();
    mod_play(m, true);
    usleep(1500000);
    const mod_stats after = mod_get_stats();
    mod_stop();
    digi_alsa_watch(nullptr);
    mod_destroy(m);
    EXPECT_EQ(after.underruns, before.underruns);

    const std::vector<uint8_t> bytes = xm::write(mod);
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())), 0);
    xmp_start_player(ctx, rate_hz, 0);
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    std::vector<int16_t> offline;
    while (offline.size() < size_t(4 * rate_hz) && xmp_play_frame(ctx) == 0) {
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        const int16_t *s = static_cast<const int16_t *>(fi.buffer);
        offline.insert(offline.end(), s, s + fi.buffer_size / 2);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    for (size_t i = 0; i < offline.size(); i++)
        offline[i] = mod_level_apply(offline[i], i % 2 ? mod_level_right : mod_level_left);

    std::lock_guard<std::mutex> hold(device_pcm.lock);
    std::vector<int16_t> &dev = device_pcm.samples;
    ASSERT_FALSE(dev.empty()) << "no write reached the driver";
    // The music's first frames, found in what the device was given (the stream may still hold
    // an earlier test's sound before them).
    size_t o = 0;
    while (o < offline.size() && offline[o] == 0) o++;
    o /= 2;
    const size_t frames = rate_hz, probe = 64;
    ASSERT_GE(offline.size() / 2, o + frames);
    const auto find = [&] {
        size_t at = 0;
        while (2 * (at + probe) <= dev.size() &&
               !std::equal(offline.begin() + long(2 * o), offline.begin() + long(2 * (o + probe)),
                           dev.begin() + long(2 * at)))
            at++;
        return at;
    };
    const size_t d = find();
    ASSERT_GE(dev.size() / 2, d + frames)
        << "the music's first frames at the library's level are not in what the device was given "
           "(or less than a second follows them)";
    size_t differ = 0, first = SIZE_MAX;
    for (size_t f = 0; f < frames; f++) {
        for (size_t c = 0; c < 2; c++) {
            if (dev[2 * (d + f) + c] == offline[2 * (o + f) + c]) continue;
            if (first == SIZE_MAX) first = f;
            differ++;
        }
    }
    EXPECT_EQ(differ, 0u) << "first at frame " << first << " of the music";
}

// The device's periods as the sound server needs them: short ones through the pulse plug-in
// (PipeWire's pulse server runs late on long ones), one mix elsewhere; two mixes in the device,
// each written whole and in time: after the start, every write finds the device still holding
// what the write before it left, less one mix.
struct period_log {
    std::mutex lock;
    std::vector<digi_alsa_write> writes;
};
period_log periods;

void log_periods(const digi_alsa_write &w) {
    std::lock_guard<std::mutex> hold(periods.lock);
    periods.writes.push_back(w);
}

TEST_F(Player, DevicePeriodsSuitTheSoundServer) {
    const digi_alsa_shape shape = digi_alsa_device_shape();
    EXPECT_EQ(shape.period_frames, sound_path_through_pulse() ? 256 : 1024);
    EXPECT_EQ(shape.mix_frames, 1024);
    EXPECT_EQ(shape.buffer_frames, 2048);
    EXPECT_EQ(digi_driver->buffer_size(), 1024);

    mod_music *m = load_written(fast_module(6));
    ASSERT_NE(m, nullptr);
    const mod_stats before = mod_get_stats();
    const uint64_t xruns_before = digi_alsa_xruns();
    mod_play(m, true);
    usleep(300000); // past the start, where the device may still be finding its feet
    digi_alsa_watch(log_periods);
    sleep(1);
    digi_alsa_watch(nullptr);
    const mod_stats after = mod_get_stats();
    mod_destroy(m);

    std::lock_guard<std::mutex> hold(periods.lock);
    // 43 mixes a second; a sound server may take two at once.
    EXPECT_NEAR(double(periods.writes.size()), double(rate_hz) / 1024, 6);
    ASSERT_GT(periods.writes.size(), 30u);
    int64_t lowest = INT64_MAX;
    for (const digi_alsa_write &w : periods.writes) {
        EXPECT_EQ(w.frames, 1024);
        EXPECT_TRUE(w.running);
        lowest = std::min(lowest, w.delay_frames);
    }
    periods.writes.clear();
    printf("the device held at least %lld frames after each write\n", (long long)lowest);
    EXPECT_GE(lowest, 1024 / 2) << "a write came late: the device nearly ran dry";
    EXPECT_EQ(digi_alsa_xruns(), xruns_before);
    EXPECT_EQ(after.underruns, before.underruns);
}

// The trim against a model of the queue: ticks of whole frames from a timer that runs a little
// slow or fast, taken out a device half (1024 frames) at a time. The level must settle at the
// target and the tick rate must come to match the device, within the trim's reach.
TEST(PlayerPace, TrimHoldsTheQueueLevelWhateverTheClocksDisagreeBy) {
    for (double timer_error : {-0.004, -0.0008, 0.0, 0.0008, 0.004}) {
        SCOPED_TRACE(timer_error);
        const double tick_frames = 432, target = 1500, dt_s = 0.001;
        pace_trim t;
        pace_reset(t, target);
        double level = target, next_tick_s = 0, next_take_s = 0, factor = 1;
        double sum = 0, low = 1e9, high = -1e9;
        int late_samples = 0;
        for (double now = 0; now < 60; now += dt_s) {
            while (next_tick_s <= now) {
                level += tick_frames;
                next_tick_s += tick_frames / rate_hz * (1 + timer_error) * factor;
            }
            while (next_take_s <= now) {
                level -= 1024;
                next_take_s += 1024.0 / rate_hz;
            }
            factor = pace_update(t, level, dt_s);
            if (now > 40) {
                sum += level;
                low = std::min(low, level);
                high = std::max(high, level);
                late_samples++;
            }
        }
        EXPECT_NEAR(sum / late_samples, target, 100);
        EXPECT_GT(low, target - 1024 - tick_frames) << "it drifts or swings";
        EXPECT_LT(high, target + 1024 + tick_frames);
        EXPECT_NEAR(factor * (1 + timer_error), 1, 2e-4);
    }
}

TEST_F(Player, LoadsByDosNameAndRejectsWhatIsNoModule) {
    const std::vector<uint8_t> good = xm::write(fast_module(3));
    ASSERT_TRUE(write_bytes("MUSIC/iso.xm", good));
    mod_music *m = mod_load("music\\ISO.XM");
    EXPECT_NE(m, nullptr) << "DOS names match without regard to case";
    mod_destroy(m);

    std::vector<uint8_t> garbage(5000);
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t(i * 7919 % 251);
    const uint8_t palette[768] = {};
    const std::vector<uint8_t> pixels(64000, 3);
    struct bad {
        const char *what;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"empty", {}},
        {"cut in the header", {good.begin(), good.begin() + 100}},
        {"cut in the patterns", {good.begin(), good.begin() + 350}},
        {"garbage", garbage},
        {"a picture", pcx_encode(pixels.data(), 320, 200, palette)},
    };
    for (const bad &b : files) {
        ASSERT_TRUE(write_bytes("bad.xm", b.bytes));
        EXPECT_EQ(mod_load("bad.xm"), nullptr) << b.what;
    }
    EXPECT_EQ(mod_load("missing.xm"), nullptr);
    ASSERT_EQ(mkdir("folder.xm", 0755), 0);
    EXPECT_EQ(mod_load("folder.xm"), nullptr);
    EXPECT_EQ(mod_load("..\\iso.xm"), nullptr);
}

} // namespace
