#include "platform/host/frame_scale.h"

#include "platform/machine/mode13.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Row b mixed into row a with weight w of b, n pixels.
void mix_rows_4(const uint32_t *a, const uint32_t *b, uint32_t w, uint32_t *out, size_t n) {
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

#if defined(__x86_64__)
// Channels widened to 16 bits, mixed and brought back: (p * wa + q * wb + 128) >> 8.
__attribute__((target("avx2"))) inline __m256i mix_lanes_8(__m256i p, __m256i q, __m256i wa,
                                                           __m256i wb) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(p, wa), _mm256_mullo_epi16(q, wb));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}

// The same eight pixels a step: each 128-bit half widened, mixed and narrowed in place, so the
// pixels never cross between halves. Streamed: past the caches in stores of 16 bytes, as
// stream_row stores (32-byte ones were no faster here).
template <bool streamed>
__attribute__((target("avx2"))) void mix_rows_8(const uint32_t *a, const uint32_t *b, uint32_t w,
                                                uint32_t *out, size_t n) {
    const __m256i wb = _mm256_set1_epi16(short(w)), wa = _mm256_set1_epi16(short(256 - w));
    const __m256i zero = _mm256_setzero_si256();
    size_t x = 0;
    if (streamed)
        for (; x < n && (reinterpret_cast<uintptr_t>(out + x) & 15); x++)
            out[x] = mix1(a[x], b[x], w);
    for (; x + 8 <= n; x += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x));
        const __m256i lo =
            mix_lanes_8(_mm256_unpacklo_epi8(pa, zero), _mm256_unpacklo_epi8(pb, zero), wa, wb);
        const __m256i hi =
            mix_lanes_8(_mm256_unpackhi_epi8(pa, zero), _mm256_unpackhi_epi8(pb, zero), wa, wb);
        const __m256i mixed = _mm256_packus_epi16(lo, hi);
        if (streamed) {
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(mixed));
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + x + 4),
                             _mm256_extracti128_si256(mixed, 1));
        } else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), mixed);
    }
    for (; x < n; x++) out[x] = mix1(a[x], b[x], w);
}
#endif

// A row into the output past the caches. A full screen's frame is more than a core's share
// of the caches holds, and the display server reads it from another core; storing through
// the caches first fetches each line back (at 1920 x 1080 under Xvfb the display thread spent
// a sixth less with these stores). A window's small frame stays in the caches. The streaming
// starts on a 16-byte boundary: starting on a 32-byte one put more of the stores through the
// caches into lines streamed the rest of the way, and doubled the time at 1920 x 1080.
constexpr size_t stream_above_bytes = 2 << 20;

void stream_row(uint32_t *dst, const uint32_t *src, size_t n) {
#if defined(__SSE2__)
    size_t x = 0;
    for (; x < n && (reinterpret_cast<uintptr_t>(dst + x) & 15); x++) dst[x] = src[x];
    for (; x + 4 <= n; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)));
    for (; x < n; x++) dst[x] = src[x];
#else
    memcpy(dst, src, n * 4);
#endif
}

#if defined(__x86_64__)
// Output pixels from their places in `from`, eight at a time.
__attribute__((target("avx2"))) void gather_row(const uint32_t *from, const int32_t *at,
                                                uint32_t *out, size_t n) {
    const int *base = reinterpret_cast<const int *>(from);
    size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_i32gather_epi32(base, i, 4));
    }
    for (; x < n; x++) out[x] = from[at[x]];
}

// Each block of eight output pixels from the eight entries of `from` at its base, in the
// block's order; the pixels past the last whole block from their places.
__attribute__((target("avx2"))) void permute_row(const uint32_t *from, const uint16_t *base,
                                                 const int32_t *index, const int32_t *at,
                                                 uint32_t *out, size_t n) {
    size_t x = 0;
    for (; x + 8 <= n; x += 8, base++, index += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + *base));
        const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(index));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_permutevar8x32_epi32(v, i));
    }
    for (; x < n; x++) out[x] = from[at[x]];
}

// The same from the sixteen entries at each block's base: both halves permuted, each pixel
// taken from the half its place falls in.
__attribute__((target("avx2"))) void permute16_row(const uint32_t *from, const uint16_t *base,
                                                   const int32_t *index, const int32_t *at,
                                                   uint32_t *out, size_t n) {
    const __m256i seven = _mm256_set1_epi32(7);
    size_t x = 0;
    for (; x + 8 <= n; x += 8, base++, index += 8) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + *base));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + *base + 8));
        const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(index));
        const __m256i p =
            _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, i),
                               _mm256_permutevar8x32_epi32(hi, i), _mm256_cmpgt_epi32(i, seven));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), p);
    }
    for (; x < n; x++) out[x] = from[at[x]];
}

// Pixels of a frame row each followed by its blend with the next, eight at a time while the
// eight after them can be read; returns where it stopped.
__attribute__((target("avx2"))) int interleave_8(const uint32_t *src, const uint16_t *w,
                                                 uint32_t *out, int n) {
    int i = 0;
    for (; i + 8 < n; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 1));
        const __m256i w_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i * 4));
        const __m256i w_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i * 4 + 16));
        const __m256i k256 = _mm256_set1_epi16(256);
        const __m256i lo = mix_lanes_8(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)),
                                       _mm256_cvtepu8_epi16(_mm256_castsi256_si128(q)),
                                       _mm256_sub_epi16(k256, w_lo), w_lo);
        const __m256i hi = mix_lanes_8(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)),
                                       _mm256_cvtepu8_epi16(_mm256_extracti128_si256(q, 1)),
                                       _mm256_sub_epi16(k256, w_hi), w_hi);
        // packus keeps to 128-bit halves: blends 0 1 4 5 2 3 6 7, put back in order.
        const __m256i m = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        const __m256i a = _mm256_unpacklo_epi32(p, m), b = _mm256_unpackhi_epi32(p, m);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i),
                            _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i + 8),
                            _mm256_permute2x128_si256(a, b, 0x31));
    }
    return i;
}

bool has_avx2() {
    __builtin_cpu_init(); // this may run among the static constructors, perhaps before libgcc's
    return __builtin_cpu_supports("avx2");
}
#endif

// Whether the CPU runs AVX2 code.
bool cpu_has_avx2() {
#if defined(__x86_64__)
    static const bool yes = has_avx2();
    return yes;
#else
    return false;
#endif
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

frame_scaler::frame_scaler() : avx2_(cpu_has_avx2()) {}

void frame_scaler::resize(int out_w, int out_h) {
    if (out_w == width() && out_h == height()) return;
    cols_ = scale_taps(mode13_width, out_w);
    rows_ = scale_taps(mode13_height, out_h);
    // Across a row the taps come as runs of one frame pixel, each but the last ended by a
    // blend across the edge to the next. An edge has at most one blend: output pixels lie at
    // least one blown-up pixel apart, and only one inside the blown-up pair at the edge blends.
    spans_.clear();
    edge_weights_.assign(size_t(mode13_width) * 4, 0);
    has_blends_ = false;
    const size_t n = cols_.size();
    for (size_t x = 0; x < n;) {
        span s{cols_[x].a, 0, uint16_t(2 * cols_[x].a + 1), 0};
        while (x < n && cols_[x].w_256 == 0 && cols_[x].a == s.a) {
            s.n++;
            x++;
        }
        if (x < n && cols_[x].w_256 != 0) {
            s.blend_at = uint16_t(2 * cols_[x].a + 1);
            s.blend = 1;
            for (int c = 0; c < 4; c++) edge_weights_[cols_[x].a * 4u + c] = cols_[x].w_256;
            has_blends_ = true;
            x++;
        }
        spans_.push_back(s);
    }
    // The spans whose run fits one store of four pixels, or else eight, with room behind
    // for the store and the blend.
    uint16_t longest = 0;
    for (const span &s : spans_) longest = std::max(longest, s.n);
    store_pixels_ = longest <= 4 ? 4 : 8;
    wide_spans_ = 0;
    for (size_t x = 0; wide_spans_ < spans_.size(); wide_spans_++) {
        const span &s = spans_[wide_spans_];
        if (s.n > store_pixels_ || x + store_pixels_ + 1 > cols_.size()) break;
        x += s.n + s.blend;
    }
    row_.assign(2 * mode13_width, 0);
    at_.clear();
    perm_base_.clear();
    perm_index_.clear();
    across_ = across::spans;
#if defined(__x86_64__)
    if (avx2_) {
        for (const scale_tap &t : cols_) at_.push_back(2 * t.a + (t.w_256 ? 1 : 0));
        // Blocks permute when the pixels of each come from `entries` neighbouring entries of
        // row_: eight where a frame pixel spans at least about two and a half output pixels (a
        // full screen), sixteen where it spans at least about one and a quarter (a window).
        const auto blocks_fit = [&](int32_t entries) {
            perm_base_.clear();
            perm_index_.clear();
            for (size_t x = 0; x + 8 <= n; x += 8) {
                const auto [lo, hi] = std::minmax_element(at_.begin() + x, at_.begin() + x + 8);
                const int32_t base = std::min(*lo, int32_t(row_.size()) - entries);
                if (*hi - base >= entries) return false;
                perm_base_.push_back(uint16_t(base));
                for (size_t i = x; i < x + 8; i++) perm_index_.push_back(at_[i] - base);
            }
            return true;
        };
        // Runs of at most two pixels cost more as spans than as gathers.
        if (blocks_fit(8))
            across_ = across::permute;
        else if (blocks_fit(16))
            across_ = across::permute16;
        else if (longest <= 2)
            across_ = across::gather;
    }
#endif
    for (auto &line : lines_) line.assign(cols_.size(), 0);
    blend_.assign(cols_.size(), 0);
    stream_ = cols_.size() * rows_.size() * 4 > stream_above_bytes;
    // Room for scale_changed's copy of the frame now, not at the first frame it draws: there a
    // growing WebAssembly memory would leave the page's view of the picture on the old buffer.
    last_.reserve(size_t(mode13_width) * mode13_height);
    changed_.reserve(mode13_height);
    has_last_ = false;
}

// Frame row `src` into row_: each pixel, then its blend with the next at that edge's weight
// (the pixel itself where nothing blends there).
void frame_scaler::interleave_row(const uint32_t *src) {
    uint32_t *out = row_.data();
    const uint16_t *w = edge_weights_.data();
    int i = 0;
#if defined(__x86_64__)
    if (avx2_) i = interleave_8(src, w, out, mode13_width);
#endif
    for (; i + 4 < mode13_width; i += 4) {
        lanes8 pa, pb;
        lanes16 wb;
        memcpy(&pa, src + i, 16);
        memcpy(&pb, src + i + 1, 16);
        memcpy(&wb, w + i * 4, 32);
        const lanes16 mixed = (__builtin_convertvector(pa, lanes16) * (256 - wb) +
                               __builtin_convertvector(pb, lanes16) * wb + 128) >>
                              8;
        const lanes8 bytes = __builtin_convertvector(mixed, lanes8);
        pixels4 p, m;
        memcpy(&p, &pa, 16);
        memcpy(&m, &bytes, 16);
        const pixels4 lo = __builtin_shufflevector(p, m, 0, 4, 1, 5);
        const pixels4 hi = __builtin_shufflevector(p, m, 2, 6, 3, 7);
        memcpy(out + 2 * i, &lo, 16);
        memcpy(out + 2 * i + 4, &hi, 16);
    }
    for (; i + 1 < mode13_width; i++) {
        out[2 * i] = src[i];
        out[2 * i + 1] = mix1(src[i], src[i + 1], w[i * 4]);
    }
    out[2 * i] = out[2 * i + 1] = src[i];
}

// Frame row `row` fitted across: from the cache, else made in `into` (or a line of the cache
// when null) and remembered there.
const uint32_t *frame_scaler::fitted_row(const uint32_t *frame, int row, uint32_t *into) {
    const int slot = row & 1;
    if (line_row_[slot] == row) return line_at_[slot];
    uint32_t *dst = into ? into : lines_[slot].data();
    const uint32_t *src = frame + row * mode13_width;
    line_row_[slot] = row;
    line_at_[slot] = dst;
    if (has_blends_ || across_ != across::spans) interleave_row(src);
#if defined(__x86_64__)
    if (across_ == across::permute) {
        permute_row(row_.data(), perm_base_.data(), perm_index_.data(), at_.data(), dst,
                    at_.size());
        return dst;
    }
    if (across_ == across::permute16) {
        permute16_row(row_.data(), perm_base_.data(), perm_index_.data(), at_.data(), dst,
                      at_.size());
        return dst;
    }
    if (across_ == across::gather) {
        gather_row(row_.data(), at_.data(), dst, at_.size());
        return dst;
    }
#endif
    const uint32_t *e = row_.data();
    const span *s = spans_.data();
    const span *wide_end = s + wide_spans_, *end = s + spans_.size();
    uint32_t *at = dst;
    // While the row has room, a run is one store of four or eight pixels and its blend one
    // more, made whether it blends or not: the next span writes over what lies past it.
    if (store_pixels_ == 4) {
        for (; s < wide_end; s++) {
            const pixels4 p = pixels4{} + src[s->a];
            memcpy(at, &p, 16);
            at += s->n;
            *at = e[s->blend_at];
            at += s->blend;
        }
    } else {
        for (; s < wide_end; s++) {
            const pixels4 p = pixels4{} + src[s->a];
            memcpy(at, &p, 16);
            memcpy(at + 4, &p, 16);
            at += s->n;
            *at = e[s->blend_at];
            at += s->blend;
        }
    }
    for (; s < end; s++) {
        for (uint16_t i = 0; i < s->n; i++) *at++ = src[s->a];
        if (s->blend) *at++ = e[s->blend_at];
    }
    return dst;
}

void frame_scaler::scale(const uint32_t *frame, uint32_t *out, int out_pitch) {
    scale_rows(frame, out, out_pitch, nullptr);
}

frame_scaler::band frame_scaler::scale_changed(const uint32_t *frame, uint32_t *out,
                                               int out_pitch) {
    const size_t row_pixels = mode13_width;
    if (!has_last_) {
        last_.assign(frame, frame + row_pixels * mode13_height);
        has_last_ = true;
        return scale_rows(frame, out, out_pitch, nullptr);
    }
    changed_.assign(mode13_height, 0);
    bool any = false;
    for (size_t r = 0; r < size_t(mode13_height); r++) {
        const uint32_t *now = frame + r * row_pixels;
        uint32_t *was = last_.data() + r * row_pixels;
        if (memcmp(now, was, row_pixels * 4) == 0) continue;
        memcpy(was, now, row_pixels * 4);
        changed_[r] = 1;
        any = true;
    }
    if (!any) return {0, 0};
    return scale_rows(frame, out, out_pitch, changed_.data());
}

frame_scaler::band frame_scaler::scale_rows(const uint32_t *frame, uint32_t *out, int out_pitch,
                                            const uint8_t *changed) {
    line_row_[0] = line_row_[1] = -1; // a new frame
    const size_t w = cols_.size();
    band written = {0, 0};
    for (size_t y = 0; y < rows_.size(); y++) {
        const scale_tap &t = rows_[y];
        // A row that blends two frame rows changes with either.
        if (changed && !changed[t.a] && !(t.w_256 && changed[t.b])) continue;
        if (written.first == written.end) written.first = int(y);
        written.end = int(y) + 1;
        uint32_t *dst = out + y * size_t(out_pitch);
        if (t.w_256 == 0) {
            // Wholly one frame row, copied from where it was made: in the scaler's own line
            // when streaming, else in the output the first time.
            const uint32_t *a = fitted_row(frame, t.a, stream_ ? nullptr : dst);
            if (a != dst) put_row(dst, a, w);
            continue;
        }
        const uint32_t *a = fitted_row(frame, t.a, nullptr), *b = fitted_row(frame, t.b, nullptr);
        mix_row(a, b, t.w_256, dst, w);
    }
#if defined(__SSE2__)
    if (stream_) _mm_sfence();
#endif
    return written;
}

void frame_scaler::put_row(uint32_t *dst, const uint32_t *src, size_t n) const {
    if (stream_)
        stream_row(dst, src, n);
    else
        memcpy(dst, src, n * 4);
}

void frame_scaler::mix_row(const uint32_t *a, const uint32_t *b, uint32_t w, uint32_t *dst,
                           size_t n) {
#if defined(__x86_64__)
    if (avx2_) {
        if (stream_)
            mix_rows_8<true>(a, b, w, dst, n);
        else
            mix_rows_8<false>(a, b, w, dst, n);
        return;
    }
#endif
    if (stream_) {
        mix_rows_4(a, b, w, blend_.data(), n);
        stream_row(dst, blend_.data(), n);
    } else {
        mix_rows_4(a, b, w, dst, n);
    }
}

void frame_scaler::set_avx2(bool on) {
    avx2_ = on && cpu_has_avx2();
    cols_.clear(); // laid out again at the next resize
    rows_.clear();
}
