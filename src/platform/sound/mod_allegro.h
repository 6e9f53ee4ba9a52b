// What the sound library's version of the player asks of the program beyond mod.h.
#pragma once

// Before allegro_init: have the sound library keep a short device buffer. Its ALSA driver would
// queue five periods of 1024 frames (116 ms) behind the player; two are enough for its refills
// every 10 ms, and the sound then trails the song position the pictures follow by less.
void mod_allegro_prefer_short_device_buffer();
