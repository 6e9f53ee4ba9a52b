// The sound library on X: allegro_init opens an X connection and a window of its own, which
// the show never maps or reads, and its background thread runs the window's input handler
// every 10 ms: an XSync, a round trip to the X server, each time. The handler is swapped for
// one that does nothing.
//
// The handler is the library's hook for its X drivers (xalleg.h): its DGA2 module sets its own
// the same way. A version that drops it fails to link here.
#include "platform/sound/mod_allegro.h"

#include <allegro.h>
#include <xalleg.h>

namespace {

void ignore_x_input() {}

} // namespace

void mod_allegro_ignore_x_input() {
    if (system_driver != &system_xwin) return;
    // The background thread calls the handler only while interrupts are enabled, under the
    // same lock: a swap with them disabled cannot race it.
    DISABLE();
    _xwin_input_handler = ignore_x_input;
    ENABLE();
}
