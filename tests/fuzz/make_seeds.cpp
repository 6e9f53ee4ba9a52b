// Writes the seed corpora of the fuzz targets: valid files from the project's writers and the
// crafted cases that matter. Run once from tests/fuzz: make_fuzz_seeds corpus
#include "pcx_writer.h"
#include "show_writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> header(int max_x, int max_y, int bytes_per_line) {
    std::vector<uint8_t> h(128, 0);
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = 8, h[65] = 1;
    h[8] = uint8_t(max_x), h[9] = uint8_t(max_x >> 8);
    h[10] = uint8_t(max_y), h[11] = uint8_t(max_y >> 8);
    h[66] = uint8_t(bytes_per_line), h[67] = uint8_t(bytes_per_line >> 8);
    return h;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

int main(int argc, char **argv) {
    const std::string out = argc > 1 ? argv[1] : "corpus";
    const auto pal = test_palette_rgb8();
    const std::vector<uint8_t> valid = pcx_encode(test_picture(1).data(), 320, 200, pal.data());
    const std::vector<uint8_t> small = pcx_encode(test_picture(4).data(), 320, 4, pal.data());

    write_bytes(out + "/pcx/valid", valid);
    write_bytes(out + "/pcx/run_across_rows",
                header(3, 3, 4) + std::vector<uint8_t>{0xC6, 7, 0xCA, 9});
    write_bytes(out + "/pcx/literal_c0", header(1, 0, 2) + std::vector<uint8_t>{0xC0, 0xBF});
    write_bytes(out + "/pcx/run_past_end", header(319, 199, 320) +
                                               std::vector<uint8_t>(1016, 0xFF) +
                                               std::vector<uint8_t>{0xFF, 1});
    write_bytes(out + "/pcx/huge_header",
                header(65535, 65535, 65535) + std::vector<uint8_t>{0xFF, 2});
    write_bytes(out + "/pcx/short_lines", header(319, 199, 16) + std::vector<uint8_t>(64, 3));
    for (size_t cut : {size_t(0), size_t(1), size_t(12), size_t(127), size_t(128), size_t(700),
                       small.size() - 769, small.size() - 1})
        write_bytes(out + "/pcx/cut_" + std::to_string(cut),
                    std::vector<uint8_t>(small.begin(), small.begin() + long(cut)));

    // Eight little-endian 32-bit coordinates each.
    const std::vector<std::vector<int>> rects = {
        {0, 0, 30, 30, 0, 0, 320, 160},
        {0, 0, 320, 200, 46, 46, 274, 154},
        {0, 0, 30, 30, 0, 0, 2, 1},
        {30, 30, 0, 0, 0, 0, 100, 100},
        {5, 5, 5, 5, 10, 10, 10, 10},
        {0, 0, 319, 199, 300, 190, 20, 10},
        {-70000, 70000, 70000, -70000, -70000, -70000, 70000, 70000},
        // Rows 140001 wide, each overwriting most of the one before: once 0.7-1.1 s a run.
        {0, 0, 319, 199, -70000, 0, 70000, 199},
        {70000, -70000, -70000, 70000, -69000, -70000, 69000, 70000}};
    int n = 0;
    for (const auto &r : rects) {
        std::vector<uint8_t> b;
        for (int v : r) {
            // The target maps a set top bit to -70000..70000, a clear one to -40..359.
            const uint32_t u =
                (v >= -40 && v < 360) ? uint32_t(v + 40) : (0x80000000u | uint32_t(v + 70000));
            for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(u >> s));
        }
        write_bytes(out + "/stretch/rect_" + std::to_string(n++), b);
    }

    const std::vector<std::string> names = {
        "GFX\\i1.PCX", "gfx/I1.pcx",     "iso.xm",           "..\\x",         "/etc/passwd",
        "C:\\x",       "GFX\\..\\..\\x", "GFX\\etc\\passwd", "GFX\\\\i1.PCX", "GFX\\sub\\a.B"};
    n = 0;
    for (const std::string &s : names)
        write_bytes(out + "/dosname/name_" + std::to_string(n++),
                    std::vector<uint8_t>(s.begin(), s.end()));

    const std::vector<uint8_t> xm = xm::write(test_module(3));
    write_bytes(out + "/module/valid", xm);
    for (size_t cut :
         {size_t(0), size_t(17), size_t(60), size_t(336), xm.size() / 2, xm.size() - 1})
        write_bytes(out + "/module/cut_" + std::to_string(cut),
                    std::vector<uint8_t>(xm.begin(), xm.begin() + long(cut)));
    std::puts("seeds written");
    return 0;
}
