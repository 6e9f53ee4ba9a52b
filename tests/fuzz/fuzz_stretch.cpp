// The scaled copy on arbitrary coordinates, from -70000 to 70000, equal and reversed corners.
#include "pictures/stretch.h"
#include "pictures/stretch_rows.h"

#include <cmath>

#include <cstdlib>
#include <cstring>

static int take(const uint8_t *&p, const uint8_t *end) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | (p < end ? *p++ : 0);
    // Mostly small values, where the interesting edges are, sometimes the far ends.
    if (v & 0x80000000u) return int((v & 0x7FFFFFFFu) % 140001) - 70000;
    return int(v % 400) - 40;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *p = data, *end = data + size;
    int c[8];
    for (int &v : c) v = take(p, end);
    static uint8_t src[64000], guarded[64000 + 2 * 64];
    for (int i = 0; i < 64000; i++) src[i] = uint8_t(i * 131 + 7);
    memset(guarded, 0xA5, sizeof guarded);
    stretch_rect(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], src, guarded + 64);
    for (int i = 0; i < 64; i++)
        if (guarded[i] != 0xA5 || guarded[64 + 64000 + i] != 0xA5) abort();

    // The plain loop writes the same bytes.
    if (c[5] > c[7]) return 0;
    const auto step = [](int64_t a, int64_t b, int64_t da, int64_t db) -> int64_t {
        if (da == db) return 0;
        const double s = std::trunc(double(b - a) / double(db - da) * 256.0);
        return int64_t(s > 2147483647.0 ? 2147483647.0 : s < -2147483648.0 ? -2147483648.0 : s);
    };
    static uint8_t plain[sizeof guarded];
    memset(plain, 0xA5, sizeof plain);
    stretch_plain_rows(c[0], c[1], c[4], c[5], c[6], c[7], step(c[0], c[2], c[4], c[6]),
                       step(c[1], c[3], c[5], c[7]), src, plain + 64);
    if (memcmp(plain, guarded, sizeof plain) != 0) abort();
    return 0;
}
