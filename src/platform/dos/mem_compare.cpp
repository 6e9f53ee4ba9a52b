#include "platform/dos/mem_compare.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int mem_compare(const void *a, const void *b, size_t n) {
    const auto *l = static_cast<const unsigned char *>(a);
    const auto *r = static_cast<const unsigned char *>(b);
    size_t i = 0;
#if defined(__SSE2__)
    const auto same16 = [&](size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(l + at));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + at));
        return _mm_cmpeq_epi8(x, y);
    };
    // Whole frames are mostly equal: 64 bytes a test, the byte that differs found after.
    for (; i + 64 <= n; i += 64) {
        const __m128i all = _mm_and_si128(_mm_and_si128(same16(i), same16(i + 16)),
                                          _mm_and_si128(same16(i + 32), same16(i + 48)));
        if (_mm_movemask_epi8(all) != 0xFFFF) break;
    }
    for (; i + 16 <= n; i += 16) {
        const unsigned differ = ~unsigned(_mm_movemask_epi8(same16(i))) & 0xFFFFu;
        if (differ) {
            const size_t k = i + size_t(__builtin_ctz(differ));
            return int(l[k]) - int(r[k]);
        }
    }
#endif
    for (; i < n; i++)
        if (l[i] != r[i]) return int(l[i]) - int(r[i]);
    return 0;
}
