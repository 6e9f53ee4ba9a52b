#include "platform/host/view_fit.h"

#include "platform/machine/mode13.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

view_rect fit_4_3(int out_w, int out_h) {
    int w = out_w, h = out_h;
    if (int64_t(out_w) * 3 > int64_t(out_h) * 4)
        w = int((int64_t(out_h) * 4 + 1) / 3);
    else
        h = int((int64_t(out_w) * 3 + 2) / 4);
    return {(out_w - w) / 2, (out_h - h) / 2, std::max(w, 1), std::max(h, 1)};
}

// The block width that brings blocks `tall` output pixels high nearest 4:3: the picture is
// 320 sx by 200 sy, 4:3 at sx = 5 sy / 6. Of the two whole numbers either side, the one whose
// ratio to it is smaller: 6 (sx + 1) / 5 sy against 5 sy / 6 sx, never equal.
int block_width(int tall) {
    const int below = std::max(1, 5 * tall / 6);
    if (6 * below == 5 * tall) return below;
    return int64_t(36) * below * (below + 1) < int64_t(25) * tall * tall ? below + 1 : below;
}

} // namespace

view_rect view_fit(view_fit_mode mode, int out_w, int out_h) {
    out_w = std::max(out_w, 1);
    out_h = std::max(out_h, 1);
    const int most_wide = out_w / mode13_width, most_tall = out_h / mode13_height;
    if (mode == view_fit_mode::sharp || most_wide < 1 || most_tall < 1)
        return fit_4_3(out_w, out_h);
    // Blocks 1 x 1 always fit here, and their width for one row is 1.
    int sy = most_tall, sx = block_width(sy);
    while (sx > most_wide) sx = block_width(--sy);
    const int w = mode13_width * sx, h = mode13_height * sy;
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

bool view_fit_parse(const char *text, view_fit_mode &mode) {
    if (strcmp(text, "sharp") == 0)
        mode = view_fit_mode::sharp;
    else if (strcmp(text, "integer") == 0)
        mode = view_fit_mode::integer;
    else
        return false;
    return true;
}

view_fit_mode view_fit_from_environment() {
    const char *text = getenv("MULTIMEEDIO_SCALE");
    view_fit_mode mode = view_fit_mode::sharp;
    if (text && *text && !view_fit_parse(text, mode))
        fprintf(stderr,
                "multimeedio: MULTIMEEDIO_SCALE=%s is neither sharp nor integer; using sharp\n",
                text);
    return mode;
}
