// The render's sound file: RIFF WAVE, 16-bit stereo PCM at 44.1 kHz, written as it comes and
// cut or padded with silence to its final length at the end. Its header carries a JUNK chunk
// the size of RF64's ds64: a file that outgrows the 32-bit sizes becomes RF64 (EBU Tech 3306)
// in place when it is finished.
#pragma once
#include "platform/render/staged_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

class wav_writer {
  public:
    // riff_limit: the largest RIFF size a plain WAVE header holds (lowered only by tests).
    explicit wav_writer(uint64_t riff_limit = 0xFFFFFFFF) : riff_limit_(riff_limit) {}

    // Staged at path (see staged_file), or a file that stays temporary.
    bool open(const std::string &path);
    bool open_temporary(const std::string &path);
    bool is_open() const { return file_.is_open(); }

    // Sound starting at frame `at` of the file: silence fills a gap before it; a start within
    // a frame of the end so far counts as straight after it (ticks start on whole ns).
    bool write_at(int64_t at, const int16_t *stereo, size_t frames);

    // Make the file exactly `frames` frames long, complete its header, flush and close it.
    bool finish(int64_t frames);

    bool commit() { return file_.commit(); }
    void discard() { file_.discard(); } // safe in a signal handler

    int64_t frames() const { return frames_; }
    const std::string &path() const { return file_.path(); } // where the file is now
    int error() const { return file_.error(); }

  private:
    bool start();
    bool write_silence(int64_t frames);
    staged_file file_;
    uint64_t riff_limit_;
    int64_t frames_ = 0;
};
