// The fit as first written down: every output pixel on its own, each channel mixed in turn.
#include "platform/host/frame_scale.h"

#include "platform/machine/mode13.h"

#include <cstddef>

namespace {

uint32_t mix(uint32_t p, uint32_t q, unsigned w_256) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The weights sum to 256 and 128 rounds to nearest, so a channel stays within 255 and
        // cannot spill into the next: 10 and 20 at weight 64 give 3328 >> 8 = 13.
        const unsigned c =
            ((p >> shift & 0xFF) * (256 - w_256) + (q >> shift & 0xFF) * w_256 + 128) >> 8;
        out |= uint32_t(c) << shift;
    }
    return out;
}

uint32_t across(const uint32_t *frame, int row, const scale_tap &col) {
    const uint32_t *line = frame + row * mode13_width;
    return mix(line[col.a], line[col.b], col.w_256);
}

} // namespace

void frame_scale_plain(const std::vector<scale_tap> &cols, const std::vector<scale_tap> &rows,
                       const uint32_t *frame, uint32_t *out, int out_pitch) {
    for (size_t y = 0; y < rows.size(); y++) {
        const scale_tap &r = rows[y];
        for (size_t x = 0; x < cols.size(); x++) {
            // Row r.b is read even at weight 0, so it must always be a valid frame row.
            const uint32_t a = across(frame, r.a, cols[x]), b = across(frame, r.b, cols[x]);
            // Pixels between the last column and out_pitch are left untouched.
            out[y * size_t(out_pitch) + x] = mix(a, b, r.w_256);
        }
    }
}
