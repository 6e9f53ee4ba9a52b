// The music of the page: libxmp and the tracker tick in a standalone WebAssembly module the
// AudioWorklet drives. Each call renders one block of output, tick by tick as the native
// player's timer does, and notes where in the block each song position starts.
#include "platform/sound/mod_level.h"
#include "platform/sound/mod_music.h"
#include "platform/sound/mod_tick.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xmp.h>

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int rate_hz = 44100;
constexpr int block_most = 1024; // the longest block asked for at once
constexpr int changes_most = 64; // changes in one block: a tick is far longer than 16 frames

struct change_note {
    int32_t offset; // frames into the block
    int32_t position;
    int32_t flags; // 1: the song came back to its start at this tick
};

struct player_state {
    mod_music music;
    bool loaded = false;
    bool playing = false;
    bool loop = false;
    bool ended = false;
    mod_tick_state tick_state;
    int32_t position = 0;
    int64_t lead_frames = 0; // silence before the first tick
    const int16_t *tick = nullptr;
    size_t tick_frames = 0, tick_at = 0; // the tick's sound and how much of it has played
    float left[block_most], right[block_most];
    change_note changes[changes_most];
    int32_t change_count = 0;
};

player_state player;

size_t frames_per_tick(int bpm) {
    return size_t(rate_hz * 5 / (2 * (bpm < 1 ? 1 : bpm)));
}

// One sample as the sound library's mixer passes it on, as the float the browser takes.
float mixed(int16_t sample, int32_t level) {
    return float(mod_level_apply(sample, level)) / 32768.0f;
}

void note_change(player_state &p, int32_t offset, int32_t position, int32_t flags) {
    if (p.change_count < changes_most) p.changes[p.change_count++] = {offset, position, flags};
}

void silence(player_state &p, int from, int to) {
    for (int i = from; i < to; i++) p.left[i] = p.right[i] = 0;
}

} // namespace

// Room for the module's bytes, which the worklet copies in before web_xmp_load.
WEB_EXPORT void *web_xmp_alloc(int32_t bytes) {
    return malloc(size_t(bytes));
}

WEB_EXPORT void web_xmp_free(void *p) {
    free(p);
}

// 0, or libxmp's (negative) code. The bytes may be freed afterwards.
WEB_EXPORT int32_t web_xmp_load(const void *bytes, int32_t size) {
    player_state &p = player;
    if (p.loaded) return 0;
    p.music.ctx = xmp_create_context();
    if (!p.music.ctx) return -XMP_ERROR_SYSTEM;
    if (const int code = xmp_load_module_from_memory(p.music.ctx, bytes, long(size))) {
        xmp_free_context(p.music.ctx);
        p.music.ctx = nullptr;
        return code;
    }
    p.loaded = true;
    return 0;
}

// Play from the start: the first tick's sound comes one tick later, as the sound library's
// timer first fires one period after it is installed. 0, or -1 when libxmp refuses.
WEB_EXPORT int32_t web_xmp_play(int32_t loop) {
    player_state &p = player;
    if (!p.loaded) return -1;
    if (p.music.started) xmp_end_player(p.music.ctx);
    p.music.started = false;
    p.playing = false;
    // As mod_music_start does for the native player.
    if (xmp_start_player(p.music.ctx, rate_hz, 0) != 0) return -1;
    p.music.started = true;
    xmp_set_player(p.music.ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    xmp_frame_info fi;
    xmp_get_frame_info(p.music.ctx, &fi);
    mod_tick_begin(p.tick_state);
    p.playing = true;
    p.loop = loop != 0;
    p.ended = false;
    p.position = 0;
    p.lead_frames = int64_t(frames_per_tick(fi.bpm));
    p.tick = nullptr;
    p.tick_frames = p.tick_at = 0;
    return 0;
}

WEB_EXPORT void web_xmp_stop() {
    player.playing = false;
}

// Render `frames` (at most block_most) into the left and right buffers; returns the number of
// changes noted in the block (web_xmp_changes). Position 0 at the start of play is the
// caller's to note.
WEB_EXPORT int32_t web_xmp_render(int32_t frames) {
    player_state &p = player;
    const int n = frames < 0 ? 0 : frames > block_most ? block_most : frames;
    p.change_count = 0;
    int at = 0;
    while (at < n) {
        if (!p.playing || p.ended) {
            silence(p, at, n);
            break;
        }
        if (p.lead_frames > 0) {
            const int k = int(p.lead_frames < n - at ? p.lead_frames : n - at);
            silence(p, at, at + k);
            at += k;
            p.lead_frames -= k;
            continue;
        }
        if (p.tick_at == p.tick_frames) {
            const mod_tick t = mod_tick_play(&p.music, p.loop, p.tick_state);
            if (t.ended) {
                p.ended = true;
                continue;
            }
            if (t.position != p.position || t.wrapped)
                note_change(p, at, t.position, t.wrapped ? 1 : 0);
            p.position = t.position;
            p.tick = t.sound;
            p.tick_frames = t.frames;
            p.tick_at = 0;
            continue;
        }
        const size_t k =
            p.tick_frames - p.tick_at < size_t(n - at) ? p.tick_frames - p.tick_at : size_t(n - at);
        const int16_t *s = p.tick + 2 * p.tick_at;
        for (size_t i = 0; i < k; i++) {
            p.left[at + int(i)] = mixed(s[2 * i], mod_level_left);
            p.right[at + int(i)] = mixed(s[2 * i + 1], mod_level_right);
        }
        p.tick_at += k;
        at += int(k);
    }
    return p.change_count;
}

WEB_EXPORT float *web_xmp_left() {
    return player.left;
}

WEB_EXPORT float *web_xmp_right() {
    return player.right;
}

// The block's changes: offset, position, flags, three 32-bit words each.
WEB_EXPORT const int32_t *web_xmp_changes() {
    return &player.changes[0].offset;
}

// 1 once a song without loop has come to its end.
WEB_EXPORT int32_t web_xmp_ended() {
    return player.ended ? 1 : 0;
}
