#include "pictures/pcx.h"

#include "pictures/pcx_decode.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t picture_bytes = sizeof(picture);

FILE *open_or_die(const char *path, const char *message) {
    FILE *f = dos_fopen(path);
    if (!f) {
        console_put_line(message);
        exit(1);
    }
    return f;
}

// The next byte of the file, or end-of-file (-1) past what it holds.
int next_byte(const uint8_t *file, size_t got, size_t &at) {
    return at < got ? file[at++] : -1;
}

// Pixels past the picture are dropped: the DOS program never checked.
void put(picture pic, int64_t n, int value) {
    if (n < picture_bytes) pic[n] = uint8_t(value);
}

} // namespace

size_t pcx_decode_from(const uint8_t *file, size_t got, size_t at, int64_t n, picture pic) {
    size_t header = 8;
    const int64_t b8 = next_byte(file, got, header), b9 = next_byte(file, got, header);
    const int64_t b10 = next_byte(file, got, header), b11 = next_byte(file, got, header);
    const int64_t width = b9 * 256 + b8 + 1;
    const int64_t height = b11 * 256 + b10 + 1;
    // Pixels past the 64000 would all be dropped, so decoding stops there.
    const int64_t limit = width * height < picture_bytes ? width * height : picture_bytes;
    while (n < limit) {
        const int c = next_byte(file, got, at);
        if (c > 192) {
            const int v = next_byte(file, got, at);
            for (int k = 0; k < c - 192; k++) put(pic, n++, v);
        } else {
            put(pic, n++, c); // end-of-file is a literal 255
        }
    }
    return size_t(n < picture_bytes ? n : picture_bytes);
}

size_t pcx_decode(const uint8_t *file, size_t got, picture pic) {
    return pcx_decode_from(file, got, pcx_header_bytes, 0, pic);
}

void pcx_load_picture(const char *path, picture pic) {
    FILE *f = open_or_die(path, "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!");
    setvbuf(f, nullptr, _IONBF, 0); // one read straight into the buffer
    pcx_read_picture(f, pic);
    fclose(f);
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
