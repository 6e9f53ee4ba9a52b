// What only tests may ask of the program's sound driver.
#pragma once
#include "platform/sound/digi_alsa.h"

// Hear of every write too, after the player has (on the driver's thread; nullptr to stop).
using digi_alsa_watcher = void (*)(const digi_alsa_write &w);
void digi_alsa_watch(digi_alsa_watcher watcher);
