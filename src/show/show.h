// The show from start-up to its closing line: what main runs.
#pragma once

struct show_state;

// Start-up's first step: the back buffer black, the effect counters at their start, no music.
void show_begin(show_state &show);

// Start-up's loading of the pictures: the palette of i1 twice, then i1, i5 and i3.
void show_load_pictures(show_state &show);

// Start-up, the main loop and shutdown. Returns the exit status.
int show_main();
