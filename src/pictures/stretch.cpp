#include "pictures/stretch.h"

#include "pictures/stretch_rows.h"

#include <cstdint>

// Addresses are worked out in 64 bits: with corners far outside the pictures, 32 would overflow.
namespace {

constexpr int64_t stride = 320;
constexpr int64_t picture_bytes = sizeof(picture);
constexpr int64_t last_row = 199;

// The 8.8 step from one corner to the other, truncated towards zero. A zero-length
// destination never uses its step, so it is not divided for.
int64_t step_8_8(int64_t from, int64_t to, int64_t d_from, int64_t d_to) {
    if (d_to == d_from) return 0;
    double step = double(to - from) / double(d_to - d_from) * 256.0;
    // Held in 32 bits; only corners far outside any picture reach these, and the clamp keeps
    // the conversion defined.
    if (step > 2147483647.0) step = 2147483647.0;
    if (step < -2147483648.0) step = -2147483648.0;
    return int64_t(step);
}

} // namespace

void stretch_rect(int sx1, int sy1, int sx2, int sy2, int dx1, int dy1, int dx2, int dy2,
                  const picture src, picture dst) {
    const int64_t xstep = step_8_8(sx1, sx2, dx1, dx2);
    const int64_t ystep = step_8_8(sy1, sy2, dy1, dy2);
    if (dy1 > dy2) return;
    stretch_rows(sx1, sy1, dx1, dy1, dx2, dy2, xstep, ystep, src, dst);
}

void stretch_plain_rows(int sx1, int sy1, int dx1, int dy1, int dx2, int dy2, int64_t xstep,
                        int64_t ystep, const picture src, picture dst) {
    const int64_t columns = int64_t(dx2) - dx1 + 1;
    int64_t d = int64_t(dy1) * stride + dx1;
    int64_t ya = 0;
    for (int64_t r = 0; r <= int64_t(dy2) - dy1; r++, d += stride, ya += ystep) {
        if (d >= picture_bytes) break; // every later row lies further down
        // A source row past the bottom (the jitter samples row 200 of a 200-row picture) or
        // above the top reads the nearest row of the picture instead.
        int64_t s_row = sy1 + (ya >> 8);
        if (s_row < 0) s_row = 0;
        if (s_row > last_row) s_row = last_row;
        const int64_t s_start = s_row * stride + sx1;
        // Only the columns whose byte lies in the picture write; the DOS program wrote them all.
        const int64_t k_from = d < 0 ? -d : 0;
        const int64_t k_to = columns < picture_bytes - d ? columns : picture_bytes - d;
        int64_t xa = k_from * xstep;
        for (int64_t k = k_from; k < k_to; k++, xa += xstep) {
            const int64_t s = s_start + (xa >> 8);
            if (s >= 0 && s < picture_bytes) dst[d + k] = src[s];
        }
    }
}
