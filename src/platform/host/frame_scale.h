// The card's 320 x 200 frame (host pixels) fitted into the display's 4:3 output rectangle on
// the CPU, for hosts whose renderer has no graphics card behind it: blown up by whole pixels
// (nearest) to at least the output size, then fitted down to it linearly. Edges stay sharp:
// at most one blended pixel where two frame pixels meet.
#pragma once
#include <cstdint>
#include <vector>

// One output pixel of a fit along one axis: the mix of frame pixels a and b, with weight
// w_256 of b (0..256; 0 when the pixel lies wholly within a).
struct scale_tap {
    uint16_t a, b;
    uint16_t w_256;
};

// The taps that fit `in` pixels to `out` pixels (out >= 1).
std::vector<scale_tap> scale_taps(int in, int out);

class frame_scaler {
  public:
    // Set the output size; does nothing when it is the same.
    void resize(int out_w, int out_h);
    int width() const { return int(cols_.size()); }
    int height() const { return int(rows_.size()); }

    // The 320 x 200 frame into out (width() x height() pixels, out_pitch pixels a row).
    void scale(const uint32_t *frame, uint32_t *out, int out_pitch);

  private:
    const uint32_t *fitted_row(const uint32_t *frame, int row, uint32_t *into);

    std::vector<scale_tap> cols_, rows_;
    std::vector<uint64_t> col_weights_; // w_256 of each column in all four channels
    // Frame rows fitted across, by row parity (a blend needs two neighbours): where each is.
    std::vector<uint32_t> lines_[2];
    const uint32_t *line_at_[2] = {};
    int line_row_[2] = {-1, -1};
};
