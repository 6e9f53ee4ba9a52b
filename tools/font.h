// The show's own bitmap font: bold capitals, digits, Ä and Ö, drawn at any whole-number scale
// with an outline and a drop shadow, as title screens of the time had them.
#pragma once
#include <cstdint>
#include <functional>

struct text_style {
    int scale_x = 1, scale_y = 1;
    int outline = -1;                      // entry for a one-pixel ring round the letters, -1 none
    int shadow = -1;                       // entry for the drop shadow, -1 none
    int shadow_dx = 2, shadow_dy = 2;      // pixels
    std::function<int(int x, int y)> fill; // entry of each letter pixel (screen coordinates)
};

// Width in pixels of a UTF-8 line at a horizontal scale (no outline or shadow).
int text_width(const char *utf8, int scale_x);
// Height of a line in pixels, umlaut dots included.
int text_height(int scale_y);

// Draw a line with its top-left corner at (x, y) into a 320 x 200 picture; clipped.
void draw_text(uint8_t *pixels, int x, int y, const char *utf8, const text_style &style);

// The same, centred horizontally on the screen.
void draw_text_centred(uint8_t *pixels, int y, const char *utf8, const text_style &style);
