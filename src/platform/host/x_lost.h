// The X connection lost while the show runs (the server killed, the session ended): the show
// ends at once with status 1 and one line on standard error, whichever thread meets the loss.
#pragma once

// On the program's thread, before the sound library opens its X connection: Xlib's handler for a
// lost connection is one for the whole process, so this covers the sound library's connection and
// the display's.
void x_lost_install();
