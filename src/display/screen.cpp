#include "display/screen.h"

#include "platform/machine/bios.h"
#include "platform/machine/card.h"
#include "platform/machine/port.h"

void vga_set_mode(int mode) {
    // Int 10h function 0 takes the mode in AL; with its top bit clear the BIOS clears the screen.
    const int bios_mode = mode & 0x7F;
    bios_set_mode(bios_mode);
    if (bios_mode == 3) bios_cursor_emulation();
}

void vga_show_frame(const picture frame) {
    card_copy_frame(frame);
}

void vga_wait_retrace() {
    // Let a retrace in progress end first, so the caller always gets the start of one.
    while (port_in(port_input_status) & port_status_vertical_retrace) {
    }
    while (!(port_in(port_input_status) & port_status_vertical_retrace)) {
    }
}
