// The page's painting, done in the program's WebAssembly on the page's own thread: a frame the
// page took from host_web's hand-over, through its DAC and fitted with the window's sharp fit
// (frame_scale.h) into a picture of the canvas's size in device pixels, as RGBA bytes for the
// canvas's ImageData, so that the browser's compositor need not scale it. web/page/host.js calls
// these; the picture's rows a frame changed come back as a band, for the canvas to take only those.
#pragma once
#include "platform/host/host_web.h"

#include <cstdint>

struct web_paint_band {
    int32_t first, end; // output rows [first, end); empty when nothing changed
};

extern "C" {
// The picture's size (w, h >= 1); where its RGBA bytes lie, w * h * 4 of them. The next frame
// painted is painted whole.
uint8_t *web_paint_resize(int32_t w, int32_t h);
// The frame into the picture; the rows that changed.
const web_paint_band *web_paint_frame(const web_frame *f);
// The 320 x 200 frame last painted, as RGBA bytes before the fit (for the page's test hook).
const uint8_t *web_paint_frame_rgba();
}
