// The quick way to open a DOS name: as it is spelled, in one lookup. One version is linked into
// each program: dos_open_spelled.cpp (Linux's openat2) or dos_open_spelled_web.cpp.
#pragma once

// The name opened as it is spelled, when every part exists in that spelling and none is a
// symbolic link (the resolver takes that spelling first, and no link leads out): the
// descriptor, or -1 when this lookup does not open it and the resolver must look.
int dos_open_spelled(const char *dos_name, int flags);
