// The fast path of the scaled copy: only the rows and columns that stay inside both pictures
// are visited (found by bisection, the addresses run monotonically), a row that repeats the one
// before is copied whole, and four pixels go per step. Rows much wider than the picture overlap
// one another many times over; those are drawn last row first, each byte only by the row whose
// write the plain loop leaves in it, so no call writes much more than a picture's worth. It
// writes what the plain loop writes, byte for byte (tests hold it to that).
#include "pictures/stretch_rows.h"

#include "platform/machine/divide.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

// The part of row r that writes: its destination start, its source start and the columns
// [k_lo, k_end) whose destination and source bytes both lie in their pictures.
struct row_span {
    int64_t d_start, s_start, k_lo, k_end;
};

struct rows_setup {
    int sx1, sy1;
    int64_t first_start, columns, xstep, ystep;
};

row_span span_of(const rows_setup &g, int64_t r) {
    row_span sp;
    sp.d_start = g.first_start + r * stride;
    // A source row past the bottom (the jitter samples row 200 of a 200-row picture) or
    // above the top reads the nearest row of the picture instead.
    int64_t s_row = g.sy1 + ((r * g.ystep) >> 8);
    if (s_row < 0) s_row = 0;
    if (s_row > last_row) s_row = last_row;
    sp.s_start = s_row * stride + g.sx1;

    // Columns whose destination byte lies in the picture...
    sp.k_lo = sp.d_start < 0 ? -sp.d_start : 0;
    int64_t k_hi = picture_bytes - 1 - sp.d_start;
    if (k_hi > g.columns - 1) k_hi = g.columns - 1;
    sp.k_end = k_hi + 1;
    if (sp.k_lo > k_hi) return sp;
    // ...and whose source byte does too. The source addresses run monotonically across the
    // row, so its two ends decide whether the whole row is inside.
    const auto inside = [](int64_t a) { return a >= 0 && a < picture_bytes; };
    if (!inside(source_at(sp.s_start, sp.k_lo, g.xstep)) ||
        !inside(source_at(sp.s_start, k_hi, g.xstep))) {
        const bool ascending = g.xstep >= 0;
        sp.k_lo =
            first_reaching(sp.k_lo, sp.k_end, sp.s_start, g.xstep, ascending ? 0 : picture_bytes);
        sp.k_end =
            first_reaching(sp.k_lo, sp.k_end, sp.s_start, g.xstep, ascending ? picture_bytes : 0);
    }
    return sp;
}

// Columns [k, k + count) of a row into d. Four pixels a step, each one add from the step's
// accumulator, so that the adds do not queue up behind one another.
void copy_columns(uint8_t *d, int64_t count, int64_t s_start, int64_t k, int64_t xstep,
                  const picture src) {
    int64_t xa = k * xstep, i = 0;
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

// First row to last, as the plain loop goes: for rows that overlap little or not at all.
void rows_forward(const rows_setup &g, int64_t r_begin, int64_t r_end, const picture src,
                  picture dst) {
    // The span the previous row wrote, while it is the row just before this one: a row with
    // the same source start and the same columns writes the same bytes 320 further on.
    int64_t prev_s_start = -1, prev_lo = 0, prev_end = 0, prev_r = -2;
    for (int64_t r = r_begin; r < r_end; r++) {
        const row_span sp = span_of(g, r);
        if (sp.k_lo >= sp.k_end) continue;
        uint8_t *d = dst + (sp.d_start + sp.k_lo);
        const int64_t count = sp.k_end - sp.k_lo;
        if (prev_r == r - 1 && sp.s_start == prev_s_start && sp.k_lo == prev_lo &&
            sp.k_end == prev_end) {
            // A span over 320 overlaps the one before: memmove copies as if through a buffer,
            // which is what writing the row again would give.
            memmove(d, d - stride, size_t(count));
            prev_r = r;
            continue;
        }
        prev_s_start = sp.s_start, prev_lo = sp.k_lo, prev_end = sp.k_end, prev_r = r;
        copy_columns(d, count, sp.s_start, sp.k_lo, g.xstep, src);
    }
}

// Last row to first: a byte keeps the last row's write that reaches it, so each row writes
// only the bytes no later row wrote. `done` holds those as sorted, disjoint address ranges.
void rows_backward(const rows_setup &g, int64_t r_begin, int64_t r_end, const picture src,
                   picture dst) {
    std::vector<std::pair<int64_t, int64_t>> done;
    done.reserve(16);
    for (int64_t r = r_end - 1; r >= r_begin; r--) {
        const row_span sp = span_of(g, r);
        if (sp.k_lo >= sp.k_end) continue;
        const int64_t lo = sp.d_start + sp.k_lo, hi = sp.d_start + sp.k_end;
        const auto write = [&](int64_t from, int64_t to) {
            copy_columns(dst + from, to - from, sp.s_start, from - sp.d_start, g.xstep, src);
        };
        // The ranges this row meets or touches, [i, j); the gaps between them are its own.
        size_t i = 0;
        while (i < done.size() && done[i].second < lo) i++;
        size_t j = i;
        int64_t at = lo;
        for (; j < done.size() && done[j].first <= hi; j++) {
            if (done[j].first > at) write(at, done[j].first);
            if (done[j].second > at) at = done[j].second;
        }
        if (at < hi) write(at, hi);
        std::pair<int64_t, int64_t> merged = {lo, hi};
        if (j > i) {
            if (done[i].first < merged.first) merged.first = done[i].first;
            if (done[j - 1].second > merged.second) merged.second = done[j - 1].second;
        }
        done.erase(done.begin() + long(i), done.begin() + long(j));
        done.insert(done.begin() + long(i), merged);
        if (done.size() == 1 && done[0].first == 0 && done[0].second == picture_bytes) return;
    }
}

} // namespace

void stretch_rows(int sx1, int sy1, int dx1, int dy1, int dx2, int dy2, int64_t xstep,
                  int64_t ystep, const picture src, picture dst) {
    const int64_t columns = int64_t(dx2) - dx1 + 1;
    if (columns <= 0) return;
    const int64_t rows = int64_t(dy2) - dy1 + 1;
    const rows_setup g = {sx1, sy1, int64_t(dy1) * stride + dx1, columns, xstep, ystep};

    // Only the rows whose span of destination bytes meets the picture can write anything. A
    // span longer than 320 spills into the next row, which then overwrites it in order.
    int64_t r_begin = divide_floor(-(columns - 1) - g.first_start + stride - 1, stride);
    int64_t r_end = divide_floor(picture_bytes - 1 - g.first_start, stride) + 1;
    if (r_begin < 0) r_begin = 0;
    if (r_end > rows) r_end = rows;
    if (r_begin >= r_end) return;

    // Going forward, each row writes all of its span that lies in the picture; that is cheap
    // while the spans overlap little (the zoom's 321 columns overlap by one).
    const int64_t span = columns < picture_bytes ? columns : picture_bytes;
    if (columns <= stride || (r_end - r_begin) * span <= 2 * picture_bytes)
        rows_forward(g, r_begin, r_end, src, dst);
    else
        rows_backward(g, r_begin, r_end, src, dst);
}
