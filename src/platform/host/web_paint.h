// The page's painting, a WebAssembly module of its own (painter.wasm) in the page's painter
// (web/page/painter.js), with memory of its own: a frame the painter took from host_web's
// hand-over, through its DAC and fitted with the window's sharp fit (frame_scale.h) into a
// picture of the canvas's size in device pixels, as RGBA bytes the canvas's ImageData reads in
// place, so that neither a copy nor the browser's compositor scales it.
#pragma once
#include <cstdint>

extern "C" {
// Where the painter puts the frame to paint: video memory, then the DAC's 768 bytes.
uint8_t *web_paint_input();
// The picture's size (w, h >= 1): where the picture lies, w * h * 4 bytes. Memory may grow.
uint8_t *web_paint_resize(int32_t w, int32_t h);
// The input into the picture, where only the rows that differ from the last frame's are written:
// returns those rows, first | end << 16 (first == end when none differ).
uint32_t web_paint_frame();
// The 320 x 200 frame last painted, as RGBA bytes before the fit (for the page's test hook).
const uint8_t *web_paint_frame_rgba();
}
