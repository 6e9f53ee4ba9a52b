#include "pcx_writer.h"

#include <filesystem>
#include <fstream>

namespace {

void put16(std::vector<uint8_t> &out, size_t at, int value) {
    out[at] = uint8_t(value & 0xFF);
    out[at + 1] = uint8_t((value >> 8) & 0xFF);
}

} // namespace

std::vector<uint8_t> pcx_encode(const uint8_t *pixels, int width, int height,
                                const uint8_t palette_rgb8[768]) {
    const int bytes_per_line = (width + 1) & ~1; // the format wants an even line length
    std::vector<uint8_t> out(128, 0);
    out[0] = 10; // manufacturer
    out[1] = 5;  // version 3.0 and later: 256-colour palette at the end
    out[2] = 1;  // run-length encoding
    out[3] = 8;  // bits per pixel
    put16(out, 8, width - 1);
    put16(out, 10, height - 1);
    put16(out, 12, 72);
    put16(out, 14, 72);
    out[65] = 1; // planes
    put16(out, 66, bytes_per_line);
    put16(out, 68, 1); // colour palette

    std::vector<uint8_t> line(bytes_per_line, 0);
    for (int y = 0; y < height; y++) {
        std::copy(pixels + size_t(y) * width, pixels + size_t(y + 1) * width, line.begin());
        for (int x = 0; x < bytes_per_line;) {
            const uint8_t v = line[x];
            int run = 1;
            while (x + run < bytes_per_line && run < 63 && line[x + run] == v) run++;
            if (run > 1 || v >= 0xC0) out.push_back(uint8_t(0xC0 | run));
            out.push_back(v);
            x += run;
        }
    }
    out.push_back(0x0C);
    out.insert(out.end(), palette_rgb8, palette_rgb8 + 768);
    return out;
}

bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    const std::filesystem::path p(path);
    std::error_code ec;
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}
