// One emulated frame as a PNG: 320 x 200, 8-bit indexed, the pixels the video memory's
// indices and the PLTE the DAC with each 6-bit level scaled to 8 bits.
#pragma once
#include <cstdint>
#include <vector>

// Encode a frame into out (replacing what it held). False when libpng fails.
bool png_frame_encode(const uint8_t *vram, const uint8_t *dac, std::vector<uint8_t> &out);

// Give a PNG from png_frame_encode the palette of another DAC, in place: what a cycling
// palette changes from frame to frame. False when png is not such a file.
bool png_frame_replace_palette(std::vector<uint8_t> &png, const uint8_t *dac);
