#include "pictures/pcx.h"

#include "platform/console.h"
#include "platform/dosfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t picture_bytes = 64000;
constexpr int header_bytes = 128;

// Every token gives at least one pixel from at most two bytes, so the first 128000 bytes of
// pixel data always fill the picture: one read takes in all the decoder can use.
constexpr size_t file_bytes = header_bytes + 2 * picture_bytes;

// The still and cycling scenes load the same file on every pass, hundreds of times a second.
// The file is read each time, but bytes equal to the last decode's give its pixels again without
// decoding them. Reads alternate between two buffers so the last file's bytes stay to compare.
// Static: one thread reads pictures.
struct last_decode {
    uint8_t files[2][file_bytes];
    int newest = 0;        // which of files holds the last decoded file
    size_t got = SIZE_MAX; // its length; SIZE_MAX before the first decode
    uint8_t pixels[picture_bytes];
    size_t written = 0; // pixels[0..written) is what that decode wrote
} last;

FILE *open_or_die(const char *path, const char *message) {
    FILE *f = dos_fopen(path);
    if (!f) {
        con_put_line(message);
        exit(1);
    }
    return f;
}

// A byte of the file, or end-of-file (-1) past what it holds.
int byte_at(const uint8_t *b, size_t at, size_t got) {
    return at < got ? b[at] : -1;
}

// Bit k set when byte k of the 64 is above 192: a run header, or a run's value.
uint64_t high_bytes(const uint8_t *p) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i lowest_high = _mm_set1_epi8(char(193));
    for (int k = 0; k < 4; k++) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(x, lowest_high), x);
        bits |= uint64_t(uint16_t(_mm_movemask_epi8(high))) << (16 * k);
    }
#else
    for (int k = 0; k < 8; k++) {
        uint64_t w;
        memcpy(&w, p + 8 * k, 8);
        // Per byte: top bit set and low seven bits 65 or more. No carry crosses a byte.
        const uint64_t top = 0x8080808080808080ull;
        const uint64_t high = w & ((w & ~top) + 0x3F3F3F3F3F3F3F3Full) & top;
        bits |= ((high >> 7) * 0x0102040810204080ull >> 56) << (8 * k);
    }
#endif
    return bits;
}

// Of the 64 bytes, the runs' values, each the byte after its header. A stretch of high bytes
// always begins at a token, so it pairs up from its start: header, value, header, ...; after a
// stretch of odd length the next byte is a value too. Adding the stretches that begin on odd
// bits flips their parity, so one mask of alternate bits serves both kinds. carry: byte 0 is
// the value of the previous block's last header; on return, whether the next block's byte 0 is.
uint64_t run_values(uint64_t high, uint64_t &carry) {
    const uint64_t even = 0x5555555555555555ull;
    high &= ~carry;
    const uint64_t after_high = high << 1 | carry;
    const uint64_t odd_starts = high & ~even & ~after_high;
    uint64_t even_starts;
    carry = __builtin_add_overflow(odd_starts, high, &even_starts);
    return (even ^ (even_starts << 1)) & after_high;
}

// Decodes 64-byte blocks of b[at..got) into pic[n..) and leaves at and n at the first token
// it did not decode. The literals before each run and the run itself are written with stores
// of fixed length that may reach past their end: the tokens after them rewrite those bytes, as
// decoding always continues to `limit`. A block's reads reach 127 bytes past its start and its
// writes 127 past n, hence the two margins of 128.
void decode_blocks(const uint8_t *b, size_t &at, size_t got, uint8_t *pic, int64_t &n,
                   int64_t limit) {
    uint64_t carry = 0;
    size_t first = 0; // the block's first token: 1 when byte 0 is a run's value
    while (at + 128 <= got) {
        const uint8_t *p = b + at;
        const uint64_t high = high_bytes(p);
        uint64_t headers = high & ~run_values(high, carry);
        // The literals first..j-1, then the run at j; at the end, the literals left in the block.
        for (;;) {
            if (n + 128 > limit) {
                at += first;
                return;
            }
            const size_t j = headers ? size_t(__builtin_ctzll(headers)) : 64;
            if (j > first) {
                const size_t literals = j - first;
                memcpy(pic + n, p + first, 16);
                if (literals > 16) memcpy(pic + n, p + first, 64);
                n += int64_t(literals);
            }
            if (j == 64) break;
            headers &= headers - 1;
            const int count = p[j] - 192;
            memset(pic + n, p[j + 1], 16);
            if (count > 16) memset(pic + n, p[j + 1], 64);
            n += count;
            first = j + 2;
        }
        first = carry;
        at += 64;
    }
    at += first;
}

// Decodes b[0..got) into pic and returns how many of its bytes were written.
size_t decode(const uint8_t *b, size_t got, picture pic) {
    const int64_t width = byte_at(b, 9, got) * 256 + byte_at(b, 8, got) + 1;
    const int64_t height = byte_at(b, 11, got) * 256 + byte_at(b, 10, got) + 1;
    // Pixels past the 64000 would all be dropped, so decoding stops there. A run that passes
    // width x height still writes what fits in the picture.
    const int64_t limit = width * height < picture_bytes ? width * height : picture_bytes;

    size_t at = header_bytes;
    int64_t n = 0;
    decode_blocks(b, at, got, pic, n, limit);
    while (n < limit) {
        if (at >= got) {
            // Every further read is end-of-file: a literal 255 per pixel.
            memset(pic + n, 255, size_t(limit - n));
            n = limit;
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
    return size_t(n < picture_bytes ? n : picture_bytes);
}

} // namespace

void pcx_load_picture(const char *path, picture pic) {
    FILE *f = open_or_die(path, "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!");
    setvbuf(f, nullptr, _IONBF, 0); // one read straight into the buffer
    const int spare = 1 - last.newest;
    uint8_t *b = last.files[spare];
    const size_t got = fread(b, 1, file_bytes, f);
    fclose(f);
    if (got == last.got && memcmp(b, last.files[last.newest], got) == 0) {
        memcpy(pic, last.pixels, last.written);
        return;
    }
    last.written = decode(b, got, pic);
    memcpy(last.pixels, pic, last.written);
    last.newest = spare;
    last.got = got;
}

void pcx_forget_last_decode() {
    last.got = SIZE_MAX;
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
