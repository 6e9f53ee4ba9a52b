// The offline render: the show on the virtual clock, written to files instead of a window and
// a sound card. Its host (render_host.cpp) takes what the virtual-clock player
// (sound/mod_virtual.cpp) hands it through these calls; nothing goes the other way.
#pragma once
#include <cstddef>
#include <cstdint>

// One tick's sound, 44.1 kHz interleaved stereo, starting at t_ns.
void render_sound(int64_t t_ns, const int16_t *stereo, size_t frames);

// The song position reads `position` from t_ns on.
void render_position(int64_t t_ns, int32_t position);

// The song came back to its start at t_ns without ending the show.
void render_song_wrapped(int64_t t_ns);

// When the song's first play-through ends, the latest the show can end without a time limit
// (for the progress bar only).
void render_expect_end(int64_t t_ns);

// The sound's format.
constexpr int render_rate_hz = 44100;
