// The one palette every picture of the show is seen through (it is stored in i1, and the show
// reads no other). Entries below 10 never move; 10..49 hold two still ramps that join the
// rotation only in the tunnel scene; 50..255 are one smooth colour cycle that wraps around.
#pragma once
#include <cstdint>
#include <vector>

namespace pal {

// Fixed entries for text, outlines and the darkest shadows.
enum : uint8_t {
    black = 0,
    white = 1,
    light_grey = 2,
    grey = 3,
    dark_grey = 4,
    gold = 5,
    bronze = 6,
    navy = 7,
    red = 8,
    green = 9,
};

constexpr int grey_first = 10, grey_count = 20;    // black to white, slightly cold
constexpr int green_first = 30, green_count = 20;  // black through green to pale mint
constexpr int cycle_first = 50, cycle_count = 206; // navy, blue, sky, white, amber, red, purple

struct rgb {
    double r, g, b; // DAC levels 0..63
};

// The 256 entries as DAC levels 0..63.
void levels(uint8_t dac[768]);
// The same as 8-bit levels for the file: v * 4 + v / 16, so that dividing by 4 gives v back.
void file_levels(uint8_t rgb8[768]);

rgb entry(int index);
// The colour cycle at a fractional position (0..1 is once round, wrapping).
rgb cycle_colour(double position);
// The entry of the cycle nearest a fractional position.
int cycle_entry(double position);

} // namespace pal
