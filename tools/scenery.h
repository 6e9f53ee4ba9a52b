// Pieces of landscape that more than one picture uses.
#pragma once
#include "canvas.h"

#include <cstdint>

// A spruce silhouette: a thin trunk under tiers of drooping, ragged branches.
void draw_pine(canvas &c, double x, double base_y, double height, pal::rgb colour);

struct lake_style {
    int horizon;      // first row of water
    double stretch;   // rows of sky per row of water
    double ripple;    // sideways sway in pixels, growing towards the viewer
    double dark_near; // share of pixels turned dark at the bottom row, 0..1
    double dark_far;  // and at the horizon
    uint8_t dark;     // the entry of the dark pixels
    uint32_t seed;
};

// Mirror the picture above the horizon into the water below it, in palette entries, so the
// reflection keeps the sky's exact colours; the water darkens by ordered dithering.
void reflect_lake(uint8_t *pixels, const lake_style &style);
