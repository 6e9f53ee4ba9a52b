// The VGA card of the DOS PC: 64000 bytes of video memory at 0xA0000, the DAC behind ports
// 0x3C7/0x3C8/0x3C9, the input status port 0x3DA driven by the refresh clock, and the BIOS
// video services that touch them. Only the program's thread calls these.
#pragma once
#include <cstdint>

constexpr int vga_width = 320;
constexpr int vga_height = 200;
constexpr int vga_frame_bytes = vga_width * vga_height;

// Refresh timing of mode 0x13: a 25.175 MHz dot clock, 800 dots by 449 lines a frame, the
// vertical retrace the first 2 lines of each period. 70.086 Hz, 14.268 ms.
constexpr int64_t vga_dot_clock_hz = 25175000;
constexpr int64_t vga_dots_per_frame = 800 * 449;
constexpr int64_t vga_retrace_dots = 800 * 2;

constexpr uint16_t port_dac_read_index = 0x3C7;
constexpr uint16_t port_dac_write_index = 0x3C8;
constexpr uint16_t port_dac_data = 0x3C9;
constexpr uint16_t port_input_status = 0x3DA;
constexpr uint8_t status_vertical_retrace = 0x08;

// Write a byte to an I/O port. DAC ports walk red, green, blue, then the next entry.
void port_out(uint16_t port, uint8_t value);

// Read a byte from an I/O port. A program that polls 0x3DA sleeps until the bit it waits for
// changes instead of spinning the host CPU.
uint8_t port_in(uint16_t port);

// Copy a whole frame into video memory, first byte to last. Takes as long as the memory
// window of a late-1990s PCI VGA card took for 64000 bytes (sleeping, not spinning).
void card_copy_frame(const uint8_t *src);

// BIOS int 10h, AH=0: set a video mode. 0x13 clears video memory, loads the default DAC
// table and opens the host display; 3 closes it, so the terminal is text again.
void bios_set_mode(int mode);

// BIOS int 10h, AX=0x1200, BL=0x34: turn on cursor-size emulation. Recorded only.
void bios_cursor_emulation();

// Bring the host's view up to date: every retrace that has begun since the last call becomes
// a host frame of the current video memory seen through the current DAC.
void card_sync();

// Sleep until t_ns, handing over every retrace that passes meanwhile.
void card_sleep_until_ns(int64_t t_ns);

// The start time of retrace n (n = 0 at clock time 0), and the number of the last retrace
// that began at or before t_ns.
int64_t card_retrace_start_ns(int64_t n);
int64_t card_retrace_at(int64_t t_ns);

// Nanoseconds a 64000-byte frame copy takes.
int64_t card_frame_copy_ns();

// What the card looks like now, for tests and the host display.
const uint8_t *card_video_memory();
const uint8_t *card_dac(); // 768 levels 0..63
int card_mode();
int card_cursor_emulation_requests();

// Back to power-on: memory and DAC zero, text mode, nothing recorded. For tests.
void card_reset();
