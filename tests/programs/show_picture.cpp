// Shows one PCX picture in mode 0x13 for a number of retraces, then returns to text mode.
//   show_picture DOS-NAME RETRACES [--until-key] [--linger-ms=N] [--then=DOS-NAME]
// With --until-key a waiting key ends it early. --linger-ms keeps the process alive after the
// switch back to text mode, so a test can see the window go before the program does. --then
// shows a second picture (in the first one's palette) from halfway through the retraces.
#include "display/palette.h"
#include "display/screen.h"
#include "pictures/pcx.h"
#include "platform/dos/console.h"
#include "platform/dos/runtime.h"
#include "platform/machine/bios.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

picture pic, then;
vga_palette palette;

} // namespace

int main(int argc, char **argv) {
    runtime_install_signal_defaults();
    if (argc < 3) {
        fprintf(stderr, "usage: show_picture DOS-NAME RETRACES [--until-key] [--linger-ms=N] "
                        "[--then=DOS-NAME]\n");
        return 2;
    }
    const long retraces = atol(argv[2]);
    bool until_key = false;
    long linger_ms = 0;
    const char *then_name = nullptr;
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "--until-key") == 0)
            until_key = true;
        else if (strncmp(argv[i], "--linger-ms=", 12) == 0)
            linger_ms = atol(argv[i] + 12);
        else if (strncmp(argv[i], "--then=", 7) == 0)
            then_name = argv[i] + 7;
    }

    pcx_load_palette(argv[1], palette);
    pcx_load_picture(argv[1], pic);
    if (then_name) pcx_load_picture(then_name, then);
    vga_set_mode(0x13);
    vga_set_palette(palette);
    vga_show_frame(pic);
    bool by_key = false;
    for (long n = 0; n < retraces; n++) {
        if (until_key && bios_key_waiting()) {
            by_key = true;
            break;
        }
        vga_wait_retrace();
        if (then_name && n == retraces / 2) vga_show_frame(then);
    }
    vga_set_mode(3);
    console_put_line(by_key ? "ended by a key" : "ended after the retraces");
    fflush(stdout);
    if (linger_ms > 0) {
        const timespec t = {linger_ms / 1000, (linger_ms % 1000) * 1000000};
        nanosleep(&t, nullptr);
    }
    return 0;
}
