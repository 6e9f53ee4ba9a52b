// The render's output files together. Each is written under a temporary name (see
// staged_file, frames_folder, mp4_writer) and commit renames them all into place once every
// one is complete and on disk; discard, on any other way out, removes every temporary and
// touches no final name.
#pragma once
#include "platform/render/frames_folder.h"
#include "platform/render/mp4_writer.h"
#include "platform/render/render_options.h"
#include "platform/render/wav_writer.h"

#include <cstdint>
#include <string>
#include <vector>

class render_outputs {
  public:
    // Each call returns false on a failure that failure() then names in one line.
    bool open(const render_options &o);
    bool wants_frames() const { return frames_on_; }
    // The player's sound, as libxmp renders it; the files hold it at the live show's level.
    bool sound(int64_t at, const int16_t *player, size_t frames);
    bool png_frame(int64_t n, const std::vector<uint8_t> &png, const std::string &row);
    bool video_frame(const uint8_t *vram, const uint8_t *dac, int repeat);

    // Complete every file, `sound_frames` of sound long, and flush it to disk.
    bool finish(int64_t sound_frames);

    // Rename them all into place (with the ending signals held off, see render_io_hold).
    bool place();

    // Stop ffmpeg and remove every temporary; safe in a signal handler, and again after it.
    void discard();

    const std::string &failure() const { return failure_; }

  private:
    bool fail(const std::string &what, int error);
    frames_folder frames_;
    wav_writer wav_, sound_part_; // the --wav file; the MP4's own sound when there is none
    mp4_writer mp4_;
    std::string wav_name_, mp4_name_;
    std::vector<int16_t> level_; // one tick's sound at the level the show plays it
    bool frames_on_ = false;
    volatile bool committed_ = false;
    std::string failure_;
};
