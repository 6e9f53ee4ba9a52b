// The I/O ports of the VGA card the program touches. Only the program's thread calls these.
#pragma once
#include <cstdint>

constexpr uint16_t port_dac_read_index = 0x3C7;
constexpr uint16_t port_dac_write_index = 0x3C8;
constexpr uint16_t port_dac_data = 0x3C9;
constexpr uint16_t port_input_status = 0x3DA;
constexpr uint8_t port_status_vertical_retrace = 0x08;

// Write a byte to an I/O port. DAC ports walk red, green, blue, then the next entry.
void port_out(uint16_t port, uint8_t value);

// Read a byte from an I/O port. A program that polls 0x3DA sleeps until the bit it waits for
// changes instead of spinning the host CPU.
uint8_t port_in(uint16_t port);
