// The feeder of the sound library's version of the player: it moves the tick's sound from the
// queue into the library's audio stream (the library forbids refilling a stream from a timer
// handler), keeps the tick's pace to the device's, and publishes each song position when the
// speaker reaches its first sound (heard.h). With the program's own driver (digi_alsa.h) it
// runs on the driver's thread, between the device's writes, and hears after each write what
// the device still has to play; with another driver it runs on a thread of its own, and
// publishes a position as its sound goes into the stream.
#pragma once
#include "platform/sound/mod_allegro_state.h"

// mod_install: start feeding the stream p.s.stream.
void mod_feed_start(player_state &p);

// The player's shutdown: no pass runs once this returns.
void mod_feed_stop(player_state &p);

// Have the feeder run a pass soon. Never waits.
void mod_feed_wake(player_state &p);

// Main thread: have the feeder drop what is queued, and wait until it has.
void mod_feed_flush(player_state &p);

// Music handed to a device that is not yet taking sound at its pace would back up in the queue
// and be lost; a sound card is steady at once, a sound server within a few stream halves.
bool mod_feed_device_ready(const player_state &p);

// The queue level the tick's trim holds, and the most the queue may hold, at a tempo.
size_t mod_feed_target_level(const player_state &p, int bpm);
size_t mod_feed_queue_limit(const player_state &p, int bpm);
