// The scaled copy on arbitrary coordinates, from -70000 to 70000, equal and reversed corners:
// it stays inside both pictures and writes what the plain loop writes.
#include "pictures/stretch.h"
#include "pictures/stretch_rows.h"
#include "platform/machine/divide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t bytes = 64000;

// The target's own reading of the copy is not what is fuzzed: left out of the coverage, whose
// comparison hooks would otherwise cost most of each run in its per-byte loops.
#define MM_NOT_FUZZED __attribute__((no_sanitize("coverage")))

int take(const uint8_t *&p, const uint8_t *end) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | (p < end ? *p++ : 0);
    // Mostly small values, where the interesting edges are, sometimes the far ends.
    if (v & 0x80000000u) return int((v & 0x7FFFFFFFu) % 140001) - 70000;
    return int(v % 400) - 40;
}

int64_t step_of(int64_t a, int64_t b, int64_t da, int64_t db) {
    if (da == db) return 0;
    const double s = std::trunc(double(b - a) / double(db - da) * 256.0);
    return int64_t(s > 2147483647.0 ? 2147483647.0 : s < -2147483648.0 ? -2147483648.0 : s);
}

struct copy_args {
    int64_t sx1, sy1, dx1, dy1, columns, rows, xstep, ystep;
    int64_t first_start() const { return dy1 * 320 + dx1; }
    // The rows whose span of destination bytes meets the picture: [first, last].
    int64_t first() const {
        const int64_t r = divide_ceil(-(columns - 1) - first_start(), 320);
        return r < 0 ? 0 : r;
    }
    int64_t last() const {
        const int64_t r = divide_floor(bytes - 1 - first_start(), 320);
        return r > rows - 1 ? rows - 1 : r;
    }
};

// The columns [lo, end) of a row whose source address start + ((k * step) >> 8) lies in the
// picture, worked out from the inequalities rather than searched for.
MM_NOT_FUZZED void source_columns(int64_t start, int64_t step, int64_t &lo, int64_t &end) {
    if (step > 0) {
        lo = divide_ceil(-256 * __int128(start), step);
        end = divide_ceil(256 * __int128(bytes - start), step);
    } else if (step < 0) {
        lo = divide_floor(256 * __int128(start - bytes), -step) + 1;
        end = divide_floor(256 * __int128(start), -step) + 1;
    } else {
        const bool in = start >= 0 && start < bytes;
        lo = 0, end = in ? INT64_MAX : 0;
    }
}

// What the plain loop leaves in each byte is the write of the last row that reaches it. The
// rows go last to first, each writing only the bytes no later row wrote (`next` skips those),
// so even rows overlapping hundreds of times cost about one picture's worth of writes.
MM_NOT_FUZZED void last_writes(const copy_args &a, const uint8_t *src, uint8_t *dst) {
    static int32_t next[bytes + 1];
    for (int32_t i = 0; i <= bytes; i++) next[i] = i;
    const auto find = [](int64_t i) MM_NOT_FUZZED {
        while (next[i] != i) i = next[i] = next[next[i]];
        return i;
    };
    for (int64_t r = a.last(); r >= a.first() && find(0) < bytes; r--) {
        const int64_t d = a.first_start() + r * 320;
        int64_t s_row = a.sy1 + ((r * a.ystep) >> 8);
        s_row = s_row < 0 ? 0 : s_row > 199 ? 199 : s_row;
        const int64_t start = s_row * 320 + a.sx1;
        int64_t lo, end;
        source_columns(start, a.xstep, lo, end);
        lo = std::max({lo, int64_t(0), -d});
        end = std::min({end, a.columns, bytes - d});
        for (int64_t i = lo < end ? find(d + lo) : bytes; i < d + end; i = find(i + 1)) {
            dst[i] = src[start + (((i - d) * a.xstep) >> 8)];
            next[i] = int32_t(i + 1);
        }
    }
}

MM_NOT_FUZZED const uint8_t *source() {
    static uint8_t src[bytes];
    for (int i = 0; i < bytes; i++) src[i] = uint8_t(i * 131 + 7);
    return src;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *p = data, *end = data + size;
    int c[8];
    for (int &v : c) v = take(p, end);
    static const uint8_t *const pixels = source();

    // Guard bytes on both sides show a write outside the picture even without ASan.
    static uint8_t guarded[bytes + 2 * 64];
    memset(guarded, 0xA5, sizeof guarded);
    stretch_rect(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], pixels, guarded + 64);
    for (int i = 0; i < 64; i++)
        if (guarded[i] != 0xA5 || guarded[64 + bytes + i] != 0xA5) abort();

    static uint8_t expected[sizeof guarded];
    memset(expected, 0xA5, sizeof expected);
    const copy_args a = {c[0],
                         c[1],
                         c[4],
                         c[5],
                         int64_t(c[6]) - c[4] + 1,
                         int64_t(c[7]) - c[5] + 1,
                         step_of(c[0], c[2], c[4], c[6]),
                         step_of(c[1], c[3], c[5], c[7])};
    if (a.rows <= 0 || a.columns <= 0) {
        if (memcmp(expected, guarded, sizeof guarded) != 0) abort();
        return 0;
    }
    last_writes(a, pixels, expected + 64);
    if (memcmp(expected, guarded, sizeof guarded) != 0) abort();

    // Where the plain loop itself is cheap (a few pictures' worth of writes), it must agree
    // too: that holds the last-write reading above to the loop it stands for.
    const int64_t span = a.columns < bytes ? a.columns : bytes;
    if ((a.last() - a.first() + 1) * span > 4 * bytes) return 0;
    static uint8_t plain[sizeof guarded];
    memset(plain, 0xA5, sizeof plain);
    stretch_plain_rows(c[0], c[1], c[4], c[5], c[6], c[7], a.xstep, a.ystep, pixels, plain + 64);
    if (memcmp(plain, guarded, sizeof plain) != 0) abort();
    return 0;
}
