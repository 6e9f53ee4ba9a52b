// What the render's main asks of its host beyond host.h.
#pragma once

// Standard output, where the show prints its lines (its closing line, a picture's error), to
// standard error instead, each line in its turn and on a line of its own: a progress bar on
// the terminal is cleared first. Standard output's descriptor is standard error's from then on,
// for what the encoder might print too.
void render_host_take_show_output();

// Handlers for SIGINT, SIGTERM and SIGHUP that remove the render's temporary files at once and
// then take the action the signal had before (the run time's, or the signal's own end). Call
// after the run time's handlers are in place.
void render_host_install_signals();
