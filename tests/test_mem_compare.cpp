// The browser build's memcmp: the sign of the first byte that differs, wherever it falls against
// the sixteen- and sixty-four-byte steps and however the two are aligned.
#include "platform/dos/mem_compare.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

// The independent formula: the first pair that differs, as unsigned chars.
int expected(const unsigned char *a, const unsigned char *b, size_t n) {
    const auto d = std::mismatch(a, a + n, b);
    return d.first == a + n ? 0 : sign(int(*d.first) - int(*d.second));
}

TEST(mem_compare, agrees_with_the_first_differing_byte_at_every_step_and_alignment) {
    const size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 64000};
    std::vector<unsigned char> a(64000 + 8), b(64000 + 8);
    for (size_t i = 0; i < a.size(); i++) a[i] = b[i] = static_cast<unsigned char>(i * 7 + 3);
    for (const size_t n : lengths)
        for (size_t off_a = 0; off_a < 4; off_a++)
            for (size_t off_b = 0; off_b < 4; off_b++) {
                unsigned char *x = a.data() + off_a, *y = b.data() + off_b;
                std::copy(x, x + n, y);
                ASSERT_EQ(mem_compare(x, y, n), 0) << n << " bytes, equal";
                std::vector<size_t> at = {0, n / 2, n - 1};
                for (size_t k = 1; k < 70 && k < n; k++) at.push_back(n - 1 - k);
                for (const size_t d : at) {
                    if (d >= n) continue;
                    // Bytes either side of 0x80: a signed compare would get them backwards.
                    for (const unsigned char v : {0x00, 0x7F, 0x80, 0xFF}) {
                        const unsigned char was = y[d];
                        y[d] = v;
                        ASSERT_EQ(sign(mem_compare(x, y, n)), expected(x, y, n))
                            << n << " bytes, offsets " << off_a << "/" << off_b << ", byte " << d
                            << " set to " << int(v);
                        y[d] = was;
                    }
                }
            }
}

TEST(mem_compare, the_first_difference_decides_not_a_later_one) {
    unsigned char a[100] = {}, b[100] = {};
    a[70] = 1; // a is greater here, in the second 64-byte step
    b[90] = 9; // b is greater only after it
    EXPECT_GT(mem_compare(a, b, sizeof a), 0);
    b[5] = 1; // in the first step
    EXPECT_LT(mem_compare(a, b, sizeof a), 0);
}

} // namespace
