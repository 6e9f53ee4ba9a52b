// DOS file names on the host: "GFX\i1.PCX" opens GFX/i1.PCX below the current directory,
// backslash or slash as separator, each name matched without regard to case. Names that would
// leave the current directory (absolute, drive letters, "..") never open.
#pragma once
#include <cstdio>
#include <string>

// The host path a DOS name stands for, or "" when it names nothing that may be opened.
std::string dos_resolve(const char *dos_name);

// Open a DOS name for binary reading: a regular, readable file, else nullptr.
FILE *dos_fopen(const char *dos_name);
