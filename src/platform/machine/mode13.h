// The geometry of VGA mode 0x13 as every part of the machine and its hosts sees it.
#pragma once

constexpr int mode13_width = 320;
constexpr int mode13_height = 200;
constexpr int mode13_frame_bytes = mode13_width * mode13_height;
constexpr int mode13_dac_bytes = 768; // 256 entries of red, green, blue, each 0..63
