// Inside the PCX reader: the decoding loop, and the reading of a file that the build picks
// (pcx_plain.cpp reads and decodes; pcx_fast.cpp adds SIMD spans and skips a file it has just
// decoded).
#pragma once
#include "display/vga.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Every token gives at least one pixel from at most two bytes, so the first 128000 bytes of
// pixel data always fill the picture: one read takes in all the decoder can use.
constexpr size_t pcx_header_bytes = 128;
constexpr size_t pcx_file_bytes = pcx_header_bytes + 2 * sizeof(picture);

// Decode the pixels of a file's first `got` bytes into pic, going on from file byte `at` and
// pixel n, as the DOS program's loop did (pcx_decode starts it at byte 128, pixel 0). Reads
// past `got` are end-of-file. Returns how many bytes of pic hold pixels from the start.
size_t pcx_decode_from(const uint8_t *file, size_t got, size_t at, int64_t n, picture pic);
size_t pcx_decode(const uint8_t *file, size_t got, picture pic);

// Read an open file and decode its pixels into pic.
void pcx_read_picture(FILE *f, picture pic);
