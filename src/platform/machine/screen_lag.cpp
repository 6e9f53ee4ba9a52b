#include "platform/machine/screen_lag.h"

#include "platform/machine/refresh.h"

#include <algorithm>
#include <atomic>

namespace {

// A report past this is a stall (the window mapped, the server busy), not the screen's lag.
constexpr int64_t most_ns = 100000000;
// Reports weigh in by 1/16: the lag settles within a few tenths of a second and a single
// late present moves it by a few hundred microseconds only.
constexpr int64_t weight_shift = 4;

// From reading a new song position to the scan of its picture a scene takes about nine tenths
// of a refresh on the mean, measured over the show's changes on two machines: half a refresh
// where it draws at once (its picture shows from the next scan), about one where it waits for
// a retrace first or its frame copy begins after a scan start. On the PC the sound card's
// buffer hid as much: a row sounded 11 to 23 ms after its tick.
const int64_t scenes_way_ns = (refresh_scan_start_ns(1) - refresh_scan_start_ns(0)) * 9 / 10;

std::atomic<int64_t> lag_ns{0};
std::atomic<bool> reported{false};

} // namespace

void screen_lag_report(int64_t scan_ns, int64_t shown_ns) {
    const int64_t sample = shown_ns - scan_ns;
    if (sample < 0 || sample > most_ns) return;
    // One reporter (the host's display thread): no lost updates.
    const int64_t old = lag_ns.load(std::memory_order_relaxed);
    const int64_t lag = reported.exchange(true, std::memory_order_relaxed)
                            ? old + ((sample - old) >> weight_shift)
                            : sample;
    lag_ns.store(std::max<int64_t>(lag, 0), std::memory_order_relaxed);
}

int64_t screen_lag_ns() {
    if (!reported.load(std::memory_order_relaxed)) return 0;
    return lag_ns.load(std::memory_order_relaxed) + scenes_way_ns;
}

void screen_lag_reset() {
    reported.store(false, std::memory_order_relaxed);
    lag_ns.store(0, std::memory_order_relaxed);
}
