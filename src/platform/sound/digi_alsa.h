// The program's own digital sound driver inside the sound library. It is one of the library's
// Unix drivers, registered as its driver modules register, first in the list, so that
// DIGI_AUTODETECT picks it; a `digi_card` in allegro.cfg naming another driver still gets that
// one. It opens ALSA's device itself ([sound] alsa_device, "default" by default), mixes through
// the library's own mixer (voices, reserve_voices and the volume rules stay the library's),
// and tells the player after every write what the device still has to play. Its thread also
// runs the player's work between writes, so the player needs no thread of its own beside it.
#pragma once
#include <cstdint>

// The driver's id, for allegro.cfg: digi_card = MMAL.
constexpr int digi_alsa_id = ('M' << 24) | ('M' << 16) | ('A' << 8) | 'L';

// Before allegro_init: the library offers the driver once its driver lists are set up (when it
// first reads its [sound] settings, at the start of install_sound).
void digi_alsa_offer();

// One write, as the device told it right after.
struct digi_alsa_write {
    int64_t device_end;     // frames the device has taken in all, this write's included
    int64_t frames;         // frames this write took: one mix of the library's mixer
    const int16_t *samples; // what it took, interleaved stereo
    int64_t delay_frames;   // frames still ahead of the speaker after the write
    bool running;           // the device plays (false: it waits for its start threshold)
    int64_t t_ns;           // CLOCK_MONOTONIC when the delay was read
};

// The player's side of the driver's thread. The calls come on that thread only, never two at
// once, and never after digi_alsa_listen has returned from taking the listener away.
struct digi_alsa_listener {
    // Right after each write; the mix it wrote was made just before it.
    void (*wrote)(const digi_alsa_write &w);
    // After each write and whenever woken (digi_alsa_wake, or the time the last pass asked
    // for): returns when it next has work (CLOCK_MONOTONIC ns; INT64_MAX: only when woken).
    int64_t (*pass)(int64_t now_ns);
};
void digi_alsa_listen(const digi_alsa_listener *listener);

// Whether the library's sound runs through this driver now (install_sound picked it).
bool digi_alsa_active();

// Have the driver's thread run a pass soon. Never waits; any thread.
void digi_alsa_wake();

// The device's period and buffer, and the frames one mix takes (0 while not open).
struct digi_alsa_shape {
    int64_t period_frames, buffer_frames, mix_frames;
};
digi_alsa_shape digi_alsa_device_shape();

// Times the device ran dry and was started again.
uint64_t digi_alsa_xruns();

// The last write failure it does not come back from (a negative errno: a server gone, a device
// unplugged), 0 while there was none. The driver then writes no more.
long digi_alsa_failure();

// The device has been given up: the driver's close of it at exit is skipped. The pulse plug-in
// drops the stream first and waits for the server to confirm, forever if the server is still
// there but no longer answers. The process ends soon after; the system frees what it held.
void digi_alsa_forsake();
