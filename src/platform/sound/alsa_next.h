// ALSA's own entry points, for the calls the program defines in front of them (the sound
// library's ALSA driver binds to the program's): the program does not link ALSA.
#pragma once
#include <dlfcn.h>

inline void *alsa_next(const char *name, const char *version) {
    if (void *f = dlvsym(RTLD_NEXT, name, version)) return f;
    // The driver's own ALSA may be loaded into a scope of its own.
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    void *f = lib ? dlvsym(lib, name, version) : nullptr;
    if (lib) dlclose(lib);
    return f;
}
