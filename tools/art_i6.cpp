#include "art.h"
#include "canvas.h"
#include "fmath.h"
#include "font.h"

namespace {
constexpr int ring_first = 10, ring_count = 246; // everything that rotates in this scene
}

// A tunnel in log-polar form: every ring lies the same factor deeper than the one before, so
// the walls look equally dense from the rim to the far end. Depth and angle both advance the
// colour, and when the entries rotate the walls stream towards the viewer in a spiral.
// Dithered black is the fog at the far end.
void paint_i6(uint8_t *pixels) {
    for (int y = 0; y < pic_h; y++) {
        for (int x = 0; x < pic_w; x++) {
            const double dx = x - 160.0, dy = (y - 92.0) * 1.2;
            const double d = fm::sqrt(dx * dx + dy * dy) + 0.5;
            const double depth = fm::log(200.0 / d);              // 0 at the rim, grows inwards
            const double turn = fm::atan2(dy, dx) / (2 * fm::pi); // -0.5..0.5
            const bool check = (int(fm::floor(depth * 5)) + int(fm::floor(turn * 20 + 10))) & 1;
            const double phase = depth * 0.9 + turn * 2 + (check ? 0.07 : 0);
            const double index = fm::fract(phase) * ring_count;
            const int step = dither_index(index, x, y) % ring_count;
            const double fog = fm::smoothstep(2.2, 3.6, depth);
            const bool dark = bayer(x, y) + 0.5 < fog;
            pixels[y * pic_w + x] = uint8_t(dark ? pal::black : ring_first + step);
        }
    }
    text_style title;
    title.scale_x = 3;
    title.scale_y = 2;
    title.outline = pal::navy;
    title.shadow = pal::black;
    title.fill = [](int, int y) { return y < 180 ? pal::gold : pal::bronze; };
    draw_text_centred(pixels, 170, "AIKATUNNELI", title);
}
