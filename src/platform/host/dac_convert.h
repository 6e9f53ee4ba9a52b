// The card's frame as the host shows it: palette indices through the DAC's 6-bit levels to
// 32-bit host pixels (0xFFRRGGBB).
#pragma once
#include <cstdint>

// A DAC level 0..63 as an 8-bit level: 0 stays 0, 63 becomes 255.
constexpr uint8_t dac_convert_level(uint8_t level) {
    return uint8_t(((level & 63) * 255 + 31) / 63);
}

// The host colour of each of the 256 DAC entries (768 levels).
void dac_convert_colours(const uint8_t *dac, uint32_t colours[256]);

// A 320 x 200 frame of palette indices to host pixels, through the DAC.
void dac_convert_frame(const uint8_t *vram, const uint8_t *dac, uint32_t *out);
