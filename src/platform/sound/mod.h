// The tracker-module player: modules recognised by content and played through the sound
// library's digital voices, one tracker tick per call of its timer (2 x BPM / 5 a second).
// One version is linked into each program: mod_allegro.cpp (the sound library's timer and
// voices), mod_virtual.cpp (the virtual clock, for the offline render) or mod_null.cpp (no
// sound, for the unit tests and fuzz targets).
#pragma once
#include <cstdint>

struct mod_music;

// Start the player for up to `channels` voices. Negative on failure. Registers the player's
// shutdown (stop, remove the tick, give back the voice) with atexit. Needs install_sound first.
int mod_install(int channels);

// Load a module by its DOS name. nullptr when the file is missing or not a module.
mod_music *mod_load(const char *dos_name);

// Start playing from song position 0; with `loop`, the song starts over after its end. Never
// waits: a sound device that does not yet play steadily gets the first tick once it does.
void mod_play(mod_music *music, bool loop);

// Stop playing; the position stays where it was (what was last heard).
void mod_stop();

// Free a module loaded with mod_load (stopping it first if it plays).
void mod_destroy(mod_music *music);

// The order-list index of what the speaker plays now (the offline render: of what its tick
// renders). Read at any moment from any thread, without a lock.
int32_t mod_song_position();
