// Where the 320 x 200 frame sits in an output of the window's size. The sharp fit (the
// default) fills the largest 4:3 rectangle, as the monitor showed it. The integer fit makes each
// frame pixel a block of whole output pixels, the same for every pixel, with black borders: as
// tall as the output allows while the block's shape can keep the picture near 4:3 (a pixel of
// the frame is 5 wide to 6 tall), and of the width that brings it nearest 4:3.
#pragma once

enum class view_fit_mode { sharp, integer };

struct view_rect {
    int x, y, w, h;
};

view_rect view_fit(view_fit_mode mode, int out_w, int out_h);

// MULTIMEEDIO_SCALE's value: "sharp" or "integer"; false for anything else.
bool view_fit_parse(const char *text, view_fit_mode &mode);

// MULTIMEEDIO_SCALE from the environment; unset or empty is the sharp fit, a value of another
// form is reported on standard error and the sharp fit used.
view_fit_mode view_fit_from_environment();
