// Scaled rectangle copy between pictures: nearest-pixel sampling with 8.8 fixed-point steps.
#pragma once
#include "display/vga.h"

// Copy source rectangle (sx1, sy1)-(sx2, sy2) into destination rectangle (dx1, dy1)-(dx2, dy2),
// both inclusive. Writes outside dst and reads outside src are dropped.
void stretch_rect(int sx1, int sy1, int sx2, int sy2, int dx1, int dy1, int dx2, int dy2,
                  const picture src, picture dst);
