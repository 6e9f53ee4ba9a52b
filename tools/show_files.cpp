#include "show_files.h"

#include "art.h"
#include "music.h"
#include "palette.h"
#include "pcx_writer.h"
#include "xm_writer.h"

std::vector<uint8_t> show_picture(int n) {
    std::vector<uint8_t> pixels(64000, 0);
    paint_picture(n, pixels.data());
    return pixels;
}

std::vector<uint8_t> show_picture_file(int n) {
    uint8_t rgb8[768];
    pal::file_levels(rgb8);
    return pcx_encode(show_picture(n).data(), 320, 200, rgb8);
}

std::vector<uint8_t> show_module_file() {
    return xm::write(show_module());
}

std::vector<std::string> show_file_names() {
    std::vector<std::string> names;
    for (int n = 1; n <= 7; n++) names.push_back("GFX/i" + std::to_string(n) + ".PCX");
    names.push_back("iso.xm");
    return names;
}

bool write_show(const std::string &dir, std::string &failed) {
    const std::vector<std::string> names = show_file_names();
    for (size_t i = 0; i < names.size(); i++) {
        const std::string path = dir + "/" + names[i];
        const std::vector<uint8_t> bytes =
            i < 7 ? show_picture_file(int(i) + 1) : show_module_file();
        if (!write_bytes(path, bytes)) {
            failed = path;
            return false;
        }
    }
    return true;
}
