#include "platform/sound/mod_tick.h"

#include "platform/sound/mod_music.h"

#include <xmp.h>

void mod_tick_begin(mod_tick_state &state) {
    state = {};
}

mod_tick mod_tick_play(mod_music *music, bool loop, mod_tick_state &state) {
    const int r = xmp_play_frame(music->ctx);
    xmp_frame_info fi;
    xmp_get_frame_info(music->ctx, &fi);
    mod_tick t = {};
    // libxmp counts a play-through both when the song runs past its last entry and when a
    // position jump goes back to an entry already played.
    t.wrapped = fi.loop_count != state.loop_count;
    state.loop_count = fi.loop_count;
    const int from = state.last_pos;
    state.last_pos = fi.pos;
    if (r != 0 || (t.wrapped && !loop)) {
        t.ended = true;
        return t;
    }
    // Past the last entry the position reads 0 for one tick, then the restart entry; a jump
    // back reads its target at once.
    bool past_the_end = false;
    if (t.wrapped) {
        xmp_module_info mi;
        xmp_get_module_info(music->ctx, &mi);
        past_the_end = from == mi.mod->len - 1 && fi.pos == mi.mod->rst;
    }
    t.position = past_the_end ? 0 : fi.pos;
    t.bpm = fi.bpm;
    t.sound = static_cast<const int16_t *>(fi.buffer);
    t.frames = size_t(fi.buffer_size) / 4;
    return t;
}
