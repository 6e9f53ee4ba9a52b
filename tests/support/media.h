// Readers of what the render writes, for the tests that hold it to what the show must give.
// Each reports what it finds wrong as a failed expectation.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using palette8 = std::array<uint8_t, 768>;

struct png_frame {
    std::vector<uint8_t> pixels; // 64000 indices
    palette8 plte{};
};

// An 8-bit indexed 320 x 200 PNG with a 256-entry palette.
png_frame read_png(const std::string &path);

// frames.tsv: one row a frame.
struct tsv_row {
    int frame;
    double ms;
    int position;
};
std::vector<tsv_row> read_tsv(const std::string &path);

// The samples of a 44.1 kHz stereo 16-bit WAV, interleaved; rf64: whether it was RF64.
std::vector<int16_t> read_wav(const std::string &path, bool *rf64 = nullptr);

// A whole file as bytes.
std::string read_file(const std::string &path);
