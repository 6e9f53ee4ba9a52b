#include "platform/host/web_paint.h"

#include "platform/host/dac_convert.h"
#include "platform/host/frame_scale.h"
#include "platform/machine/mode13.h"

#include <emscripten/emscripten.h>
#include <vector>

namespace {

struct paint_state {
    frame_scaler scaler;
    std::vector<uint32_t> pictures, retired; // three fits, RGBA bytes in each pixel
    uint32_t frame[mode13_frame_bytes];
};

paint_state paint;

// 0xFFRRGGBB as the bytes R, G, B, A: the canvas's order. Each channel is fitted on its own,
// so the fit does not mind the order.
uint32_t rgba_bytes(uint32_t argb) {
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t *web_paint_resize(int32_t w, int32_t h) {
    paint_state &p = paint;
    p.retired = std::move(p.pictures);
    p.pictures.assign(3 * size_t(w) * size_t(h), 0xFF000000u);
    p.scaler.resize(w, h);
    return reinterpret_cast<uint8_t *>(p.pictures.data());
}

EMSCRIPTEN_KEEPALIVE void web_paint_frame(const web_frame *f, uint8_t *out) {
    paint_state &p = paint;
    uint32_t colours[256];
    dac_convert_colours(f->dac, colours);
    for (uint32_t &c : colours) c = rgba_bytes(c);
    for (int i = 0; i < mode13_frame_bytes; i++) p.frame[i] = colours[f->vram[i]];
    p.scaler.scale(p.frame, reinterpret_cast<uint32_t *>(out), p.scaler.width());
}

EMSCRIPTEN_KEEPALIVE const uint8_t *web_paint_frame_rgba() {
    return reinterpret_cast<const uint8_t *>(paint.frame);
}

} // extern "C"
