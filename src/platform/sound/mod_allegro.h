// What the sound library's version of the player asks of the program beyond mod.h.
#pragma once

// Before allegro_init: have the sound library keep a short device buffer. Its ALSA driver would
// queue five periods of 1024 frames (116 ms) behind the player; two are enough for its refills
// every 10 ms, and the sound then trails the song position the pictures follow by less.
// Periods of 2048 frames would halve the writes, each a round of messages with a sound server,
// but a server that grants two periods at once then takes a stream half the player has not
// yet filled in the first second: its queue holds a little more than one half.
void mod_allegro_prefer_short_device_buffer();

// After allegro_init: the library's own X window, never shown, is no longer polled for input
// (a round trip to the X server 100 times a second). Its keyboard, mouse and close button go
// unheard, none of which the show uses.
void mod_allegro_ignore_x_input();
