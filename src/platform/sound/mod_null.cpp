// The null player: the module player's interface without sound or the sound library, for the
// unit tests and fuzz targets that need neither. Modules load, are checked and freed as the
// real player's are (mod_music.cpp); played, they render nothing, and the song position stays
// at 0, as a player's does before its first tick.
#include "platform/sound/mod.h"

#include "platform/sound/mod_music.h"
#include "platform/sound/mod_standin.h"
#include "platform/sound/mod_stats.h"

#include <xmp.h>

namespace {

struct player_state {
    bool device = false; // install_sound has run
    bool installed = false;
    mod_music *music = nullptr;
};

player_state player;

} // namespace

void mod_standin_device_ready() {
    player.device = true;
}

int mod_install(int channels) {
    if (channels < 1 || channels > XMP_MAX_CHANNELS || !player.device) return -1;
    player.installed = true;
    return 0;
}

void mod_play(mod_music *music, bool) {
    if (!music || !player.installed) return;
    if (player.music) mod_music_end(player.music);
    if (mod_music_start(music, 44100)) player.music = music;
}

void mod_stop() {}

void mod_destroy(mod_music *music) {
    if (!music) return;
    if (player.music == music) player.music = nullptr;
    mod_music_free(music);
}

int32_t mod_song_position() {
    return 0;
}

mod_stats mod_get_stats() {
    return {0, 0, 0};
}
