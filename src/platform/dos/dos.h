// The DOS services the program and the module player call: opening files by DOS name (int 21h)
// and giving up the rest of a time slice (int 2Fh).
//
// DOS file names on the host: "GFX\i1.PCX" opens GFX/i1.PCX below the current directory,
// backslash or slash as separator, each name matched without regard to case. Names that would
// leave the current directory (absolute, drive letters, "..") never open.
#pragma once
#include <cstdio>
#include <string>

// The host path a DOS name stands for, or "" when it names nothing that may be opened.
std::string dos_resolve(const char *dos_name);

// Whether the current directory has an entry of that DOS name in any form, even one that
// dos_fopen would refuse (a folder, a link leading out, a file nobody may read).
bool dos_name_exists(const char *dos_name);

// Open a DOS name for binary reading: a regular, readable file, else nullptr with errno saying
// why (ENOENT, EISDIR, EINVAL for any other kind of file, EACCES, or the system's own).
FILE *dos_fopen(const char *dos_name);

// Int 2Fh, AX=0x1680: give the host the rest of this time slice. The main loop calls it after
// a pass that ran no scene, so that spinning costs no CPU (a short sleep).
void dos_release_time_slice();
