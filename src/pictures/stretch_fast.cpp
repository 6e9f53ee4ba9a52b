// The fast path of the scaled copy: only the rows and columns that stay inside both pictures
// are visited (found by bisection, the addresses run monotonically), a row that repeats the one
// before is copied whole, and four pixels go per step. It writes what the plain loop writes,
// byte for byte (tests hold it to that).
#include "pictures/stretch_rows.h"

#include "platform/machine/divide.h"

#include <cstdint>
#include <cstring>

// Addresses are worked out in 64 bits: with corners far outside the pictures, 32 would overflow.
namespace {

constexpr int64_t stride = 320;
constexpr int64_t picture_bytes = 64000;
constexpr int64_t last_row = 199;

// The source address of column k of a row.
inline int64_t source_at(int64_t s_start, int64_t k, int64_t xstep) {
    return s_start + ((k * xstep) >> 8);
}

// The first column in [lo, end) whose source address has reached `limit` in the direction the
// row runs (at or above it when ascending, below it when descending), else end. The addresses
// are monotonic across a row, so this is a bisection.
int64_t first_reaching(int64_t lo, int64_t end, int64_t s_start, int64_t xstep, int64_t limit) {
    const bool ascending = xstep >= 0;
    while (lo < end) {
        const int64_t mid = lo + (end - lo) / 2;
        const int64_t a = source_at(s_start, mid, xstep);
        if (ascending ? a >= limit : a < limit)
            end = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

void stretch_rows(int sx1, int sy1, int dx1, int dy1, int dx2, int dy2, int64_t xstep,
                  int64_t ystep, const picture src, picture dst) {
    const int64_t columns = int64_t(dx2) - dx1 + 1;
    if (columns <= 0) return;
    const int64_t rows = int64_t(dy2) - dy1 + 1;

    // Only the rows whose span of destination bytes meets the picture can write anything. A
    // span longer than 320 spills into the next row, which then overwrites it in order.
    const int64_t first_start = int64_t(dy1) * stride + dx1;
    int64_t r_begin = divide_floor(-(columns - 1) - first_start + stride - 1, stride);
    int64_t r_end = divide_floor(picture_bytes - 1 - first_start, stride) + 1;
    if (r_begin < 0) r_begin = 0;
    if (r_end > rows) r_end = rows;

    // The span the previous row wrote, while it is the row just before this one: a row with
    // the same source start and the same columns writes the same bytes 320 further on.
    int64_t prev_s_start = -1, prev_lo = 0, prev_end = 0, prev_r = -2;
    for (int64_t r = r_begin; r < r_end; r++) {
        const int64_t d_start = first_start + r * stride;
        // A source row past the bottom (the jitter samples row 200 of a 200-row picture) or
        // above the top reads the nearest row of the picture instead.
        int64_t s_row = sy1 + ((r * ystep) >> 8);
        if (s_row < 0) s_row = 0;
        if (s_row > last_row) s_row = last_row;
        const int64_t s_start = s_row * stride + sx1;

        // Columns whose destination byte lies in the picture...
        int64_t k_lo = d_start < 0 ? -d_start : 0;
        int64_t k_hi = picture_bytes - 1 - d_start;
        if (k_hi > columns - 1) k_hi = columns - 1;
        if (k_lo > k_hi) continue;
        // ...and whose source byte does too. The source addresses run monotonically across
        // the row, so its two ends decide whether the whole row is inside.
        int64_t k_end = k_hi + 1;
        const auto inside = [](int64_t a) { return a >= 0 && a < picture_bytes; };
        if (!inside(source_at(s_start, k_lo, xstep)) || !inside(source_at(s_start, k_hi, xstep))) {
            const bool ascending = xstep >= 0;
            k_lo = first_reaching(k_lo, k_end, s_start, xstep, ascending ? 0 : picture_bytes);
            k_end = first_reaching(k_lo, k_end, s_start, xstep, ascending ? picture_bytes : 0);
        }
        if (k_lo >= k_end) continue;

        uint8_t *d = dst + (d_start + k_lo);
        const int64_t count = k_end - k_lo;
        if (prev_r == r - 1 && s_start == prev_s_start && k_lo == prev_lo && k_end == prev_end) {
            // A span over 320 overlaps the one before: memmove copies as if through a buffer,
            // which is what writing the row again would give.
            memmove(d, d - stride, size_t(count));
            prev_r = r;
            continue;
        }
        prev_s_start = s_start, prev_lo = k_lo, prev_end = k_end, prev_r = r;
        // Four pixels a step, each one add from the step's accumulator, so that the adds do
        // not queue up behind one another.
        int64_t xa = k_lo * xstep, i = 0;
        const int64_t step2 = 2 * xstep, step3 = 3 * xstep, step4 = 4 * xstep;
        for (; i + 4 <= count; i += 4) {
            d[i] = src[s_start + (xa >> 8)];
            d[i + 1] = src[s_start + ((xa + xstep) >> 8)];
            d[i + 2] = src[s_start + ((xa + step2) >> 8)];
            d[i + 3] = src[s_start + ((xa + step3) >> 8)];
            xa += step4;
        }
        for (; i < count; i++) {
            d[i] = src[s_start + (xa >> 8)];
            xa += xstep;
        }
    }
}
