// The run time's pseudo-random generator, one per process, shared by the program and the
// module player (which calls the C library's rand()): 64-bit state from 1,
// state = state * 0x5851F42D4C957F2D + 1, result (state >> 21) & 0x7FFFFFFF.
#pragma once

extern "C" int rand(void) noexcept;
extern "C" void srand(unsigned seed) noexcept;
