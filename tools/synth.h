// The module's instruments, synthesised: drums as one-shot samples, tones as an attack that
// settles into an exactly repeating loop of whole waveform cycles.
#pragma once
#include "xm_writer.h"

namespace synth {

// Samples are made at 33452 Hz and stored 24 semitones above C-4 at 8363 Hz, so C-4 plays
// them at the rate they were made; a tone cycle of 128 frames is then C-4 (261.3 Hz).
constexpr double rate_hz = 8363.0 * 4;
constexpr int cycle_frames = 128;

xm::instrument kick();
xm::instrument snare();
xm::instrument closed_hat();
xm::instrument open_hat();
xm::instrument bass(); // plucked, a low-pass sweep closing on a saw
xm::instrument lead(); // bright saw and square blend, with vibrato
xm::instrument pad();  // two detuned saws, slow swell, drifting across the stereo field
xm::instrument chip(); // thin pulse for arpeggio chords
xm::instrument bell(); // inharmonic partials that ring out

} // namespace synth
