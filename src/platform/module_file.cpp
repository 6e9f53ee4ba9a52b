#include "platform/module_file.h"

#include "platform/dosfile.h"

#include <cstdint>
#include <cstdio>
#include <vector>

xmp_context module_file_load(const char *dos_name) {
    FILE *f = dos_fopen(dos_name);
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    if (bytes.empty()) return nullptr;
    xmp_context ctx = xmp_create_context();
    if (!ctx) return nullptr;
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return nullptr;
    }
    return ctx;
}
