#include "media.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <png.h>
#include <sstream>

// An 8-bit indexed 320 x 200 PNG with a 256-entry palette, else a failed expectation.
png_frame read_png(const std::string &path) {
    png_frame f;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "no frame " << path;
        return f;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng cannot read " << path;
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return f;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    EXPECT_EQ(png_get_image_width(png, info), 320u);
    EXPECT_EQ(png_get_image_height(png, info), 200u);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
    png_colorp pal = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &pal, &entries);
    EXPECT_EQ(entries, 256);
    for (int i = 0; i < entries && i < 256; i++) {
        f.plte[i * 3] = pal[i].red;
        f.plte[i * 3 + 1] = pal[i].green;
        f.plte[i * 3 + 2] = pal[i].blue;
    }
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < 200; y++) f.pixels.insert(f.pixels.end(), rows[y], rows[y] + 320);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return f;
}

std::vector<tsv_row> read_tsv(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frame\ttime_ms\tposition");
    std::vector<tsv_row> rows;
    while (std::getline(in, line)) {
        tsv_row r{};
        std::istringstream fields(line);
        fields >> r.frame >> r.ms >> r.position;
        rows.push_back(r);
    }
    return rows;
}

// The samples of a 44.1 kHz stereo 16-bit WAV, interleaved.
std::vector<int16_t> read_wav(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 8, "WAVEfmt ", 8) ||
        memcmp(b.data() + 36, "data", 4)) {
        ADD_FAILURE() << path << " is not a plain WAV";
        return {};
    }
    EXPECT_EQ(u16(20), 1u); // PCM
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(u32(4), b.size() - 8);
    EXPECT_EQ(u32(40), b.size() - 44);
    std::vector<int16_t> s((b.size() - 44) / 2);
    memcpy(s.data(), b.data() + 44, s.size() * 2);
    return s;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
