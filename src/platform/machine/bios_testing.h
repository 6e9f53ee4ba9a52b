// What tests may see of the BIOS beyond what the program sees.
#pragma once

// How often cursor emulation was asked for since the process started.
int bios_cursor_emulation_requests();

// Forget what was recorded.
void bios_reset();
