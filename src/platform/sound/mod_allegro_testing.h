// What only tests may ask of the sound library's version of the player.
#pragma once
#include "platform/sound/pcm_tap.h"

// Hear of every write to the sound device too, after the player has taken it in (on the
// device's thread; nullptr to stop).
void mod_allegro_watch_device(pcm_tap_listener watcher);
