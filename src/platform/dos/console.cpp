#include "platform/dos/console.h"

#include <cstdio>

// The texts are UTF-8 in the source and the host's line end is LF, so they go out as they are.
// Buffered: the exit path flushes stdout, also after a signal.
void console_put_line(const char *text) {
    fputs(text, stdout);
    fputc('\n', stdout);
}
