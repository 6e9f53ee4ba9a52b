// The VGA card of the DOS PC: 64000 bytes of video memory at 0xA0000 and the DAC behind its
// ports (port.h), scanned out once a refresh (refresh.h) to the host (host.h). Only the
// program's thread calls these.
#pragma once
#include <cstdint>

// Copy a whole frame into video memory, first byte to last. Takes as long as the memory
// window of a late-1990s PCI VGA card took for 64000 bytes (sleeping, not spinning).
void card_copy_frame(const uint8_t *src);

// Nanoseconds a 64000-byte frame copy takes.
int64_t card_frame_copy_ns();

// The mode registers as the BIOS sets them: 0x13 clears video memory, loads the DAC with
// `dac` (768 levels) and starts the scanout from the present retrace; any other mode stops it.
void card_set_mode(int mode, const uint8_t *dac);
int card_mode();

// Bring the host's view up to date: every refresh whose scan has begun since the last call
// (its retrace over) becomes a host frame of the current video memory seen through the
// current DAC.
void card_sync();

// Sleep until t_ns, handing over every refresh that begins meanwhile.
void card_sleep_until_ns(int64_t t_ns);
