// Kept only in the measurement build; see measure.h.
#ifdef MM_MEASURE
#include "platform/measure/measure.h"

#include "platform/machine/clock.h"
#include "platform/sound/mod_stats.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>

// Programs that link no module player (the benchmarks) still link; then there are no stats.
[[gnu::weak]] mod_stats mod_get_stats();

namespace {

// Lateness in microseconds: 1 us steps below 2 ms, then 100 us steps to 100 ms, then one bin.
constexpr int fine_us = 2000;
constexpr int coarse_step_us = 100;
constexpr int bins = fine_us + (100000 - fine_us) / coarse_step_us + 1;

std::atomic<uint64_t> lateness[bins];
std::atomic<int64_t> lateness_max_ns{0};
std::atomic<uint64_t> idle_passes{0}, presented{0}, dropped{0};
std::atomic<int64_t> display_cpu_ns{0}, display_open_ns{0};

clockid_t program_clock;
int64_t start_wall_ns = 0;
int64_t start_cpu_ns = 0;

int64_t read_ns(clockid_t id) {
    timespec ts;
    if (clock_gettime(id, &ts) != 0) return 0;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int bin_of(int64_t late_ns) {
    const int64_t us = std::max<int64_t>(late_ns, 0) / 1000;
    if (us < fine_us) return int(us);
    return int(std::min<int64_t>(fine_us + (us - fine_us) / coarse_step_us, bins - 1));
}

// The lower edge of a bin, in milliseconds.
double bin_ms(int bin) {
    if (bin < fine_us) return bin / 1000.0;
    return (fine_us + double(bin - fine_us) * coarse_step_us) / 1000.0;
}

double lateness_percentile_ms(uint64_t total, double q) {
    const uint64_t rank = uint64_t(double(total) * q);
    uint64_t seen = 0;
    for (int b = 0; b < bins; b++) {
        seen += lateness[b].load(std::memory_order_relaxed);
        if (seen > rank) return bin_ms(b);
    }
    return bin_ms(bins - 1);
}

double seconds(int64_t ns) {
    return double(ns) / 1e9;
}

void report() {
    const double wall_s = seconds(read_ns(CLOCK_MONOTONIC) - start_wall_ns);
    rusage self = {};
    getrusage(RUSAGE_SELF, &self);
    // The process clock keeps the time of threads that have already ended.
    const double process_s = seconds(read_ns(CLOCK_PROCESS_CPUTIME_ID) - start_cpu_ns);
    const double program_s = seconds(read_ns(program_clock));
    const double display_s = seconds(display_cpu_ns.load());
    const double player_s = std::max(0.0, process_s - program_s - display_s);
    const auto pct = [wall_s](double s) { return wall_s > 0 ? 100 * s / wall_s : 0; };

    uint64_t wakes = 0;
    for (const auto &b : lateness) wakes += b.load(std::memory_order_relaxed);
    const double open_s = seconds(display_open_ns.load());
    const uint64_t shown = presented.load();

    fprintf(stderr, "measure: wall %.2f s\n", wall_s);
    fprintf(stderr, "measure: cpu of one core: program thread %.3f s (%.2f %%)\n", program_s,
            pct(program_s));
    fprintf(stderr, "measure: cpu of one core: player and sound library %.3f s (%.2f %%)\n",
            player_s, pct(player_s));
    fprintf(stderr, "measure: cpu of one core: host display %.3f s (%.2f %%)\n", display_s,
            pct(display_s));
    fprintf(stderr, "measure: cpu of one core: whole process %.3f s (%.2f %%)\n", process_s,
            pct(process_s));
    fprintf(stderr, "measure: retrace wake lateness p50 %.3f ms p99 %.3f ms max %.3f ms (%llu)\n",
            lateness_percentile_ms(wakes, 0.5), lateness_percentile_ms(wakes, 0.99),
            double(lateness_max_ns.load()) / 1e6, (unsigned long long)wakes);
    fprintf(stderr, "measure: idle passes %llu\n", (unsigned long long)idle_passes.load());
    fprintf(stderr, "measure: frames presented %llu (%.1f per s over %.2f s), dropped %llu\n",
            (unsigned long long)shown, open_s > 0 ? double(shown) / open_s : 0.0, open_s,
            (unsigned long long)dropped.load());
    if (mod_get_stats) {
        const mod_stats s = mod_get_stats();
        fprintf(stderr, "measure: audio ticks %llu underruns %llu overruns %llu\n",
                (unsigned long long)s.ticks, (unsigned long long)s.underruns,
                (unsigned long long)s.overruns);
    }
    fprintf(stderr, "measure: peak resident %.1f MB\n", double(self.ru_maxrss) / 1024.0);
}

} // namespace

void measure_start() {
    pthread_getcpuclockid(pthread_self(), &program_clock);
    start_wall_ns = read_ns(CLOCK_MONOTONIC);
    start_cpu_ns = read_ns(CLOCK_PROCESS_CPUTIME_ID);
    atexit(report);
}

void measure_retrace_wake(int64_t late_ns) {
    if (clock_is_virtual()) return;
    lateness[bin_of(late_ns)].fetch_add(1, std::memory_order_relaxed);
    int64_t seen = lateness_max_ns.load(std::memory_order_relaxed);
    while (late_ns > seen && !lateness_max_ns.compare_exchange_weak(seen, late_ns)) {
    }
}

void measure_idle_pass() {
    idle_passes.fetch_add(1, std::memory_order_relaxed);
}

void measure_frame_presented() {
    presented.fetch_add(1, std::memory_order_relaxed);
}

void measure_frame_dropped() {
    dropped.fetch_add(1, std::memory_order_relaxed);
}

void measure_display_thread_end(int64_t open_ns) {
    display_cpu_ns.fetch_add(read_ns(CLOCK_THREAD_CPUTIME_ID));
    display_open_ns.fetch_add(open_ns);
}

#endif
