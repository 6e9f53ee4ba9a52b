// The four start-up calls the show makes to the sound library, for the programs that link no
// sound library at all (the offline render, the unit tests and fuzz targets over the null
// player, the browser, whose device is the page's music worklet). They succeed without an X
// display or a sound device, because these need neither.
#include "platform/sound/mod_standin.h"

#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

extern "C" int _install_allegro_version_check(int, int *, int (*)(void (*)(void)), int) {
    return 0;
}

extern "C" int install_timer(void) {
    return 0;
}

extern "C" void reserve_voices(int, int) {}

extern "C" int install_sound(int, int, const char *) {
    mod_standin_device_ready();
    return 0;
}
