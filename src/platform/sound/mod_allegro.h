// What the sound library's version of the player asks of the program beyond mod.h.
#pragma once

// Before allegro_init: have the sound library keep a short device buffer of long periods. Its
// ALSA driver would queue five periods of 1024 frames (116 ms) behind the player; two of 2048
// frames are enough for its refills every 10 ms, and each write, a round of messages with a
// sound server, comes half as often.
void mod_allegro_prefer_short_device_buffer();

// After allegro_init: the library's own X window, never shown, is no longer polled for input
// (a round trip to the X server 100 times a second). Its keyboard, mouse and close button go
// unheard, none of which the show uses.
void mod_allegro_ignore_x_input();
