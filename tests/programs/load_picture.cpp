// Reads one picture or palette by its DOS name, as the show does, so that a test can watch how
// a failed open ends the process. Usage: load_picture picture|palette NAME
#include "pictures/pcx.h"
#include "platform/dos/console.h"

#include <cstring>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    static picture pic;
    static vga_palette palette;
    if (strcmp(argv[1], "picture") == 0)
        pcx_load_picture(argv[2], pic);
    else if (strcmp(argv[1], "palette") == 0)
        pcx_load_palette(argv[2], palette);
    else
        return 2;
    console_put_line("ok");
    return 0;
}
