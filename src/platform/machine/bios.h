// The BIOS services the program calls: int 10h for the video mode, int 16h for the keyboard.
// Only the program's thread calls these.
#pragma once

// Int 10h, AH=0: set a video mode. 0x13 clears video memory, loads the default DAC table and
// opens the host display; 3 closes it, so the terminal is text again.
void bios_set_mode(int mode);

// Int 10h, AX=0x1200, BL=0x34: turn on cursor-size emulation. Recorded only.
void bios_cursor_emulation();

// Int 16h, AH=0x11 behind the head/tail check: is a key waiting? Looks, never takes.
bool bios_key_waiting();
