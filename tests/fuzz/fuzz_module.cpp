// The module player's load on arbitrary bytes: a module or nothing, never a crash.
#include "fuzz_scratch.h"
#include "platform/sound/mod.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The player loads by DOS name, from the current folder.
    static const bool ready = chdir(fuzz_scratch("mod").c_str()) == 0;
    if (!ready) abort();
    FILE *f = fopen("iso.xm", "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    if (mod_music *m = mod_load("iso.xm")) mod_destroy(m);
    return 0;
}
