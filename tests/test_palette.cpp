// Palette uploads, rotation and the fades, seen through the DAC of every retrace the test host
// was handed.
#include "display/palette.h"
#include "display/screen.h"
#include "platform/host/host_test.h"
#include "platform/machine/card.h"
#include "platform/machine/card_testing.h"
#include "platform/machine/clock.h"
#include "platform/machine/refresh.h"
#include "power_on.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using palette_bytes = std::array<uint8_t, 768>;

// Mode 0x13 is set after power_on() for each test, so palette checks start from the same machine
// state whatever ran before.
class palette_test : public ::testing::Test {
  protected:
    void SetUp() override {
        power_on();
        vga_set_mode(0x13);
    }
};

// 256 entries that all differ, levels 0..63.
palette_bytes distinct_palette() {
    palette_bytes p;
    // Red holds the index's low six bits and green its top two, so no two entries can match: entry
    // 70 is (6, 1, 30), entry 6 is (6, 0, 30). The rotation tests rely on this to tell every entry
    // apart.
    for (int i = 0; i < 256; i++) {
        p[3 * i] = uint8_t(i & 63);
        p[3 * i + 1] = uint8_t(i >> 6);
        p[3 * i + 2] = uint8_t((i * 5) & 63);
    }
    return p;
}

// Levels spread over 0..63 in no order.
palette_bytes scattered_palette(int seed) {
    palette_bytes p;
    // The modulo keeps each level within the DAC's six bits; with seed 1, byte 100 is (3700 + 11 +
    // 12) % 64 = 11.
    for (int i = 0; i < 768; i++) p[i] = uint8_t((i * 37 + seed * 11 + (i >> 3)) % 64);
    return p;
}

// The DAC that retrace n showed.
const uint8_t *dac_of_retrace(int64_t n) {
    // One frame can cover several retraces, so n is matched against the inclusive span; a retrace
    // in no recorded frame gives nullptr.
    for (const test_frame &f : test_host_frames())
        if (f.first_retrace <= n && n <= f.last_retrace) return f.dac;
    return nullptr;
}

} // namespace

TEST(palette_rotation, moves_colours_one_entry_down_and_wraps_the_first_to_the_last) {
    const palette_bytes before = distinct_palette();
    palette_bytes p = before;
    vga_rotate_palette(50, 255, p.data());
    EXPECT_EQ(0, memcmp(&p[0], &before[0], 50 * 3)) << "entries 0..49 untouched";
    for (int i = 50; i < 255; i++)
        ASSERT_EQ(0, memcmp(&p[3 * i], &before[3 * (i + 1)], 3)) << "entry " << i;
    EXPECT_EQ(0, memcmp(&p[3 * 255], &before[3 * 50], 3));
}

TEST(palette_rotation, a_full_turn_of_the_range_restores_it) {
    struct row {
        int first, last, turn;
    };
    // Each turn is last - first + 1, the number of entries in the range: 50..255 takes 206
    // rotations.
    for (row r : {row{50, 255, 206}, row{10, 255, 246}, row{0, 255, 256}, row{7, 8, 2}}) {
        const palette_bytes start = distinct_palette();
        palette_bytes p = start;
        for (int k = 1; k <= r.turn; k++) {
            vga_rotate_palette(r.first, r.last, p.data());
            if (k < r.turn) {
                // A rotation that moved entries by more than one could also end up restored, so no
                // earlier count may give the start back. This needs entries that all differ.
                ASSERT_NE(p, start) << r.first << ".." << r.last << " after " << k;
            }
        }
        EXPECT_EQ(p, start) << r.first << ".." << r.last;
    }
}

TEST(palette_rotation, degenerate_ranges) {
    const palette_bytes start = distinct_palette();
    palette_bytes same = start;
    vga_rotate_palette(77, 77, same.data());
    EXPECT_EQ(same, start) << "first == last changes nothing";

    palette_bytes backwards = start;
    vga_rotate_palette(200, 60, backwards.data());
    palette_bytes expected = start;
    std::copy_n(&start[3 * 200], 3, &expected[3 * 60]);
    EXPECT_EQ(backwards, expected) << "first > last: entry last gets first's colour, only that";
}

TEST_F(palette_test, set_and_get_round_trip_through_the_dac) {
    const palette_bytes p = scattered_palette(1);
    vga_set_palette(p.data());
    EXPECT_EQ(0, memcmp(card_dac(), p.data(), 768));
    palette_bytes back{};
    vga_get_palette(back.data());
    EXPECT_EQ(back, p);

    for (int index : {0, 1, 128, 254, 255}) {
        const uint8_t colour[3] = {uint8_t(index & 63), 63, uint8_t(index / 5)};
        vga_set_color(index, colour);
        // 99 is above the highest level, 63, so a byte the read failed to fill cannot pass for a
        // colour.
        uint8_t read[3] = {99, 99, 99};
        vga_get_color(index, read);
        EXPECT_EQ(0, memcmp(read, colour, 3)) << "entry " << index;
    }
    // Only the entries written changed.
    palette_bytes now{};
    vga_get_palette(now.data());
    for (int i = 0; i < 256; i++) {
        if (i == 0 || i == 1 || i == 128 || i == 254 || i == 255) continue;
        ASSERT_EQ(0, memcmp(&now[3 * i], &p[3 * i], 3)) << "entry " << i;
    }
}

namespace {

enum class fade { out, white, to };

struct fade_case {
    std::string name;
    fade kind;
    // For out and white the goal is only what the test expects; the fade itself is handed nothing
    // but the starting palette.
    palette_bytes from, to; // to: the goal of every level
};

// The level after `steps` steps from `from` towards `goal`, one level per step.
uint8_t after_steps(uint8_t from, uint8_t goal, int steps) {
    // The subtraction is done in int, so overshooting goes negative and is clamped rather than
    // wrapping: from 5 towards 0, step 7 gives max(0, -2) = 0.
    if (from > goal) return uint8_t(std::max<int>(goal, from - steps));
    return uint8_t(std::min<int>(goal, from + steps));
}

} // namespace

class fade_test : public palette_test, public ::testing::WithParamInterface<fade_case> {};

// Each step is uploaded right after its retrace wait and shows in that very refresh, one step
// per refresh; the fade leaves the caller's palettes alone.
TEST_P(fade_test, steps_once_per_refresh_towards_the_goal) {
    const fade_case &c = GetParam();
    // Starting right at a retrace makes n0 the refresh before the first step, so step k is
    // expected in refresh n0 + k and the elapsed time is a whole number of periods.
    vga_wait_retrace();
    const int64_t n0 = refresh_retrace_at(clock_now_ns());
    const int64_t t0 = clock_now_ns();
    palette_bytes dac_before;
    memcpy(dac_before.data(), card_dac(), 768);
    // The fades get copies, which are compared with the case's own palettes afterwards to show
    // that nothing was written to them.
    palette_bytes from = c.from;
    palette_bytes to = c.to;
    switch (c.kind) {
    case fade::out:
        vga_fade_out(from.data());
        break;
    case fade::white:
        vga_fade_white(from.data());
        break;
    case fade::to:
        vga_fade_to(from.data(), to.data());
        break;
    }
    EXPECT_EQ(clock_now_ns(), refresh_retrace_start_ns(n0 + 63)) << "63 refresh periods";
    // One period is 800 * 449 / 25175000 s, about 14.27 ms, so the fade takes about 898.9 ms; the
    // tolerance is one nanosecond.
    EXPECT_NEAR(double(clock_now_ns() - t0), 63 * 1e9 * 800 * 449 / 25175000, 1.0);
    EXPECT_EQ(from, c.from) << "caller's palette unchanged";
    EXPECT_EQ(to, c.to);

    card_sleep_until_ns(refresh_scan_start_ns(n0 + 63)); // let the last upload be shown
    EXPECT_EQ(0, memcmp(dac_of_retrace(n0), dac_before.data(), 768)) << "before the first step";
    // Levels span 0..63, so 63 single steps reach any goal from any start. A level that arrives
    // early must hold there for the remaining steps.
    for (int step = 1; step <= 63; step++) {
        const uint8_t *dac = dac_of_retrace(n0 + step);
        ASSERT_NE(dac, nullptr) << "step " << step;
        for (int i = 0; i < 768; i++)
            ASSERT_EQ(dac[i], after_steps(c.from[i], c.to[i], step))
                << "step " << step << " @" << i;
    }
    EXPECT_EQ(0, memcmp(card_dac(), c.to.data(), 768)) << "ends on the goal";
}

namespace {

palette_bytes filled(uint8_t level) {
    palette_bytes p;
    p.fill(level);
    return p;
}

palette_bytes at_most_5() {
    palette_bytes p = scattered_palette(3);
    // The remainder limits levels to 0..5, and the fixed byte after the loop guarantees that 5
    // really occurs. This fade is black after five steps yet must still last 63 refreshes.
    for (uint8_t &v : p) v %= 6;
    p[100] = 5;
    return p;
}

} // namespace

// The goals of out and white are all 0 and all 63. In to_itself no level moves, but the full 63
// periods are still required.
INSTANTIATE_TEST_SUITE_P(
    fades, fade_test,
    ::testing::Values(fade_case{"out_from_max_level_5", fade::out, at_most_5(), filled(0)},
                      fade_case{"out_from_full_range", fade::out, scattered_palette(4), filled(0)},
                      fade_case{"white", fade::white, scattered_palette(5), filled(63)},
                      fade_case{"white_from_black", fade::white, filled(0), filled(63)},
                      fade_case{"to_another", fade::to, scattered_palette(6), scattered_palette(7)},
                      fade_case{"to_itself", fade::to, scattered_palette(8), scattered_palette(8)}),
    [](const ::testing::TestParamInfo<fade_case> &info) { return info.param.name; });
