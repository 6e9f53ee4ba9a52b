#include "held_show.h"

#include "child.h"
#include "media.h"
#include "pcx_writer.h"
#include "show_writer.h"

#include <filesystem>

std::string write_held_show(const std::string &name, int position) {
    namespace fs = std::filesystem;
    const std::string dir = make_scratch_dir(name);
    fs::create_directories(dir + "/GFX");
    for (int i = 1; i <= 7; i++) {
        const std::string file = "/GFX/i" + std::to_string(i) + ".PCX";
        fs::copy_file(MM_SOURCE_DIR "/data" + file, dir + file);
    }
    xm::module m = test_module(position + 1, 8, 3, 125);
    m.patterns[position].at(m.patterns[position].rows - 1, 1, m.channels) = {0, 0, 0, 0x0B,
                                                                             uint8_t(position)};
    if (!write_bytes(dir + "/iso.xm", xm::write(m))) return "";
    return dir;
}

std::vector<uint32_t> rendered_frame(const std::string &render_exe, const std::string &dir,
                                     int seconds) {
    const std::string frames = make_scratch_dir("held-frames");
    const child_result r =
        run_child({render_exe, "--frames", frames, "--seconds", std::to_string(seconds), dir});
    std::vector<uint32_t> rgb;
    if (r.status == 0) {
        const std::vector<tsv_row> rows = read_tsv(frames + "/frames.tsv");
        char name[32];
        snprintf(name, sizeof name, "/%06d.png", rows.empty() ? 0 : rows.back().frame);
        const png_frame f = read_png(frames + name);
        for (uint8_t i : f.pixels)
            rgb.push_back(uint32_t(f.plte[i * 3]) << 16 | uint32_t(f.plte[i * 3 + 1]) << 8 |
                          f.plte[i * 3 + 2]);
    }
    std::filesystem::remove_all(frames);
    if (rgb.size() != 64000) rgb.clear();
    return rgb;
}
