#include "platform/sound/mod_tick.h"

#include "platform/sound/mod_music.h"

#include <xmp.h>

mod_tick mod_tick_play(mod_music *music, bool loop, int &loop_count) {
    const int r = xmp_play_frame(music->ctx);
    xmp_frame_info fi;
    xmp_get_frame_info(music->ctx, &fi);
    mod_tick t = {};
    t.wrapped = fi.loop_count != loop_count;
    loop_count = fi.loop_count;
    if (r != 0 || (t.wrapped && !loop)) {
        t.ended = true;
        return t;
    }
    // After the last entry the position reads 0 for one tick, then the restart entry.
    t.position = t.wrapped ? 0 : fi.pos;
    t.bpm = fi.bpm;
    t.sound = static_cast<const int16_t *>(fi.buffer);
    t.frames = size_t(fi.buffer_size) / 4;
    return t;
}
