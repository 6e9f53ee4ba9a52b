// The test desktop (Xvfb) as a user sees it: screenshots, windows, key presses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // row by row, 3 bytes a pixel
    uint32_t at(int x, int y) const {
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// A screenshot of the whole screen (ImageMagick import). False when it could not be taken.
bool grab_screen(rgb_image &img);

// The id of a visible window whose name contains `name`, waiting up to timeout_s; "" if none.
std::string find_window(const std::string &name, double timeout_s);

// Give the window the input focus and press a key (xdotool key names: "space", "ctrl+c").
bool send_key(const std::string &window, const std::string &key);

// The rectangle (x, y, w, h) of a window on the screen; false when it is gone.
bool window_geometry(const std::string &window, int &x, int &y, int &w, int &h);
