#include "show/motion_scenes.h"

#include "display/palette.h"
#include "display/screen.h"
#include "pictures/stretch.h"
#include "platform/dos/rand.h"

#include <cstdint>

// The smear distance only ever grows; let it wrap like the 32-bit register it was instead of
// overflowing after days of position 4.
static int wrapping_add(int a, int b) {
    return int(uint32_t(a) + uint32_t(b));
}

void smear_picture(picture pic, int shift) {
    // Past the end of the picture the read wraps to its start, so the stream keeps flowing
    // instead of freezing or going black.
    const int64_t step = ((int64_t(shift) % 64000) + 64000) % 64000;
    for (int64_t k = 0; k < 16000; k++) {
        int64_t from = k + step;
        if (from >= 64000) from -= 64000;
        pic[k] = pic[from];
    }
}

void scene_zoom(show_state &show) {
    vga_set_palette(show.base_palette);
    stretch_rect(0, 0, 30, 30, 0, 0, 2 * show.zoom_size, show.zoom_size, show.pic_i1,
                 show.back_buffer);
    vga_wait_retrace();
    if (show.zoom_size <= 159) show.zoom_size++;
    vga_show_frame(show.back_buffer);
}

void scene_jitter(show_state &show) {
    vga_set_palette(show.base_palette);
    smear_picture(show.pic_i3, wrapping_add(show.smear_offset, 5));
    show.smear_offset = wrapping_add(show.smear_offset, 2);
    const int r1 = rand() % 5;
    const int r2 = rand() % 5;
    const int r3 = rand() % 5;
    const int r4 = rand() % 5;
    stretch_rect(0, 0, 320, 200, 50 - r4, 50 - r3, 270 + r2, 150 + r1, show.pic_i3,
                 show.back_buffer);
    vga_wait_retrace();
    vga_show_frame(show.back_buffer);
}

void scene_smear(show_state &show) {
    smear_picture(show.pic_i5, wrapping_add(show.smear_offset, 5));
    show.smear_offset = wrapping_add(show.smear_offset, 5);
    vga_show_frame(show.pic_i5);
    vga_set_palette(show.base_palette);
}
