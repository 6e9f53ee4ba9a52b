// The show's module: an original tune in A minor at 125 BPM, one part per scene.
#pragma once
#include "xm_writer.h"

// The whole module: 8 order entries of 64 rows, entry 6 the closing part, entry 7 an outro
// that slows down before the song starts over.
xm::module show_module();

// How long the module is meant to play from its start to the start of order entry `entry`
// (entry = the number of entries: to its end), following its speed and tempo changes.
double module_seconds_until(const xm::module &m, int entry);
