#include "art.h"
#include "canvas.h"
#include "fmath.h"

// Only entries 50..255 are used, so the whole picture flows when they rotate. The sum of four
// waves crosses the colour cycle about twice, which keeps the bands broad and the flow calm.
void paint_i4(uint8_t *pixels) {
    for (int y = 0; y < pic_h; y++) {
        for (int x = 0; x < pic_w; x++) {
            const double dx = x - 200.0, dy = (y - 70.0) * 1.2;
            const double v = fm::sin(x * 0.041) + fm::sin(y * 0.057 + 1.3) +
                             fm::sin((x + y) * 0.029 + 0.4) +
                             fm::sin(fm::sqrt(dx * dx + dy * dy) * 0.052);
            const double position = v / 8.0 * 2.2; // cycles
            const double index = fm::fract(position) * pal::cycle_count;
            const int step = dither_index(index, x, y);
            pixels[y * pic_w + x] = uint8_t(pal::cycle_first + (step % pal::cycle_count));
        }
    }
}
