// The fast path of the PCX reader, for the tests and benchmarks that hold it to the plain loop.
#pragma once
#include "display/vga.h"

#include <cstddef>
#include <cstdint>

// What pcx_decode gives, 64 bytes at a time where it can.
size_t pcx_fast_decode(const uint8_t *file, size_t got, picture pic);

// Make the next load decode in full, as benchmarks of the decoder need.
void pcx_fast_forget_last_decode();
