#include "platform/host/frame_scale.h"

#include "platform/machine/mode13.h"

#include <algorithm>
#include <cstring>

namespace {

// Sixteen channels (four pixels) at a time, each in a 16-bit lane: SSE2's multiply of eight.
typedef uint8_t lanes8 __attribute__((vector_size(16)));
typedef uint16_t lanes16 __attribute__((vector_size(32)));
typedef uint32_t pixels4 __attribute__((vector_size(16)));

// (p * (256 - w) + q * w + 128) / 256 for each channel; no lane overflows: 255 * 256 + 128
// fits in 16 bits.
inline uint32_t mix1(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t rb = ((p & 0xFF00FF) * (256 - w) + (q & 0xFF00FF) * w + 0x800080) >> 8;
    const uint32_t ag = ((p >> 8 & 0xFF00FF) * (256 - w) + (q >> 8 & 0xFF00FF) * w + 0x800080);
    return (rb & 0xFF00FF) | (ag & 0xFF00FF00);
}

// Row b mixed into row a with weight w of b, n pixels; twice as wide where the processor can.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void mix_rows(const uint32_t *a, const uint32_t *b, uint32_t w, uint32_t *out, size_t n) {
    const lanes16 wb = lanes16{} + uint16_t(w), wa = lanes16{} + uint16_t(256 - w);
    size_t x = 0;
    for (; x + 4 <= n; x += 4) {
        lanes8 pa, pb;
        memcpy(&pa, a + x, 16);
        memcpy(&pb, b + x, 16);
        const lanes16 mixed = (__builtin_convertvector(pa, lanes16) * wa +
                               __builtin_convertvector(pb, lanes16) * wb + 128) >>
                              8;
        const lanes8 bytes = __builtin_convertvector(mixed, lanes8);
        memcpy(out + x, &bytes, 16);
    }
    for (; x < n; x++) out[x] = mix1(a[x], b[x], w);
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
    // Across a row the taps come as runs of one frame pixel, each ended by a blend or by its
    // own last pixel.
    spans_.clear();
    const size_t n = cols_.size();
    for (size_t x = 0; x < n;) {
        span s{cols_[x].a, 0, cols_[x].a, cols_[x].a, 0};
        while (x < n && cols_[x].w_256 == 0 && cols_[x].a == s.a) {
            s.n++;
            x++;
        }
        if (x < n && cols_[x].w_256 != 0) {
            s.ta = cols_[x].a;
            s.tb = cols_[x].b;
            s.w_256 = cols_[x].w_256;
            x++;
        }
        spans_.push_back(s);
    }
    wide_spans_ = 0;
    for (size_t x = 0; wide_spans_ < spans_.size(); wide_spans_++) {
        const span &s = spans_[wide_spans_];
        if (s.n > 8 || x + 8 > cols_.size()) break;
        x += s.n + (s.w_256 != 0);
    }
    for (auto &line : lines_) line.assign(cols_.size(), 0);
}

// Frame row `row` fitted across: from the cache, else made in `into` (or a line of the cache
// when null) and remembered there.
const uint32_t *frame_scaler::fitted_row(const uint32_t *frame, int row, uint32_t *into) {
    const int slot = row & 1;
    if (line_row_[slot] == row) return line_at_[slot];
    uint32_t *dst = into ? into : lines_[slot].data();
    const uint32_t *src = frame + row * mode13_width;
    const span *s = spans_.data();
    const span *wide_end = s + wide_spans_, *end = s + spans_.size();
    uint32_t *at = dst;
    // While the row has room, each run is one store of eight pixels: the next span writes
    // over what lies past it.
    for (; s < wide_end; s++) {
        const pixels4 p = pixels4{} + src[s->a];
        memcpy(at, &p, 16);
        memcpy(at + 4, &p, 16);
        at += s->n;
        if (s->w_256) *at++ = mix1(src[s->ta], src[s->tb], s->w_256);
    }
    for (; s < end; s++) {
        for (uint16_t i = 0; i < s->n; i++) *at++ = src[s->a];
        if (s->w_256) *at++ = mix1(src[s->ta], src[s->tb], s->w_256);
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
        mix_rows(fitted_row(frame, t.a, nullptr), fitted_row(frame, t.b, nullptr), t.w_256, dst, w);
    }
}
