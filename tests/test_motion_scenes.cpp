#include "platform/dos/rand.h"
#include "scene_fixture.h"
#include "show/motion_scenes.h"

namespace {

using motion_scenes = scene_test;

TEST_F(motion_scenes, first_zoom_pass_blows_up_six_corner_pixels) {
    const uint8_t *src = show().pic_i1;
    const int64_t before = refresh_retrace_at(clock_now_ns());
    scene_zoom(show());
    EXPECT_EQ(2, show().zoom_size);
    // The frame is copied after the retrace wait: the pass ends one copy after the retrace.
    EXPECT_EQ(clock_now_ns(), refresh_retrace_start_ns(before + 1) + card_frame_copy_ns());

    const int sx[3] = {0, 15, 30};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(src[(y * 30) * 320 + sx[x]], show().back_buffer[y * 320 + x])
                << x << "," << y;
    // Nothing else is drawn; the buffer started all 0 and the pattern has no 0 there.
    EXPECT_EQ(0, show().back_buffer[3]);
    EXPECT_EQ(0, show().back_buffer[2 * 320]);
    // Copied inside the blanking of the retrace waited for, ahead of the beam: that refresh
    // shows it.
    const test_frame &f = test_host_frames().back();
    EXPECT_EQ(f.last_retrace, before + 1);
    EXPECT_EQ(0, memcmp(f.vram, show().back_buffer, 64000));
    EXPECT_EQ(0, memcmp(f.dac, show().base_palette, 768));
}

TEST_F(motion_scenes, zoom_stops_at_full_size) {
    for (int i = 0; i < 200; i++) scene_zoom(show());
    EXPECT_EQ(160, show().zoom_size);
    EXPECT_EQ(refresh_retrace_start_ns(200) + card_frame_copy_ns(), clock_now_ns())
        << "one retrace per pass";
    // At full size the 321st byte of each row lands in column 0 of the next; the last row's
    // stays there, in row 161.
    EXPECT_EQ(show().pic_i1[30 * 320 + 29], show().back_buffer[160 * 320 + 319]);
    EXPECT_EQ(show().pic_i1[30 * 320 + 30], show().back_buffer[161 * 320 + 0]);
}

TEST_F(motion_scenes, first_jitter_pass_then_a_smear_pass) {
    srand(1); // the generator as the program starts it
    const std::vector<uint8_t> i3(show().pic_i3, show().pic_i3 + 64000);
    const std::vector<uint8_t> i5(show().pic_i5, show().pic_i5 + 64000);
    memset(show().back_buffer, 0xEE, 64000);

    scene_jitter(show());
    EXPECT_EQ(2, show().smear_offset);
    EXPECT_TRUE(std::equal(i3.begin() + 5, i3.begin() + 16005, show().pic_i3));
    EXPECT_TRUE(std::equal(i3.begin() + 16000, i3.end(), show().pic_i3 + 16000));

    // The first four draws give r1 = 2, r2 = 4, r3 = 2, r4 = 4: the rectangle (46, 48)-(274, 152).
    const uint8_t *b = show().back_buffer;
    int left = 320, top = 200, right = -1, bottom = -1;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            if (b[y * 320 + x] != 0xEE) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(46, left);
    EXPECT_EQ(48, top);
    EXPECT_EQ(274, right);
    EXPECT_EQ(152, bottom);
    EXPECT_EQ(show().pic_i3[0], b[48 * 320 + 46]);

    scene_smear(show());
    EXPECT_EQ(7, show().smear_offset);
    EXPECT_TRUE(std::equal(i5.begin() + 7, i5.begin() + 16007, show().pic_i5));
    EXPECT_TRUE(std::equal(i5.begin() + 16000, i5.end(), show().pic_i5 + 16000));
    const test_frame &f = frame_now();
    EXPECT_EQ(0, memcmp(f.vram, show().pic_i5, 64000));
}

TEST(smear_picture, reads_past_the_end_wrap_to_the_start) {
    struct {
        int shift;
    } cases[] = {{0},     {5},     {15999}, {16000},  {47995},      {48000},
                 {48001}, {63999}, {64000}, {100000}, {2147483647}, {-5}};
    for (const auto &c : cases) {
        std::vector<uint8_t> pic = pattern_picture(3), expected = pic;
        const int64_t step = ((int64_t(c.shift) % 64000) + 64000) % 64000;
        for (int64_t k = 0; k < 16000; k++) expected[k] = expected[(k + step) % 64000];
        smear_picture(pic.data(), c.shift);
        EXPECT_EQ(expected, pic) << "shift " << c.shift;
    }
}

} // namespace
