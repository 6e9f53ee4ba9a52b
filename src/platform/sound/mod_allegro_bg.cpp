// The sound library's background thread, in the program's own version. The library's runs
// its callbacks (the ALSA driver's refill and mix, the X window's input handler) once every
// 10 ms, and looks at the clock every millisecond in between: 1000 wake-ups a second for 100
// rounds of work. This one runs the same rounds under the same lock and sleeps to each, and
// skips those that come while the device is still too full for the driver's next write (the
// player tells when it will have room): the driver's refill would find nothing to do, and the
// only other callback, the X input handler, is one that does nothing (mod_allegro_x.cpp).
//
// The library picks its manager by taking the address of `_bg_man_pthreads` through its
// global offset table; the program defines and exports that symbol, so the dynamic linker
// hands the library this one. A version of the library that stopped looking it up that way
// would run its own again, unnoticed but for the wake-ups.
#include "platform/sound/mod_allegro_bg.h"

#include "platform/machine/clock.h"

#include <algorithm>
#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

constexpr int max_funcs = 16;          // as many as the library's own takes
constexpr int64_t round_ns = 10000000; // the library's 10 ms
// A round this near the device's room still runs: the room is reckoned at the device's
// nominal rate, and its clock may run a little fast.
constexpr int64_t quiet_margin_ns = 2000000;
// However far off the room is told, the driver is looked at this often.
constexpr int64_t quiet_rounds_max = 10;

bg_func funcs[max_funcs]; // guarded by cli_mutex while the thread runs
int used_funcs = 0;       // the highest used entry + 1
pthread_t thread;
std::atomic<bool> alive{false};
pthread_mutex_t cli_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cli_cond = PTHREAD_COND_INITIALIZER;
int cli_count = 0; // guarded by cli_mutex: the callbacks wait while it is above 0
std::atomic<int64_t> quiet_until_ns{0};
std::atomic<uint64_t> rounds{0};

// The next round past those that would come before the device has room, on the same grid.
int64_t after_quiet_rounds(int64_t at_ns) {
    const int64_t quiet = quiet_until_ns.load(std::memory_order_relaxed) - quiet_margin_ns;
    if (quiet <= at_ns) return at_ns;
    return at_ns + std::min(quiet_rounds_max, (quiet - at_ns + round_ns - 1) / round_ns) * round_ns;
}

void *thread_main(void *) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    int64_t next_ns = clock_monotonic_ns();
    while (alive.load(std::memory_order_acquire)) {
        next_ns += round_ns;
        // Held up by more than a round: go on from now, as the library runs at most one
        // round to catch up.
        const int64_t now_ns = clock_monotonic_ns();
        if (next_ns + round_ns < now_ns) next_ns = now_ns;
        next_ns = after_quiet_rounds(next_ns);
        const timespec next = {time_t(next_ns / 1000000000), long(next_ns % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        pthread_mutex_lock(&cli_mutex);
        while (cli_count > 0) pthread_cond_wait(&cli_cond, &cli_mutex);
        for (int n = 0; n < used_funcs; n++)
            if (funcs[n]) funcs[n](1);
        pthread_mutex_unlock(&cli_mutex);
        rounds.fetch_add(1, std::memory_order_relaxed);
    }
    return nullptr;
}

void enable_interrupts() {
    pthread_mutex_lock(&cli_mutex);
    if (--cli_count == 0) pthread_cond_signal(&cli_cond);
    pthread_mutex_unlock(&cli_mutex);
}

void disable_interrupts() {
    pthread_mutex_lock(&cli_mutex);
    cli_count++;
    pthread_mutex_unlock(&cli_mutex);
}

int interrupts_disabled() {
    return cli_count;
}

int init() {
    for (bg_func &f : funcs) f = nullptr;
    used_funcs = 0;
    cli_count = 0;
    alive.store(true, std::memory_order_release);
    if (pthread_create(&thread, nullptr, thread_main, nullptr) != 0) {
        alive.store(false);
        return -1;
    }
    return 0;
}

void exit_thread() {
    if (!alive.exchange(false)) return;
    pthread_join(thread, nullptr);
}

int register_func(bg_func f) {
    disable_interrupts();
    int i = 0;
    while (i < max_funcs && funcs[i]) i++;
    const bool room = i < max_funcs;
    if (room) {
        funcs[i] = f;
        if (i == used_funcs) used_funcs++;
    }
    enable_interrupts();
    return room ? 0 : -1;
}

int remove_func(bg_func f) {
    int i = 0;
    while (i < used_funcs && funcs[i] != f) i++;
    if (i == used_funcs) return -1;
    funcs[i] = nullptr;
    while (used_funcs > 0 && !funcs[used_funcs - 1]) used_funcs--;
    return 0;
}

// A callback may end the program (the X input handler on a close event), and the exit path
// then removes callbacks from this very thread, which holds the lock already.
int unregister_func(bg_func f) {
    if (alive.load() && pthread_equal(pthread_self(), thread)) return remove_func(f);
    disable_interrupts();
    const int r = remove_func(f);
    enable_interrupts();
    return r;
}

} // namespace

void mod_allegro_bg_quiet_until_ns(int64_t t_ns) {
    quiet_until_ns.store(t_ns, std::memory_order_relaxed);
}

uint64_t mod_allegro_bg_rounds() {
    return rounds.load(std::memory_order_relaxed);
}

extern "C" {
struct bg_manager _bg_man_pthreads = {
    1,
    init,
    exit_thread,
    register_func,
    unregister_func,
    enable_interrupts,
    disable_interrupts,
    interrupts_disabled,
};
}
