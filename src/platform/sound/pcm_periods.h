// Short device periods beneath the sound library's own, on PipeWire. PipeWire runs its graph at
// the period a client's stream asks for, and 0.3.65 reports a delay for a stream that runs tens
// of milliseconds late unless that period is short; the song position follows that delay. The
// library's ALSA driver asks for 1024-frame periods and writes and mixes one period a time, so
// the program defines the ALSA calls the driver sets and reads its periods with: on PipeWire the
// device gets 256-frame periods and as many as keep the buffer's length, the driver is told its
// own 1024 back, and it is woken only when 1024 frames are free. Elsewhere the calls go straight
// on to ALSA.
#pragma once

constexpr unsigned long pcm_periods_short_frames = 256;

// Whether the sound server the ALSA pulse plug-in reaches is PipeWire: by the name of the
// process that answers on its socket (PULSE_SERVER's first unix address, or the runtime
// folder's). Asked once, when the driver sets its periods.
bool pcm_periods_server_is_pipewire();
