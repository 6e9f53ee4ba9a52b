// How a test records what reached the test sink (`capture`), on the sound path
// scripts/with-test-env put up (MM_SOUND_SERVER): through the pulse protocol where ALSA's
// default is the pulse plug-in, through PipeWire's own ALSA plug-in where that is the default,
// so that nothing on that path speaks the pulse protocol.
#pragma once
#include "child.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// pulse, pipewire-pulse or pipewire-alsa.
std::string sound_path_name();

// Whether ALSA's default device is the pulse plug-in (else PipeWire's own plug-in, with
// pipewire-pulse beside it or not).
bool sound_path_through_pulse();

// A command writing the sink's monitor to standard output: signed 16-bit stereo at 44.1 kHz,
// in pieces of about `piece_ms`.
std::vector<std::string> sink_monitor_command(int piece_ms);

// The same as an ffmpeg input ("-f ... -i ..."), stamped by the wall clock.
std::string sink_monitor_ffmpeg_input();

// Records the test sink's monitor (sink_monitor_command) from its start until stop(), noting
// when each piece arrived.
struct sink_recorder {
    child_process child;
    std::vector<int16_t> samples;                     // interleaved stereo, complete after stop()
    std::vector<std::pair<size_t, int64_t>> arrivals; // frames so far, CLOCK_MONOTONIC ns
    std::thread reader;

    sink_recorder();
    void stop();
    // When frame f reached the recorder at the earliest: the lower edge of all arrivals.
    int64_t frame_time_ns(size_t f) const;
};
