// The four start-up calls the show makes to the sound library, in the browser: the page's
// music worklet is the sound device, and the page made its audio context on the click that
// started the show, so they succeed.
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
    return 0;
}
