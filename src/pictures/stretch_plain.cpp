// The plain build's scaled copy: the DOS program's loop as it stands.
#include "pictures/stretch_rows.h"

void stretch_rows(int sx1, int sy1, int dx1, int dy1, int dx2, int dy2, int64_t xstep,
                  int64_t ystep, const picture src, picture dst) {
    stretch_plain_rows(sx1, sy1, dx1, dy1, dx2, dy2, xstep, ystep, src, dst);
}
