// The --frames folder. The PNGs and frames.tsv are written into DIR/.frames.part-PID and
// moved into DIR only when the render is complete: first the earlier render's frames.tsv and
// frames go (its NNNNNN.png; no other file in DIR is touched), then the new PNGs, frames.tsv
// last. frames.tsv is the seal: a folder that has one holds exactly the frames it lists.
#pragma once
#include "platform/render/staged_file.h"

#include <cstdint>
#include <string>
#include <vector>

class frames_folder {
  public:
    // Start a render into dir; `created`: the render made dir, and removes it again when it
    // commits nothing. False with errno.
    bool open(const std::string &dir, bool created);

    // Frame n (the next one) and its line of frames.tsv.
    bool frame(int64_t n, const std::vector<uint8_t> &png, const std::string &row);

    // Every frame and frames.tsv on disk, still in the temporary folder.
    bool finish();

    // Into place, as above.
    bool commit();

    // Remove the temporary folder and what it holds; safe in a signal handler.
    void discard();

    int error() const { return error_ ? error_ : tsv_.error(); }
    const std::string &dir() const { return dir_; }

  private:
    bool failed();
    std::string dir_, temp_;
    staged_file tsv_;
    int error_ = 0;
    bool created_ = false;
    volatile bool owns_temp_ = false;
    volatile int64_t started_ = 0; // frame files created in temp_, some perhaps partly written
};

// A frame's file name, NNNNNN.png (six digits or more), into out (at least 24 bytes), without
// the C library: also from a signal handler. Returns its length.
size_t frames_folder_name(int64_t n, char *out);
