#include "display/palette.h"
#include "scene_fixture.h"
#include "show/picture_scenes.h"

#include <algorithm>

namespace {

// Rotating entries first..last one step towards lower indices, as a reference independent of
// the byte-shifting loop: std::rotate on whole entries.
void reference_rotate(uint8_t *pal, int first, int last, int times) {
    std::vector<std::array<uint8_t, 3>> e(256);
    for (int i = 0; i < 256; i++) std::copy_n(pal + i * 3, 3, e[i].begin());
    for (int t = 0; t < times; t++)
        std::rotate(e.begin() + first, e.begin() + first + 1, e.begin() + last + 1);
    for (int i = 0; i < 256; i++) std::copy_n(e[i].begin(), 3, pal + i * 3);
}

using picture_scenes = scene_test;

TEST_F(picture_scenes, still_shows_its_picture_in_the_base_palette_after_a_cycle) {
    scene_cycle(show(), "GFX\\i4.PCX", 50);
    scene_cycle(show(), "GFX\\i4.PCX", 50);
    ASSERT_NE(0, memcmp(show().cycle_palette, show().base_palette, 768));

    scene_still(show(), "GFX\\i7.PCX");
    const test_frame &f = frame_now();
    EXPECT_EQ(0, memcmp(f.vram, file_picture(7).data(), 64000));
    EXPECT_EQ(0, memcmp(f.dac, show().base_palette, 768));
}

TEST_F(picture_scenes, cycle_pass_rotates_once_and_ends_at_a_retrace_start) {
    vga_palette expected;
    memcpy(expected, show().base_palette, 768);
    for (int pass = 1; pass <= 3; pass++) {
        const int64_t before = refresh_retrace_at(clock_now_ns());
        scene_cycle(show(), "GFX\\i4.PCX", 50);
        const int64_t now = clock_now_ns();
        // A pass ends exactly at the start of the next retrace: one wait per pass.
        EXPECT_EQ(now, refresh_retrace_start_ns(before + 1)) << "pass " << pass;

        reference_rotate(expected, 50, 255, 1);
        EXPECT_EQ(0, memcmp(show().cycle_palette, expected, 768)) << "pass " << pass;
        // The turn is uploaded right after the wait: the refresh waited for shows it.
        const test_frame &f = frame_now();
        EXPECT_EQ(f.first_retrace, before + 1) << "pass " << pass;
        EXPECT_EQ(0, memcmp(f.vram, file_picture(4).data(), 64000));
        EXPECT_EQ(0, memcmp(f.dac, expected, 768));
    }
}

TEST_F(picture_scenes, position_five_continues_the_rotation_of_position_two) {
    for (int i = 0; i < 10; i++) scene_cycle(show(), "GFX\\i4.PCX", 50);
    for (int i = 0; i < 4; i++) scene_cycle(show(), "GFX\\i6.PCX", 10);

    vga_palette expected;
    memcpy(expected, show().base_palette, 768);
    reference_rotate(expected, 50, 255, 10);
    reference_rotate(expected, 10, 255, 4);
    EXPECT_EQ(0, memcmp(show().cycle_palette, expected, 768));
    // The entries below the range never move.
    EXPECT_EQ(0, memcmp(show().cycle_palette, show().base_palette, 30));
    const test_frame &f = frame_now();
    EXPECT_EQ(0, memcmp(f.vram, file_picture(6).data(), 64000));
}

} // namespace
