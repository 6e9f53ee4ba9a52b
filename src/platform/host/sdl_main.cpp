// multimeedio: the show in an SDL window, with the sound library's timer and voices.
#include "platform/dos/runtime.h"
#include "platform/sound/mod_allegro.h"
#include "show/show.h"

int main() {
    runtime_install_signal_defaults();
    mod_allegro_prefer_short_device_buffer();
    return show_main();
}
