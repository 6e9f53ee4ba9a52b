// The page's painting, done in the program's WebAssembly on the page's own thread: a frame the
// page took from host_web's hand-over, through its DAC and fitted with the window's sharp fit
// (frame_scale.h) into a picture of the canvas's size in device pixels, as RGBA bytes for the
// canvas's ImageData, so that the browser's compositor need not scale it. web/page/host.js calls
// these, and hands the pictures to the page's painter (web/page/painter.js), which draws them.
#pragma once
#include "platform/host/host_web.h"

#include <cstdint>

extern "C" {
// The pictures' size (w, h >= 1): where three pictures lie, one after another, w * h * 4 bytes
// each (the page passes them between its threads as a triple buffer). The three of the size
// before stay where they were until the next change of size, for the painter still drawing one.
uint8_t *web_paint_resize(int32_t w, int32_t h);
// The frame into the picture at out, one of the three.
void web_paint_frame(const web_frame *f, uint8_t *out);
// The 320 x 200 frame last painted, as RGBA bytes before the fit (for the page's test hook).
const uint8_t *web_paint_frame_rgba();
}
