// What the show keeps for its whole run: the kept pictures, the palettes, the effect counters.
#pragma once
#include "display/vga.h"

struct mod_music;

struct show_state {
    mod_music *music;
    picture pic_i1;
    picture pic_i3;
    picture pic_i5;
    picture back_buffer;
    vga_palette base_palette;
    vga_palette cycle_palette;
    int zoom_size;
    int smear_offset;
};
