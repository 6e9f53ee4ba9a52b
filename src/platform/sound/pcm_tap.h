// A tap on the sound device: the sound library's ALSA driver is a plug-in that imports
// snd_pcm_writei when it is loaded, so the program defines that function itself, hands every
// write on to ALSA and then asks the device how much of what it holds is still ahead of the
// speaker. No other way reaches the library's device handle. Its snd_pcm_close likewise comes
// to the program first.
#pragma once
#include <cstdint>

// One write the device took, as the listener hears of it right after the write.
struct pcm_tap_write {
    const void *data;      // what the driver wrote
    int64_t offset_frames; // frames of the same buffer written by the calls before this one
    int64_t frames;        // frames the device took
    int64_t delay_frames;  // frames still ahead of the speaker after the write
    bool delay_known;      // false: the device gives no delay, delay_frames is the buffer size
    int64_t room_frames;   // frames the device would take at once after the write, -1: unknown
    bool running;          // the device plays (false: it waits for its start threshold)
    int64_t t_ns;          // CLOCK_MONOTONIC when the delay was read
    int64_t period_frames; // the device's period and buffer, 0 when unknown
    int64_t buffer_frames;
};

using pcm_tap_listener = void (*)(const pcm_tap_write &write);

// The one listener, called on the thread that writes (it must not wait); nullptr for none.
void pcm_tap_listen(pcm_tap_listener listener);

// Writes the device turned away for want of room (-EAGAIN) since the start: a driver woken
// too early tries again at once, over and over.
int64_t pcm_tap_refused_writes();

// The last write the device failed with an error it does not come back from (a negative errno:
// a server gone, a device unplugged; not a want of room, nor an underrun, which the driver
// recovers from by preparing the device again), 0 while there was none.
long pcm_tap_failure();

// The device has been given up: the library's close of it at exit is skipped from now on. The
// pulse plug-in drops the stream first and waits for the server to confirm, forever if the
// server is still there but no longer answers. The process ends soon after; the system frees
// what the device held.
void pcm_tap_forsake();
