#include "platform/dac_convert.h"

#include "platform/card.h"

void dac_colours(const uint8_t *dac, uint32_t colours[256]) {
    for (int i = 0; i < 256; i++) {
        colours[i] = 0xFF000000u | uint32_t(dac_level_to_8bit(dac[i * 3])) << 16 |
                     uint32_t(dac_level_to_8bit(dac[i * 3 + 1])) << 8 |
                     dac_level_to_8bit(dac[i * 3 + 2]);
    }
}

void dac_convert_frame(const uint8_t *vram, const uint8_t *dac, uint32_t *out) {
    uint32_t colours[256];
    dac_colours(dac, colours);
    for (int i = 0; i < vga_frame_bytes; i++) out[i] = colours[vram[i]];
}
