// The test desktop as a user sees it: screenshots, windows, key presses. The desktop is the one
// scripts/with-test-env put up (MM_DESKTOP): bare Xvfb, openbox on Xvfb, or sway with Xwayland.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // row by row, 3 bytes a pixel
    // A point off the screen reads as no colour at all.
    static constexpr uint32_t off_screen = 0xFF000000u;
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return off_screen;
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// bare, openbox or sway.
std::string desktop_name();

// A screenshot of the whole screen (ImageMagick import; grim under sway). False when it could
// not be taken.
bool grab_screen(rgb_image &img);

// The id of a visible window whose name contains `name`, waiting up to timeout_s; "" if none.
std::string find_window(const std::string &name, double timeout_s);

// Give the window the input focus and press a key (xdotool key names: "space", "ctrl+c").
bool send_key(const std::string &window, const std::string &key);

// The rectangle (x, y, w, h) of a window on the screen; false when it is gone.
bool window_geometry(const std::string &window, int &x, int &y, int &w, int &h);

// Press a key through the Wayland compositor (wtype), into the window it has focused.
bool compositor_key(const std::string &key);

// Where a frame pixel's centre lies on the screen: 320 x 200 fitted into a window at 4:3.
struct view_map {
    double x0 = 0, y0 = 0, w = 0, h = 0;
    int win_x = 0, win_y = 0, win_w = 0, win_h = 0;
    bool find(const std::string &window); // false when the window is gone
    uint32_t at(const rgb_image &img, int x, int y) const;
};

// Whether two 0xRRGGBB colours differ by at most `tolerance` in each channel.
bool near_colour(uint32_t a, uint32_t b, int tolerance);

// How many of the 64000 frame pixels (0xRRGGBB) the screen does not show at their place; the
// first of them described in *first.
int frame_mismatches(const rgb_image &img, const view_map &m, const std::vector<uint32_t> &frame,
                     std::string *first = nullptr);
