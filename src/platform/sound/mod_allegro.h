// What the sound library's version of the player asks of the program beyond mod.h.
#pragma once

// Before allegro_init: the library is to offer the program's own sound driver (digi_alsa.h)
// first, which tells the player when the device plays what.
void mod_allegro_before_init();

// After allegro_init: the library's own X window, never shown, is no longer polled for input
// (a round trip to the X server 100 times a second). Its keyboard, mouse and close button go
// unheard, none of which the show uses.
void mod_allegro_ignore_x_input();
