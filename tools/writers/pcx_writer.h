// Writes 8-bit, one-plane, run-length-encoded PCX files with a 256-colour palette, as a
// standard encoder does: runs of up to 63 within a row, bytes of 0xC0 and up always as runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The whole file: 128-byte header, encoded rows, 0x0C, 768 palette bytes (8-bit levels).
std::vector<uint8_t> pcx_encode(const uint8_t *pixels, int width, int height,
                                const uint8_t palette_rgb8[768]);

// Write bytes to a host path (folders created as needed). False on failure.
bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
