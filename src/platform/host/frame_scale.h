// The card's 320 x 200 frame (host pixels) fitted into the display's 4:3 output rectangle on
// the CPU, for hosts whose renderer has no graphics card behind it: blown up by whole pixels
// (nearest) to at least the output size, then fitted down to it linearly. Edges stay sharp:
// at most one blended pixel where two frame pixels meet.
#pragma once
#include <cstddef>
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

// The fit done plainly, pixel by pixel: across each frame row (rounded to 8 bits a channel),
// then down between two such rows. The scaler below writes the same bytes.
void frame_scale_plain(const std::vector<scale_tap> &cols, const std::vector<scale_tap> &rows,
                       const uint32_t *frame, uint32_t *out, int out_pitch);

class frame_scaler {
  public:
    frame_scaler();
    // Set the output size; does nothing when it is the same. An output over 2 MB is then
    // written past the caches (see frame_scale.cpp), a smaller one through them.
    void resize(int out_w, int out_h);
    // Use AVX2 where the CPU has it (the default), or the SSE2 code older CPUs run; takes
    // effect at the next resize.
    void set_avx2(bool on);
    // Write past the caches or not, until the next change of size.
    void set_streaming(bool on) { stream_ = on; }
    int width() const { return int(cols_.size()); }
    int height() const { return int(rows_.size()); }
    const std::vector<scale_tap> &cols() const { return cols_; }
    const std::vector<scale_tap> &rows() const { return rows_; }

    // The 320 x 200 frame into out (width() x height() pixels, out_pitch pixels a row).
    void scale(const uint32_t *frame, uint32_t *out, int out_pitch);

    // Output rows [first, end).
    struct band {
        int first, end;
    };
    // The same into an out that holds the last frame scaled this way: only the output rows of
    // the frame rows that differ from it are written, and the band that holds them returned
    // (empty when nothing differs). The whole frame after a resize or forget().
    band scale_changed(const uint32_t *frame, uint32_t *out, int out_pitch);
    // out no longer holds the last frame.
    void forget() { has_last_ = false; }

  private:
    // A stretch of an output row: n pixels of frame pixel a, then, where blend is 1, the pixel
    // at blend_at in row_ (the mix across the edge after a).
    struct span {
        uint16_t a, n, blend_at, blend;
    };
    // How a frame row is fitted across: by its spans, or, with AVX2, by each output pixel's
    // place in row_, permuted eight at a time from the eight entries of row_ that hold them
    // all (a full screen) or from sixteen (a window), else gathered (runs of at most two).
    enum class across { spans, gather, permute, permute16 };

    band scale_rows(const uint32_t *frame, uint32_t *out, int out_pitch, const uint8_t *changed);
    void interleave_row(const uint32_t *src);
    const uint32_t *fitted_row(const uint32_t *frame, int row, uint32_t *into);
    void put_row(uint32_t *dst, const uint32_t *src, size_t n) const;
    void mix_row(const uint32_t *a, const uint32_t *b, uint32_t w, uint32_t *dst, size_t n);

    std::vector<scale_tap> cols_, rows_;
    bool avx2_; // AVX2 code in use
    across across_ = across::spans;
    std::vector<span> spans_;
    int store_pixels_ = 8;               // of one store of a run: 4 or 8
    size_t wide_spans_ = 0;              // the first spans, whose run fits one store
    std::vector<uint16_t> edge_weights_; // of each edge's blend, in all four channels
    bool has_blends_ = false;
    // The frame row being fitted: each pixel, then its blend across the edge to the next.
    std::vector<uint32_t> row_;
    std::vector<int32_t> at_;         // each output pixel's place in row_
    std::vector<uint16_t> perm_base_; // each block of eight output pixels: its entries in row_
    std::vector<int32_t> perm_index_; // and the place of each pixel among them
    // Frame rows fitted across, by row parity (a blend needs two neighbours): where each is.
    std::vector<uint32_t> lines_[2];
    const uint32_t *line_at_[2] = {};
    std::vector<uint32_t> blend_; // a row blended down, on its way to the output
    bool stream_ = false;         // rows go to the output past the caches
    int line_row_[2] = {-1, -1};
    // The frame scale_changed last wrote, and which of its rows differ from the one before.
    std::vector<uint32_t> last_;
    std::vector<uint8_t> changed_;
    bool has_last_ = false;
};
