// The module player over the sound library: libxmp renders one tracker tick per call of the
// library's timer and puts the sound into a short lock-free queue, from which the feeder
// (mod_feed.h) moves it into one of the library's audio streams. The song position changes
// when the speaker reaches the first sound of the new position. A device that fails or stops
// playing (a sound server killed, a sink suspended) is given up: from then on the positions
// follow the tick's own time, and the show goes on in silence.
//
// libxmp mixes every channel of a module into one stereo stream, so a module with more
// channels than mod_install was asked for still plays all of them, on one voice.
#include "platform/sound/mod.h"

#include "platform/machine/clock.h"
#include "platform/sound/digi_alsa.h"
#include "platform/sound/mod_allegro.h"
#include "platform/sound/mod_allegro_state.h"
#include "platform/sound/mod_allegro_testing.h"
#include "platform/sound/mod_feed.h"
#include "platform/sound/mod_music.h"
#include "platform/sound/mod_stats.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <cstdlib>
#include <thread>
#include <xmp.h>

namespace {

constexpr int stream_buffer_frames = 256;

player_state player;

// The timer handler. Runs on the library's timer thread: renders, publishes, never waits.
void player_tick(player_state &p) {
    player_shared &s = p.s;
    s.in_tick.fetch_add(1, std::memory_order_seq_cst);
    mod_music *m = s.music.load(std::memory_order_acquire);
    if (s.ticking.load(std::memory_order_seq_cst) && m && !s.ended.load()) {
        const mod_tick t = mod_tick_play(m, s.loop.load(std::memory_order_relaxed), p.tick.state);
        if (t.ended) {
            s.ended.store(true);
        } else {
            const int64_t now = clock_monotonic_ns();
            if (s.first_tick_ns.load(std::memory_order_relaxed) == 0)
                s.first_tick_ns.store(now, std::memory_order_relaxed);
            const int64_t at = int64_t(s.queue.pushed());
            if (t.position != p.tick.noted && s.notes.push({at, t.position, now}))
                p.tick.noted = t.position;
            s.bpm.store(t.bpm, std::memory_order_relaxed);
            if (!s.lost.load(std::memory_order_relaxed)) {
                s.tick_ns.store(now, std::memory_order_relaxed);
                s.tick_frame.store(at, std::memory_order_release);
                if (!s.queue.push(t.sound, t.frames,
                                  s.queue_limit_frames.load(std::memory_order_relaxed)))
                    s.overruns.fetch_add(1, std::memory_order_relaxed);
            }
            s.ticks.fetch_add(1, std::memory_order_relaxed);
        }
    }
    s.in_tick.fetch_sub(1, std::memory_order_seq_cst);
}

void tick_handler() {
    player_tick(player);
}
END_OF_FUNCTION(tick_handler)

// The tick off, and not running on the timer thread any more.
void stop_tick(player_state &p) {
    {
        std::lock_guard<std::mutex> hold(p.timer.lock);
        p.s.ticking.store(false, std::memory_order_seq_cst);
        p.timer.start_waits = false;
        mod_remove_tick_locked(p);
    }
    while (p.s.in_tick.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void player_shutdown() {
    player_state &p = player;
    if (!p.s.stream) return;
    _remove_exit_func(player_shutdown);
    stop_tick(p);
    mod_feed_stop(p);
    p.s.voice.store(-1, std::memory_order_release);
    stop_audio_stream(p.s.stream);
    p.s.stream = nullptr;
}

} // namespace

size_t mod_frames_per_tick(int bpm) {
    return size_t(mod_rate_hz * 5 / (2 * (bpm < 1 ? 1 : bpm)));
}

int mod_half_frames(const player_state &p) {
    return p.s.stream->len * p.s.stream->bufcount;
}

void mod_install_tick_locked(player_state &p, int bpm, double trim_factor) {
    const int count = int(pace_timer_count(bpm) * trim_factor + 0.5);
    if (count == p.timer.installed_count && bpm == p.timer.installed_bpm) return;
    install_int_ex(tick_handler, count);
    p.timer.installed_count = count;
    p.timer.installed_bpm = bpm;
    p.timer.trim_factor = trim_factor;
}

void mod_remove_tick_locked(player_state &p) {
    remove_int(tick_handler);
    p.timer.installed_count = p.timer.installed_bpm = 0;
}

void mod_allegro_before_init() {
    digi_alsa_offer();
}

int mod_install(int channels) {
    player_state &p = player;
    if (channels < 1 || channels > XMP_MAX_CHANNELS) return -1;
    if (p.s.stream) return 0;
    if (!digi_driver || digi_driver->id == DIGI_NONE) return -1;
    mod_allegro_ignore_x_input();
    LOCK_FUNCTION(tick_handler);
    p.s.stream = play_audio_stream(stream_buffer_frames, 16, TRUE, mod_rate_hz, 255, 128);
    if (!p.s.stream) return -1;
    // A device that never looks steady gets the music after this long anyway.
    p.s.steady_by = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    p.s.half = mod_half_frames(p);
    p.s.own_driver = digi_alsa_active();
    p.s.voice.store(p.s.stream->voice, std::memory_order_release);
    mod_feed_start(p);
    atexit(player_shutdown);
    // The library also shuts itself down from its own signal handler (Ctrl+C), before the exit
    // handlers run: let it stop the player first, while the stream is still there.
    _add_exit_func(player_shutdown, "module player");
    return 0;
}

void mod_play(mod_music *music, bool loop) {
    player_state &p = player;
    if (!music || !p.s.stream) return;
    stop_tick(p);
    if (mod_music *old = p.s.music.load()) mod_music_end(old);
    if (!mod_music_start(music, mod_rate_hz)) return;
    xmp_frame_info fi;
    xmp_get_frame_info(music->ctx, &fi);

    p.s.music.store(music, std::memory_order_release);
    p.s.loop.store(loop);
    p.s.ended.store(false);
    mod_tick_begin(p.tick.state);
    p.tick.noted = 0;
    p.s.bpm.store(fi.bpm);
    p.s.primed.store(false);
    p.s.first_tick_ns.store(0);
    mod_feed_flush(p);
    p.s.position.store(0);

    std::lock_guard<std::mutex> hold(p.timer.lock);
    p.s.queue_limit_frames.store(mod_feed_queue_limit(p, fi.bpm));
    pace_reset(p.timer.trim, double(mod_feed_target_level(p, fi.bpm)));
    p.s.ticking.store(true, std::memory_order_seq_cst);
    // Until the device is steady the feeder holds the first tick back.
    if (mod_feed_device_ready(p))
        mod_install_tick_locked(p, fi.bpm, 1);
    else
        p.timer.start_waits = true;
}

void mod_stop() {
    player_state &p = player;
    if (!p.s.stream) return;
    stop_tick(p);
    mod_feed_flush(p);
}

void mod_destroy(mod_music *music) {
    if (!music) return;
    player_state &p = player;
    if (p.s.music.load() == music) {
        stop_tick(p);
        mod_feed_flush(p);
        p.s.music.store(nullptr);
    }
    mod_music_free(music);
}

int32_t mod_song_position() {
    return player.s.position.load(std::memory_order_acquire);
}

mod_stats mod_get_stats() {
    const player_state &p = player;
    return {p.s.ticks.load(), p.s.underruns.load(), p.s.overruns.load()};
}

bool mod_allegro_hears_the_device() {
    return player.s.own_driver;
}
