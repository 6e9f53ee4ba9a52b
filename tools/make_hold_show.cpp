// Writes a show folder whose song stays at one position, for measuring a single scene:
// make_hold_show FOLDER POSITION. The pictures are the bundled show's, copied from data/GFX.
#include "pcx_writer.h"
#include "show_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_hold_show FOLDER POSITION\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int hold = std::atoi(argv[2]);
    if (hold < 0 || hold > 6) return 2;
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/GFX");
    for (int i = 1; i <= 7; i++) {
        const std::string name = "/GFX/i" + std::to_string(i) + ".PCX";
        fs::copy_file(MM_SOURCE_DIR "/data" + name, dir + name,
                      fs::copy_options::overwrite_existing);
    }
    // Short entries up to the held one, which jumps to itself at its end.
    xm::module m = test_module(hold + 1, 8, 3, 125);
    m.patterns[hold].at(m.patterns[hold].rows - 1, 1, m.channels) = {0, 0, 0, 0x0B, uint8_t(hold)};
    if (!write_bytes(dir + "/iso.xm", xm::write(m))) return 1;
    return 0;
}
