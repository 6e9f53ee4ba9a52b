#include "art.h"
#include "canvas.h"
#include "fmath.h"
#include "font.h"
#include "noise.h"
#include "rng.h"
#include "scenery.h"

namespace {

constexpr int horizon = 124;
constexpr double sun_x = 214, sun_y = 100, sun_r = 24;

double sun_glow(int x, int y) {
    const double dx = (x - sun_x) / 1.2, dy = y - sun_y;
    return fm::exp(-(dx * dx + dy * dy) / (2 * 42.0 * 42.0));
}

// Purple overhead to amber at the horizon, brighter round the sun, with long thin clouds.
pal::rgb sky(int x, int y) {
    const double t = double(y) / horizon;
    const double glow = sun_glow(x, y);
    const double position = 0.88 - 0.40 * fm::pow(t, 0.8) - 0.07 * glow;
    const double n = fractal_noise(x * 0.011, y * 0.10, 5, 0.55, 21);
    const double cloud =
        fm::smoothstep(0.55, 0.70, n) * fm::smoothstep(8, 40, y) * (1 - fm::smoothstep(92, 116, y));
    // Clouds are darker than the sky behind them, except where the sun lights their edge.
    return pal::cycle_colour(position + cloud * (0.10 - 0.16 * glow));
}

// Three ranges of fractal hills; far ones lie in the warm haze, near ones are night-dark.
double ridge_top(int layer, double x) {
    const double amp[3] = {30, 22, 14}, base[3] = {horizon - 8, horizon - 3, horizon};
    const double freq[3] = {0.008, 0.014, 0.024};
    const double n = fractal_noise(x * freq[layer], layer * 7.3, 6, 0.5, 40 + layer);
    return base[layer] - amp[layer] * fm::smoothstep(0.25, 0.85, n);
}

pal::rgb hill(int layer, int y, double top) {
    const double far[3] = {0.76, 0.84, 0.93};
    return pal::cycle_colour(far[layer] + 0.05 * fm::smoothstep(top, top + 30, y));
}

} // namespace

// The title: the sun setting behind hills over a lake, pines on the near shore.
void paint_i2(uint8_t *pixels) {
    canvas c;
    for (int y = 0; y < horizon; y++) {
        for (int x = 0; x < pic_w; x++) {
            pal::rgb v = sky(x, y);
            const double dx = (x - sun_x) / 1.2, dy = y - sun_y;
            if (dx * dx + dy * dy < sun_r * sun_r)
                v = pal::cycle_colour(0.42 + 0.06 * fm::clamp(dy / sun_r + 0.5, 0, 1));
            for (int layer = 0; layer < 3; layer++) {
                const double top = ridge_top(layer, x);
                if (y >= top) v = hill(layer, y, top);
            }
            c.at(x, y) = v;
        }
    }
    quantise(c, pixels, pal::cycle_first, 255, 2.5);
    reflect_lake(pixels, {horizon, 1.05, 7, 0.55, 0.15, uint8_t(pal::cycle_first), 77});
    // The sun's path on the water glitters.
    for (int y = horizon; y < pic_h; y++) {
        const int depth = y - horizon;
        for (int x = 0; x < pic_w; x++) {
            const double w = 10.0 + depth * 0.5;
            const double path = fm::exp(-((x - sun_x) * (x - sun_x)) / (2 * w * w));
            const double n = fractal_noise(x * 0.08, y * 0.8, 2, 0.5, 5);
            if (path > 0.05 && n > 0.88 - 0.30 * path)
                pixels[y * pic_w + x] = uint8_t(pal::cycle_entry(path > 0.5 ? 0.42 : 0.50));
        }
    }
    // Pines on the near shore, on both sides.
    canvas shore;
    const pal::rgb unset = {-1, -1, -1};
    for (pal::rgb &p : shore.px) p = unset;
    rng r(1997);
    const pal::rgb dark = pal::cycle_colour(0.0);
    // One draw per statement: the order of draws within an expression is up to the compiler.
    for (double x = -6; x < 72; x += r.range(6, 11)) {
        const double base = 206 - r.range(0, 10) - x * 0.1;
        const double height = r.range(52, 78) - x * 0.35;
        draw_pine(shore, x, base, height, dark);
    }
    for (double x = 296; x < 330; x += r.range(6, 10)) {
        const double base = 204 - r.range(0, 6);
        const double height = r.range(34, 50);
        draw_pine(shore, x, base, height, dark);
    }
    for (int i = 0; i < pic_w * pic_h; i++)
        if (shore.px[i].r >= 0) pixels[i] = uint8_t(pal::cycle_first);

    text_style title;
    title.scale_x = 3;
    title.scale_y = 3;
    title.outline = pal::navy;
    title.shadow = pal::black;
    title.shadow_dx = title.shadow_dy = 3;
    title.fill = [](int, int y) { return pal::cycle_entry(0.40 + (y - 12) * 0.0045); };
    draw_text_centred(pixels, 12, "MULTIMEEDIO", title);
    text_style sub;
    sub.scale_x = 2;
    sub.scale_y = 1;
    sub.outline = pal::navy;
    sub.fill = [](int, int) { return pal::light_grey; };
    draw_text_centred(pixels, 46, "KUVIA JA ÄÄNTÄ", sub);
}
