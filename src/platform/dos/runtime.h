// The run time's exit path and signals.
#pragma once

// Install the run time's default action for SIGINT, SIGTERM and SIGHUP: the host display and
// terminal restored, the signal reported on standard error, the exit handlers run, status 255.
// Until runtime_accept_signals, the signals wait: every thread started meanwhile inherits the
// mask. Safe before main (nothing but the C library), and only once however often called.
void runtime_install_signal_handlers();

// runtime_install_signal_handlers, and the run time's exit path: call first thing in main,
// before the sound library installs its own handlers over them. An uncaught std::bad_alloc
// then ends the program with one line and status 1 instead of an abort.
void runtime_install_signal_defaults();

// Let SIGINT, SIGTERM and SIGHUP reach the calling thread again: the program's thread, once every
// helper thread has started (mode 0x13 is set). A signal sent to the process then lands on the
// program's thread, as DOS raised it there.
void runtime_accept_signals();

// Write text to standard error with write(2) alone: safe in a signal handler, or where the
// streams may be half torn down.
void runtime_write_stderr(const char *text);
