// The sound library's version of the player, as its two files share it: mod_allegro.cpp (the
// interface, the timer and its tick) and mod_feed.cpp (the feeder, which moves the tick's
// sound into the library's audio stream and publishes positions as they are heard). Fields
// are grouped by the thread that owns them.
#pragma once
#include "platform/sound/frame_ring.h"
#include "platform/sound/heard.h"
#include "platform/sound/mod_tick.h"
#include "platform/sound/pace.h"

#include <allegro.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

struct mod_music;

constexpr int mod_rate_hz = 44100;

// What more than one thread reads or writes: atomics, or set once before the others start.
struct player_shared {
    // Set up by mod_install, then only read.
    AUDIOSTREAM *stream = nullptr;
    int half = 0; // frames in a stream half
    std::atomic<int> voice{-1};
    bool own_driver = false; // the program's driver runs the feeder on its thread
    std::chrono::steady_clock::time_point steady_by; // the device counts as steady from then on

    // What the tick plays. The main thread changes these only while the tick is off.
    std::atomic<mod_music *> music{nullptr};
    std::atomic<bool> loop{false};
    std::atomic<bool> ticking{false}; // the tick may render
    std::atomic<int> in_tick{0};      // the tick is running right now
    std::atomic<bool> ended{false};   // a song without loop came to its end
    std::atomic<int> bpm{125};        // tempo of the last tick rendered
    std::atomic<size_t> queue_limit_frames{0};
    std::atomic<bool> flush{false};         // the feeder is to drop what is queued
    std::atomic<bool> primed{false};        // music has reached the device since mod_play
    std::atomic<bool> device_steady{false}; // the device takes sound at its real rate

    std::atomic<int32_t> position{0}; // what the speaker plays
    // The device has gone for good: the tick's sound goes nowhere, its positions are published
    // as long after it renders them as they were heard before.
    std::atomic<bool> lost{false};
    std::atomic<int64_t> first_tick_ns{0}; // CLOCK_MONOTONIC: the first tick since mod_play
    std::atomic<int64_t> tick_ns{0};       // the last tick that queued its sound, and when
    std::atomic<int64_t> tick_frame{0};    // in the queue its sound begins
    std::atomic<uint64_t> ticks{0}, underruns{0}, overruns{0};
    frame_ring queue;
    heard_notes notes;                    // where in the queued sound each position begins
    heard_clock clock{mod_rate_hz};       // the speaker's place in the stream
    std::atomic<int64_t> mixed_frames{0}; // stream frames the library's mixer has taken

    // The feeder's passes; its own thread, where another driver than the program's plays.
    std::atomic<bool> feeding{false}; // between mod_feed_start and mod_feed_stop
    std::atomic<bool> quit{false};
    std::atomic<uint32_t> work{0}; // bumped by whoever has work for it, a futex it sleeps on
    std::atomic<bool> feeder_sleeps{false};
};

// The timer's tick's own.
struct player_tick {
    mod_tick_state state; // reset while the tick is off
    int32_t noted = 0;    // the position it noted last
};

// The feeder's own (on the driver's thread, or on its own).
struct player_feeder {
    int64_t stream_frames = 0; // stream frames it has given the stream
    heard_line line;           // positions placed in the stream, not yet heard
    double latency_ns = -1;    // from the tick's render to the speaker, a running mean (< 0: none)
    int64_t took_ns = 0;       // when the mixer last freed a stream buffer
    void *held = nullptr;      // a stream buffer taken, waiting for music
    std::chrono::steady_clock::time_point last_pass, last_trim, last_half;
    int steady_halves = 0;
    double level_left = -1; // the queue's level as the last pass left it

    // The device's writes: how far the library's mixer has taken the stream.
    int mixed_pos = -1;                 // the voice's position after the last mix
    int64_t mixed = 0;                  // stream frames mixed
    int64_t stream_in_device = 0;       // the device frame where the stream frames it holds end
    int64_t played = -1, played_ns = 0; // the device's played frames at the last steady check
    int steady_reports = 0;             // reports in a row that found it playing at its rate
};

// Timer changes come from the main thread and the feeder; the library's timer list is not
// theirs to share unguarded.
struct player_timer {
    std::mutex lock;
    int installed_count = 0;  // guarded by lock
    int installed_bpm = 0;    // guarded by lock
    bool start_waits = false; // guarded by lock: mod_play came before the device was steady
    pace_trim trim;           // guarded by lock
    double trim_factor = 1;   // guarded by lock
};

struct player_state {
    player_shared s;
    player_tick tick;
    player_feeder feed;
    player_timer timer;
    std::thread feeder; // only where another driver plays
};

size_t mod_frames_per_tick(int bpm);

// The device takes the stream's sample a half at a time: this many frames.
int mod_half_frames(const player_state &p);

// With the timer's lock held: (re)install the tick for a tempo and trim factor.
void mod_install_tick_locked(player_state &p, int bpm, double trim_factor);
// With the timer's lock held: the tick's timer off.
void mod_remove_tick_locked(player_state &p);
