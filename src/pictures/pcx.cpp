#include "pictures/pcx.h"

#include "platform/console.h"
#include "platform/dosfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t picture_bytes = 64000;
constexpr int end_of_file = -1;

// The still scenes decode a file on every pass, so the bytes come in large reads, not one
// library call each.
struct pcx_reader {
    FILE *file;
    uint8_t chunk[16384];
    size_t at;
    size_t have;
    bool exhausted;
};

bool refill(pcx_reader &r) {
    if (r.exhausted) return false;
    r.have = fread(r.chunk, 1, sizeof r.chunk, r.file);
    r.at = 0;
    r.exhausted = r.have < sizeof r.chunk;
    return r.have > 0;
}

inline int next_byte(pcx_reader &r) {
    if (r.at == r.have && !refill(r)) return end_of_file;
    return r.chunk[r.at++];
}

inline bool at_end(pcx_reader &r) {
    return r.at == r.have && !refill(r);
}

// A missing header byte reads as end-of-file (-1), like any other read past the end.
int read_header_byte(FILE *f) {
    return getc(f);
}

FILE *open_or_die(const char *path, const char *message) {
    FILE *f = dos_fopen(path);
    if (!f) {
        con_put_line(message);
        exit(1);
    }
    return f;
}

} // namespace

void pcx_load_picture(const char *path, picture pic) {
    FILE *f = open_or_die(path, "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!");
    fseek(f, 8, SEEK_SET);
    const int b8 = read_header_byte(f), b9 = read_header_byte(f);
    const int b10 = read_header_byte(f), b11 = read_header_byte(f);
    const int64_t width = b9 * 256 + b8 + 1;
    const int64_t height = b11 * 256 + b10 + 1;
    const int64_t pixels = width * height;
    fseek(f, 128, SEEK_SET);

    pcx_reader r;
    r.file = f;
    r.at = r.have = 0;
    r.exhausted = false;

    // Pixels past the 64000 would all be dropped, so decoding stops there; a run that passes
    // width x height still writes what fits in the picture.
    int64_t n = 0;
    while (n < pixels && n < picture_bytes) {
        if (at_end(r)) {
            // Every further read is end-of-file: a literal 255 per pixel.
            const int64_t last = pixels < picture_bytes ? pixels : picture_bytes;
            memset(pic + n, 255, size_t(last - n));
            break;
        }
        const int c = r.chunk[r.at++];
        if (c > 192) {
            const int v = next_byte(r);
            int64_t count = c - 192;
            if (count > picture_bytes - n) count = picture_bytes - n;
            memset(pic + n, v == end_of_file ? 255 : v, size_t(count));
            n += c - 192;
        } else {
            pic[n++] = uint8_t(c);
        }
    }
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
