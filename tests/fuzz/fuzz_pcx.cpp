// The PCX picture and palette readers on arbitrary file contents.
#include "fuzz_scratch.h"
#include "pictures/pcx.h"
#include "pictures/pcx_decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// The readers take DOS names, found from the current folder.
static const std::string &scratch_file() {
    static const std::string path = chdir(fuzz_scratch("pcx").c_str()) == 0 ? "x.pcx" : "";
    if (path.empty()) abort();
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = scratch_file();
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);

    // Guard bytes on both sides show a write outside the picture even without ASan.
    static uint8_t guarded[64000 + 2 * 64];
    memset(guarded, 0xA5, sizeof guarded);
    pcx_load_picture(path.c_str(), guarded + 64);
    for (int i = 0; i < 64; i++)
        if (guarded[i] != 0xA5 || guarded[64 + 64000 + i] != 0xA5) abort();

    // The same bytes again give what decoding gave, over the same background.
    static uint8_t again[sizeof guarded];
    memset(again, 0xA5, sizeof again);
    pcx_load_picture(path.c_str(), again + 64);
    if (memcmp(again, guarded, sizeof again) != 0) abort();

    // The plain loop on the bytes a load reads gives the same picture.
    static uint8_t plain[sizeof guarded];
    memset(plain, 0xA5, sizeof plain);
    pcx_decode(data, size < pcx_file_bytes ? size : pcx_file_bytes, plain + 64);
    if (memcmp(plain, guarded, sizeof plain) != 0) abort();

    vga_palette pal;
    pcx_load_palette(path.c_str(), pal);
    for (uint8_t level : pal)
        if (level > 63) abort();
    return 0;
}
