#include "show/show.h"

#include "display/screen.h"
#include "pictures/pcx.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/bios.h"
#include "platform/sound/mod.h"
#include "show/motion_scenes.h"
#include "show/picture_scenes.h"
#include "show/show_state.h"

#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <cstring>

// One pass of the main loop: the scene of each song position, tested in turn, the position
// read afresh for every test. Returns whether any scene ran.
static bool run_scenes(show_state &show) {
    bool ran = false;
    if (mod_song_position() == 0) {
        scene_zoom(show);
        ran = true;
    }
    if (mod_song_position() == 1) {
        scene_still(show, "GFX\\i2.PCX");
        ran = true;
    }
    if (mod_song_position() == 2) {
        scene_cycle(show, "GFX\\i4.PCX", 50);
        ran = true;
    }
    if (mod_song_position() == 3) {
        scene_jitter(show);
        ran = true;
    }
    if (mod_song_position() == 4) {
        scene_smear(show);
        ran = true;
    }
    if (mod_song_position() == 5) {
        scene_cycle(show, "GFX\\i6.PCX", 10);
        ran = true;
    }
    if (mod_song_position() == 6) {
        scene_still(show, "GFX\\i7.PCX");
        ran = true;
    }
    return ran;
}

void show_begin(show_state &show) {
    show.music = nullptr;
    memset(show.back_buffer, 0, sizeof show.back_buffer);
    show.zoom_size = 1;
    show.smear_offset = 0;
}

void show_load_pictures(show_state &show) {
    pcx_load_palette("GFX\\i1.PCX", show.base_palette);
    pcx_load_palette("GFX\\i1.PCX", show.cycle_palette);
    pcx_load_picture("GFX\\i1.pcx", show.pic_i1);
    pcx_load_picture("GFX\\i5.PCX", show.pic_i5);
    pcx_load_picture("GFX\\i3.PCX", show.pic_i3);
}

int show_main() {
    show_state show;
    show_begin(show);

    // Without an X display Allegro's system driver does not start, and the timer would then
    // crash: treat that as a sound side that cannot start.
    if (allegro_init() != 0) return 1;
    install_timer();
    reserve_voices(8, -1);
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) < 0) return 1;
    if (mod_install(8) < 0) return 1;
    show.music = mod_load("iso.xm");
    if (!show.music) return 1;

    show_load_pictures(show);

    vga_set_mode(0x13);
    mod_play(show.music, true);

    for (;;) {
        const bool ran = run_scenes(show);
        if (bios_key_waiting()) break;
        if (mod_song_position() == 7) break;
        if (!ran) dos_release_time_slice();
    }

    mod_stop();
    mod_destroy(show.music);
    vga_set_mode(3);
    console_put_line("multimeedio. vuosien taakse.");
    return 0;
}
