#include "art.h"
#include "canvas.h"
#include "fmath.h"
#include "font.h"

#include <cstring>

namespace {

constexpr int emblem_size = 31; // the corner the zoom blows up to 320 x 160
constexpr int horizon = 19;

// The zoom stretches a source pixel to about 10.3 x 5.2 screen pixels, and a screen pixel is
// 1.2 times as tall as wide: in the corner a pixel is 1.66 times as wide as it is tall.
constexpr double pixel_aspect = 1.66;

// Mountain tops, one per column of the corner, in rows.
const int ridge[emblem_size] = {15, 14, 13, 12, 12, 13, 14, 15, 16, 16, 17, 17, 17, 18, 18, 18,
                                18, 18, 17, 17, 16, 15, 14, 14, 13, 13, 14, 15, 16, 17, 17};

uint8_t sky(int y) {
    return uint8_t(pal::cycle_entry(0.87 - 0.22 * y / (horizon - 1)));
}

// A striped sunset over the sea: broad bands and round shapes that stay clear at ten times.
void paint_emblem(uint8_t *pixels) {
    const double sun_x = 15, sun_y = 11.5, sun_r = 9.6;
    for (int y = 0; y < emblem_size; y++) {
        for (int x = 0; x < emblem_size; x++) {
            uint8_t v;
            if (y < horizon) {
                v = sky(y);
                const double dx = (x - sun_x) * pixel_aspect / sun_r, dy = (y - sun_y) / sun_r;
                const bool in_sun = dx * dx + dy * dy <= 1.0;
                // The lower half of the sun is cut by gaps that widen towards the horizon.
                const int below = y - int(sun_y);
                const bool gap = below > 0 && (below == 2 || below == 4 || below == 5 ||
                                               below == 7 || below == 8);
                if (in_sun && !gap) v = uint8_t(pal::cycle_entry(0.42 + 0.16 * y / horizon));
                if (y >= ridge[x]) v = uint8_t(pal::cycle_entry(0.93 - 0.03 * (y - ridge[x])));
            } else {
                const int depth = y - horizon;
                v = uint8_t(pal::cycle_entry(0.96 + 0.012 * depth));
                // The sun's path on the water: short streaks that narrow away from the shore.
                const int half = depth < 2 ? 5 : depth < 5 ? 4 : depth < 8 ? 3 : 2;
                const int wobble = (depth * 7) % 3 - 1;
                if ((depth % 2 == 0) && x >= 15 - half + wobble && x <= 15 + half + wobble)
                    v = uint8_t(pal::cycle_entry(0.50 + 0.02 * depth));
            }
            pixels[y * pic_w + x] = v;
        }
    }
}

} // namespace

// The palette's own card: the emblem, the title and every entry as a swatch.
void paint_i1(uint8_t *pixels) {
    for (int y = 0; y < pic_h; y++)
        for (int x = 0; x < pic_w; x++)
            pixels[y * pic_w + x] = uint8_t(dither_index(pal::cycle_first + 2 + y * 0.09, x, y));
    paint_emblem(pixels);
    for (int i = 0; i <= emblem_size; i++) {
        pixels[emblem_size * pic_w + i] = pal::light_grey;
        pixels[i * pic_w + emblem_size] = pal::light_grey;
    }
    text_style title;
    title.scale_x = 2;
    title.scale_y = 2;
    title.outline = pal::navy;
    title.shadow = pal::black;
    title.fill = [](int, int y) { return y < 18 ? pal::white : pal::light_grey; };
    draw_text(pixels, 44, 7, "MULTIMEEDIO", title);
    text_style small;
    small.shadow = pal::black;
    small.shadow_dx = small.shadow_dy = 1;
    small.fill = [](int, int) { return pal::gold; };
    draw_text(pixels, 44, 38, "PALETTI", small);
    // 32 x 8 swatches of 10 x 12 pixels, entry 0 top left.
    for (int i = 0; i < 256; i++) {
        const int sx = (i % 32) * 10, sy = 100 + (i / 32) * 12;
        for (int y = 0; y < 12; y++) std::memset(pixels + (sy + y) * pic_w + sx, i, 10);
    }
}
