#include "platform/host/frame_scale.h"

#include "platform/machine/mode13.h"

#include <algorithm>
#include <cstring>

namespace {

// Two pixels at a time, a channel in each 16-bit lane: SSE2's multiply of eight lanes.
typedef uint16_t lanes16 __attribute__((vector_size(16)));
typedef uint8_t lanes8 __attribute__((vector_size(8)));

inline lanes16 widen(uint32_t p0, uint32_t p1) {
    const uint64_t both = uint64_t(p1) << 32 | p0;
    lanes8 bytes;
    memcpy(&bytes, &both, 8);
    return __builtin_convertvector(bytes, lanes16);
}

// (p * (256 - w) + q * w) / 256 for each channel, rounded; no lane overflows: 255 * 256 + 128
// fits in 16 bits.
inline void mix2(uint32_t p0, uint32_t p1, uint32_t q0, uint32_t q1, uint64_t w0, uint64_t w1,
                 uint32_t *out) {
    lanes16 w;
    const uint64_t ws[2] = {w0, w1};
    memcpy(&w, ws, 16);
    const lanes16 mixed = (widen(p0, p1) * (256 - w) + widen(q0, q1) * w + 128) >> 8;
    const lanes8 bytes = __builtin_convertvector(mixed, lanes8);
    memcpy(out, &bytes, 8);
}

constexpr uint64_t all_lanes(uint16_t w) {
    return w * 0x0001000100010001ull;
}

} // namespace

std::vector<scale_tap> scale_taps(int in, int out) {
    out = std::max(out, 1);
    const int64_t k = (out + in - 1) / in; // the whole-pixel blow-up
    const int64_t big = in * k;
    std::vector<scale_tap> taps(size_t(out), scale_tap{});
    for (int64_t x = 0; x < out; x++) {
        // Centre of output pixel x in the blown-up row: u = (x + 0.5) * big / out - 0.5, kept
        // as the fraction num / den to stay exact.
        const int64_t num = (2 * x + 1) * big - out, den = 2 * int64_t(out);
        const int64_t i0 = num / den; // num >= 0 since big >= out
        const int64_t i1 = std::min(i0 + 1, big - 1);
        const int64_t w_256 = ((num - i0 * den) * 256 + den / 2) / den;
        scale_tap &t = taps[size_t(x)];
        t.a = uint16_t(i0 / k);
        t.b = uint16_t(i1 / k);
        // Wholly one pixel when the two are the same or the weight rounds to either end.
        if (t.a == t.b || w_256 == 0) {
            t.b = t.a;
        } else if (w_256 == 256) {
            t.a = t.b;
        } else {
            t.w_256 = uint16_t(w_256);
        }
    }
    return taps;
}

void frame_scaler::resize(int out_w, int out_h) {
    if (out_w == width() && out_h == height()) return;
    cols_ = scale_taps(mode13_width, out_w);
    rows_ = scale_taps(mode13_height, out_h);
    col_weights_.resize(cols_.size());
    for (size_t x = 0; x < cols_.size(); x++) col_weights_[x] = all_lanes(cols_[x].w_256);
    for (auto &line : lines_) line.assign(cols_.size(), 0);
}

// Frame row `row` fitted across: from the cache, else made in `into` (or a line of the cache
// when null) and remembered there.
const uint32_t *frame_scaler::fitted_row(const uint32_t *frame, int row, uint32_t *into) {
    const int slot = row & 1;
    if (line_row_[slot] == row) return line_at_[slot];
    uint32_t *dst = into ? into : lines_[slot].data();
    const uint32_t *src = frame + row * mode13_width;
    const scale_tap *t = cols_.data();
    const uint64_t *w = col_weights_.data();
    const size_t n = cols_.size();
    size_t x = 0;
    for (; x + 2 <= n; x += 2)
        mix2(src[t[x].a], src[t[x + 1].a], src[t[x].b], src[t[x + 1].b], w[x], w[x + 1], dst + x);
    if (x < n) {
        uint32_t pair[2];
        mix2(src[t[x].a], 0, src[t[x].b], 0, w[x], 0, pair);
        dst[x] = pair[0];
    }
    line_row_[slot] = row;
    line_at_[slot] = dst;
    return dst;
}

void frame_scaler::scale(const uint32_t *frame, uint32_t *out, int out_pitch) {
    line_row_[0] = line_row_[1] = -1; // a new frame
    const size_t w = cols_.size();
    for (size_t y = 0; y < rows_.size(); y++) {
        const scale_tap &t = rows_[y];
        uint32_t *dst = out + y * size_t(out_pitch);
        if (t.w_256 == 0) {
            // Wholly one frame row: made here, or copied from where it was made.
            const uint32_t *a = fitted_row(frame, t.a, dst);
            if (a != dst) memcpy(dst, a, w * 4);
            continue;
        }
        const uint32_t *a = fitted_row(frame, t.a, nullptr);
        const uint32_t *b = fitted_row(frame, t.b, nullptr);
        const uint64_t wy = all_lanes(t.w_256);
        size_t x = 0;
        for (; x + 2 <= w; x += 2) mix2(a[x], a[x + 1], b[x], b[x + 1], wy, wy, dst + x);
        if (x < w) {
            uint32_t pair[2];
            mix2(a[x], 0, b[x], 0, wy, 0, pair);
            dst[x] = pair[0];
        }
    }
}
