// Writes the desktop icon: the emblem in the corner of the first picture (the one the opening
// zoom blows up), each of its pixels a whole block so it stays as sharp as on the screen.
// make_icon DIR SIZE... writes DIR/SIZExSIZE/apps/multimeedio.png; sizes are multiples of 32.
#include "art.h"
#include "canvas.h"
#include "palette.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The emblem is the top left 31 x 31 of picture 1; row and column 31 are its frame.
constexpr int emblem = 31;

// The emblem at size / 32 pixels a pixel, centred; the one emblem pixel to spare is transparent.
std::vector<uint8_t> icon_rgba(const uint8_t *pixels, const uint8_t *rgb8, int size) {
    const int k = size / 32, offset = (size - emblem * k) / 2;
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
    for (int y = 0; y < emblem * k; y++) {
        for (int x = 0; x < emblem * k; x++) {
            const uint8_t *c = rgb8 + 3 * pixels[(y / k) * pic_w + x / k];
            uint8_t *out = &rgba[(size_t(y + offset) * size + x + offset) * 4];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out[3] = 255;
        }
    }
    return rgba;
}

bool write_png(const std::string &path, const std::vector<uint8_t> &rgba, int size) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool parse_size(const char *s, int &size) {
    char *end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 32 || v > 1024 || v % 32) return false;
    size = int(v);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon DIR SIZE...\n");
        return 2;
    }
    std::vector<uint8_t> pixels(pic_w * pic_h, 0);
    paint_picture(1, pixels.data());
    uint8_t rgb8[768];
    pal::file_levels(rgb8);

    for (int i = 2; i < argc; i++) {
        int size = 0;
        if (!parse_size(argv[i], size)) {
            std::fprintf(stderr, "make_icon: %s is not a multiple of 32 from 32 to 1024\n", argv[i]);
            return 2;
        }
        const std::filesystem::path dir =
            std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) /
            "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string path = (dir / "multimeedio.png").string();
        if (!write_png(path, icon_rgba(pixels.data(), rgb8, size), size)) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
