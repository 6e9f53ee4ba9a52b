#include "platform/sound/mod_feed.h"

#include "platform/machine/clock.h"
#include "platform/machine/poll_wake.h"
#include "platform/machine/screen_lag.h"
#include "platform/sound/digi_alsa.h"
#include "platform/sound/heard_publish.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int rate_hz = mod_rate_hz;
constexpr int64_t ms_ns = 1000000;
constexpr int64_t feeder_poll_ns = 3 * ms_ns; // a stream half plays 23 ms
// The driver's thread runs a pass after each write; the feeder still looks this often in case
// it is not woken, and polls as above while it holds a buffer or the device tells nothing.
constexpr int64_t feeder_idle_ns = 50 * ms_ns;
constexpr int64_t reports_lapse_ns = 100 * ms_ns; // no write told for this long: poll
constexpr auto trim_every = std::chrono::milliseconds(250);
// A device whose speaker has not moved on for this long while the tick plays has gone: the
// driver writes every 23 ms.
constexpr int64_t lost_after_ns = 300 * ms_ns;
constexpr int64_t lost_poll_ns = 10 * ms_ns; // the feeder's nap once it has gone

player_state *fed = nullptr; // the one player the driver's thread feeds

// Where a stream buffer starts in the stream's sample, in frames.
int buffer_offset(const player_state &p, const void *buf) {
    return int((static_cast<const uint16_t *>(buf) -
                static_cast<const uint16_t *>(p.s.stream->samp->data)) /
               2);
}

// Which half of the stream's sample the device reads next, for a frame offset.
int stream_half(const player_state &p, int frame) {
    return frame < mod_half_frames(p) ? 0 : 1;
}

// Publish what the speaker has reached, less the screen's lag: the picture of a position is
// to be seen as its sound is heard. Returns the time the next is due (INT64_MAX: none waits).
// Without reports from the device (another driver) a position is published as its sound goes
// into the stream.
int64_t publish_heard(player_state &p, int64_t now) {
    // While the music flows into the stream, the queued notes are placed where their sound
    // will go: a position may be due, by the screen's lag, before its sound is in the stream.
    if (p.s.primed.load() && !p.s.lost.load())
        p.feed.line.place(p.s.notes, int64_t(p.s.queue.taken()), int64_t(p.s.queue.size()),
                          p.feed.stream_frames);
    return heard_publish(p.feed.line, p.s.clock, now, p.s.position);
}

// Once the device has gone: publish each position as long after the tick rendered it as its
// sound used to be heard, less the screen's lag. Returns the time the next is due.
int64_t publish_by_tick(player_state &p, int64_t now) {
    p.feed.line.take_all(p.s.notes);
    const int64_t after = int64_t(p.feed.latency_ns) - screen_lag_ns();
    const heard_line::step s = p.feed.line.publish_by_tick(now, after);
    if (s.any) poll_wake_publish(p.s.position, s.position);
    // A tick still to come is published no sooner than `after` from now.
    const int64_t next = std::min(s.due_ns, now + after);
    poll_wake_foresee_ns(after <= 0 ? 0 : clock_now_ns() + (next - now));
    return s.due_ns;
}

// How long after the tick renders its sound the speaker plays it, while the device tells: the
// last tick's sound is still queued or already in the stream, which the speaker plays on at
// its rate from where the last report found it. Taken from the report itself, never reckoned
// on from it: a device that has just stopped would make the distance grow.
void follow_latency(player_state &p, int64_t now) {
    const int64_t told = p.s.clock.moved_ns();
    int64_t heard = 0;
    if (!p.s.primed.load() || !p.s.ticking.load() || p.s.ended.load() ||
        now - told > reports_lapse_ns || p.s.clock.reported_ns() != told ||
        !p.s.clock.heard(told, heard))
        return;
    const int64_t frame = p.s.tick_frame.load(std::memory_order_acquire);
    const int64_t rendered = p.s.tick_ns.load(std::memory_order_relaxed);
    const int64_t in_stream = p.feed.stream_frames + frame - int64_t(p.s.queue.taken());
    const double sample = double(told - rendered) + double(in_stream - heard) * 1e9 / rate_hz;
    double &mean = p.feed.latency_ns;
    mean = mean < 0 ? sample : mean + (sample - mean) / 32;
}

// Why the device counts as gone while the tick plays, or nullptr: a write it failed for good,
// or a speaker that has not moved on for lost_after_ns (another driver, which tells of no
// writes: a mixer that has not taken from the stream).
const char *device_gone(const player_state &p, int64_t now, char *why, size_t size) {
    const int64_t first = p.s.first_tick_ns.load(std::memory_order_relaxed);
    if (!p.s.ticking.load() || p.s.ended.load() || first == 0) return nullptr;
    if (const long failure = p.s.own_driver ? digi_alsa_failure() : 0) {
        snprintf(why, size, "the device failed: %s", strerror(int(-failure)));
        return why;
    }
    const bool told = p.s.clock.reported_ns() != 0;
    const int64_t moved = told ? p.s.clock.moved_ns() : p.feed.took_ns;
    if (now - std::max(first, moved) <= lost_after_ns) return nullptr;
    snprintf(why, size, "nothing played for %.1f s", double(now - std::max(first, moved)) / 1e9);
    return why;
}

// The device has gone: nothing takes the tick's sound any more (it is dropped, so the tick
// never overruns), and the positions it has noted go out by its own time.
void give_up_device(player_state &p, const char *why) {
    fprintf(stderr, "multimeedio: sound lost (%s): the show goes on without it\n", why);
    if (p.feed.latency_ns < 0)
        p.feed.latency_ns = double(mod_feed_target_level(p, p.s.bpm.load())) * 1e9 / rate_hz;
    p.s.lost.store(true);
    p.s.queue.drop_all();
    if (p.s.own_driver) digi_alsa_forsake();
}

// A feeder that comes to a stream half after the mixer has taken it again (its thread was held
// up) fills it for the mixer's next time round: its stream frames move on by the whole sample.
void catch_up(player_state &p, int offset) {
    const int pos = voice_get_position(p.s.stream->voice);
    if (offset % mod_half_frames(p) != 0 || pos < 0) return;
    // The device's side counts what the mixer took up to its last write; one mix at most
    // came after it, and the voice's position tells whether it did.
    const int64_t loop = 2 * mod_half_frames(p);
    const int64_t counted = p.s.mixed_frames.load(std::memory_order_relaxed);
    const int64_t mixed = counted + ((pos - counted % loop) % loop + loop) % loop;
    int64_t &given = p.feed.stream_frames;
    if (given < mixed) given += (mixed - given + loop - 1) / loop * loop;
}

// Fill one stream buffer; false when the feeder should wait for more music first.
bool fill_buffer(player_state &p, uint16_t *buf, bool device_is_close) {
    const size_t want = size_t(p.s.stream->len);
    const bool playing = p.s.ticking.load() && !p.s.ended.load();
    if (playing && !p.s.primed.load()) {
        // Music reaches the device once a cushion has built up, and never in a stream half the
        // device is about to read: filling that at once would eat the cushion. The free buffers
        // of the other half take their share at once, so the cushion is that much larger.
        const size_t cushion = mod_feed_target_level(p, p.s.bpm.load(std::memory_order_relaxed)) +
                               size_t(mod_half_frames(p));
        if (!device_is_close && p.s.queue.size() < cushion) return false;
        if (!device_is_close) p.s.primed.store(true);
    }
    const bool music = !playing || p.s.primed.load();
    if (music && playing && p.s.queue.size() < want && !device_is_close) return false;
    const int64_t from = int64_t(p.s.queue.taken());
    const size_t got = music ? p.s.queue.pop_unsigned(buf, want) : 0;
    p.feed.line.place(p.s.notes, from, int64_t(got), p.feed.stream_frames);
    if (music && playing && got < want) p.s.underruns.fetch_add(1, std::memory_order_relaxed);
    for (size_t i = 2 * got; i < 2 * want; i++) buf[i] = 0x8000; // silence
    return true;
}

// Follow the song's tempo, trimmed to the device's pace (the level is taken in every pass, the
// timer changed only with `retrim`), and take the tick off once a song without loop has ended.
void keep_pace(player_state &p, double level, double dt_s, bool retrim) {
    const int bpm = p.s.bpm.load(std::memory_order_relaxed);
    player_timer &t = p.timer;
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.start_waits && mod_feed_device_ready(p)) {
        t.start_waits = false;
        mod_install_tick_locked(p, bpm, 1);
        return;
    }
    if (!p.s.ticking.load() || t.installed_count == 0) return;
    if (p.s.ended.load()) {
        mod_remove_tick_locked(p);
        return;
    }
    // Without a device the tick keeps the song's own tempo: there is no queue to trim to.
    if (p.s.lost.load()) {
        if (bpm != t.installed_bpm || t.trim_factor != 1) mod_install_tick_locked(p, bpm, 1);
        return;
    }
    if (bpm != t.installed_bpm) {
        pace_reset(t.trim, double(mod_feed_target_level(p, bpm)));
        p.s.queue_limit_frames.store(mod_feed_queue_limit(p, bpm));
        mod_install_tick_locked(p, bpm, 1);
        return;
    }
    if (p.s.primed.load()) pace_update(t.trim, level, dt_s);
    if (retrim) mod_install_tick_locked(p, bpm, t.trim.factor);
}

// A sound server may swallow the first stream buffers at once and then stall for a second or
// more before it plays at its real pace. Without the device's reports, the device counts as
// steady after a few stream halves in a row were taken at about their playing time.
void watch_halves(player_state &p, int offset, std::chrono::steady_clock::time_point now) {
    const int half = mod_half_frames(p);
    if (p.s.device_steady.load() || offset % half != 0) return;
    player_feeder &f = p.feed;
    const double took_s = std::chrono::duration<double>(now - f.last_half).count();
    const double plays_s = double(half) / rate_hz;
    f.steady_halves = took_s > 0.6 * plays_s && took_s < 1.6 * plays_s ? f.steady_halves + 1 : 0;
    f.last_half = now;
    if (f.steady_halves >= 3) p.s.device_steady.store(true);
}

// The pass once the device has gone: the tick's time publishes the positions, and a stream
// buffer the mixer still frees gets silence (the stream would repeat its last sound).
int64_t feed_silence(player_state &p, int64_t now) {
    p.s.queue.drop_all();
    keep_pace(p, 0, 0, false);
    const int64_t due = publish_by_tick(p, now);
    void *&held = p.feed.held;
    if (!held) held = get_audio_stream_buffer(p.s.stream);
    if (held) {
        uint16_t *buf = static_cast<uint16_t *>(held);
        for (int i = 0; i < 2 * p.s.stream->len; i++) buf[i] = 0x8000;
        free_audio_stream_buffer(p.s.stream);
        held = nullptr;
    }
    return std::min(due, now + lost_poll_ns);
}

// One pass of the feeder; returns when it next has work (CLOCK_MONOTONIC ns).
int64_t feed_pass(player_state &p, int64_t mono) {
    player_feeder &f = p.feed;
    if (p.s.flush.load()) {
        p.s.queue.drop_all();
        p.s.notes.drop_all();
        f.line.clear();
        f.level_left = -1;
        p.s.flush.store(false);
    }
    if (p.s.lost.load()) return feed_silence(p, mono);
    const auto now = std::chrono::steady_clock::now();
    const double dt_s = std::chrono::duration<double>(now - f.last_pass).count();
    f.last_pass = now;
    const bool retrim = now - f.last_trim >= trim_every;
    if (retrim) f.last_trim = now;
    // Passes come unevenly (mostly right after the mixer has taken a stream half, when the
    // level is at its highest): the level between two is taken as the mean of its ends.
    const double level = double(p.s.queue.size());
    keep_pace(p, f.level_left < 0 ? level : (f.level_left + level) / 2, dt_s, retrim);

    const int64_t due = publish_heard(p, mono);
    follow_latency(p, mono);
    char why[128];
    if (const char *gone = device_gone(p, mono, why, sizeof why)) {
        give_up_device(p, gone);
        return mono;
    }
    for (;;) {
        if (!f.held) {
            f.held = get_audio_stream_buffer(p.s.stream);
            if (!f.held) break;
            f.took_ns = mono;
            if (!p.s.own_driver) watch_halves(p, buffer_offset(p, f.held), now);
            catch_up(p, buffer_offset(p, f.held));
        }
        // The buffer may wait for music until the device moves into its half.
        const int offset = buffer_offset(p, f.held);
        const int device = voice_get_position(p.s.stream->voice);
        const bool close = device >= 0 && stream_half(p, device) == stream_half(p, offset);
        if (!fill_buffer(p, static_cast<uint16_t *>(f.held), close)) break;
        free_audio_stream_buffer(p.s.stream);
        f.stream_frames += p.s.stream->len;
        f.held = nullptr;
    }
    // Look again soon while a buffer waits for music or where the device tells of no writes.
    f.level_left = double(p.s.queue.size());
    const int64_t t = clock_monotonic_ns();
    const bool told = t - p.s.clock.reported_ns() < reports_lapse_ns;
    return std::min(due, t + (f.held || !told ? feeder_poll_ns : feeder_idle_ns));
}

// The device is steady once a few reports in a row found it playing at about its rate (a
// sound server may take the first writes at once and then stall).
void watch_writes(player_state &p, const digi_alsa_write &w) {
    player_feeder &f = p.feed;
    if (p.s.device_steady.load(std::memory_order_relaxed)) return;
    const int64_t played = w.device_end - w.delay_frames;
    const int64_t dt_ns = w.t_ns - f.played_ns;
    if (f.played >= 0 && dt_ns > 5 * ms_ns) {
        const double rate = double(played - f.played) * 1e9 / double(dt_ns) / rate_hz;
        f.steady_reports = w.running && rate > 0.5 && rate < 1.5 ? f.steady_reports + 1 : 0;
        if (f.steady_reports >= 3) p.s.device_steady.store(true);
    }
    if (f.played < 0 || dt_ns > 5 * ms_ns) {
        f.played = played;
        f.played_ns = w.t_ns;
    }
}

// Right after a write of the program's driver: its mix, made just before, took from the
// stream's voice and moved it on by what it took (from the start of the mix: the voice loops,
// and it started before any mix that holds stream frames).
void device_wrote(const digi_alsa_write &w) {
    player_state &p = *fed;
    player_feeder &f = p.feed;
    const int voice = p.s.voice.load(std::memory_order_acquire);
    const int pos = voice < 0 ? -1 : voice_get_position(voice);
    const int loop = 2 * p.s.half;
    const int took = pos < 0 ? 0 : ((pos - std::max(f.mixed_pos, 0)) % loop + loop) % loop;
    if (pos >= 0) f.mixed_pos = pos;
    if (took > 0) {
        f.mixed += took;
        f.stream_in_device = w.device_end - w.frames + took;
        p.s.mixed_frames.store(f.mixed, std::memory_order_relaxed);
    }
    p.s.clock.report({f.mixed, w.device_end, w.delay_frames - (w.device_end - f.stream_in_device),
                      w.t_ns, w.running});
    watch_writes(p, w);
}

int64_t driver_pass(int64_t now_ns) {
    return feed_pass(*fed, now_ns);
}

const digi_alsa_listener listener = {device_wrote, driver_pass};

// Another driver's feeder: sleep until woken (work moved on from `seen`) or until_ns.
void feeder_sleep(player_state &p, uint32_t seen, int64_t until_ns) {
    const int64_t ns = until_ns - clock_monotonic_ns();
    if (ns <= 0) return;
    p.s.feeder_sleeps.store(true, std::memory_order_seq_cst);
    if (p.s.work.load(std::memory_order_seq_cst) == seen) {
        const timespec ts = {time_t(ns / 1000000000), long(ns % 1000000000)};
        syscall(SYS_futex, &p.s.work, FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
    }
    p.s.feeder_sleeps.store(false, std::memory_order_relaxed);
}

void feeder_main(player_state &p) {
    // Signals for the process go to the program's own threads, never to this one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (!p.s.quit.load()) {
        const uint32_t seen = p.s.work.load(std::memory_order_seq_cst);
        feeder_sleep(p, seen, feed_pass(p, clock_monotonic_ns()));
    }
}

} // namespace

size_t mod_feed_target_level(const player_state &p, int bpm) {
    // The device takes a stream half at a time and must have it within a half's playing time,
    // in which maybe no tick comes: a half, half a tick (the level saws by a tick) and a
    // margin for a late timer. 39 ms at 125 BPM.
    return size_t(mod_half_frames(p)) + mod_frames_per_tick(bpm) / 2 + size_t(p.s.stream->len);
}

size_t mod_feed_queue_limit(const player_state &p, int bpm) {
    // A few ticks, and never less than the device takes at once.
    constexpr int queue_ticks = 4;
    return std::max(queue_ticks * mod_frames_per_tick(bpm),
                    3 * size_t(mod_half_frames(p)) + mod_frames_per_tick(bpm));
}

bool mod_feed_device_ready(const player_state &p) {
    return p.s.device_steady.load() || std::chrono::steady_clock::now() >= p.s.steady_by;
}

void mod_feed_start(player_state &p) {
    player_feeder &f = p.feed;
    f.last_pass = f.last_trim = f.last_half = std::chrono::steady_clock::now();
    p.s.quit.store(false);
    fed = &p;
    p.s.feeding.store(true);
    if (p.s.own_driver)
        digi_alsa_listen(&listener);
    else
        p.feeder = std::thread(feeder_main, std::ref(p));
}

void mod_feed_stop(player_state &p) {
    p.s.feeding.store(false);
    if (p.s.own_driver) {
        digi_alsa_listen(nullptr);
        return;
    }
    p.s.quit.store(true);
    mod_feed_wake(p);
    if (!p.feeder.joinable()) return;
    if (p.feeder.get_id() == std::this_thread::get_id())
        p.feeder.detach();
    else
        p.feeder.join();
}

void mod_feed_wake(player_state &p) {
    if (p.s.own_driver) {
        digi_alsa_wake();
        return;
    }
    p.s.work.fetch_add(1, std::memory_order_seq_cst);
    if (p.s.feeder_sleeps.load(std::memory_order_seq_cst))
        syscall(SYS_futex, &p.s.work, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void mod_feed_flush(player_state &p) {
    p.s.flush.store(true);
    mod_feed_wake(p);
    // The driver's thread may be held in a call to a sound server that has stopped answering:
    // the show goes on, and the feeder drops what is queued when it comes back.
    const int64_t give_up_ns = clock_monotonic_ns() + 1000 * ms_ns;
    while (p.s.flush.load() && p.s.feeding.load() && clock_monotonic_ns() < give_up_ns) usleep(300);
}
