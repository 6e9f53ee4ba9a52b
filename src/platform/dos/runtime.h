// The run time's exit path and signals.
#pragma once

// Install the run time's default action for SIGINT and SIGTERM: the host display and terminal
// restored, the signal reported on standard error, the exit handlers run, status 255. Call
// first thing in main, before the sound library installs its own handlers over it. Until
// runtime_accept_signals, both signals wait: every thread started meanwhile inherits the mask.
void runtime_install_signal_defaults();

// Let SIGINT and SIGTERM reach the calling thread again: the program's thread, once every
// helper thread has started (mode 0x13 is set). A signal sent to the process then lands on the
// program's thread, as DOS raised it there.
void runtime_accept_signals();
