// The module player in the browser. The module is loaded and played where it is heard: libxmp
// runs in the page's audio worklet, which writes each song position with the frame it starts
// at into the shared block; the page writes the output timestamp (which frame the speaker plays
// at which time) as it wakes, every 100 ms. These are the device's reports to the
// heard-position pipeline (heard.h), which a thread of the player runs as the native driver's
// feeder does.
#include "platform/sound/mod.h"

#include "platform/dos/dos.h"
#include "platform/machine/clock.h"
#include "platform/sound/heard.h"
#include "platform/sound/heard_publish.h"
#include "platform/sound/mod_standin.h"
#include "platform/sound/mod_stats.h"
#include "platform/sound/mod_web.h"
#include "platform/sound/web_audio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>
#include <vector>

struct mod_music {
    int serial; // which load of the worklet's this is
};

namespace {

constexpr long max_module_bytes = 64L << 20; // as the native loader's bound
constexpr double load_wait_ms = 10000;       // the worklet compiles libxmp and loads the module
// The worklet wakes the publisher as it writes a change and the page as it writes a stamp (every
// 100 ms), and a position due later wakes it when due; the block with nothing new is looked at
// again this often.
constexpr int64_t relook_ns = 100000000;

struct player_state {
    alignas(8) web_audio_shared block = {};
    bool installed = false;
    int loads = 0;
    mod_music *playing = nullptr;
    std::atomic<int32_t> position{0};
    char failure[200] = "";

    // The publisher thread's alarm, and what it is told.
    pthread_t publisher;
    std::atomic<uint32_t> work{0};
    std::atomic<bool> quit{false};
    std::atomic<int32_t> restart_from{-1}; // play began: changes before this count are old

    // The publisher's own.
    heard_clock clock{web_audio_rate_hz}; // the speaker's place in the context's frames
    heard_line line;                      // the worklet's changes not heard yet
    int32_t taken = 0;                    // changes of the ring put on the line
};

player_state player;

int32_t load_int(const int32_t &v) {
    return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}

double load_double(const double &v) {
    double d;
    __atomic_load(&v, &d, __ATOMIC_ACQUIRE);
    return d;
}

// The publisher sleeps on the block's count of changes, which the worklet wakes it on as it
// writes one; the program wakes it there too.
void wake_publisher(player_state &p) {
    p.work.fetch_add(1, std::memory_order_acq_rel);
    emscripten_futex_wake(&p.block.changes, 1);
}

// The page's stamp: the speaker's frame at the page's time stamp_epoch_ms. False before the
// first.
bool read_stamp(const web_audio_shared &b, double &context_s, double &epoch_ms) {
    for (;;) {
        const int32_t s = load_int(b.stamp_seq);
        if (s == 0) return false;
        if (s & 1) continue;
        context_s = load_double(b.stamp_context_s);
        epoch_ms = load_double(b.stamp_epoch_ms);
        if (load_int(b.stamp_seq) == s) return true;
    }
}

// The worklet's changes since the last pass onto the line, at the frames it told.
void take_changes(player_state &p) {
    const int32_t from = p.restart_from.exchange(-1, std::memory_order_acq_rel);
    if (from >= 0) {
        p.line.clear();
        p.taken = from;
    }
    const int32_t written = load_int(p.block.changes);
    p.taken = std::max(p.taken, written - web_audio_ring); // the ring kept only these
    for (; p.taken < written; p.taken++) {
        const web_audio_change &c = p.block.ring[p.taken % web_audio_ring];
        p.line.add({int64_t(c.frame), c.position});
    }
}

// The stamp as the device's report: the speaker plays context frame contextTime x rate at
// the stamp's time (the page's time is clock_monotonic_ns's); what the worklet has rendered is
// all the device was given. The frame is whole, the time moved back by the fraction.
void report_stamp(player_state &p) {
    double context_s = 0, epoch_ms = 0;
    if (!read_stamp(p.block, context_s, epoch_ms)) return;
    const double rate = double(web_audio_rate_hz);
    const double at = context_s * rate;
    const int64_t frame = int64_t(std::floor(at));
    const int64_t t_ns = int64_t(epoch_ms * 1e6 - (at - double(frame)) * 1e9 / rate);
    p.clock.stamp(frame, t_ns, int64_t(load_double(p.block.frames_done)));
}

void *publisher_main(void *) {
    player_state &p = player;
    while (!p.quit.load(std::memory_order_acquire)) {
        const uint32_t seen = p.work.load(std::memory_order_acquire);
        const int32_t written = load_int(p.block.changes);
        take_changes(p);
        report_stamp(p);
        const int64_t now = clock_monotonic_ns();
        const int64_t due = heard_publish(p.line, p.clock, now, p.position);
        const int64_t wait_ns = std::clamp<int64_t>(due - now, 50000, relook_ns);
        // A wake from the program between the reads above and this wait is a changed `work`.
        if (p.work.load(std::memory_order_acquire) == seen)
            emscripten_futex_wait(&p.block.changes, written, double(wait_ns) / 1e6);
    }
    return nullptr;
}

void request(player_state &p, bool play, bool loop) {
    web_audio_request &r = p.block.request;
    __atomic_store_n(&r.play, play ? 1 : 0, __ATOMIC_RELAXED);
    __atomic_store_n(&r.loop, loop ? 1 : 0, __ATOMIC_RELAXED);
    __atomic_fetch_add(&r.serial, 1, __ATOMIC_SEQ_CST);
}

// The exit handler: the music stops with the program, and the thread with it. The browser's
// run time calls the exit handlers on the page's own thread, which must not wait: the thread is
// told to end, not joined (the run time ends its worker).
void player_shutdown() {
    player_state &p = player;
    if (!p.installed) return;
    request(p, false, false);
    p.quit.store(true, std::memory_order_release);
    wake_publisher(p);
    p.installed = false;
}

[[gnu::format(printf, 2, 3)]] void fail(const char *dos_name, const char *format, ...) {
    player_state &p = player;
    const int head = snprintf(p.failure, sizeof p.failure, "the module %s ", dos_name);
    va_list args;
    va_start(args, format);
    if (head > 0 && size_t(head) < sizeof p.failure)
        vsnprintf(p.failure + head, sizeof p.failure - size_t(head), format, args);
    va_end(args);
}

bool read_file(const char *dos_name, std::vector<uint8_t> &bytes) {
    FILE *f = dos_fopen(dos_name);
    if (!f) {
        fail(dos_name, errno == ENOENT ? "is missing" : "cannot be opened: %s", strerror(errno));
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 &&
           bytes.size() + n <= size_t(max_module_bytes))
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool too_large = n > 0, unread = ferror(f);
    fclose(f);
    if (too_large)
        fail(dos_name, "is larger than any real module (%ld MiB)", max_module_bytes >> 20);
    if (unread) fail(dos_name, "cannot be read");
    if (!too_large && !unread && bytes.empty()) fail(dos_name, "is empty");
    return !too_large && !unread && !bytes.empty();
}

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE web_audio_shared *web_sound_block() {
    return &player.block;
}

// The page made its audio context on the click that started the show: the worklet is the
// device, there from the start.
void mod_standin_device_ready() {}

int mod_install(int channels) {
    player_state &p = player;
    if (channels < 1 || channels > 64) return -1;
    if (p.installed) return 0;
    p.quit.store(false);
    if (pthread_create(&p.publisher, nullptr, publisher_main, nullptr) != 0) return -1;
    p.installed = true;
    atexit(player_shutdown);
    return 0;
}

mod_music *mod_load(const char *dos_name) {
    player_state &p = player;
    p.failure[0] = 0;
    std::vector<uint8_t> bytes;
    if (!read_file(dos_name, bytes)) return nullptr;
    // The page hands a copy to the worklet, which loads it into its own libxmp; the program's
    // thread waits for the answer in the block.
    __atomic_store_n(&p.block.state, int32_t(web_audio_loading), __ATOMIC_SEQ_CST);
    MAIN_THREAD_EM_ASM({ Module["mmLoadModule"](HEAPU8.slice($0, $0 + $1), $2); }, bytes.data(),
                       int(bytes.size()), &p.block);
    const int64_t give_up = clock_now_ns() + int64_t(load_wait_ms * 1e6);
    int32_t state;
    while ((state = load_int(p.block.state)) == web_audio_loading && clock_now_ns() < give_up)
        emscripten_futex_wait(&p.block.state, web_audio_loading, 5);
    if (state == web_audio_failed) {
        const int32_t code = load_int(p.block.load_error);
        if (code == web_audio_wrong_rate)
            fail(dos_name, "cannot play: the browser's audio does not run at 44.1 kHz");
        else
            fail(dos_name, "is not a module libxmp can play (error %d)", code);
        return nullptr;
    }
    if (state == web_audio_loading) {
        fail(dos_name, "was not loaded by the page's music player in time");
        return nullptr;
    }
    return new mod_music{++p.loads};
}

const char *mod_web_load_failure() {
    return player.failure[0] ? player.failure : nullptr;
}

void mod_play(mod_music *music, bool loop) {
    player_state &p = player;
    if (!music || !p.installed) return;
    p.playing = music;
    p.position.store(0, std::memory_order_release);
    // The worklet's next changes are this play's: position 0 at its first frame first.
    p.restart_from.store(load_int(p.block.changes), std::memory_order_release);
    request(p, true, loop);
    wake_publisher(p);
}

void mod_stop() {
    player_state &p = player;
    if (!p.installed) return;
    request(p, false, false);
    p.playing = nullptr;
    p.restart_from.store(load_int(p.block.changes), std::memory_order_release);
    wake_publisher(p);
}

void mod_destroy(mod_music *music) {
    if (!music) return;
    if (player.playing == music) mod_stop();
    delete music;
}

int32_t mod_song_position() {
    return player.position.load(std::memory_order_acquire);
}

// The ticks are the worklet's, and the browser keeps its output fed.
mod_stats mod_get_stats() {
    return {0, 0, 0};
}
