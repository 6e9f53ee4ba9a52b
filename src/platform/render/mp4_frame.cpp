#include "platform/render/mp4_frame.h"

#include "platform/host/dac_convert.h"
#include "platform/machine/mode13.h"

#include <cmath>

uint32_t mp4_frame_yuv(uint8_t r, uint8_t g, uint8_t b) {
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = (kr * r + kg * g + kb * b) / 255;
    const double u = (b / 255.0 - y) / (2 * (1 - kb)), v = (r / 255.0 - y) / (2 * (1 - kr));
    const auto level = [](double x) { return uint32_t(std::lround(x)); };
    return 0xFF000000u | level(16 + 219 * y) << 16 | level(128 + 224 * u) << 8 |
           level(128 + 224 * v);
}

void mp4_frame::resize(int width, int height) {
    width_ = width;
    height_ = height;
    scaler_.resize(width, height);
    scaler_.set_streaming(false); // read straight back into the planes
    scaler_.forget();
    frame_.resize(mode13_frame_bytes);
    fitted_.resize(size_t(width) * size_t(height));
    planes_.resize(size_t(width) * size_t(height) * 3 / 2);
}

void mp4_frame::convert(const uint8_t *vram, const uint8_t *dac) {
    uint32_t yuv[256];
    for (int i = 0; i < 256; i++)
        yuv[i] = mp4_frame_yuv(dac_convert_level(dac[3 * i]), dac_convert_level(dac[3 * i + 1]),
                               dac_convert_level(dac[3 * i + 2]));
    for (int i = 0; i < mode13_frame_bytes; i++) frame_[i] = yuv[vram[i]];
    const frame_scaler::band rows = scaler_.scale_changed(frame_.data(), fitted_.data(), width_);
    const size_t w = size_t(width_), cw = w / 2;
    uint8_t *y_plane = planes_.data();
    uint8_t *u_plane = y_plane + w * size_t(height_), *v_plane = u_plane + cw * size_t(height_ / 2);
    // Whole pairs of rows: each chroma row is the mean of two.
    for (int r = rows.first & ~1; r < rows.end; r += 2) {
        const uint32_t *top = fitted_.data() + size_t(r) * w, *bottom = top + w;
        uint8_t *y0 = y_plane + size_t(r) * w, *y1 = y0 + w;
        uint8_t *u = u_plane + size_t(r / 2) * cw, *v = v_plane + size_t(r / 2) * cw;
        for (size_t x = 0; x < w; x++) {
            y0[x] = uint8_t(top[x] >> 16);
            y1[x] = uint8_t(bottom[x] >> 16);
        }
        for (size_t x = 0; x < cw; x++) {
            const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x],
                           d = bottom[2 * x + 1];
            const auto mean = [&](int shift) {
                return uint8_t(((a >> shift & 255) + (b >> shift & 255) + (c >> shift & 255) +
                                (d >> shift & 255) + 2) >>
                               2);
            };
            u[x] = mean(8);
            v[x] = mean(0);
        }
    }
}
