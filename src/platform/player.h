// The tracker-module player: modules recognised by content and played through the sound
// library's digital voices, one tracker tick per call of its timer (2 x BPM / 5 a second).
#pragma once
#include <cstdint>

struct mod_music;

// Before allegro_init: have the sound library keep a short device buffer. Its ALSA driver would
// queue five periods of 1024 frames (116 ms) behind the player; two are enough for its refills
// every 10 ms, and the sound then trails the song position the pictures follow by less.
void mod_prefer_short_device_buffer();

// Start the player for up to `channels` voices. Negative on failure. Registers the player's
// shutdown (stop, remove the tick, give back the voice) with atexit. Needs install_sound first.
int mod_install(int channels);

// Load a module by its DOS name. nullptr when the file is missing or not a module.
mod_music *mod_load(const char *dos_name);

// Start playing from song position 0; with `loop`, the song starts over after its end.
void mod_play(mod_music *music, bool loop);

// Stop playing; the position stays where it was.
void mod_stop();

// Free a module loaded with mod_load (stopping it first if it plays).
void mod_destroy(mod_music *music);

// The current order-list index. Read at any moment from any thread, without a lock.
int32_t mod_song_position();

// Counters for tests and measurements.
struct mod_stats {
    uint64_t ticks;     // tracker ticks rendered
    uint64_t underruns; // times the sound device wanted more than was rendered
    uint64_t overruns;  // ticks dropped because the queue was full
};
mod_stats mod_get_stats();
