// The module player: libxmp renders one tracker tick per call of the sound library's timer and
// puts the sound into a short lock-free queue; a small thread of the player moves it from there
// into one of the library's audio streams, because the library forbids refilling a stream from
// a timer handler. The song position is published by the tick that rendered it.
//
// libxmp mixes every channel of a module into one stereo stream, so a module with more
// channels than mod_install was asked for still plays all of them, on one voice.
#include "platform/sound/mod.h"

#include "platform/sound/frame_ring.h"
#include "platform/sound/mod_allegro.h"
#include "platform/sound/mod_music.h"
#include "platform/sound/mod_stats.h"
#include "platform/sound/mod_tick.h"
#include "platform/sound/pace.h"

#include <algorithm>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>
#include <xmp.h>

namespace {

constexpr int rate_hz = 44100;
constexpr int stream_buffer_frames = 256;
constexpr int queue_ticks = 4; // how far the tick may run ahead of the device
constexpr auto feeder_poll = std::chrono::milliseconds(3); // a stream half plays 23 ms
constexpr auto trim_every = std::chrono::milliseconds(250);

struct player_state {
    // Set up by mod_install, then only read.
    AUDIOSTREAM *stream = nullptr;
    std::thread feeder;
    std::atomic<bool> quit{false};

    // What the tick plays. The main thread changes these only while the tick is off.
    std::atomic<mod_music *> music{nullptr};
    std::atomic<bool> loop{false};
    std::atomic<bool> ticking{false}; // the tick may render
    std::atomic<int> in_tick{0};      // the tick is running right now
    std::atomic<bool> ended{false};   // a song without loop came to its end
    int loop_count = 0;               // the tick's own, reset while it is off
    std::atomic<int> bpm{125};        // tempo of the last tick rendered
    std::atomic<size_t> queue_limit_frames{0};
    std::atomic<bool> flush{false};         // the feeder is to drop what is queued
    std::atomic<bool> primed{false};        // music has reached the device since mod_play
    std::atomic<bool> device_steady{false}; // the device takes sound at its real rate

    std::atomic<int32_t> position{0};
    std::atomic<uint64_t> ticks{0}, underruns{0}, overruns{0};
    frame_ring queue;

    // Timer changes come from the main thread and the feeder; the library's timer list is
    // not ours to share unguarded.
    std::mutex timer_lock;
    int installed_count = 0; // guarded by timer_lock
    int installed_bpm = 0;   // guarded by timer_lock
    pace_trim trim;          // guarded by timer_lock
    double trim_factor = 1;  // guarded by timer_lock
};

player_state player;

size_t frames_per_tick(int bpm) {
    return size_t(rate_hz * 5 / (2 * (bpm < 1 ? 1 : bpm)));
}

// The timer handler. Runs on the library's timer thread: renders, publishes, never waits.
void player_tick(player_state &p) {
    p.in_tick.fetch_add(1, std::memory_order_seq_cst);
    mod_music *m = p.music.load(std::memory_order_acquire);
    if (p.ticking.load(std::memory_order_seq_cst) && m && !p.ended.load()) {
        const mod_tick t = mod_tick_play(m, p.loop.load(std::memory_order_relaxed), p.loop_count);
        if (t.ended) {
            p.ended.store(true);
        } else {
            p.position.store(t.position, std::memory_order_release);
            p.bpm.store(t.bpm, std::memory_order_relaxed);
            if (!p.queue.push(t.sound, t.frames,
                              p.queue_limit_frames.load(std::memory_order_relaxed)))
                p.overruns.fetch_add(1, std::memory_order_relaxed);
            p.ticks.fetch_add(1, std::memory_order_relaxed);
        }
    }
    p.in_tick.fetch_sub(1, std::memory_order_seq_cst);
}

void tick_handler() {
    player_tick(player);
}
END_OF_FUNCTION(tick_handler)

// With timer_lock held: (re)install the tick for a tempo and trim factor.
void install_tick_locked(player_state &p, int bpm, double trim_factor) {
    const int count = int(pace_timer_count(bpm) * trim_factor + 0.5);
    if (count == p.installed_count && bpm == p.installed_bpm) return;
    install_int_ex(tick_handler, count);
    p.installed_count = count;
    p.installed_bpm = bpm;
    p.trim_factor = trim_factor;
}

// The tick off, and not running on the timer thread any more.
void stop_tick(player_state &p) {
    {
        std::lock_guard<std::mutex> hold(p.timer_lock);
        p.ticking.store(false, std::memory_order_seq_cst);
        remove_int(tick_handler);
        p.installed_count = p.installed_bpm = 0;
    }
    while (p.in_tick.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

// Main thread: have the feeder drop what is queued, and wait until it has. The queue has one
// reader, so the dropping is the feeder's.
void flush_queue(player_state &p) {
    p.flush.store(true);
    while (p.flush.load() && p.feeder.joinable()) std::this_thread::sleep_for(feeder_poll / 10);
}

// Where a stream buffer starts in the stream's sample, in frames.
int buffer_offset(const player_state &p, const void *buf) {
    return int(
        (static_cast<const uint16_t *>(buf) - static_cast<const uint16_t *>(p.stream->samp->data)) /
        2);
}

// The device takes the stream's sample a half at a time: this many frames.
int half_frames(const player_state &p) {
    return p.stream->len * p.stream->bufcount;
}

// Which half of the stream's sample the device reads next, for a frame offset.
int stream_half(const player_state &p, int frame) {
    return frame < half_frames(p) ? 0 : 1;
}

// The queue level the trim holds. The device takes a stream half at a time and must have it
// within a half's playing time, in which maybe no tick comes: a half, half a tick (the level
// saws by a tick) and a margin for a late timer. 39 ms at 125 BPM.
size_t target_level(const player_state &p, int bpm) {
    return size_t(half_frames(p)) + frames_per_tick(bpm) / 2 + size_t(p.stream->len);
}

// Fill one stream buffer; false when the feeder should wait for more music first.
bool fill_buffer(player_state &p, uint16_t *buf, bool device_is_close) {
    const size_t want = size_t(p.stream->len);
    const bool playing = p.ticking.load() && !p.ended.load();
    if (playing && !p.primed.load()) {
        // Music reaches the device once a cushion has built up, and never in a stream half the
        // device is about to read: filling that at once would eat the cushion. The free buffers
        // of the other half take their share at once, so the cushion is that much larger.
        const size_t cushion =
            target_level(p, p.bpm.load(std::memory_order_relaxed)) + size_t(half_frames(p));
        if (!device_is_close && p.queue.size() < cushion) return false;
        if (!device_is_close) p.primed.store(true);
    }
    const bool music = !playing || p.primed.load();
    if (music && playing && p.queue.size() < want && !device_is_close) return false;
    const size_t got = music ? p.queue.pop_unsigned(buf, want) : 0;
    if (music && playing && got < want) p.underruns.fetch_add(1, std::memory_order_relaxed);
    for (size_t i = 2 * got; i < 2 * want; i++) buf[i] = 0x8000; // silence
    return true;
}

// The most the queue may hold: a few ticks, and never less than the device takes at once.
size_t queue_limit(const player_state &p, int bpm) {
    return std::max(queue_ticks * frames_per_tick(bpm),
                    3 * size_t(half_frames(p)) + frames_per_tick(bpm));
}

// Feeder: follow the song's tempo, trimmed to the device's pace (the level is taken in every
// pass, the timer changed only with `retrim`), and take the tick off once a song without loop
// has ended.
void keep_pace(player_state &p, double dt_s, bool retrim) {
    const int bpm = p.bpm.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(p.timer_lock);
    if (!p.ticking.load() || p.installed_count == 0) return;
    if (p.ended.load()) {
        remove_int(tick_handler);
        p.installed_count = p.installed_bpm = 0;
        return;
    }
    if (bpm != p.installed_bpm) {
        pace_reset(p.trim, double(target_level(p, bpm)));
        p.queue_limit_frames.store(queue_limit(p, bpm));
        install_tick_locked(p, bpm, 1);
        return;
    }
    if (p.primed.load()) pace_update(p.trim, double(p.queue.size()), dt_s);
    if (retrim) install_tick_locked(p, bpm, p.trim.factor);
}

// Feeder: a sound server may swallow the first stream buffers at once and then stall for a
// second or more before it plays at its real pace. The device counts as steady after a few
// stream halves in a row were taken at about their playing time.
void watch_device(player_state &p, int offset, std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::time_point &last_half, int &steady_halves) {
    const int half = half_frames(p);
    if (p.device_steady.load() || offset % half != 0) return;
    const double took_s = std::chrono::duration<double>(now - last_half).count();
    const double plays_s = double(half) / rate_hz;
    steady_halves = took_s > 0.6 * plays_s && took_s < 1.6 * plays_s ? steady_halves + 1 : 0;
    last_half = now;
    if (steady_halves >= 3) p.device_steady.store(true);
}

void feeder_main(player_state &p) {
    // Signals for the process go to the program's own threads, never to this one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    void *held = nullptr;
    auto last_pass = std::chrono::steady_clock::now();
    auto last_trim = last_pass, last_half = last_pass;
    int steady_halves = 0;
    while (!p.quit.load()) {
        if (p.flush.load()) {
            p.queue.drop_all();
            p.flush.store(false);
        }
        const auto now = std::chrono::steady_clock::now();
        const double dt_s = std::chrono::duration<double>(now - last_pass).count();
        last_pass = now;
        const bool retrim = now - last_trim >= trim_every;
        if (retrim) last_trim = now;
        keep_pace(p, dt_s, retrim);

        if (!held) {
            held = get_audio_stream_buffer(p.stream);
            if (!held) {
                std::this_thread::sleep_for(feeder_poll);
                continue;
            }
            watch_device(p, buffer_offset(p, held), now, last_half, steady_halves);
        }
        // The buffer may wait for music until the device moves into its half.
        const int offset = buffer_offset(p, held);
        const int device = voice_get_position(p.stream->voice);
        const bool close = device >= 0 && stream_half(p, device) == stream_half(p, offset);
        if (fill_buffer(p, static_cast<uint16_t *>(held), close)) {
            free_audio_stream_buffer(p.stream);
            held = nullptr;
        } else {
            std::this_thread::sleep_for(feeder_poll);
        }
    }
}

void player_shutdown() {
    player_state &p = player;
    if (!p.stream) return;
    _remove_exit_func(player_shutdown);
    stop_tick(p);
    p.quit.store(true);
    if (p.feeder.joinable()) {
        if (p.feeder.get_id() == std::this_thread::get_id())
            p.feeder.detach();
        else
            p.feeder.join();
    }
    stop_audio_stream(p.stream);
    p.stream = nullptr;
}

} // namespace

void mod_allegro_prefer_short_device_buffer() {
    static const char settings[] = "[sound]\nalsa_numfrags = 2\nalsa_fragsize = 1024\n";
    override_config_data(settings, sizeof settings - 1);
}

int mod_install(int channels) {
    player_state &p = player;
    if (channels < 1 || channels > XMP_MAX_CHANNELS) return -1;
    if (p.stream) return 0;
    if (!digi_driver || digi_driver->id == DIGI_NONE) return -1;
    mod_allegro_ignore_x_input();
    LOCK_FUNCTION(tick_handler);
    p.stream = play_audio_stream(stream_buffer_frames, 16, TRUE, rate_hz, 255, 128);
    if (!p.stream) return -1;
    p.quit.store(false);
    p.feeder = std::thread(feeder_main, std::ref(p));
    atexit(player_shutdown);
    // The library also shuts itself down from its own signal handler (Ctrl+C), before the exit
    // handlers run: let it stop the player first, while the stream is still there.
    _add_exit_func(player_shutdown, "module player");
    // Music started before the device runs steadily would be lost; a real card is steady at
    // once, a sound server within about two seconds.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!p.device_steady.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

void mod_play(mod_music *music, bool loop) {
    player_state &p = player;
    if (!music || !p.stream) return;
    stop_tick(p);
    if (mod_music *old = p.music.load()) mod_music_end(old);
    if (!mod_music_start(music, rate_hz)) return;
    xmp_frame_info fi;
    xmp_get_frame_info(music->ctx, &fi);

    p.music.store(music, std::memory_order_release);
    p.loop.store(loop);
    p.ended.store(false);
    p.loop_count = 0;
    p.position.store(0);
    p.bpm.store(fi.bpm);
    p.primed.store(false);
    flush_queue(p);

    std::lock_guard<std::mutex> hold(p.timer_lock);
    p.queue_limit_frames.store(queue_limit(p, fi.bpm));
    pace_reset(p.trim, double(target_level(p, fi.bpm)));
    p.ticking.store(true, std::memory_order_seq_cst);
    install_tick_locked(p, fi.bpm, 1);
}

void mod_stop() {
    player_state &p = player;
    if (!p.stream) return;
    stop_tick(p);
    flush_queue(p);
}

void mod_destroy(mod_music *music) {
    if (!music) return;
    player_state &p = player;
    if (p.music.load() == music) {
        stop_tick(p);
        flush_queue(p);
        p.music.store(nullptr);
    }
    mod_music_free(music);
}

int32_t mod_song_position() {
    return player.position.load(std::memory_order_acquire);
}

mod_stats mod_get_stats() {
    const player_state &p = player;
    return {p.ticks.load(), p.underruns.load(), p.overruns.load()};
}
