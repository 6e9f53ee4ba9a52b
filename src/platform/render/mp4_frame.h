// The MP4's picture of one card frame: fitted to the output size as the window fits it
// (frame_scale: whole pixels across, sharp edges down) and given to the encoder as 8-bit
// YUV 4:2:0 in BT.709's limited range, so that ffmpeg converts nothing. The fit mixes each
// channel linearly, so it is done on the palette's YUV: the same as fitting the RGB and then
// converting it, to within a level's rounding.
#pragma once
#include "platform/host/frame_scale.h"

#include <cstdint>
#include <vector>

class mp4_frame {
  public:
    // Output size: both even.
    void resize(int width, int height);

    // The frame of video memory and DAC (levels 0..63) into planes(); only the rows that
    // changed since the last call are redone.
    void convert(const uint8_t *vram, const uint8_t *dac);

    // Y (width x height), then U and V (each width/2 x height/2).
    const std::vector<uint8_t> &planes() const { return planes_; }

  private:
    int width_ = 0, height_ = 0;
    frame_scaler scaler_;
    std::vector<uint32_t> frame_, fitted_; // packed 0xFF, Y, U, V
    std::vector<uint8_t> planes_;
};

// One DAC colour (8-bit levels) as packed 0xFFYYUUVV, BT.709 limited range.
uint32_t mp4_frame_yuv(uint8_t r, uint8_t g, uint8_t b);
