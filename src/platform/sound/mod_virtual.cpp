// The module player of the offline render: the same player as the real program's, over libxmp,
// but its tick is a timer on the virtual clock and each tick's sound goes straight into the
// render's sound output. The next tick is due when that sound has played out, so picture and
// sound share one sample-exact timeline; at 2 x BPM / 5 ticks a second that is the tempo's
// tick to within libxmp's rounding of a tick to whole samples, as the real player's trimmed
// timer follows the sound device's clock. The positions go the real player's way (heard.h),
// from a device that plays each tick's sound the moment it is due.
#include "platform/sound/mod.h"

#include "platform/machine/clock.h"
#include "platform/render/render.h"
#include "platform/sound/heard.h"
#include "platform/sound/mod_music.h"
#include "platform/sound/mod_standin.h"
#include "platform/sound/mod_stats.h"
#include "platform/sound/mod_tick.h"

#include <algorithm>
#include <cstdlib>
#include <xmp.h>

namespace {

constexpr int64_t ns_per_s = 1000000000;

struct player_state {
    bool device = false; // install_sound has run
    bool installed = false;
    mod_music *music = nullptr;
    bool loop = false;
    bool ended = false;
    mod_tick_state tick_state;
    int32_t position = 0;
    uint64_t ticks = 0;
    int64_t play_ns = 0;        // when mod_play started the song
    int64_t sound_frames = 0;   // frames from play_ns to the next tick
    bool position_told = false; // the render has heard of a position since mod_install
    int64_t rendered = 0;       // frames the ticks rendered since mod_play
    int32_t noted = 0;          // the position the last note was of
    heard_notes notes;
    heard_clock clock{render_rate_hz};
    heard_line line;
};

player_state player;

int64_t frames_per_tick(int bpm) {
    return render_rate_hz * 5 / (2 * std::max(bpm, 1));
}

// The first instant at or after `frames` frames of sound from the start of play.
int64_t time_after_frames(const player_state &p, int64_t frames) {
    return p.play_ns + (frames * ns_per_s + render_rate_hz - 1) / render_rate_hz;
}

void set_position(player_state &p, int64_t t_ns, int32_t position) {
    if (position == p.position && p.position_told) return;
    p.position = position;
    p.position_told = true;
    render_position(t_ns, position);
}

// One tracker tick, as the real player's timer handler does it.
int64_t tick(int64_t due_ns) {
    player_state &p = player;
    if (!p.music || p.ended) return -1;
    const mod_tick t = mod_tick_play(p.music, p.loop, p.tick_state);
    if (t.ended) {
        p.ended = true;
        return -1;
    }
    const int64_t frames = int64_t(t.frames), from = p.rendered;
    if (t.position != p.noted && p.notes.push({from, t.position, due_ns})) p.noted = t.position;
    p.clock.report({from + frames, from + frames, frames, due_ns, true});
    p.line.place(p.notes, from, frames, from);
    const heard_line::step heard = p.line.publish(p.clock, due_ns, 0);
    if (heard.any) set_position(p, due_ns, heard.position);
    p.rendered += frames;
    render_sound(due_ns, t.sound, t.frames);
    if (t.wrapped) render_song_wrapped(due_ns);
    p.ticks++;
    p.sound_frames += frames;
    return std::max(time_after_frames(p, p.sound_frames), due_ns + 1);
}

// How long one play-through of the song lasts, by libxmp's scan of the module at load. (Where
// position 7 starts would be closer, but finding it means playing ticks, and a tick may draw
// from the random generator the show shares with the player.)
int64_t play_through_ns(const mod_music *music) {
    xmp_module_info mi;
    xmp_get_module_info(music->ctx, &mi);
    return mi.num_sequences > 0 ? int64_t(mi.seq_data[0].duration) * 1000000 : -1;
}

// The exit handler: no tick after the program has begun to end.
void player_shutdown() {
    clock_set_virtual_timer(nullptr, -1);
}

} // namespace

void mod_standin_device_ready() {
    player.device = true;
}

int mod_install(int channels) {
    player_state &p = player;
    if (channels < 1 || channels > XMP_MAX_CHANNELS) return -1;
    if (p.installed) return 0;
    if (!p.device) return -1;
    p.installed = true;
    atexit(player_shutdown);
    return 0;
}

void mod_play(mod_music *music, bool loop) {
    player_state &p = player;
    if (!music || !p.installed) return;
    clock_set_virtual_timer(nullptr, -1);
    if (p.music) mod_music_end(p.music);
    if (!mod_music_start(music, render_rate_hz)) return;
    xmp_frame_info fi;
    xmp_get_frame_info(music->ctx, &fi);

    p.music = music;
    p.loop = loop;
    p.ended = false;
    mod_tick_begin(p.tick_state);
    p.rendered = 0;
    p.noted = 0;
    p.notes.drop_all();
    p.clock.reset();
    p.line.clear();
    p.play_ns = clock_now_ns();
    set_position(p, p.play_ns, 0);
    // The sound library's timer first fires one period after it is installed.
    p.sound_frames = frames_per_tick(fi.bpm);
    const int64_t length_ns = play_through_ns(music);
    if (length_ns >= 0) render_expect_end(time_after_frames(p, p.sound_frames) + length_ns);
    clock_set_virtual_timer(tick, time_after_frames(p, p.sound_frames));
}

void mod_stop() {
    clock_set_virtual_timer(nullptr, -1);
}

void mod_destroy(mod_music *music) {
    if (!music) return;
    player_state &p = player;
    if (p.music == music) {
        clock_set_virtual_timer(nullptr, -1);
        p.music = nullptr;
    }
    mod_music_free(music);
}

int32_t mod_song_position() {
    return player.position;
}

mod_stats mod_get_stats() {
    return {player.ticks, 0, 0};
}
