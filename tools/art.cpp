#include "art.h"

void paint_picture(int n, uint8_t *pixels) {
    void (*const painters[7])(uint8_t *) = {paint_i1, paint_i2, paint_i3, paint_i4,
                                            paint_i5, paint_i6, paint_i7};
    if (n >= 1 && n <= 7) painters[n - 1](pixels);
}
