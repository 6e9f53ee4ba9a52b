#include "media.h"

#include <algorithm>
#include <cctype>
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
        // Plain text: a stray byte before the first number (a header written with its
        // terminating zero) would read as frame 0 here, and as no number to other readers.
        EXPECT_TRUE(fields && !line.empty() && isdigit(static_cast<unsigned char>(line[0])))
            << path << ": row " << rows.size() + 1 << " is not three numbers";
        rows.push_back(r);
    }
    return rows;
}

// The samples of a 44.1 kHz stereo 16-bit WAV (RIFF, or RF64 as EBU Tech 3306 lays it out),
// interleaved, walked chunk by chunk with every size held to the file's.
std::vector<int16_t> read_wav(const std::string &path, bool *rf64_out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
    auto u64 = [&](size_t at) { return u32(at) | uint64_t(u32(at + 4)) << 32; };
    const bool rf64 = b.size() >= 12 && !memcmp(b.data(), "RF64", 4);
    if (rf64_out) *rf64_out = rf64;
    if (b.size() < 12 || (!rf64 && memcmp(b.data(), "RIFF", 4)) ||
        memcmp(b.data() + 8, "WAVE", 4)) {
        ADD_FAILURE() << path << " is not a WAV";
        return {};
    }
    uint64_t riff_bytes = u32(4), data64 = 0;
    size_t at = 12;
    bool have_fmt = false;
    while (at + 8 <= b.size()) {
        const std::string id(reinterpret_cast<const char *>(b.data() + at), 4);
        uint64_t size = u32(at + 4);
        if (rf64 && at == 12) { // ds64 comes first and holds the real sizes
            EXPECT_EQ(id, "ds64") << path;
            EXPECT_EQ(u32(4), 0xFFFFFFFFu) << path;
            riff_bytes = u64(at + 8);
            data64 = u64(at + 16);
        }
        if (id == "fmt ") {
            have_fmt = true;
            EXPECT_EQ(u16(at + 8), 1u); // PCM
            EXPECT_EQ(u16(at + 10), 2u);
            EXPECT_EQ(u32(at + 12), 44100u);
            EXPECT_EQ(u16(at + 22), 16u);
        }
        if (id == "data") {
            if (rf64) {
                EXPECT_EQ(size, 0xFFFFFFFFu) << path;
                size = data64;
            }
            EXPECT_TRUE(have_fmt) << path << ": data before fmt";
            EXPECT_EQ(riff_bytes, b.size() - 8) << path;
            EXPECT_EQ(size, b.size() - at - 8) << path << ": the data chunk is not the file's rest";
            std::vector<int16_t> s(std::min<uint64_t>(size, b.size() - at - 8) / 2);
            memcpy(s.data(), b.data() + at + 8, s.size() * 2);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return {};
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
