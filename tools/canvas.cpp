#include "canvas.h"

#include "fmath.h"

double bayer(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (m[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
}

namespace {

bool is_grey(const pal::rgb &c) {
    const double hi =
        fm::clamp(c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b), 0, 63);
    const double lo =
        fm::clamp(c.r < c.g ? (c.r < c.b ? c.r : c.b) : (c.g < c.b ? c.g : c.b), 0, 63);
    return hi - lo < 7;
}

} // namespace

int nearest_entry(const pal::rgb &c, int first, int last) {
    // A colour the palette lacks would otherwise often land on a grey: greys are only for
    // colours that are nearly grey themselves.
    static const struct table {
        pal::rgb e[256];
        bool grey[256];
        table() {
            for (int i = 0; i < 256; i++) {
                e[i] = pal::entry(i);
                grey[i] = i > pal::black && i < pal::green_first && is_grey(e[i]);
            }
        }
    } t;
    const bool grey_ok = is_grey(c);
    int best = first;
    double best_d = 1e30;
    for (int i = first; i <= last; i++) {
        if (!grey_ok && t.grey[i]) continue;
        const pal::rgb &e = t.e[i];
        // Green counts most and blue least, roughly as the eye weighs them.
        const double dr = c.r - e.r, dg = c.g - e.g, db = c.b - e.b;
        const double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

void quantise(const canvas &c, uint8_t *pixels, int first, int last, double spread) {
    for (int y = 0; y < pic_h; y++) {
        for (int x = 0; x < pic_w; x++) {
            const double t = bayer(x, y) * spread;
            const pal::rgb p = c.at(x, y);
            pixels[y * pic_w + x] =
                uint8_t(nearest_entry({p.r + t, p.g + t, p.b + t}, first, last));
        }
    }
}

int dither_index(double index, int x, int y) {
    return int(fm::floor(index + 0.5 + bayer(x, y)));
}
