#include "platform/sound/mod_music.h"

#include "platform/dos/dos.h"
#include "platform/sound/mod.h"

#include <cstdint>
#include <cstdio>
#include <vector>

xmp_context mod_music_load(const char *dos_name) {
    FILE *f = dos_fopen(dos_name);
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    if (bytes.empty()) return nullptr;
    xmp_context ctx = xmp_create_context();
    if (!ctx) return nullptr;
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return nullptr;
    }
    return ctx;
}

mod_music *mod_load(const char *dos_name) {
    xmp_context ctx = mod_music_load(dos_name);
    return ctx ? new mod_music{ctx} : nullptr;
}

bool mod_music_start(mod_music *music, int rate_hz) {
    if (xmp_start_player(music->ctx, rate_hz, 0) != 0) return false;
    music->started = true;
    xmp_set_player(music->ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    return true;
}

void mod_music_end(mod_music *music) {
    if (!music->started) return;
    xmp_end_player(music->ctx);
    music->started = false;
}

void mod_music_free(mod_music *music) {
    mod_music_end(music);
    xmp_release_module(music->ctx);
    xmp_free_context(music->ctx);
    delete music;
}
