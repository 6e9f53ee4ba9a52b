// Inside the scaled copy: the rows, once the steps are known. The build picks the loop
// (stretch_plain.cpp: the DOS program's; stretch_fast.cpp: the same bytes, faster).
#pragma once
#include "display/vga.h"

#include <cstdint>

// Destination rows dy1..dy2, columns dx1..dx2, from source corner (sx1, sy1) by 8.8 steps.
void stretch_rows(int sx1, int sy1, int dx1, int dy1, int dx2, int dy2, int64_t xstep,
                  int64_t ystep, const picture src, picture dst);

// The DOS program's loop, which the build's choice must match byte for byte.
void stretch_plain_rows(int sx1, int sy1, int dx1, int dy1, int dx2, int dy2, int64_t xstep,
                        int64_t ystep, const picture src, picture dst);
