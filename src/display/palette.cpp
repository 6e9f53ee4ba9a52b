#include "display/palette.h"

#include "display/screen.h"
#include "platform/machine/port.h"

#include <cstring>

namespace {

constexpr int fade_steps = 63;
constexpr int max_level = 63;

enum fade_kind { to_black, to_white, to_palette };

// One fade step: every level moves by at most one towards its goal.
void fade_step(fade_kind kind, vga_palette work, const vga_palette to) {
    for (int i = 0; i < 768; i++) {
        switch (kind) {
        case to_black:
            if (work[i] > 0) work[i]--;
            break;
        case to_white:
            if (work[i] < max_level) work[i]++;
            break;
        case to_palette:
            if (work[i] > to[i])
                work[i]--;
            else if (work[i] < to[i])
                work[i]++;
            break;
        }
    }
}

// The caller's palette stays as it is: the steps work on a copy.
void fade(fade_kind kind, const vga_palette from, const vga_palette to) {
    vga_palette work;
    memcpy(work, from, sizeof work);
    for (int step = 0; step < fade_steps; step++) {
        fade_step(kind, work, to);
        vga_wait_retrace();
        vga_set_palette(work);
    }
}

} // namespace

void vga_set_color(int index, const uint8_t color[3]) {
    port_out(port_dac_write_index, uint8_t(index));
    for (int i = 0; i < 3; i++) port_out(port_dac_data, color[i]);
}

void vga_get_color(int index, uint8_t color[3]) {
    port_out(port_dac_read_index, uint8_t(index));
    for (int i = 0; i < 3; i++) color[i] = port_in(port_dac_data);
}

void vga_set_palette(const vga_palette palette) {
    port_out(port_dac_write_index, 0);
    for (int i = 0; i < 768; i++) port_out(port_dac_data, palette[i]);
}

void vga_get_palette(vga_palette palette) {
    port_out(port_dac_read_index, 0);
    for (int i = 0; i < 768; i++) palette[i] = port_in(port_dac_data);
}

void vga_rotate_palette(int first, int last, vga_palette palette) {
    uint8_t saved[3];
    memcpy(saved, palette + 3 * first, 3);
    for (int p = 3 * first; p < 3 * last; p++) palette[p] = palette[p + 3];
    memcpy(palette + 3 * last, saved, 3);
}

void vga_fade_out(const vga_palette palette) {
    fade(to_black, palette, nullptr);
}

void vga_fade_white(const vga_palette palette) {
    fade(to_white, palette, nullptr);
}

void vga_fade_to(const vga_palette from, const vga_palette to) {
    fade(to_palette, from, to);
}
