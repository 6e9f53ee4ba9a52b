// The render's video file through Debian's ffmpeg: each frame, fitted to 4:3 in square pixels
// (mp4_frame), goes down a pipe to ffmpeg, which encodes H.264 into a side file. At the end the
// sound (a WAV file) is encoded as AAC and both go into the MP4, under a temporary name beside it
// that commit renames into place (see staged_file; a special file is written in place).
#pragma once
#include "platform/render/mp4_frame.h"

#include <cstdint>
#include <string>
#include <vector>

struct mp4_settings {
    int scale = 3; // 320 x 240 times this: 960 x 720
    int fps = 0;   // 0: every emulated frame, at 70.086 Hz; else resampled to this rate
};

class mp4_writer {
  public:
    ~mp4_writer();

    // Start the encoder for `path`. False when it cannot start.
    bool open(const std::string &path, const mp4_settings &settings);
    bool is_open() const { return pid_ > 0; }

    // A name for a side file of this MP4 (DIR/.NAME.TAG-PID, or in the temporary folder when
    // the MP4 goes to a special file).
    std::string side_path(const char *tag) const;

    // One emulated frame: video memory and DAC (levels 0..63). Repeats cost no conversion.
    bool frame(const uint8_t *vram, const uint8_t *dac, int repeat = 1);

    // Close the video, add the sound from wav_path and write the MP4, flushed to disk, at its
    // temporary name. False on any failure.
    bool finish(const std::string &wav_path);

    // Rename it into place.
    bool commit();

    // Stop ffmpeg and remove every side file; safe in a signal handler.
    void discard();

  private:
    std::string path_, video_path_, temp_path_;
    bool special_ = false;
    volatile int pid_ = -1; // the encoder, then the muxer
    volatile bool owns_files_ = false;
    int pipe_fd_ = -1;
    mp4_frame picture_;
};
