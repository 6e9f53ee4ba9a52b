// One tracker tick, as both versions of the player run it: libxmp renders one frame of the
// song, and the tick tells what the song position now reads and whether the song is over.
#pragma once
#include <cstddef>
#include <cstdint>

struct mod_music;

struct mod_tick {
    bool ended;           // the song ended (or came back to its start without loop): no sound
    bool wrapped;         // the song came back to its start
    int32_t position;     // what the song position reads from this tick on
    int bpm;              // the tempo this tick was rendered at
    const int16_t *sound; // 44.1 kHz interleaved stereo, valid until the next tick
    size_t frames;
};

// Render the next tick. loop_count is libxmp's count of play-throughs as the previous tick
// saw it (0 after mod_music_start); it is brought up to date.
mod_tick mod_tick_play(mod_music *music, bool loop, int &loop_count);
