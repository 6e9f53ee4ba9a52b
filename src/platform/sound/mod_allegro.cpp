// The module player: libxmp renders one tracker tick per call of the sound library's timer and
// puts the sound into a short lock-free queue; a small thread of the player moves it from there
// into one of the library's audio streams, because the library forbids refilling a stream from
// a timer handler. The song position changes when the speaker reaches the first sound of the
// new position (mod_heard.h): the device tells after each write how much it still holds.
// A device that fails or stops playing (a sound server killed, a sink suspended) is given up:
// from then on the positions follow the tick's own time, and the show goes on in silence.
//
// libxmp mixes every channel of a module into one stereo stream, so a module with more
// channels than mod_install was asked for still plays all of them, on one voice.
#include "platform/sound/mod.h"

#include "platform/machine/clock.h"
#include "platform/machine/poll_wake.h"
#include "platform/machine/screen_lag.h"
#include "platform/sound/frame_ring.h"
#include "platform/sound/mod_allegro.h"
#include "platform/sound/mod_allegro_bg.h"
#include "platform/sound/mod_allegro_testing.h"
#include "platform/sound/mod_heard.h"
#include "platform/sound/mod_music.h"
#include "platform/sound/mod_stats.h"
#include "platform/sound/mod_tick.h"
#include "platform/sound/pace.h"
#include "platform/sound/pcm_tap.h"

#include <algorithm>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xmp.h>

namespace {

constexpr int rate_hz = 44100;
constexpr int stream_buffer_frames = 256;
constexpr int queue_ticks = 4; // how far the tick may run ahead of the device
constexpr auto feeder_poll = std::chrono::milliseconds(3); // a stream half plays 23 ms
// The device's thread wakes the feeder after each write; it still looks this often in case a
// wake-up was lost, and polls as above while it holds a buffer or the device tells nothing.
constexpr auto feeder_idle = std::chrono::milliseconds(50);
constexpr int64_t reports_lapse_ns = 100000000;           // no write told for this long: poll
constexpr auto mix_wait = std::chrono::microseconds(500); // a mix takes a few dozen us
constexpr int mix_waits = 4;
constexpr auto trim_every = std::chrono::milliseconds(250);
// A device whose speaker has not moved on for this long while the tick plays has gone: the
// driver looks at it at least every 100 ms, a period plays 23 ms.
constexpr int64_t lost_after_ns = 300000000;
constexpr auto lost_poll = std::chrono::milliseconds(10); // the feeder's nap once it has gone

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
    mod_tick_state tick_state;        // the tick's own, reset while it is off
    std::atomic<int> bpm{125};        // tempo of the last tick rendered
    std::atomic<size_t> queue_limit_frames{0};
    std::atomic<bool> flush{false};                  // the feeder is to drop what is queued
    std::atomic<bool> primed{false};                 // music has reached the device since mod_play
    std::atomic<bool> device_steady{false};          // the device takes sound at its real rate
    std::chrono::steady_clock::time_point steady_by; // or is taken to, from then on (set once)

    std::atomic<int32_t> position{0}; // what the speaker plays
    // The device has gone for good: the tick's sound goes nowhere, its positions are published
    // as long after it renders them as they were heard before.
    std::atomic<bool> lost{false};
    std::atomic<int64_t> first_tick_ns{0}; // CLOCK_MONOTONIC: the first tick since mod_play
    std::atomic<int64_t> tick_ns{0};       // the last tick that queued its sound, and when
    std::atomic<int64_t> tick_frame{0};    // in the queue its sound begins
    std::atomic<int64_t> moved_ns{0};      // the last report in which the speaker had moved on
    std::atomic<uint64_t> ticks{0}, underruns{0}, overruns{0};
    frame_ring queue;
    mod_heard_notes notes;      // where in the queued sound each position begins
    int32_t noted = 0;          // the tick's own: the position it noted last
    mod_heard_clock clock;      // the speaker's place in the stream
    int half = 0;               // frames in a stream half, from mod_install on
    std::atomic<int> voice{-1}; // the stream's voice, while the device's thread may look
    std::atomic<pcm_tap_listener> watcher{nullptr};
    std::atomic<int64_t> mixed_frames{0}; // stream frames the library's mixer has taken
    std::atomic<int64_t> reported_ns{0};  // when the device's thread last told of a write
    std::atomic<int> voice_at_write{-1};  // the voice's position then, before the mix that follows

    // The feeder's alarm: bumped by whoever has work for it, a futex it sleeps on.
    std::atomic<uint32_t> work{0};
    std::atomic<bool> feeder_sleeps{false};

    // The device's thread's own: how far the library's mixer has taken the stream.
    int mixed_pos = -1;                 // the voice's position at the last write of a new buffer
    int64_t mixed = 0;                  // stream frames mixed before that write
    int64_t in_buffer = 0;              // stream frames in the buffer that write began
    int64_t written_total = 0;          // frames the device took
    int64_t played = -1, played_ns = 0; // the device's played frames at the last report
    int64_t device_frames = 0, speaker_frames = -1; // frames the device took, and has played
    int steady_reports = 0; // reports in a row that found it playing at its rate

    // Timer changes come from the main thread and the feeder; the library's timer list is
    // not ours to share unguarded.
    std::mutex timer_lock;
    int installed_count = 0;  // guarded by timer_lock
    int installed_bpm = 0;    // guarded by timer_lock
    bool start_waits = false; // guarded by timer_lock: mod_play came before the device was steady
    pace_trim trim;           // guarded by timer_lock
    double trim_factor = 1;   // guarded by timer_lock
};

player_state player;

// Never waits: safe on the device's thread and the main thread alike.
void wake_feeder(player_state &p) {
    p.work.fetch_add(1, std::memory_order_seq_cst);
    if (p.feeder_sleeps.load(std::memory_order_seq_cst))
        syscall(SYS_futex, &p.work, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

size_t frames_per_tick(int bpm) {
    return size_t(rate_hz * 5 / (2 * (bpm < 1 ? 1 : bpm)));
}

// The timer handler. Runs on the library's timer thread: renders, publishes, never waits.
void player_tick(player_state &p) {
    p.in_tick.fetch_add(1, std::memory_order_seq_cst);
    mod_music *m = p.music.load(std::memory_order_acquire);
    if (p.ticking.load(std::memory_order_seq_cst) && m && !p.ended.load()) {
        const mod_tick t = mod_tick_play(m, p.loop.load(std::memory_order_relaxed), p.tick_state);
        if (t.ended) {
            p.ended.store(true);
        } else {
            const int64_t now = clock_monotonic_ns();
            if (p.first_tick_ns.load(std::memory_order_relaxed) == 0)
                p.first_tick_ns.store(now, std::memory_order_relaxed);
            const int64_t at = int64_t(p.queue.pushed());
            if (t.position != p.noted && p.notes.push({at, t.position, now})) p.noted = t.position;
            p.bpm.store(t.bpm, std::memory_order_relaxed);
            if (!p.lost.load(std::memory_order_relaxed)) {
                p.tick_ns.store(now, std::memory_order_relaxed);
                p.tick_frame.store(at, std::memory_order_release);
                if (!p.queue.push(t.sound, t.frames,
                                  p.queue_limit_frames.load(std::memory_order_relaxed)))
                    p.overruns.fetch_add(1, std::memory_order_relaxed);
            }
            p.ticks.fetch_add(1, std::memory_order_relaxed);
        }
    }
    p.in_tick.fetch_sub(1, std::memory_order_seq_cst);
}

void tick_handler() {
    player_tick(player);
}
END_OF_FUNCTION(tick_handler)

// Music handed to a device that is not yet taking sound at its pace would back up in the queue
// and be lost; a sound card is steady at once, a sound server within a few stream halves.
bool device_ready(const player_state &p) {
    return p.device_steady.load() || std::chrono::steady_clock::now() >= p.steady_by;
}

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
        p.start_waits = false;
        remove_int(tick_handler);
        p.installed_count = p.installed_bpm = 0;
    }
    while (p.in_tick.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

// Main thread: have the feeder drop what is queued, and wait until it has. The queue has one
// reader, so the dropping is the feeder's.
void flush_queue(player_state &p) {
    p.flush.store(true);
    wake_feeder(p);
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

// The feeder: sleep until woken (work moved on from `seen`) or ns pass. The library's mixer
// takes from the stream right after each write: a feeder that looked before that mix, or
// while it runs, would see a half still taken, and the order the library hands buffers out
// in would then make it miss the half that mix frees. So it waits for the mix first.
void feeder_sleep(player_state &p, uint32_t seen, int64_t ns) {
    if (ns <= 0) return;
    p.feeder_sleeps.store(true, std::memory_order_seq_cst);
    if (p.work.load(std::memory_order_seq_cst) == seen) {
        const timespec ts = {time_t(ns / 1000000000), long(ns % 1000000000)};
        syscall(SYS_futex, &p.work, FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
    }
    p.feeder_sleeps.store(false, std::memory_order_relaxed);
    if (p.work.load(std::memory_order_relaxed) == seen) return;
    // The mix takes a stream half: done once the voice has left the half it was in.
    const int before = p.voice_at_write.load(std::memory_order_relaxed);
    for (int i = 0; i < mix_waits && before >= 0; i++) {
        const int now = voice_get_position(p.stream->voice);
        if (now < 0 || stream_half(p, now) != stream_half(p, before)) break;
        std::this_thread::sleep_for(mix_wait);
    }
}

// The queue level the trim holds. The device takes a stream half at a time and must have it
// within a half's playing time, in which maybe no tick comes: a half, half a tick (the level
// saws by a tick) and a margin for a late timer. 39 ms at 125 BPM.
size_t target_level(const player_state &p, int bpm) {
    return size_t(half_frames(p)) + frames_per_tick(bpm) / 2 + size_t(p.stream->len);
}

// The feeder's own: how much it has given the stream, and the positions placed in it that the
// speaker has not reached yet.
struct feeder_state {
    int64_t stream_frames = 0;
    std::deque<mod_heard_change> placed;
    double latency_ns = -1; // from the tick's render to the speaker, a running mean (< 0: none)
    int64_t took_ns = 0;    // when the mixer last freed a stream buffer
};

// The notes for the music frames [from, from + n) just put into the stream at `at`.
void place_notes(player_state &p, feeder_state &f, int64_t from, int64_t n, int64_t at) {
    mod_heard_change c;
    while (p.notes.peek(c) && c.frame < from + n) {
        f.placed.push_back({at + std::max<int64_t>(0, c.frame - from), c.position, c.t_ns});
        p.notes.pop();
    }
}

// Publish what the speaker has reached, less the screen's lag: the picture of a position is
// to be seen as its sound is heard. Returns the time the next is due (INT64_MAX: none waits).
// Without reports from the device (a driver other than ALSA's) a position is published as its
// sound goes into the stream.
int64_t publish_heard(player_state &p, feeder_state &f, int64_t now) {
    int64_t heard = INT64_MAX;
    const bool known = p.clock.heard(now, heard);
    const int64_t lead = screen_lag_ns() * rate_hz / 1000000000;
    while (!f.placed.empty() && (!known || f.placed.front().frame - lead <= heard)) {
        const int32_t position = f.placed.front().position;
        if (p.position.exchange(position, std::memory_order_acq_rel) != position) poll_wake_note();
        f.placed.pop_front();
    }
    const int64_t due =
        f.placed.empty() ? INT64_MAX : p.clock.time_of(f.placed.front().frame - lead, now);
    // The program may run ahead of the clock up to the next position, never past it.
    poll_wake_foresee_ns(!known ? 0 : due == INT64_MAX ? INT64_MAX : clock_now_ns() + (due - now));
    return due;
}

// How long after the tick renders its sound the speaker plays it, while the device tells: the
// last tick's sound is still queued or already in the stream, which the speaker plays on at
// its rate from where the last report found it. Taken from the report itself, never reckoned
// on from it: a device that has just stopped would make the distance grow.
void follow_latency(player_state &p, feeder_state &f, int64_t now) {
    const int64_t told = p.moved_ns.load(std::memory_order_acquire);
    int64_t heard = 0;
    if (!p.primed.load() || !p.ticking.load() || p.ended.load() || now - told > reports_lapse_ns ||
        p.reported_ns.load(std::memory_order_relaxed) != told || !p.clock.heard(told, heard))
        return;
    const int64_t frame = p.tick_frame.load(std::memory_order_acquire);
    const int64_t rendered = p.tick_ns.load(std::memory_order_relaxed);
    const int64_t in_stream = f.stream_frames + frame - int64_t(p.queue.taken());
    const double sample = double(told - rendered) + double(in_stream - heard) * 1e9 / rate_hz;
    f.latency_ns = f.latency_ns < 0 ? sample : f.latency_ns + (sample - f.latency_ns) / 32;
}

// Why the device counts as gone while the tick plays, or nullptr: a write it failed for good,
// or a speaker that has not moved on for lost_after_ns (a driver that tells of no writes: a
// mixer that has not taken from the stream).
const char *device_gone(const player_state &p, const feeder_state &f, int64_t now, char *why,
                        size_t size) {
    const int64_t first = p.first_tick_ns.load(std::memory_order_relaxed);
    if (!p.ticking.load() || p.ended.load() || first == 0) return nullptr;
    if (const long failure = pcm_tap_failure()) {
        snprintf(why, size, "the device failed: %s", strerror(int(-failure)));
        return why;
    }
    const bool told = p.reported_ns.load(std::memory_order_relaxed) != 0;
    const int64_t moved = told ? p.moved_ns.load(std::memory_order_relaxed) : f.took_ns;
    if (now - std::max(first, moved) <= lost_after_ns) return nullptr;
    snprintf(why, size, "nothing played for %.1f s", double(now - std::max(first, moved)) / 1e9);
    return why;
}

// The device has gone: nothing takes the tick's sound any more (it is dropped, so the tick
// never overruns), and the positions it has noted go out by its own time.
void give_up_device(player_state &p, feeder_state &f, const char *why) {
    fprintf(stderr, "multimeedio: sound lost (%s): the show goes on without it\n", why);
    if (f.latency_ns < 0) f.latency_ns = double(target_level(p, p.bpm.load())) * 1e9 / rate_hz;
    p.lost.store(true);
    p.queue.drop_all();
    pcm_tap_forsake();
}

// Once the device has gone: publish each position as long after the tick rendered it as its
// sound used to be heard, less the screen's lag. Returns the time the next is due.
int64_t publish_by_tick(player_state &p, feeder_state &f, int64_t now) {
    mod_heard_change c;
    while (p.notes.peek(c)) {
        f.placed.push_back(c);
        p.notes.pop();
    }
    const int64_t after = int64_t(f.latency_ns) - screen_lag_ns();
    while (!f.placed.empty() && f.placed.front().t_ns + after <= now) {
        const int32_t position = f.placed.front().position;
        if (p.position.exchange(position, std::memory_order_acq_rel) != position) poll_wake_note();
        f.placed.pop_front();
    }
    const int64_t due = f.placed.empty() ? INT64_MAX : f.placed.front().t_ns + after;
    // A tick still to come is published no sooner than `after` from now.
    const int64_t next = std::min(due, now + after);
    poll_wake_foresee_ns(after <= 0 ? 0 : clock_now_ns() + (next - now));
    return due;
}

// A feeder that comes to a stream half after the mixer has taken it again (its thread was held
// up) fills it for the mixer's next time round: its stream frames move on by the whole sample.
void catch_up(player_state &p, feeder_state &f, int offset) {
    const int pos = voice_get_position(p.stream->voice);
    if (offset % half_frames(p) != 0 || pos < 0) return;
    // The device's thread counts what the mixer took up to its last write; one mix at most
    // came after it, and the voice's position tells whether it did.
    const int64_t loop = 2 * half_frames(p);
    const int64_t counted = p.mixed_frames.load(std::memory_order_relaxed);
    const int64_t mixed = counted + ((pos - counted % loop) % loop + loop) % loop;
    if (f.stream_frames < mixed)
        f.stream_frames += (mixed - f.stream_frames + loop - 1) / loop * loop;
}

// Fill one stream buffer; false when the feeder should wait for more music first.
bool fill_buffer(player_state &p, feeder_state &f, uint16_t *buf, bool device_is_close) {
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
    const int64_t from = int64_t(p.queue.taken());
    const size_t got = music ? p.queue.pop_unsigned(buf, want) : 0;
    place_notes(p, f, from, int64_t(got), f.stream_frames);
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
void keep_pace(player_state &p, double level, double dt_s, bool retrim) {
    const int bpm = p.bpm.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(p.timer_lock);
    if (p.start_waits && device_ready(p)) {
        p.start_waits = false;
        install_tick_locked(p, bpm, 1);
        return;
    }
    if (!p.ticking.load() || p.installed_count == 0) return;
    if (p.ended.load()) {
        remove_int(tick_handler);
        p.installed_count = p.installed_bpm = 0;
        return;
    }
    // Without a device the tick keeps the song's own tempo: there is no queue to trim to.
    if (p.lost.load()) {
        if (bpm != p.installed_bpm || p.trim_factor != 1) install_tick_locked(p, bpm, 1);
        return;
    }
    if (bpm != p.installed_bpm) {
        pace_reset(p.trim, double(target_level(p, bpm)));
        p.queue_limit_frames.store(queue_limit(p, bpm));
        install_tick_locked(p, bpm, 1);
        return;
    }
    if (p.primed.load()) pace_update(p.trim, level, dt_s);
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

// The feeder's pass once the device has gone: the tick's time publishes the positions, and a
// stream buffer the mixer still frees gets silence (the stream would repeat its last sound).
void feed_silence(player_state &p, feeder_state &f, void *&held) {
    const uint32_t seen = p.work.load(std::memory_order_seq_cst);
    p.queue.drop_all();
    keep_pace(p, 0, 0, false);
    const int64_t now = clock_monotonic_ns();
    const int64_t due = publish_by_tick(p, f, now);
    if (!held) held = get_audio_stream_buffer(p.stream);
    if (held) {
        uint16_t *buf = static_cast<uint16_t *>(held);
        for (int i = 0; i < 2 * p.stream->len; i++) buf[i] = 0x8000;
        free_audio_stream_buffer(p.stream);
        held = nullptr;
    }
    feeder_sleep(p, seen,
                 std::min<int64_t>(due - now, std::chrono::nanoseconds(lost_poll).count()));
}

void feeder_main(player_state &p) {
    // Signals for the process go to the program's own threads, never to this one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    feeder_state f;
    void *held = nullptr;
    auto last_pass = std::chrono::steady_clock::now();
    auto last_trim = last_pass, last_half = last_pass;
    int steady_halves = 0;
    double level_left = -1; // the queue's level as the last pass left it
    while (!p.quit.load()) {
        const uint32_t seen = p.work.load(std::memory_order_seq_cst);
        if (p.flush.load()) {
            p.queue.drop_all();
            p.notes.drop_all();
            f.placed.clear();
            level_left = -1;
            p.flush.store(false);
        }
        if (p.lost.load()) {
            feed_silence(p, f, held);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const double dt_s = std::chrono::duration<double>(now - last_pass).count();
        last_pass = now;
        const bool retrim = now - last_trim >= trim_every;
        if (retrim) last_trim = now;
        // Passes come unevenly (mostly right before a stream half is filled, when the level
        // is at its highest): the level between two is taken as the mean of its ends.
        const double level = double(p.queue.size());
        keep_pace(p, level_left < 0 ? level : (level_left + level) / 2, dt_s, retrim);

        // Sleep until the device has taken more, or the next position is due; look again
        // soon while a buffer waits for music or where the device tells of no writes.
        const int64_t mono = clock_monotonic_ns();
        const int64_t due = publish_heard(p, f, mono);
        follow_latency(p, f, mono);
        char why[128];
        if (const char *gone = device_gone(p, f, mono, why, sizeof why)) {
            give_up_device(p, f, gone);
            continue;
        }
        const auto nap = [&] {
            const int64_t t = clock_monotonic_ns();
            const bool told = t - p.reported_ns.load(std::memory_order_relaxed) < reports_lapse_ns;
            const auto most = held || !told ? std::chrono::nanoseconds(feeder_poll)
                                            : std::chrono::nanoseconds(feeder_idle);
            level_left = double(p.queue.size());
            feeder_sleep(p, seen, std::min<int64_t>(due - t, most.count()));
        };
        if (!held) {
            held = get_audio_stream_buffer(p.stream);
            if (!held) {
                nap();
                continue;
            }
            f.took_ns = mono;
            watch_device(p, buffer_offset(p, held), now, last_half, steady_halves);
            catch_up(p, f, buffer_offset(p, held));
        }
        // The buffer may wait for music until the device moves into its half.
        const int offset = buffer_offset(p, held);
        const int device = voice_get_position(p.stream->voice);
        const bool close = device >= 0 && stream_half(p, device) == stream_half(p, offset);
        if (fill_buffer(p, f, static_cast<uint16_t *>(held), close)) {
            free_audio_stream_buffer(p.stream);
            f.stream_frames += p.stream->len;
            held = nullptr;
        } else {
            nap();
        }
    }
}

// The device's thread: the device is steady once a few reports in a row found it playing at
// about its rate (a sound server may take the first writes at once and then stall).
void watch_writes(player_state &p, const pcm_tap_write &w) {
    if (p.device_steady.load(std::memory_order_relaxed) || !w.delay_known) return;
    p.written_total += w.frames;
    const int64_t played = p.written_total - w.delay_frames;
    const int64_t dt_ns = w.t_ns - p.played_ns;
    if (p.played >= 0 && dt_ns > 5000000) {
        const double rate = double(played - p.played) * 1e9 / double(dt_ns) / rate_hz;
        p.steady_reports = w.running && rate > 0.5 && rate < 1.5 ? p.steady_reports + 1 : 0;
        if (p.steady_reports >= 3) p.device_steady.store(true);
    }
    if (p.played < 0 || dt_ns > 5000000) {
        p.played = played;
        p.played_ns = w.t_ns;
    }
}

// The device's thread, right after a write: the library's mixer filled the buffer it writes
// one mix before, from the stream's voice, and moved the voice on by what it took.
void device_wrote(const pcm_tap_write &w) {
    player_state &p = player;
    const int voice = p.voice.load(std::memory_order_acquire);
    if (voice < 0) return;
    if (w.offset_frames == 0) {
        const int pos = voice_get_position(voice);
        const int loop = 2 * p.half;
        const int took = pos < 0 ? 0 : ((pos - std::max(p.mixed_pos, 0)) % loop + loop) % loop;
        p.in_buffer = took;
        p.mixed += took;
        p.mixed_pos = pos;
        p.mixed_frames.store(p.mixed, std::memory_order_relaxed);
        p.voice_at_write.store(pos, std::memory_order_relaxed);
    }
    // The stream frames this buffer holds end at `mixed`; before the voice started it holds none.
    const int64_t end = p.mixed - p.in_buffer + std::min(p.in_buffer, w.offset_frames + w.frames);
    p.clock.report(end, w.delay_frames, w.t_ns, w.running);
    p.device_frames += w.frames;
    if (p.device_frames - w.delay_frames > p.speaker_frames) {
        p.speaker_frames = p.device_frames - w.delay_frames;
        p.moved_ns.store(w.t_ns, std::memory_order_release);
    }
    watch_writes(p, w);
    p.reported_ns.store(w.t_ns, std::memory_order_relaxed);
    // The driver writes its next period once the device has room for all of it.
    if (w.room_frames >= 0 && digi_driver && digi_driver->buffer_size) {
        const int64_t short_frames = digi_driver->buffer_size() - w.room_frames;
        mod_allegro_bg_quiet_until_ns(w.t_ns +
                                      std::max<int64_t>(0, short_frames) * 1000000000 / rate_hz);
    }
    if (w.offset_frames == 0) wake_feeder(p); // the mixer has taken more of the stream
    if (const pcm_tap_listener l = p.watcher.load(std::memory_order_acquire)) l(w);
}

void player_shutdown() {
    player_state &p = player;
    if (!p.stream) return;
    _remove_exit_func(player_shutdown);
    stop_tick(p);
    p.voice.store(-1, std::memory_order_release);
    pcm_tap_listen(nullptr);
    p.quit.store(true);
    wake_feeder(p);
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
    // A device that never looks steady gets the music after this long anyway.
    p.steady_by = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    p.half = p.stream->len * p.stream->bufcount;
    p.voice.store(p.stream->voice, std::memory_order_release);
    pcm_tap_listen(device_wrote);
    p.feeder = std::thread(feeder_main, std::ref(p));
    atexit(player_shutdown);
    // The library also shuts itself down from its own signal handler (Ctrl+C), before the exit
    // handlers run: let it stop the player first, while the stream is still there.
    _add_exit_func(player_shutdown, "module player");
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
    mod_tick_begin(p.tick_state);
    p.noted = 0;
    p.bpm.store(fi.bpm);
    p.primed.store(false);
    p.first_tick_ns.store(0);
    flush_queue(p);
    p.position.store(0);

    std::lock_guard<std::mutex> hold(p.timer_lock);
    p.queue_limit_frames.store(queue_limit(p, fi.bpm));
    pace_reset(p.trim, double(target_level(p, fi.bpm)));
    p.ticking.store(true, std::memory_order_seq_cst);
    // Until the device is steady the feeder holds the first tick back (keep_pace).
    if (device_ready(p))
        install_tick_locked(p, fi.bpm, 1);
    else
        p.start_waits = true;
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

void mod_allegro_watch_device(pcm_tap_listener watcher) {
    player.watcher.store(watcher, std::memory_order_release);
}

mod_stats mod_get_stats() {
    const player_state &p = player;
    return {p.ticks.load(), p.underruns.load(), p.overruns.load()};
}
