// The run time's exit path and signals, and the host's share of the CPU.
#pragma once

// Install the run time's default action for SIGINT and SIGTERM: the host display and terminal
// restored, the signal reported on standard error, the exit handlers run, status 255. Call
// first thing in main, before the sound library installs its own handlers over it.
void rt_install_signal_defaults();

// DOS int 2Fh, AX=0x1680: give the host the rest of this time slice. The main loop calls it
// after a pass that ran no scene, so that spinning costs no CPU (a short sleep).
void dos_release_time_slice();

// Ctrl+C or Ctrl+Break at the host's keyboard: SIGINT on the program's thread, as DOS raised
// it there. Callable from any thread.
void rt_raise_interrupt();

// Let SIGINT and SIGTERM reach the calling thread again: the program's thread, once every
// helper thread has started (mode 0x13 is set).
void rt_accept_signals();
