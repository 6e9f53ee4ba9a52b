// The block of shared memory between the page's music (libxmp in an AudioWorklet, web/audio/)
// and the program's sound side in the browser. The worklet writes the song positions with the
// frame each starts at; the page writes the output timestamp (web/page/page.js: as it wakes, at
// least every 50 ms; web/audio/mm-audio.js alone: each animation frame); the program asks for
// play and stop. Offsets are fixed: the worklet's script reads the same numbers
// (web/audio/layout.js), and the static_asserts below hold the two together.
#pragma once
#include <cstdint>

// Written by the program, read by the worklet at the start of every 128-frame block.
struct web_audio_request {
    int32_t serial; // bumped (atomically, after `loop`) for each mod_play or mod_stop
    int32_t play;   // 1: play from the start, 0: stop
    int32_t loop;   // play: come back to the start at the song's end
    int32_t pad;
};

// One song position from the frame it starts at (the AudioContext's frame count).
struct web_audio_change {
    double frame;
    int32_t position;
    int32_t flags; // web_audio_wrapped: the song came back to its start at this tick
};

constexpr int32_t web_audio_wrapped = 1;
// The player's rate, the native player's: the AudioContext must run at it.
constexpr int32_t web_audio_rate_hz = 44100;
// load_error when the AudioContext does not run at the player's 44.1 kHz (libxmp's own codes
// are -1 .. -8).
constexpr int32_t web_audio_wrong_rate = -100;
constexpr int web_audio_ring = 256; // changes kept; change i is at ring[i % web_audio_ring]

enum web_audio_state : int32_t {
    web_audio_loading = 0, // the module is not loaded yet
    web_audio_idle = 1,    // loaded, not playing
    web_audio_playing = 2,
    web_audio_ended = 3,  // a song without loop came to its end
    web_audio_failed = 4, // the module did not load: load_error holds libxmp's code or
                          // web_audio_wrong_rate
};

struct web_audio_shared {
    int32_t state;          // web_audio_state, stored atomically by the worklet
    int32_t load_error;     // libxmp's error code (negative) when state is web_audio_failed
    int32_t sample_rate;    // the AudioContext's
    int32_t changes;        // changes written so far; stored atomically after the entry
    int32_t serial_seen;    // the last request serial the worklet acted on
    int32_t stamp_seq;      // odd while the page writes the stamp below (a sequence lock)
    double stamp_context_s; // getOutputTimestamp().contextTime
    double stamp_epoch_ms;  // performance.timeOrigin + getOutputTimestamp().performanceTime
    double frames_done;     // the frame the worklet's last block ended at
    web_audio_request request;
    uint8_t pad[8];
    web_audio_change ring[web_audio_ring];
};

static_assert(sizeof(web_audio_request) == 16);
static_assert(sizeof(web_audio_change) == 16);
static_assert(__builtin_offsetof(web_audio_shared, stamp_context_s) == 24);
static_assert(__builtin_offsetof(web_audio_shared, stamp_epoch_ms) == 32);
static_assert(__builtin_offsetof(web_audio_shared, frames_done) == 40);
static_assert(__builtin_offsetof(web_audio_shared, request) == 48);
static_assert(__builtin_offsetof(web_audio_shared, ring) == 72);
static_assert(sizeof(web_audio_shared) == 72 + 16 * web_audio_ring);
