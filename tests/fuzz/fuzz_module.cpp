// The module player's load on arbitrary bytes: a module or nothing, never a crash.
#include "platform/sound/mod.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        char dir[] = "/tmp/mm-fuzz-mod-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0) abort();
        ready = true;
    }
    FILE *f = fopen("iso.xm", "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    if (mod_music *m = mod_load("iso.xm")) mod_destroy(m);
    return 0;
}
