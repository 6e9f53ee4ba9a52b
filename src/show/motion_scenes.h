// The scenes that animate the pictures kept in memory.
#pragma once
#include "show/show_state.h"

// For k = 0..15999 in order: byte k = byte k + shift (reads stay inside the picture).
void smear_picture(picture pic, int shift);

void scene_zoom(show_state &show);   // song position 0
void scene_jitter(show_state &show); // song position 3
void scene_smear(show_state &show);  // song position 4
