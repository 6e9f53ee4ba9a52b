// The scenes that show a picture read from disk on every pass.
#pragma once
#include "show/show_state.h"

// One pass: decode the picture, show it, upload the base palette. Unpaced.
void scene_still(show_state &show, const char *path);

// One pass: decode the picture, show it, rotate entries first..255 of the cycling palette,
// wait for the retrace, upload the cycling palette.
void scene_cycle(show_state &show, const char *path, int first);
