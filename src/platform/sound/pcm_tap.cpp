/*
 * Passes the program's ALSA writes and closes on to the next definition of each call, and watches
 * them on the way. A write the device takes is described to one registered listener, on the
 * writing thread, with the delay, free room and running state read just after it. Errors go into
 * counters that other threads can read. Once the device is forsaken, closing it does nothing.
 */
#include "platform/sound/pcm_tap.h"

#include "platform/machine/clock.h"
#include "platform/sound/alsa_next.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

// ALSA's own declarations, without its headers: the program does not link ALSA.
struct pcm_handle;
using writei_fn = long (*)(pcm_handle *, const void *, unsigned long);
using delay_fn = int (*)(pcm_handle *, long *);
using state_fn = int (*)(pcm_handle *);
using params_fn = int (*)(pcm_handle *, unsigned long *, unsigned long *);
using bytes_fn = long (*)(pcm_handle *, long);
using avail_fn = long (*)(pcm_handle *);
using close_fn = int (*)(pcm_handle *);
constexpr int state_running = 3; // SND_PCM_STATE_RUNNING

struct alsa_calls {
    writei_fn writei = nullptr;
    delay_fn delay = nullptr;
    state_fn state = nullptr;
    params_fn get_params = nullptr;
    bytes_fn frames_to_bytes = nullptr;
    avail_fn avail = nullptr;
};

// Looked up once, at the first call; each pointer is tested before use, as a lookup may leave it
// null.
const alsa_calls &alsa() {
    static const alsa_calls calls = [] {
        alsa_calls c;
        c.writei = reinterpret_cast<writei_fn>(alsa_next("snd_pcm_writei", "ALSA_0.9"));
        c.delay = reinterpret_cast<delay_fn>(alsa_next("snd_pcm_delay", "ALSA_0.9"));
        c.state = reinterpret_cast<state_fn>(alsa_next("snd_pcm_state", "ALSA_0.9"));
        c.get_params = reinterpret_cast<params_fn>(alsa_next("snd_pcm_get_params", "ALSA_0.9"));
        c.frames_to_bytes =
            reinterpret_cast<bytes_fn>(alsa_next("snd_pcm_frames_to_bytes", "ALSA_0.9"));
        c.avail = reinterpret_cast<avail_fn>(alsa_next("snd_pcm_avail_update", "ALSA_0.9"));
        return c;
    }();
    return calls;
}

std::atomic<pcm_tap_listener> listener{nullptr};
std::atomic<int64_t> refused{0};
// The latest error stays here; a later write that succeeds does not clear it.
std::atomic<long> failure{0};
std::atomic<pcm_handle *> device{nullptr}; // the one the driver writes to
std::atomic<bool> forsaken{false};

// Only the thread that writes touches these.
thread_local int depth = 0; // ALSA's plug-ins may write through the same entry point
thread_local const pcm_handle *last_pcm = nullptr;
thread_local const char *last_end = nullptr; // where the last write's data ended
// Frames of the current buffer already taken: if 1024 frames go in as 600 and then 424, the two
// writes are told with offsets 0 and 600.
thread_local int64_t offset = 0;

void tell(pcm_tap_listener l, pcm_handle *pcm, const void *data, long frames) {
    const alsa_calls &a = alsa();
    pcm_tap_write w = {};
    w.data = data;
    const long bytes = a.frames_to_bytes ? a.frames_to_bytes(pcm, frames) : 0;
    // A write that carries on where the last one ended is the rest of the same buffer.
    offset = pcm == last_pcm && data == last_end ? offset : 0;
    w.offset_frames = offset;
    offset += frames;
    last_pcm = pcm;
    last_end = static_cast<const char *>(data) + bytes;
    w.frames = frames;
    unsigned long buffer = 0, period = 0;
    if (a.get_params && a.get_params(pcm, &buffer, &period) == 0) {
        w.buffer_frames = int64_t(buffer);
        w.period_frames = int64_t(period);
    }
    long delay = 0;
    w.delay_known = a.delay && a.delay(pcm, &delay) == 0;
    // Read right after the delay, so that the two describe the same moment.
    w.t_ns = clock_monotonic_ns();
    // With no delay to be had, a full buffer is assumed, or 0 if its size is unknown too.
    w.delay_frames = w.delay_known ? delay : w.buffer_frames;
    const long room = a.avail ? a.avail(pcm) : -1;
    w.room_frames = room >= 0 ? room : -1;
    w.running = a.state && a.state(pcm) == state_running;
    l(w);
}

} // namespace

int64_t pcm_tap_refused_writes() {
    return refused.load(std::memory_order_relaxed);
}

long pcm_tap_failure() {
    return failure.load(std::memory_order_relaxed);
}

void pcm_tap_forsake() {
    forsaken.store(true);
}

void pcm_tap_listen(pcm_tap_listener l) {
    listener.store(l, std::memory_order_release);
}

extern "C" long snd_pcm_writei(pcm_handle *pcm, const void *data, unsigned long frames) {
    const writei_fn writei = alsa().writei;
    if (!writei) return -ENOSYS;
    // A plug-in's nested write still sees a depth of 1 after its own decrement, so only the
    // outermost write is counted and told.
    depth++;
    const long r = writei(pcm, data, frames);
    depth--;
    if (depth == 0) device.store(pcm, std::memory_order_relaxed);
    if (depth == 0 && r == -EAGAIN) refused.fetch_add(1, std::memory_order_relaxed);
    // A full non-blocking device (EAGAIN) and an underrun (EPIPE) are ordinary in playback and are
    // not kept as failures.
    if (depth == 0 && r < 0 && r != -EAGAIN && r != -EPIPE)
        failure.store(r, std::memory_order_relaxed);
    const pcm_tap_listener l = listener.load(std::memory_order_acquire);
    // The listener gets r, the frames taken, which may be fewer than were asked for.
    if (depth == 0 && r > 0 && l) tell(l, pcm, data, r);
    return r;
}

extern "C" int snd_pcm_close(pcm_handle *pcm) {
    static const auto close = reinterpret_cast<close_fn>(alsa_next("snd_pcm_close", "ALSA_0.9"));
    if (!close) return -ENOSYS;
    // The caller is told of success while the handle stays open; other handles still close.
    if (forsaken.load() && pcm == device.load(std::memory_order_relaxed)) return 0;
    return close(pcm);
}
