// The browser's C library compares four bytes a step, one where the two are not aligned alike;
// the show compares a whole frame or picture file several times a refresh (the card's copy,
// the host's hand-over, the picture cache), which came to half of the program's own time.
#include "platform/dos/mem_compare.h"

extern "C" int memcmp(const void *a, const void *b, size_t n) {
    return mem_compare(a, b, n);
}
