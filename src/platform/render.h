// The offline render: the show on the virtual clock, written to files instead of a window and
// a sound card. Its host (host_render*.cpp) and its sound side (sound_virtual*.cpp) are linked
// in place of the real ones; these are the few calls between them and the render's main.
#pragma once
#include <cstddef>
#include <cstdint>

// main: read the command line, check the outputs can be written and go into the show folder.
// Returns 0 to go on, else the exit status (usage and output errors, with a message).
int render_start(int argc, char **argv);

// Sound side to host: one tick's sound, 44.1 kHz interleaved stereo, starting at t_ns.
void render_sound(int64_t t_ns, const int16_t *stereo, size_t frames);

// Sound side to host: the song came back to its start at t_ns without ending the show.
void render_song_wrapped(int64_t t_ns);

// Sound side to host: when the song's first play-through ends, the latest the show can end
// without a time limit (for the progress bar only).
void render_expect_end(int64_t t_ns);

// Host to sound side: the song position the player showed at t_ns (no later than now).
int32_t sound_position_at(int64_t t_ns);

// The sound's format.
constexpr int render_rate_hz = 44100;
