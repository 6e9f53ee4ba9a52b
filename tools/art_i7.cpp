#include "art.h"
#include "canvas.h"
#include "fmath.h"
#include "font.h"
#include "noise.h"
#include "rng.h"
#include "scenery.h"

namespace {

constexpr int horizon = 138;
constexpr double moon_x = 268, moon_y = 30, moon_r = 12;

// The curtain of the northern lights: a sharp, bright lower hem along a slow wave, and rays
// rising from it that fade out, green at the hem and violet at the top.
pal::rgb aurora(int x, int y, pal::rgb behind) {
    const double hem =
        76 + 14 * fm::sin(x * 0.017 + 0.6) + 8 * fm::sin(x * 0.047 + 2.1) + 3 * fm::sin(x * 0.13);
    const double height = 26 + 34 * value_noise(x * 0.02, 0, 9);
    const double above = hem - y;
    const double rays = 0.12 + 0.88 * fm::smoothstep(0.35, 0.85, value_noise(x * 0.19, 0, 12));
    double strength;
    if (above < 0)
        strength = fm::exp(-above * above / 3.0) * (0.5 + 0.5 * rays);
    else
        strength = fm::exp(-above / height * 2.4) * rays + 0.5 * fm::exp(-above * above / 10.0);
    strength = fm::clamp(strength, 0, 1) * (0.55 + 0.45 * fm::smoothstep(250, 120, x));
    const pal::rgb hem_colour = {14, 58, 30}, top_colour = pal::cycle_colour(0.79);
    const pal::rgb glow = blend(hem_colour, top_colour, fm::smoothstep(0, height * 1.4, above));
    return blend(behind, glow, strength * 0.9);
}

pal::rgb night_sky(int x, int y) {
    const pal::rgb c = blend(pal::cycle_colour(0.035), pal::cycle_colour(0.085),
                             fm::pow(double(y) / horizon, 1.4));
    return aurora(x, y, c);
}

} // namespace

// The closing picture: the northern lights and the moon over a still lake, a dark forest
// along the far shore, and a farewell.
void paint_i7(uint8_t *pixels) {
    canvas c;
    for (int y = 0; y < horizon; y++)
        for (int x = 0; x < pic_w; x++) c.at(x, y) = night_sky(x, y);
    rng r(2024);
    for (int i = 0; i < 170; i++) {
        const int x = r.below(pic_w), y = r.below(horizon - 20);
        const double level = r.range(14, 40);
        const double b = r.below(9) == 0 ? level * 1.6 : level; // a few bright ones
        pal::rgb &p = c.at(x, y);
        p = {p.r + b, p.g + b, p.b + b};
    }
    for (int y = 0; y < horizon; y++) {
        for (int x = 0; x < pic_w; x++) {
            const double dx = (x - moon_x) / 1.2, dy = y - moon_y;
            const double d = fm::sqrt(dx * dx + dy * dy);
            pal::rgb &p = c.at(x, y);
            if (d < moon_r) {
                const double crater = fractal_noise(x * 0.25, y * 0.25, 3, 0.5, 3);
                const double b = 48 + 14 * (1 - d / moon_r) - 9 * fm::smoothstep(0.5, 0.75, crater);
                p = {b * 0.97, b * 0.97, b};
            } else {
                const double halo = 8 * fm::exp(-(d - moon_r) / 9.0);
                p = {p.r + halo, p.g + halo, p.b + halo * 1.1};
            }
        }
    }
    // Forest on the far shore.
    const pal::rgb forest = {1, 1, 5};
    for (double x = -4; x < pic_w + 4; x += r.range(2, 4.5))
        draw_pine(c, x, horizon + 1, r.range(6, 14) + 8 * value_noise(x * 0.03, 1, 4), forest);
    for (int y = horizon - 3; y <= horizon; y++)
        for (int x = 0; x < pic_w; x++) c.at(x, y) = forest;
    quantise(c, pixels);
    reflect_lake(pixels, {horizon + 1, 1.6, 6, 0.6, 0.3, uint8_t(pal::cycle_first), 31});

    text_style farewell;
    farewell.scale_x = 3;
    farewell.scale_y = 3;
    farewell.outline = pal::navy;
    farewell.shadow = pal::black;
    farewell.fill = [](int, int y) {
        return pal::grey_first + pal::grey_count - 1 - (y - 150) * 10 / 27;
    };
    draw_text_centred(pixels, 148, "NÄKEMIIN", farewell);
    text_style small;
    small.scale_x = 1;
    small.scale_y = 1;
    small.shadow = pal::black;
    small.shadow_dx = small.shadow_dy = 1;
    small.fill = [](int, int) { return pal::light_grey; };
    draw_text_centred(pixels, 184, "AIKOJEN TAKAA", small);
}
