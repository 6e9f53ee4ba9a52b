// What only tests may ask of the sound library's version of the player.
#pragma once

// Whether the player hears from the device when it plays what: the program's own driver
// plays (not another driver picked in allegro.cfg).
bool mod_allegro_hears_the_device();
