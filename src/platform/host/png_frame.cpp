#include "platform/host/png_frame.h"

#include "platform/host/dac_convert.h"
#include "platform/machine/mode13.h"

#include <csetjmp>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace {

// Signature and IHDR come first, so the PLTE chunk always starts here.
constexpr size_t plte_at = 8 + 12 + 13;
constexpr size_t plte_bytes = 768;

// At or below this many changes from one pixel to the next, a frame is flat enough for
// run-length coding to pay: the zoom's early frames are nearly all one index. Detailed pictures
// barely shrink by a third under zlib and take ten times longer, so they are stored.
constexpr int flat_changes = 64000 / 8;

void append(png_structp png, png_bytep data, size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

int changes(const uint8_t *vram) {
    int n = 0;
    for (int i = 1; i < mode13_frame_bytes; i++) n += vram[i] != vram[i - 1];
    return n;
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

bool png_frame_encode(const uint8_t *vram, const uint8_t *dac, std::vector<uint8_t> &out) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append, no_flush);
    const bool flat = changes(vram) <= flat_changes;
    png_set_compression_level(png, flat ? 1 : 0);
    png_set_compression_strategy(png, flat ? Z_RLE : Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, mode13_width, mode13_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {dac_convert_level(dac[i * 3]), dac_convert_level(dac[i * 3 + 1]),
                      dac_convert_level(dac[i * 3 + 2])};
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < mode13_height; y++)
        png_write_row(png, const_cast<png_bytep>(vram + y * mode13_width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool png_frame_replace_palette(std::vector<uint8_t> &png, const uint8_t *dac) {
    if (png.size() < plte_at + 12 + plte_bytes) return false;
    uint8_t *chunk = png.data() + plte_at;
    if (memcmp(chunk, "\0\0\x03\0PLTE", 8) != 0) return false;
    uint8_t *levels = chunk + 8;
    for (size_t i = 0; i < plte_bytes; i++) levels[i] = dac_convert_level(dac[i]);
    put32(levels + plte_bytes, uint32_t(crc32(crc32(0, chunk + 4, 4), levels, plte_bytes)));
    return true;
}
