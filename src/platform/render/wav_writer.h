// The render's sound file: RIFF WAVE, 16-bit stereo PCM at 44.1 kHz, written as it comes and
// cut or padded with silence to its final length at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class wav_writer {
  public:
    ~wav_writer();
    bool open(const std::string &path);
    bool is_open() const { return file_ != nullptr; }

    // Sound starting at frame `at` of the file: silence fills a gap before it; a start within
    // a frame of the end so far counts as straight after it (ticks start on whole ns).
    bool write_at(int64_t at, const int16_t *stereo, size_t frames);

    // Make the file exactly `frames` frames long and complete its header.
    bool finish(int64_t frames);

    int64_t frames() const { return frames_; }

  private:
    bool write_silence(int64_t frames);
    FILE *file_ = nullptr;
    int64_t frames_ = 0;
};
