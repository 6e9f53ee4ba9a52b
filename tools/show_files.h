// The bundled show as files: GFX/i1.PCX .. GFX/i7.PCX and iso.xm.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The 64000 palette indices of picture n (1..7).
std::vector<uint8_t> show_picture(int n);

// Picture n as a PCX file; every picture carries the show's palette.
std::vector<uint8_t> show_picture_file(int n);

// The module file.
std::vector<uint8_t> show_module_file();

// The show's files, relative to its folder, in the order they are written.
std::vector<std::string> show_file_names();

// Write every file below dir (created as needed). False, with the path in `failed`, when a
// file cannot be written.
bool write_show(const std::string &dir, std::string &failed);
