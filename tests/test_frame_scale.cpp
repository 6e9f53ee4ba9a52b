// The CPU fit of the card's frame into the window's 4:3 view: sharp (whole-pixel blow-up, at
// most one blended pixel where two frame pixels meet), nothing lost, and the colours a linear
// fit of the blown-up frame gives.
#include "platform/host/frame_scale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct fit {
    int in, out;
};
// Exact multiples, the test window's 533 x 400 view, fits just over a multiple, full screens.
const fit fits[] = {{320, 320},  {320, 640}, {200, 400},  {320, 533},  {320, 321}, {200, 201},
                    {320, 1024}, {200, 768}, {320, 1440}, {200, 1080}, {320, 2560}};

TEST(frame_scale, every_fit_is_sharp_and_shows_every_frame_pixel) {
    for (const fit &f : fits) {
        SCOPED_TRACE(std::to_string(f.in) + " to " + std::to_string(f.out));
        const std::vector<scale_tap> taps = scale_taps(f.in, f.out);
        ASSERT_EQ(size_t(f.out), taps.size());
        EXPECT_EQ(0, taps.front().a);
        EXPECT_EQ(f.in - 1, taps.back().b);
        std::vector<int> mixes_after(size_t(f.in), 0); // blends of pixel i with pixel i + 1
        std::vector<int> shown(size_t(f.in), 0);       // output pixels mostly of pixel i
        std::vector<int> pure(size_t(f.in), 0);
        for (size_t x = 0; x < taps.size(); x++) {
            const scale_tap &t = taps[x];
            ASSERT_TRUE(t.b == t.a || t.b == t.a + 1) << "x " << x;
            ASSERT_EQ(t.a == t.b, t.w_256 == 0) << "x " << x;
            ASSERT_LT(t.w_256, 256) << "x " << x;
            if (x > 0) {
                ASSERT_GE(t.a, taps[x - 1].a) << "x " << x;
            }
            if (t.w_256 == 0) pure[t.a]++;
            if (t.w_256 != 0) mixes_after[t.a]++;
            shown[t.w_256 < 128 ? t.a : t.b]++;
        }
        for (int i = 0; i < f.in; i++) {
            // More than one blend across an edge would be a blurred edge.
            EXPECT_LE(mixes_after[size_t(i)], 1) << "edge after frame pixel " << i;
            EXPECT_GT(shown[size_t(i)], 0) << "frame pixel " << i << " is lost";
        }
        // A whole multiple is a plain blow-up: every frame pixel exactly k times, no blend.
        if (f.out % f.in == 0) {
            for (int i = 0; i < f.in; i++) EXPECT_EQ(f.out / f.in, pure[size_t(i)]) << i;
        }
    }
}

// One channel of the linear fit of the frame blown up by k, at output pixel x, in doubles.
double reference(const std::vector<uint8_t> &line, int out, int x) {
    const int in = int(line.size()), k = (out + in - 1) / in, big = in * k;
    const double u = std::clamp((x + 0.5) * big / out - 0.5, 0.0, double(big - 1));
    const int i0 = int(u), i1 = std::min(i0 + 1, big - 1);
    return line[size_t(i0 / k)] * (1 - (u - i0)) + line[size_t(i1 / k)] * (u - i0);
}

TEST(frame_scale, the_output_is_the_linear_fit_of_the_blown_up_frame) {
    // Red follows the column, green the row: a wrong tap along either axis shows in one.
    std::vector<uint32_t> frame(320 * 200);
    std::vector<uint8_t> reds(320), greens(200);
    for (int x = 0; x < 320; x++) reds[size_t(x)] = uint8_t(x * 251 % 256);
    for (int y = 0; y < 200; y++) greens[size_t(y)] = uint8_t(y * 97 % 256);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            frame[size_t(y * 320 + x)] =
                0xFF000000u | uint32_t(reds[size_t(x)]) << 16 | uint32_t(greens[size_t(y)]) << 8;
    for (const auto &[w, h] : {std::pair{533, 400}, {1024, 768}, {321, 201}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        frame_scaler s;
        s.resize(w, h);
        ASSERT_EQ(w, s.width());
        ASSERT_EQ(h, s.height());
        const int pitch = w + 7; // a row of the output may be longer than the picture
        std::vector<uint32_t> out(size_t(pitch) * h + 1, 0x12345678u);
        s.scale(frame.data(), out.data(), pitch);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const uint32_t p = out[size_t(y * pitch + x)];
                ASSERT_NEAR(reference(reds, w, x), double(p >> 16 & 0xFF), 1.0) << x << "," << y;
                ASSERT_NEAR(reference(greens, h, y), double(p >> 8 & 0xFF), 1.0) << x << "," << y;
            }
            for (int x = w; x < pitch; x++) ASSERT_EQ(0x12345678u, out[size_t(y * pitch + x)]);
        }
        EXPECT_EQ(0x12345678u, out.back());
    }
}

// Every channel random, alpha too, so that a lane mixed with the wrong weight or neighbour shows.
std::vector<uint32_t> noise_frame(uint32_t seed) {
    std::vector<uint32_t> frame(320 * 200);
    for (uint32_t &p : frame) {
        seed = seed * 1664525u + 1013904223u;
        p = seed ^ seed >> 13;
    }
    return frame;
}

TEST(frame_scale, the_scaler_writes_what_the_plain_fit_writes) {
    // The window and full-screen views, exact multiples, fits just over one, shrinks, sizes
    // whose last run is shorter than a store, one far wider than eight pixels a frame pixel.
    const std::pair<int, int> sizes[] = {
        {533, 400}, {1280, 960}, {1440, 1080}, {1024, 768}, {320, 200}, {640, 400},   {321, 201},
        {319, 199}, {100, 60},   {1, 1},       {7, 5},      {963, 722}, {2560, 1600}, {3000, 2250}};
    frame_scaler s;
    // Rounds: the stores each size picks, then through the caches and past them for all (the
    // later rounds resize a used scaler); with AVX2 where the CPU has it, then without.
    for (uint32_t round = 0; round < 6; round++) {
        if (round % 3 == 0) s.set_avx2(round == 0);
        for (const auto &[w, h] : sizes) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", round " +
                         std::to_string(round));
            s.resize(w, h);
            if (round % 3 > 0) s.set_streaming(round % 3 == 2);
            const int pitch = w + 3;
            std::vector<uint32_t> want(size_t(pitch) * h + 1, 0x12345678u), got = want;
            // Two frames in turn through one scaler: nothing of the first may stay.
            for (uint32_t seed : {round + 1, round + 7}) {
                const std::vector<uint32_t> frame = noise_frame(seed);
                frame_scale_plain(s.cols(), s.rows(), frame.data(), want.data(), pitch);
                s.scale(frame.data(), got.data(), pitch);
                for (int y = 0; y < h; y++)
                    ASSERT_EQ(0, memcmp(&want[size_t(y) * pitch], &got[size_t(y) * pitch],
                                        size_t(pitch) * 4))
                        << "row " << y;
                EXPECT_EQ(0x12345678u, got.back());
            }
        }
    }
}

// Frames that change in a band of rows, in one row at either edge, not at all, and wholly,
// each into an output that holds the one before: what is there after each is the plain fit of
// that frame, and the band told holds every output row that changed.
TEST(frame_scale, only_changed_rows_are_scaled_again) {
    struct step {
        int first, end; // frame rows changed
    };
    const step steps[] = {{40, 93}, {0, 1}, {199, 200}, {7, 7}, {0, 200}, {120, 121}};
    for (const auto &[w, h] : {std::pair{533, 400}, {1440, 1080}, {320, 200}, {321, 201}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        frame_scaler s;
        s.resize(w, h);
        const int pitch = w + 5;
        std::vector<uint32_t> frame = noise_frame(3), got(size_t(pitch) * h, 0x12345678u);
        std::vector<uint32_t> want = got, before = got;
        const frame_scaler::band whole = s.scale_changed(frame.data(), got.data(), pitch);
        EXPECT_EQ(0, whole.first);
        EXPECT_EQ(h, whole.end);
        uint32_t seed = 11;
        for (const step &c : steps) {
            SCOPED_TRACE("frame rows " + std::to_string(c.first) + "-" + std::to_string(c.end));
            const std::vector<uint32_t> other = noise_frame(seed++);
            std::copy(other.begin() + c.first * 320, other.begin() + c.end * 320,
                      frame.begin() + c.first * 320);
            frame_scale_plain(s.cols(), s.rows(), frame.data(), want.data(), pitch);
            before = got;
            const frame_scaler::band b = s.scale_changed(frame.data(), got.data(), pitch);
            for (int y = 0; y < h; y++) {
                const size_t at = size_t(y) * pitch;
                ASSERT_EQ(0, memcmp(&want[at], &got[at], size_t(w) * 4)) << "row " << y;
                if (memcmp(&before[at], &got[at], size_t(w) * 4) != 0) {
                    ASSERT_GE(y, b.first) << "changed row " << y << " outside the band";
                    ASSERT_LT(y, b.end) << "changed row " << y << " outside the band";
                }
            }
            if (c.first == c.end) {
                EXPECT_EQ(b.first, b.end);
            } else {
                // No wider than the output rows that show the changed frame rows.
                EXPECT_GE(b.first, (c.first * h) / 200 - 1);
                EXPECT_LE(b.end, (c.end * h + 199) / 200 + 1);
            }
        }
        // After forget() the whole frame goes out again, over whatever the output holds.
        std::fill(got.begin(), got.end(), 0u);
        s.forget();
        const frame_scaler::band again = s.scale_changed(frame.data(), got.data(), pitch);
        EXPECT_EQ(0, again.first);
        EXPECT_EQ(h, again.end);
        for (int y = 0; y < h; y++)
            ASSERT_EQ(0, memcmp(&want[size_t(y) * pitch], &got[size_t(y) * pitch], size_t(w) * 4))
                << "row " << y;
    }
}

} // namespace
