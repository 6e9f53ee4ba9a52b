#include "platform/render/render_outputs.h"

#include "platform/render/render_io.h"
#include "platform/sound/mod_level.h"

#include <cerrno>

bool render_outputs::fail(const std::string &what, int error) {
    failure_ = "cannot write " + what + (error ? ": " + render_io_error_text(error) : "");
    return false;
}

bool render_outputs::open(const render_options &o) {
    const render_io_hold held; // each file is known to discard before a signal can come
    if (!o.frames_dir.empty()) {
        frames_on_ = true;
        if (!frames_.open(o.frames_dir, o.frames_dir_created))
            return fail(o.frames_dir, frames_.error());
    }
    wav_name_ = o.wav_path;
    mp4_name_ = o.mp4_path;
    if (!o.wav_path.empty() && !wav_.open(o.wav_path))
        return fail(o.wav_path, wav_.error() ? wav_.error() : errno);
    if (o.mp4_path.empty()) return true;
    if (!mp4_.open(o.mp4_path, o.mp4)) return fail(o.mp4_path + " (ffmpeg does not start)", 0);
    // The MP4 takes its sound from the WAV file, or from a side file when the WAV goes to a
    // device or there is none.
    if ((o.wav_path.empty() || render_io_is_special(o.wav_path)) &&
        !sound_part_.open_temporary(mp4_.side_path("sound-part") + ".wav"))
        return fail(o.mp4_path, errno);
    return true;
}

bool render_outputs::sound(int64_t at, const int16_t *player, size_t frames) {
    // The show plays the player's stream through the sound library as one voice panned to the
    // centre, which the library mixes at a little under half level: the files get what the
    // device got, sample for sample.
    level_.resize(2 * frames);
    for (size_t i = 0; i < 2 * frames; i += 2) {
        level_[i] = mod_level_apply(player[i], mod_level_left);
        level_[i + 1] = mod_level_apply(player[i + 1], mod_level_right);
    }
    const int16_t *stereo = level_.data();
    if (wav_.is_open() && !wav_.write_at(at, stereo, frames)) return fail(wav_name_, wav_.error());
    if (sound_part_.is_open() && !sound_part_.write_at(at, stereo, frames))
        return fail(mp4_name_, sound_part_.error());
    return true;
}

bool render_outputs::png_frame(int64_t n, const std::vector<uint8_t> &png, const std::string &row) {
    return frames_.frame(n, png, row) || fail(frames_.dir(), frames_.error());
}

bool render_outputs::video_frame(const uint8_t *vram, const uint8_t *dac, int repeat) {
    if (!mp4_.is_open() || mp4_.frame(vram, dac, repeat)) return true;
    return fail(mp4_name_ + " (the encoder stopped)", 0);
}

bool render_outputs::finish(int64_t sound_frames) {
    if (frames_on_ && !frames_.finish()) return fail(frames_.dir(), frames_.error());
    if (wav_.is_open() && !wav_.finish(sound_frames)) return fail(wav_name_, wav_.error());
    if (!mp4_name_.empty()) {
        wav_writer &sound = sound_part_.is_open() ? sound_part_ : wav_;
        if (sound_part_.is_open() && !sound_part_.finish(sound_frames))
            return fail(mp4_name_, sound_part_.error());
        if (!mp4_.finish(sound.path())) return fail(mp4_name_ + " (ffmpeg failed)", 0);
        sound_part_.discard();
    }
    return true;
}

bool render_outputs::place() {
    if (!wav_name_.empty() && !wav_.commit()) return fail(wav_name_, wav_.error());
    if (!mp4_name_.empty() && !mp4_.commit()) return fail(mp4_name_, errno);
    if (frames_on_ && !frames_.commit()) return fail(frames_.dir(), frames_.error());
    committed_ = true;
    return true;
}

void render_outputs::discard() {
    if (committed_) return;
    mp4_.discard();
    sound_part_.discard();
    wav_.discard();
    frames_.discard(); // last: it removes the frames folder it made, if nothing else is there
}
