// What the render's main asks of its host beyond host.h.
#pragma once

// Handlers for SIGINT, SIGTERM and SIGHUP that remove the render's temporary files at once and
// then take the action the signal had before (the run time's, or the signal's own end). Call
// after the run time's handlers are in place.
void render_host_install_signals();
