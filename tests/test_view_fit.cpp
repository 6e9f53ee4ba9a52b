// Where the frame sits in the window: the sharp 4:3 fit and the whole-number one, held to sizes
// worked out by hand and, for the whole-number fit, to a search over every block shape.
#include "platform/host/view_fit.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

struct fit_case {
    view_fit_mode mode;
    int out_w, out_h;
    view_rect want;
};

std::string name(const fit_case &c) {
    return std::string(c.mode == view_fit_mode::sharp ? "sharp " : "integer ") +
           std::to_string(c.out_w) + "x" + std::to_string(c.out_h);
}

constexpr auto sharp = view_fit_mode::sharp, integer = view_fit_mode::integer;

TEST(view_fit, sizes_worked_out_by_hand) {
    const fit_case cases[] = {
        {sharp, 640, 480, {0, 0, 640, 480}},
        {sharp, 1920, 1080, {240, 0, 1440, 1080}},
        {sharp, 640, 400, {53, 0, 533, 400}}, // 533.3 rounds down
        {sharp, 1000, 1000, {0, 125, 1000, 750}},
        {sharp, 1, 1, {0, 0, 1, 1}},
        // 5 x 6 blocks are exactly 4:3.
        {integer, 1600, 1200, {0, 0, 1600, 1200}},
        // 5 rows tall, 4 wide: 1280 x 1000 (1.28) before 1600 x 1000 (1.6).
        {integer, 1920, 1080, {320, 40, 1280, 1000}},
        {integer, 2560, 1440, {320, 20, 1920, 1400}}, // 6 x 7
        {integer, 3840, 2160, {640, 80, 2560, 2000}}, // 8 x 10
        // 3 x 3 (1.6) is nearer 4:3 than 2 x 3 (1.07).
        {integer, 1366, 768, {203, 84, 960, 600}},
        {integer, 960, 720, {0, 60, 960, 600}},
        // Too narrow for 3 rows' best width: 2 x 2.
        {integer, 800, 600, {80, 100, 640, 400}},
        // A tall narrow window: one block, not 1 x 6.
        {integer, 320, 1200, {0, 500, 320, 200}},
        {integer, 320, 200, {0, 0, 320, 200}},
        // Not one whole frame pixel a pixel: the sharp fit.
        {integer, 319, 240, {0, 0, 319, 239}},
        {integer, 640, 199, {187, 0, 265, 199}},
    };
    for (const fit_case &c : cases) {
        const view_rect got = view_fit(c.mode, c.out_w, c.out_h);
        EXPECT_EQ(got.x, c.want.x) << name(c);
        EXPECT_EQ(got.y, c.want.y) << name(c);
        EXPECT_EQ(got.w, c.want.w) << name(c);
        EXPECT_EQ(got.h, c.want.h) << name(c);
    }
}

// The whole-number fit by search: the tallest blocks whose best width, the one of all widths
// whose picture's shape is nearest 4:3 by ratio, fits across.
view_rect searched_integer_fit(int out_w, int out_h) {
    for (int sy = out_h / 200; sy >= 1; sy--) {
        int best = 1;
        double best_off = 1e9;
        for (int sx = 1; sx <= 64; sx++) {
            const double off = std::fabs(std::log(320.0 * sx / (200.0 * sy) / (4.0 / 3.0)));
            if (off < best_off) best = sx, best_off = off;
        }
        if (320 * best <= out_w)
            return {(out_w - 320 * best) / 2, (out_h - 200 * sy) / 2, 320 * best, 200 * sy};
    }
    return {-1, -1, -1, -1};
}

TEST(view_fit, integer_fit_is_the_tallest_whole_blocks_near_4_3_centred) {
    for (int out_h = 200; out_h <= 4400; out_h += 37) {
        for (int out_w = 320; out_w <= 7680; out_w += 101) {
            const view_rect got = view_fit(integer, out_w, out_h);
            const view_rect want = searched_integer_fit(out_w, out_h);
            ASSERT_EQ(got.w, want.w) << out_w << "x" << out_h;
            ASSERT_EQ(got.h, want.h) << out_w << "x" << out_h;
            ASSERT_EQ(got.x, want.x) << out_w << "x" << out_h;
            ASSERT_EQ(got.y, want.y) << out_w << "x" << out_h;
            // Whole blocks, the picture between 6:5 and 8:5 (4:3 is 1.33).
            ASSERT_EQ(got.w % 320, 0);
            ASSERT_EQ(got.h % 200, 0);
            const double ratio = double(got.w) / got.h;
            ASSERT_GE(ratio, 1.19) << out_w << "x" << out_h;
            ASSERT_LE(ratio, 1.61) << out_w << "x" << out_h;
        }
    }
}

TEST(view_fit, the_setting_names_one_of_the_two_fits) {
    const struct {
        const char *text;
        bool ok;
        view_fit_mode mode;
    } cases[] = {{"sharp", true, sharp},     {"integer", true, integer}, {"Integer", false, sharp},
                 {"integer ", false, sharp}, {"", false, sharp},         {"2", false, sharp}};
    for (const auto &c : cases) {
        view_fit_mode mode = sharp;
        EXPECT_EQ(view_fit_parse(c.text, mode), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(mode, c.mode) << '"' << c.text << '"';
    }
}

} // namespace
