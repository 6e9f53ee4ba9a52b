// Plays one module through the sound library as the show starts it, for a fixed time, and
// reports what the player did. Usage: play_module NAME SECONDS [once]
// Prints "driver ID" (the sound library's digital driver, its four-letter id), "change POS NS"
// for every song position seen (CLOCK_MONOTONIC nanoseconds, polled), then
// "stats TICKS UNDERRUNS OVERRUNS" and "xruns N" (times the device ran dry). Exit status 1 when the
// sound side cannot start.
#include "platform/sound/digi_alsa.h"
#include "platform/sound/mod.h"
#include "platform/sound/mod_allegro.h"
#include "platform/sound/mod_stats.h"

#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const double seconds = atof(argv[2]);
    const bool loop = !(argc > 3 && strcmp(argv[3], "once") == 0);
    mod_allegro_before_init();
    if (allegro_init() != 0) return 1;
    install_timer();
    reserve_voices(8, -1);
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) < 0) return 1;
    if (mod_install(8) < 0) return 1;
    const int id = digi_driver->id;
    printf("driver %c%c%c%c\n", char(id >> 24), char(id >> 16), char(id >> 8), char(id));
    mod_music *music = mod_load(argv[1]);
    if (!music) return 1;

    const int64_t start_ns = now_ns();
    mod_play(music, loop);
    const uint64_t ticks_before = mod_get_stats().ticks;
    int32_t shown = -1;
    bool first_tick_seen = false;
    while (now_ns() - start_ns < int64_t(seconds * 1e9)) {
        const int64_t t = now_ns();
        if (!first_tick_seen && mod_get_stats().ticks > ticks_before) {
            printf("first_tick %lld\n", (long long)t);
            first_tick_seen = true;
        }
        const int32_t pos = mod_song_position();
        if (pos != shown) {
            printf("change %d %lld\n", pos, (long long)t);
            shown = pos;
        }
        usleep(200);
    }
    mod_stop();
    const mod_stats s = mod_get_stats();
    printf("stats %llu %llu %llu\n", (unsigned long long)s.ticks, (unsigned long long)s.underruns,
           (unsigned long long)s.overruns);
    printf("xruns %llu\n", (unsigned long long)digi_alsa_xruns());
    mod_destroy(music);
    return 0;
}
