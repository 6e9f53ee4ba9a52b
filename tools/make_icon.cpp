// Writes the desktop icon: the emblem in the corner of the first picture (the one the opening
// zoom blows up), each of its pixels a whole block so it stays as sharp as on the screen.
// make_icon DIR SIZE... writes DIR/SIZExSIZE/apps/multimeedio.png for each SIZE (16 to 1024),
// and DIR/scalable/apps/multimeedio.svg for the SIZE "svg". A multiple of 32 gives each emblem
// pixel a whole square block; any other size (16, 24, 48) is that drawing averaged over each
// icon pixel's area, softer but the same emblem on the same share of the square.
#include "art.h"
#include "canvas.h"
#include "palette.h"

#include <png.h>

#include <algorithm>
#include <cmath>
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

// The icon of a size that is not a multiple of 32: each pixel the area average of the 64-pixel
// icon under it, colours weighted by their opacity.
std::vector<uint8_t> averaged_rgba(const uint8_t *pixels, const uint8_t *rgb8, int size) {
    constexpr int from = 64;
    const std::vector<uint8_t> big = icon_rgba(pixels, rgb8, from);
    // How much of source pixel j lies under icon pixel i, in source pixels.
    auto overlap = [size](int i, int j) {
        const double lo = std::max(double(j), double(i) * from / size);
        const double hi = std::min(double(j + 1), double(i + 1) * from / size);
        return std::max(0.0, hi - lo);
    };
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            double sum[3] = {0, 0, 0}, opacity = 0, area = 0;
            for (int sy = y * from / size; sy < from && sy * size < (y + 1) * from; sy++) {
                for (int sx = x * from / size; sx < from && sx * size < (x + 1) * from; sx++) {
                    const double w = overlap(y, sy) * overlap(x, sx);
                    const uint8_t *c = &big[(size_t(sy) * from + sx) * 4];
                    const double a = w * c[3] / 255.0;
                    for (int k = 0; k < 3; k++) sum[k] += a * c[k];
                    opacity += a;
                    area += w;
                }
            }
            uint8_t *out = &rgba[(size_t(y) * size + x) * 4];
            if (opacity > 0)
                for (int k = 0; k < 3; k++) out[k] = uint8_t(std::lround(sum[k] / opacity));
            out[3] = uint8_t(std::lround(255 * opacity / area));
        }
    }
    return rgba;
}

// The emblem as squares on a 64-unit grid, the 64-pixel icon's own: one rectangle for each run
// of a colour along a row, edges kept crisp.
std::string icon_svg(const uint8_t *pixels, const uint8_t *rgb8) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
                      "viewBox=\"0 0 64 64\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < emblem; y++) {
        for (int x = 0; x < emblem;) {
            const uint8_t index = pixels[y * pic_w + x];
            int run = 1;
            while (x + run < emblem && pixels[y * pic_w + x + run] == index) run++;
            const uint8_t *c = rgb8 + 3 * index;
            char rect[128];
            std::snprintf(
                rect, sizeof rect,
                "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"2\" fill=\"#%02x%02x%02x\"/>\n",
                1 + 2 * x, 1 + 2 * y, 2 * run, c[0], c[1], c[2]);
            svg += rect;
            x += run;
        }
    }
    return svg + "</svg>\n";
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
    if (!*s || *end || v < 16 || v > 1024) return false;
    size = int(v);
    return true;
}

std::filesystem::path icon_dir(const char *root, const std::string &name) {
    const std::filesystem::path dir = std::filesystem::path(root) / name / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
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
        if (std::strcmp(argv[i], "svg") == 0) {
            const std::string path = (icon_dir(argv[1], "scalable") / "multimeedio.svg").string();
            const std::string svg = icon_svg(pixels.data(), rgb8);
            FILE *f = std::fopen(path.c_str(), "wb");
            const bool wrote = f && std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
            if (!f || std::fclose(f) != 0 || !wrote) {
                std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf("%s\n", path.c_str());
            continue;
        }
        int size = 0;
        if (!parse_size(argv[i], size)) {
            std::fprintf(stderr, "make_icon: %s is neither a size from 16 to 1024 nor svg\n",
                         argv[i]);
            return 2;
        }
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::string path = (icon_dir(argv[1], name) / "multimeedio.png").string();
        const std::vector<uint8_t> rgba = size % 32 == 0 ? icon_rgba(pixels.data(), rgb8, size)
                                                         : averaged_rgba(pixels.data(), rgb8, size);
        if (!write_png(path, rgba, size)) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
