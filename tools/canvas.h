// A 320 x 200 colour canvas for pictures that are painted in colour first and then put into
// the show's palette, and the dithering that does it.
#pragma once
#include "palette.h"

#include <cstdint>
#include <vector>

constexpr int pic_w = 320, pic_h = 200;

struct canvas {
    std::vector<pal::rgb> px = std::vector<pal::rgb>(pic_w * pic_h, pal::rgb{0, 0, 0});
    pal::rgb &at(int x, int y) { return px[y * pic_w + x]; }
    const pal::rgb &at(int x, int y) const { return px[y * pic_w + x]; }
};

inline pal::rgb scale(pal::rgb c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}
inline pal::rgb blend(pal::rgb a, pal::rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The 4 x 4 ordered-dither threshold at a pixel, in [-0.5, 0.5).
double bayer(int x, int y);

// The palette entry nearest a colour, among entries first..last.
int nearest_entry(const pal::rgb &c, int first = 0, int last = 255);

// Every pixel to its nearest entry among first..last, after an ordered dither of `spread`
// DAC levels, so that gradients between entries come out as patterns instead of bands.
void quantise(const canvas &c, uint8_t *pixels, int first = 0, int last = 255, double spread = 3.0);

// A fractional index on a ramp of consecutive entries, dithered to one of its two neighbours.
int dither_index(double index, int x, int y);
