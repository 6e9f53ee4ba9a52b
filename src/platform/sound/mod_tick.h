// One tracker tick, as both versions of the player run it: libxmp renders one frame of the
// song, and the tick tells what the song position now reads and whether the song is over.
#pragma once
#include <cstddef>
#include <cstdint>

struct mod_music;

struct mod_tick {
    bool ended;           // the song ended (or came back to its start without loop): no sound
    bool wrapped;         // the song came back to its start (or jumped back to an entry played)
    int32_t position;     // what the song position reads from this tick on
    int bpm;              // the tempo this tick was rendered at
    const int16_t *sound; // 44.1 kHz interleaved stereo, valid until the next tick
    size_t frames;
};

// What the tick remembers from one tick to the next. Reset by mod_tick_begin.
struct mod_tick_state {
    int loop_count = 0; // libxmp's count of play-throughs as the previous tick saw it
    int last_pos = 0;   // the order entry the previous tick played
};

// Before the first tick of a song started with mod_music_start.
void mod_tick_begin(mod_tick_state &state);

// Render the next tick.
mod_tick mod_tick_play(mod_music *music, bool loop, mod_tick_state &state);
