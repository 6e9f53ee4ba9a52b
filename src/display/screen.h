// The VGA screen in mode 0x13: mode switch, showing a finished frame, the retrace wait.
#pragma once
#include "display/vga.h"

// Set a BIOS video mode: 0x13 (320 x 200, 256 colours) or 3 (80 x 25 text, with cursor-size
// emulation turned on afterwards).
void vga_set_mode(int mode);

// Copy a finished frame to video memory. No retrace wait.
void vga_show_frame(const picture frame);

// Return at the beginning of the next vertical retrace (waits out one in progress first).
void vga_wait_retrace();
