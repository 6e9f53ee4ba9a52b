// The fast path of the PCX reader. The still and cycling scenes load the same file on every
// pass, hundreds of times a second: the file is read each time, but bytes equal to the last
// decode's give its pixels again without decoding them. And the decoding finds the runs of 64
// bytes at a time. It gives what the plain loop gives, byte for byte (tests hold it to that).
#include "pictures/pcx_fast.h"

#include "pictures/pcx_decode.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t picture_bytes = sizeof(picture);

// Reads alternate between two buffers so the last file's bytes stay to compare. Static: one
// thread reads pictures.
struct last_decode {
    uint8_t files[2][pcx_file_bytes];
    int newest = 0;        // which of files holds the last decoded file
    size_t got = SIZE_MAX; // its length; SIZE_MAX before the first decode
    uint8_t pixels[picture_bytes];
    size_t written = 0; // pixels[0..written) is what that decode wrote
} last;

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

} // namespace

size_t pcx_fast_decode(const uint8_t *file, size_t got, picture pic) {
    // As the plain loop reads the header: end-of-file is -1.
    const auto at_or_eof = [&](size_t i) { return i < got ? int64_t(file[i]) : -1; };
    const int64_t b8 = at_or_eof(8), b9 = at_or_eof(9), b10 = at_or_eof(10), b11 = at_or_eof(11);
    const int64_t area = (b9 * 256 + b8 + 1) * (b11 * 256 + b10 + 1);
    const int64_t limit = area < picture_bytes ? area : picture_bytes;
    size_t at = pcx_header_bytes;
    int64_t n = 0;
    decode_blocks(file, at, got, pic, n, limit);
    if (n < limit && at >= got) {
        // Every further read is end-of-file: a literal 255 per pixel.
        memset(pic + n, 255, size_t(limit - n));
        return size_t(limit);
    }
    return pcx_decode_from(file, got, at, n, pic);
}

void pcx_fast_forget_last_decode() {
    last.got = SIZE_MAX;
}

void pcx_read_picture(FILE *f, picture pic) {
    const int spare = 1 - last.newest;
    uint8_t *b = last.files[spare];
    const size_t got = fread(b, 1, pcx_file_bytes, f);
    if (got == last.got && memcmp(b, last.files[last.newest], got) == 0) {
        memcpy(pic, last.pixels, last.written);
        return;
    }
    last.written = pcx_fast_decode(b, got, pic);
    memcpy(last.pixels, pic, last.written);
    last.newest = spare;
    last.got = got;
}
