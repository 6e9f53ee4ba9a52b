#include "platform/host/dac_convert.h"

#include "platform/machine/mode13.h"

void dac_convert_colours(const uint8_t *dac, uint32_t colours[256]) {
    for (int i = 0; i < 256; i++) {
        colours[i] = 0xFF000000u | uint32_t(dac_convert_level(dac[i * 3])) << 16 |
                     uint32_t(dac_convert_level(dac[i * 3 + 1])) << 8 |
                     dac_convert_level(dac[i * 3 + 2]);
    }
}

void dac_convert_frame(const uint8_t *vram, const uint8_t *dac, uint32_t *out) {
    uint32_t colours[256];
    dac_convert_colours(dac, colours);
    for (int i = 0; i < mode13_frame_bytes; i++) out[i] = colours[vram[i]];
}
