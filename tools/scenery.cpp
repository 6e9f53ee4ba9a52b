#include "scenery.h"

#include "fmath.h"
#include "noise.h"
#include "rng.h"

void draw_pine(canvas &c, double x, double base_y, double height, pal::rgb colour) {
    rng r(uint64_t(x * 131 + base_y * 7 + height * 3) + 11);
    const double top = base_y - height;
    for (int y = int(top); y < int(base_y); y++) {
        if (y < 0 || y >= pic_h) continue;
        const double t = (y - top) / height; // 0 at the tip, 1 at the ground
        // Tiers: the width grows down each tier, then steps back in at the next.
        const double tier = fm::fract(t * 6.5);
        double half = (0.5 + 0.2 * height * t) * (0.55 + 0.45 * tier);
        half += r.range(-0.6, 0.6);
        if (t > 0.94) half = 0.8; // the bare trunk
        for (int px = int(fm::floor(x - half + 0.5)); px <= int(fm::floor(x + half + 0.5)); px++)
            if (px >= 0 && px < pic_w) c.at(px, y) = colour;
    }
}

void reflect_lake(uint8_t *pixels, const lake_style &s) {
    const int rows = pic_h - s.horizon;
    for (int y = s.horizon; y < pic_h; y++) {
        const int depth = y - s.horizon;
        const double near = double(depth) / rows;
        for (int x = 0; x < pic_w; x++) {
            const double wave = fractal_noise(x * 0.018, y * 0.5, 3, 0.5, s.seed) - 0.5;
            const int sx = int(fm::clamp(x + wave * s.ripple * (0.3 + near), 0, pic_w - 1));
            const int sy =
                int(fm::clamp(s.horizon - 1 - depth * s.stretch + wave * 3, 0, s.horizon - 1));
            const double dark = fm::mix(s.dark_far, s.dark_near, near);
            pixels[y * pic_w + x] = bayer(x, y) + 0.5 < dark ? s.dark : pixels[sy * pic_w + sx];
        }
    }
}
