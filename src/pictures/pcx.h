// PCX pictures (8 bits, one plane, run-length encoded) and their 256-colour palettes.
// An unopenable file ends the program with its message and status 1.
#pragma once
#include "display/vga.h"

// Decode the pixels of a PCX file into a picture (never more than its 64000 bytes).
void pcx_load_picture(const char *path, picture pic);

// Read the palette at the end of a PCX file, each level divided by 4.
void pcx_load_palette(const char *path, vga_palette palette);
