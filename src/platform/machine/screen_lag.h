// How long after the card begins to scan a refresh the host's screen shows it. A monitor on
// the VGA card showed the scan as it went; a host shows whole frames on its own schedule (a
// window's refresh, the compositor, the copy to the screen). The host reports, the module
// player lets the song position lead the speaker by it, so that a picture is seen as its sound
// is heard. Any thread; neither side waits.
#pragma once
#include <cstdint>

// A frame whose scan began at scan_ns (the clock's time) is on the screen at shown_ns.
void screen_lag_report(int64_t scan_ns, int64_t shown_ns);

// How long a picture takes now from the song position the main loop reads to the screen: the
// mean of the recent reports and the scenes' own way. 0 before any report (no screen).
int64_t screen_lag_ns();

// Back to no reports (tests).
void screen_lag_reset();
