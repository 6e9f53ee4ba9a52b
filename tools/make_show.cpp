// Writes the bundled show: make_show [folder], data/ when no folder is given.
#include "show_files.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : "data";
    std::string failed;
    if (!write_show(dir, failed)) {
        std::fprintf(stderr, "make_show: cannot write %s\n", failed.c_str());
        return 1;
    }
    for (const std::string &name : show_file_names())
        std::printf("%s/%s\n", dir.c_str(), name.c_str());
    return 0;
}
