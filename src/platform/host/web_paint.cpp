#include "platform/host/web_paint.h"

#include "platform/host/dac_convert.h"
#include "platform/host/frame_scale.h"
#include "platform/machine/mode13.h"

#include <emscripten/emscripten.h>
#include <vector>

namespace {

struct paint_state {
    frame_scaler scaler;
    std::vector<uint32_t> picture; // RGBA bytes in each pixel
    uint32_t frame[mode13_frame_bytes];
    uint8_t input[mode13_frame_bytes + mode13_dac_bytes];
};

paint_state paint;

// 0xFFRRGGBB as the bytes R, G, B, A: the canvas's order. Each channel is fitted on its own,
// so the fit does not mind the order.
uint32_t rgba_bytes(uint32_t argb) {
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t *web_paint_input() {
    return paint.input;
}

EMSCRIPTEN_KEEPALIVE uint8_t *web_paint_resize(int32_t w, int32_t h) {
    paint_state &p = paint;
    p.picture.assign(size_t(w) * size_t(h), 0xFF000000u);
    p.scaler.resize(w, h);
    p.scaler.forget(); // the canvas is cleared as its size is set, even to the same size
    return reinterpret_cast<uint8_t *>(p.picture.data());
}

EMSCRIPTEN_KEEPALIVE uint32_t web_paint_frame() {
    paint_state &p = paint;
    uint32_t colours[256];
    dac_convert_colours(p.input + mode13_frame_bytes, colours);
    for (uint32_t &c : colours) c = rgba_bytes(c);
    for (int i = 0; i < mode13_frame_bytes; i++) p.frame[i] = colours[p.input[i]];
    const frame_scaler::band rows =
        p.scaler.scale_changed(p.frame, p.picture.data(), p.scaler.width());
    return uint32_t(rows.first) | uint32_t(rows.end) << 16;
}

EMSCRIPTEN_KEEPALIVE const uint8_t *web_paint_frame_rgba() {
    return reinterpret_cast<const uint8_t *>(paint.frame);
}

} // extern "C"
