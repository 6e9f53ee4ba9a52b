// The scaled copy: which source pixel each destination pixel samples, how a row spills into
// the next, and that no argument makes it touch memory outside the two pictures.
#include "pictures/stretch.h"
#include "pictures/stretch_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

constexpr int guard_bytes = 640;
constexpr uint8_t guard_value = 0xA5; // never a source value, never the untouched value
constexpr uint8_t untouched = 0xEE;

// Source and destination pictures inside guard margins. Source pixel (x, y) has the value
// (x + 7y) % 160, so the samples tell the source columns and rows apart.
struct buffers {
    std::vector<uint8_t> src_mem = std::vector<uint8_t>(64000 + 2 * guard_bytes, guard_value);
    std::vector<uint8_t> dst_mem = std::vector<uint8_t>(64000 + 2 * guard_bytes, guard_value);
    buffers() {
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) src()[y * 320 + x] = uint8_t((x + 7 * y) % 160);
        std::fill(dst(), dst() + 64000, untouched);
    }
    uint8_t *src() { return src_mem.data() + guard_bytes; }
    uint8_t *dst() { return dst_mem.data() + guard_bytes; }
    uint8_t s(int x, int y) { return src()[y * 320 + x]; }
    uint8_t d(int x, int y) { return dst()[y * 320 + x]; }
    void run(const int c[8]) {
        stretch_rect(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], src(), dst());
    }
    // Nothing outside dst written, and nothing from outside src read into it.
    bool clean() {
        for (int i = 0; i < guard_bytes; i++)
            if (dst_mem[i] != guard_value || dst_mem[guard_bytes + 64000 + i] != guard_value)
                return false;
        for (int i = 0; i < 64000; i++)
            if (dst()[i] == guard_value) return false;
        return true;
    }
    int written() {
        int n = 0;
        for (int i = 0; i < 64000; i++) n += dst()[i] != untouched;
        return n;
    }
};

// A destination pixel and the source pixel it must hold.
struct sample {
    int dx, dy, sx, sy;
};

struct sample_case {
    const char *name;
    int args[8];
    std::vector<sample> samples;
    int written; // how many destination bytes change
};

TEST(stretch_rect, samples_by_the_truncated_8_8_steps) {
    const std::vector<sample_case> cases = {
        {"zoom's first pass: steps 3840 and 7680",
         {0, 0, 30, 30, 0, 0, 2, 1},
         {{0, 0, 0, 0},
          {1, 0, 15, 0},
          {2, 0, 30, 0},
          {0, 1, 0, 30},
          {1, 1, 15, 30},
          {2, 1, 30, 30}},
         6},
        {"mirrored with a flooring shift: step -128",
         {10, 0, 0, 0, 0, 0, 20, 0},
         {{0, 0, 10, 0}, {1, 0, 9, 0}, {2, 0, 9, 0}, {3, 0, 8, 0}, {19, 0, 0, 0}, {20, 0, 0, 0}},
         21},
        {"mirrored vertically: step -256",
         {0, 30, 0, 0, 5, 0, 5, 30},
         {{5, 0, 0, 30}, {5, 1, 0, 29}, {5, 29, 0, 1}, {5, 30, 0, 0}},
         31},
        {"one pixel", {5, 7, 5, 7, 100, 50, 100, 50}, {{100, 50, 5, 7}}, 1},
        {"one column samples sx1, step 2560 down",
         {3, 0, 30, 30, 10, 0, 10, 3},
         {{10, 0, 3, 0}, {10, 1, 3, 10}, {10, 2, 3, 20}, {10, 3, 3, 30}},
         4},
        {"one row samples sy1, step 2560 across",
         {0, 4, 30, 30, 0, 10, 3, 10},
         {{0, 10, 0, 4}, {1, 10, 10, 4}, {2, 10, 20, 4}, {3, 10, 30, 4}},
         4},
        {"step 512: the last row samples row 200, read as row 199",
         {0, 0, 320, 200, 0, 0, 0, 100},
         {{0, 0, 0, 0}, {0, 1, 0, 2}, {0, 99, 0, 198}, {0, 100, 0, 199}},
         101},
        {"step 506: the last row samples row 199",
         {0, 0, 320, 200, 0, 0, 0, 101},
         {{0, 1, 0, 1}, {0, 50, 0, 98}, {0, 100, 0, 197}, {0, 101, 0, 199}},
         102},
        {"dx1 > dx2 writes nothing", {0, 0, 30, 30, 5, 0, 4, 10}, {}, 0},
        {"dy1 > dy2 writes nothing", {0, 0, 30, 30, 0, 10, 5, 9}, {}, 0},
        {"both reversed write nothing", {0, 0, 30, 30, 5, 10, 4, 9}, {}, 0},
    };
    for (const sample_case &c : cases) {
        SCOPED_TRACE(c.name);
        buffers b;
        b.run(c.args);
        for (const sample &p : c.samples)
            EXPECT_EQ(b.d(p.dx, p.dy), b.s(p.sx, p.sy)) << "at " << p.dx << "," << p.dy;
        EXPECT_EQ(b.written(), c.written);
        EXPECT_TRUE(b.clean());
    }
}

TEST(stretch_rect, full_zoom_rows_spill_one_byte_into_the_next_row) {
    buffers b;
    const int args[8] = {0, 0, 30, 30, 0, 0, 320, 160}; // xstep 24, ystep 48
    b.run(args);
    // Columns through step 24: 10 -> 0, 11 -> 1, 319 -> 29; rows through 48: 5 -> 0, 6 -> 1.
    EXPECT_EQ(b.d(10, 0), b.s(0, 0));
    EXPECT_EQ(b.d(11, 0), b.s(1, 0));
    EXPECT_EQ(b.d(319, 0), b.s(29, 0));
    EXPECT_EQ(b.d(319, 6), b.s(29, 1));
    EXPECT_EQ(b.d(319, 160), b.s(29, 30));
    // Column 0 of rows 1..160 is the row's own first sample (it overwrote the spill)...
    EXPECT_EQ(b.d(0, 5), b.s(0, 0));
    EXPECT_EQ(b.d(0, 6), b.s(0, 1));
    EXPECT_EQ(b.d(0, 160), b.s(0, 30));
    // ...and the last row's 321st byte, source column 30, stays in column 0 of row 161.
    EXPECT_EQ(b.d(0, 161), b.s(30, 30));
    EXPECT_EQ(b.d(1, 161), untouched);
    EXPECT_EQ(b.written(), 161 * 320 + 1);
    EXPECT_TRUE(b.clean());
}

// The plain loop, as the plain build runs it, with the steps worked out here on their own.
void reference(const int c[8], const uint8_t *src, uint8_t *dst) {
    const auto step = [](int64_t a, int64_t b, int64_t da, int64_t db) -> int64_t {
        return da == db ? 0 : int64_t(std::trunc(double(b - a) / double(db - da) * 256.0));
    };
    if (c[5] > c[7]) return;
    stretch_plain_rows(c[0], c[1], c[4], c[5], c[6], c[7], step(c[0], c[2], c[4], c[6]),
                       step(c[1], c[3], c[5], c[7]), src, dst);
}

void expect_as_reference(const int c[8]) {
    buffers b, ref;
    b.run(c);
    reference(c, ref.src(), ref.dst());
    EXPECT_TRUE(b.clean());
    int diff = 0;
    for (int i = 0; i < 64000; i++) diff += b.dst()[i] != ref.dst()[i];
    EXPECT_EQ(diff, 0) << "args " << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " "
                       << c[4] << " " << c[5] << " " << c[6] << " " << c[7];
}

TEST(stretch_rect, matches_the_plain_loop_on_random_rectangles) {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> near(-40, 360);
    for (int i = 0; i < 300; i++) {
        int c[8];
        for (int &v : c) v = near(rng);
        expect_as_reference(c);
    }
    // The scenes' own calls: every size of the zoom, and the jitter's edges at their extremes.
    for (int z = 1; z <= 160; z++) {
        const int c[8] = {0, 0, 30, 30, 0, 0, 2 * z, z};
        expect_as_reference(c);
    }
    for (int r = 0; r < 16; r++) {
        const int c[8] = {0,
                          0,
                          320,
                          200,
                          50 - r % 2 * 4,
                          50 - r / 2 % 2 * 4,
                          270 + r / 4 % 2 * 4,
                          150 + r / 8 * 4};
        expect_as_reference(c);
    }
    // Blow-ups whose repeated rows spill, are cut by either end of either picture, run
    // mirrored, or all read the same clamped source row.
    const int blow_ups[][8] = {
        {0, 0, 30, 30, 0, 150, 320, 199},     // the last rows lose their spill at the end
        {0, 0, 30, 30, -5, -3, 330, 40},      // rows begin above the picture
        {0, 0, 30, 30, 100, 120, 500, 260},   // rows wider than the picture, past its end
        {30, 30, 0, 0, 0, 0, 320, 160},       // mirrored both ways
        {0, 190, 30, 230, 0, 0, 320, 160},    // source rows past the bottom
        {0, -40, 30, -10, 0, 0, 320, 160},    // source rows above the top
        {300, 190, 400, 199, 0, 0, 319, 199}, // reads cut at the end of the source
        {5, 0, 5, 30, 0, 0, 320, 160},        // one source column: step 0
        {0, 0, 30, 0, 0, 0, 320, 160},        // one source row for every destination row
        // Rows a dozen times wider than the picture, each overwriting most of the one before:
        // drawn last row first, with the source cut at either side and mirrored.
        {0, 0, 319, 199, -2000, -5, 2000, 210},
        {300, 250, -20, -30, -1000, -3, 1500, 190},
        {-400, 0, 700, 199, -1900, 0, 1700, 199},
    };
    for (const auto &c : blow_ups) expect_as_reference(c);
    // Rectangles reaching far outside both pictures, rows wider than the picture.
    std::uniform_int_distribution<int> wide(-1500, 1800);
    for (int i = 0; i < 8; i++) {
        int c[8];
        for (int &v : c) v = wide(rng);
        expect_as_reference(c);
    }
}

TEST(stretch_rect, extreme_coordinates_stay_inside_both_pictures) {
    const int edges[] = {-70000, -69999, -321, -1, 0, 1, 199, 200, 319, 320, 63999, 70000};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, int(std::size(edges)) - 1);
    std::uniform_int_distribution<int> any(-70000, 70000);
    for (int i = 0; i < 300; i++) {
        int c[8];
        for (int &v : c) v = i % 3 == 2 ? any(rng) : edges[pick(rng)];
        buffers b;
        b.run(c);
        EXPECT_TRUE(b.clean()) << "case " << i;
    }
    // A full-width sweep over every row from far above to far below: the rows that land in
    // the picture must still be the right ones.
    buffers b;
    const int sweep[8] = {0, -70000, 319, 70000, 0, -70000, 319, 70000};
    b.run(sweep);
    EXPECT_TRUE(b.clean());
    // Destination row y is row 70000 + y of the rectangle; ystep 256 maps it to source row
    // y, which is inside the picture for y 0..199.
    EXPECT_EQ(b.d(0, 0), b.s(0, 0));
    EXPECT_EQ(b.d(123, 77), b.s(123, 77));
    EXPECT_EQ(b.d(319, 199), b.s(319, 199));
}

} // namespace
