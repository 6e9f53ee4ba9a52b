// Asks for more memory than any machine has, and catches nothing: the run time ends it.
#include "platform/dos/runtime.h"

#include <cstdio>

int main() {
    runtime_install_signal_defaults();
    volatile size_t exabytes = 1; // past any address space
    char *memory = new char[exabytes << 60];
    printf("%p\n", static_cast<void *>(memory));
    return 0;
}
