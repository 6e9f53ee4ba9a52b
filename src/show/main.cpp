#include "platform/player.h"
#include "platform/runtime.h"
#include "show/show.h"

int main() {
    rt_install_signal_defaults();
    mod_prefer_short_device_buffer();
    return show_main();
}
