// PCX pictures (8 bits, one plane, run-length encoded) and their 256-colour palettes.
// An unopenable file ends the program with its message and status 1.
#pragma once
#include "display/vga.h"

// Decode the pixels of a PCX file into a picture (never more than its 64000 bytes).
// A file whose bytes equal the last one decoded gives that decode's pixels again.
void pcx_load_picture(const char *path, picture pic);

// Make the next load decode in full, as benchmarks of the decoder need.
void pcx_forget_last_decode();

// Read the palette at the end of a PCX file, each level divided by 4.
void pcx_load_palette(const char *path, vga_palette palette);
