// The DAC palette: upload and read back, one entry or all, rotation in memory, and fades.
#pragma once
#include "display/vga.h"

void vga_set_color(int index, const uint8_t color[3]);
void vga_get_color(int index, uint8_t color[3]);
void vga_set_palette(const vga_palette palette);
void vga_get_palette(vga_palette palette);

// Entries first..last-1 take the colour of the next entry; entry last takes first's old one.
void vga_rotate_palette(int first, int last, vga_palette palette);

// 63 steps, one per retrace, each moving every level by at most one towards the goal; the
// caller's palettes are not changed.
void vga_fade_out(const vga_palette palette);
void vga_fade_white(const vga_palette palette);
void vga_fade_to(const vga_palette from, const vga_palette to);
