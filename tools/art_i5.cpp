#include "art.h"
#include "canvas.h"
#include "fmath.h"

// The seahorse valley of the Mandelbrot set, coloured round the cycle by a smoothed escape
// count. Every row of it passes through the streaming top band in turn, so it is busy all over.
namespace {

constexpr double ln2 = 0.69314718055994530942;

// The colour of one point: black inside the set, outside a place on the cycle that grows
// with the logarithm of the smoothed escape count.
pal::rgb point(double re0, double im0) {
    const int max_iter = 1200;
    double re = 0, im = 0;
    int n = 0;
    while (n < max_iter && re * re + im * im < 256) {
        const double t = re * re - im * im + re0;
        im = 2 * re * im + im0;
        re = t;
        n++;
    }
    if (n == max_iter) return {0, 0, 0};
    const double smooth = n + 1 - fm::log(fm::log(re * re + im * im) * 0.5 / ln2) / ln2;
    return pal::cycle_colour(fm::log(smooth + 1) * 1.1 + 0.1);
}

} // namespace

void paint_i5(uint8_t *pixels) {
    const double cx = -0.7435, cy = 0.1314, half_w = 0.0032;
    const double step = 2 * half_w / pic_w;
    canvas c;
    for (int y = 0; y < pic_h; y++) {
        for (int x = 0; x < pic_w; x++) {
            pal::rgb sum = {0, 0, 0};
            for (int s = 0; s < 4; s++) {
                const double sx = x - 160 + 0.25 + 0.5 * (s & 1);
                const double sy = y - 100 + 0.25 + 0.5 * (s >> 1);
                const pal::rgb p = point(cx + sx * step, cy + sy * step * 1.2);
                sum = {sum.r + p.r / 4, sum.g + p.g / 4, sum.b + p.b / 4};
            }
            c.at(x, y) = sum;
        }
    }
    quantise(c, pixels, pal::cycle_first, 255, 2.5);
    for (int i = 0; i < pic_w * pic_h; i++)
        if (c.px[i].r + c.px[i].g + c.px[i].b < 1) pixels[i] = pal::black;
}
