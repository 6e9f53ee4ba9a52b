// Why the show could not start, in one line on standard error. The DOS program's start-up
// steps for the sound side end it with status 1 and say nothing; on a host that is the one
// failure a new user meets, so the host names its cause and what to try.
#pragma once

// Before show_main: ALSA's own lines are held while the show starts, for the one line.
void startup_report_begin();

// The show has started (its window is open): ALSA's lines held so far, and from now on, are
// written as ALSA writes them.
void startup_report_started();

// After show_main returned 1: the display, the sound device or the module, whichever failed,
// asked of the sound library's state and the module loader. Call before the exit handlers run.
void startup_report_failure();

// The line for a display that cannot be opened, with the cause the caller found.
void startup_report_no_display(const char *cause);

// SDL opened a display nobody sees (its fall-back when no X server or compositor answers): the
// line for it, naming an X server that went away since the sound library reached it.
void startup_report_display_gone(const char *driver);

// Whether a line of this report has been said: the show's one line about its end.
bool startup_report_said();
