#include "pictures/pcx.h"

#include "platform/console.h"
#include "platform/dosfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t picture_bytes = 64000;
constexpr int header_bytes = 128;

// Every token gives at least one pixel from at most two bytes, so the first 128000 bytes of
// pixel data always fill the picture: one read takes in all the decoder can use. The still
// scenes decode a file on every pass, so this matters. Static: one thread reads pictures.
uint8_t file_bytes[header_bytes + 2 * picture_bytes];

FILE *open_or_die(const char *path, const char *message) {
    FILE *f = dos_fopen(path);
    if (!f) {
        con_put_line(message);
        exit(1);
    }
    return f;
}

// A byte of the file, or end-of-file (-1) past what it holds.
int byte_at(size_t at, size_t got) {
    return at < got ? file_bytes[at] : -1;
}

} // namespace

void pcx_load_picture(const char *path, picture pic) {
    FILE *f = open_or_die(path, "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!");
    const size_t got = fread(file_bytes, 1, sizeof file_bytes, f);
    fclose(f);
    const int64_t width = byte_at(9, got) * 256 + byte_at(8, got) + 1;
    const int64_t height = byte_at(11, got) * 256 + byte_at(10, got) + 1;
    // Pixels past the 64000 would all be dropped, so decoding stops there. A run that passes
    // width x height still writes what fits in the picture.
    const int64_t limit = width * height < picture_bytes ? width * height : picture_bytes;

    const uint8_t *b = file_bytes;
    size_t at = header_bytes;
    int64_t n = 0;
    // Far from both ends a run is stored as 64 bytes whatever its length: what lands past it
    // is rewritten by the tokens that follow, since decoding always continues to `limit`, and
    // a store of fixed length needs no branch on the length.
    while (at + 2 <= got && n + 64 <= limit) {
        if (b[at] > 192) {
            memset(pic + n, b[at + 1], 64);
            n += b[at] - 192;
            at += 2;
        } else {
            pic[n++] = b[at++];
        }
    }
    while (n < limit) {
        if (at >= got) {
            // Every further read is end-of-file: a literal 255 per pixel.
            memset(pic + n, 255, size_t(limit - n));
            break;
        }
        const int c = b[at++];
        if (c > 192) {
            const int v = at < got ? b[at++] : 255; // a missing value is end-of-file too
            const int64_t count = c - 192;
            memset(pic + n, v, size_t(count < picture_bytes - n ? count : picture_bytes - n));
            n += count;
        } else {
            pic[n++] = uint8_t(c);
        }
    }
}

void pcx_load_palette(const char *path, vga_palette palette) {
    FILE *f = open_or_die(path, "Virhe PCX-tiedoston palettia luettaessa: Tiedostoa ei löydy!");
    // Unchecked, as on DOS. In a file under 768 bytes the host refuses the seek, so the
    // reads start at the beginning and what is missing reads as end-of-file: level 0.
    fseek(f, -768, SEEK_END);
    uint8_t bytes[768];
    const size_t got = fread(bytes, 1, sizeof bytes, f);
    for (size_t i = 0; i < 768; i++) palette[i] = i < got ? uint8_t(bytes[i] / 4) : 0;
    fclose(f);
}
