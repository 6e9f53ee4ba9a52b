// In the browser the show's files lie in memory, as the page fetched them, and the system has
// no lookup that refuses links: every name goes the resolver's way.
#include "platform/dos/dos_open_spelled.h"

int dos_open_spelled(const char *, int) {
    return -1;
}
