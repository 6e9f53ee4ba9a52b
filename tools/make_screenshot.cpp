// Writes the software centre's screenshot from one of the render's frames: the 320 x 200
// indexed PNG fitted to a 4:3 size with square pixels, as the window shows it (the same CPU fit).
// make_screenshot FRAME.png OUT.png WIDTH HEIGHT
#include "platform/host/frame_scale.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int frame_w = 320, frame_h = 200;

// The frame as host pixels (0xFFRRGGBB), or empty when it is not a 320 x 200 PNG.
std::vector<uint32_t> read_frame(const char *path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return {};
    if (image.width != frame_w || image.height != frame_h) {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB
    std::vector<uint32_t> pixels(frame_w * frame_h);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

bool write_rgb(const char *path, const std::vector<uint32_t> &pixels, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); i++) {
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char **argv) {
    const int w = argc == 5 ? std::atoi(argv[3]) : 0, h = argc == 5 ? std::atoi(argv[4]) : 0;
    if (w < frame_w || h < frame_h || w * 3 != h * 4) {
        std::fprintf(stderr, "usage: make_screenshot FRAME.png OUT.png WIDTH HEIGHT (4:3, "
                             "at least 320 x 240)\n");
        return 2;
    }
    const std::vector<uint32_t> frame = read_frame(argv[1]);
    if (frame.empty()) {
        std::fprintf(stderr, "make_screenshot: %s is not a 320 x 200 PNG\n", argv[1]);
        return 1;
    }
    frame_scaler scaler;
    scaler.resize(w, h);
    std::vector<uint32_t> out(size_t(w) * h);
    scaler.scale(frame.data(), out.data(), w);
    if (!write_rgb(argv[2], out, w, h)) {
        std::fprintf(stderr, "make_screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
