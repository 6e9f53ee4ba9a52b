// The host in the browser: the program runs in a worker; the page's painter, a worker of its
// own, takes the newest frame handed over out of shared memory at its animation frames, fits
// and draws it (web_paint.cpp), and the page tells when it was seen. Keys and clicks come from
// the page into the BIOS keyboard ring.
#include "platform/machine/host.h"

#include "platform/host/frame_handoff.h"
#include "platform/host/host_web.h"
#include "platform/machine/clock.h"
#include "platform/machine/futex.h"
#include "platform/machine/kbd.h"
#include "platform/machine/poll_wake.h"
#include "platform/machine/refresh.h"
#include "platform/machine/screen_lag.h"
#include "platform/sound/mod.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

namespace {

struct host_state {
    frame_handoff<web_frame> frames;
    std::atomic<int32_t> open{0};
    // Moves on each open and close: the page sleeps on it (a futex wait) between its looks at
    // the music's output timestamp and at what the painter saw.
    std::atomic<uint32_t> changes{0};
    int32_t position = -1; // the program's thread's: as the last frame handed over read it
    int64_t position_since = 0;
    int64_t position_noted_ns = 0, lead_ns = 0;
    bool published = false; // a frame has been handed to the page since the display opened
    uint8_t vram[mode13_frame_bytes], dac[mode13_dac_bytes]; // what it showed

    // The recent hand-overs' first retraces by their count. The painter's animation frames come
    // at their own rate (60 a second), the program's frames at 70: a frame a newer one
    // replaced before an animation frame drew it was seen with that one, and its lag counts as
    // much as a frame's that was drawn, or the screen's lag would count only the frames that
    // waited least.
    static constexpr int kept = 16;
    std::atomic<int64_t> kept_first[kept] = {}, kept_serial[kept] = {};
    int64_t handed = 0;       // the program's thread's
    int64_t shown_serial = 0; // the page's thread's: the hand-over it saw last
};

// Where the painter finds the hand-over (web/page/painter.js).
struct web_frames {
    int32_t exchange_word;
    int32_t slots; // the three web_frames, one after another
    int32_t slot_bytes;
};

host_state host;
// The page waits on it as on a plain 32-bit word.
static_assert(sizeof host.changes == 4 && std::atomic<uint32_t>::is_always_lock_free);

// After the change itself, so that the page, woken, sees it.
void tell_page() {
    host.changes.fetch_add(1, std::memory_order_acq_rel);
    futex_wake_one(host.changes); // the page's thread is the one that waits
}

} // namespace

// The hand-over is not reset: the painter's side of it is the painter's.
void host_open() {
    host.handed = host.shown_serial = 0;
    host.published = false;
    host.position = -1;
    host.open.store(1, std::memory_order_release);
    tell_page();
}

void host_close() {
    host.open.store(0, std::memory_order_release);
    tell_page();
}

void host_frame(int64_t first, int64_t last, const uint8_t *vram, const uint8_t *dac) {
    const int32_t position = mod_song_position();
    if (position != host.position) {
        host.position = position;
        // One hand-over may cover several refreshes (the still scenes run ahead of the clock):
        // the position came in the first whose scan began after the change was noted.
        host.position_noted_ns = poll_wake_newest_ns();
        const int64_t after = refresh_scan_at(host.position_noted_ns) + 1;
        host.position_since = std::clamp(after, first, last);
        host.lead_ns = screen_lag_ns();
    }
    // The page paints only what differs: the still scenes hand over the same frame for seconds.
    const bool same = host.published && memcmp(host.vram, vram, sizeof host.vram) == 0 &&
                      memcmp(host.dac, dac, sizeof host.dac) == 0;
    if (same) return;
    memcpy(host.vram, vram, sizeof host.vram);
    memcpy(host.dac, dac, sizeof host.dac);
    host.published = true;
    web_frame &f = host.frames.back();
    f.first_retrace = double(first);
    f.last_retrace = double(last);
    f.position = position;
    f.position_since = double(host.position_since);
    // The clock's time in the page's: the program's clock counts from its own start.
    const int64_t to_page_ns = clock_monotonic_ns() - clock_now_ns();
    f.position_noted_ms = double(host.position_noted_ns + to_page_ns) / 1e6;
    f.lead_ms = double(host.lead_ns) / 1e6;
    f.scan_ms = double(refresh_scan_start_ns(first) + to_page_ns) / 1e6;
    f.handed_ms = double(clock_monotonic_ns()) / 1e6;
    f.serial = ++host.handed;
    const int k = int(f.serial % host_state::kept);
    host.kept_serial[k].store(-1, std::memory_order_relaxed);
    host.kept_first[k].store(first, std::memory_order_release);
    host.kept_serial[k].store(f.serial, std::memory_order_release);
    memcpy(f.vram, vram, sizeof f.vram);
    memcpy(f.dac, dac, sizeof f.dac);
    host.frames.publish();
    // The painter, asleep through a still, waits on the word exchanged.
    emscripten_futex_wake(&host.frames.exchange_word(), 1);
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int32_t web_host_open() {
    return host.open.load(std::memory_order_acquire);
}

EMSCRIPTEN_KEEPALIVE const std::atomic<uint32_t> *web_host_changes() {
    return &host.changes;
}

EMSCRIPTEN_KEEPALIVE const web_frames *web_host_frames() {
    static_assert(sizeof(std::atomic<int>) == 4 && std::atomic<int>::is_always_lock_free);
    static web_frames where;
    where.exchange_word = int32_t(reinterpret_cast<uintptr_t>(&host.frames.exchange_word()));
    where.slots = int32_t(reinterpret_cast<uintptr_t>(host.frames.slots()));
    where.slot_bytes = int32_t(sizeof(web_frame));
    return &where;
}

// The painter showed hand-over serial (its first retrace first_retrace) at shown_epoch_ms. By
// then it may have taken newer ones, so the frame is named, not the one it holds.
EMSCRIPTEN_KEEPALIVE void web_host_frame_shown(double serial, double first_retrace,
                                               double shown_epoch_ms) {
    // The page's time is the clock's, counted from another origin.
    const int64_t shown_ns =
        clock_now_ns() + (int64_t(shown_epoch_ms * 1e6) - clock_monotonic_ns());
    const int64_t shown = int64_t(serial);
    if (shown == host.shown_serial) return; // painted again (a resize): its lag was counted
    // The frames it replaced, as far as they are still kept.
    for (int64_t n = std::max(host.shown_serial + 1, shown - host_state::kept + 1); n < shown;
         n++) {
        const int k = int(n % host_state::kept);
        const int64_t first = host.kept_first[k].load(std::memory_order_acquire);
        if (host.kept_serial[k].load(std::memory_order_acquire) == n)
            screen_lag_report(refresh_scan_start_ns(first), shown_ns);
    }
    host.shown_serial = shown;
    screen_lag_report(refresh_scan_start_ns(int64_t(first_retrace)), shown_ns);
}

EMSCRIPTEN_KEEPALIVE void web_host_key(int32_t scan, int32_t ascii) {
    kbd_push(uint8_t(scan), uint8_t(ascii));
}

} // extern "C"
