// The two records every part of the program shares.
#pragma once
#include <cstdint>

// 320 x 200 palette indices, row by row from the top-left pixel, stride 320: the layout of
// VGA memory in mode 0x13.
typedef uint8_t picture[64000];

// 256 entries of red, green, blue, each a DAC level 0..63, entry 0 first.
typedef uint8_t vga_palette[768];
