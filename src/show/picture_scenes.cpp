#include "show/picture_scenes.h"

#include "display/palette.h"
#include "display/screen.h"
#include "pictures/pcx.h"

void scene_still(show_state &show, const char *path) {
    pcx_load_picture(path, show.back_buffer);
    vga_show_frame(show.back_buffer);
    vga_set_palette(show.base_palette);
}

void scene_cycle(show_state &show, const char *path, int first) {
    pcx_load_picture(path, show.back_buffer);
    vga_show_frame(show.back_buffer);
    vga_rotate_palette(first, 255, show.cycle_palette);
    vga_wait_retrace();
    vga_set_palette(show.cycle_palette);
}
