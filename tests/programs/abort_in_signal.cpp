// Does what the sound library's SIGINT handler does when it cannot shut itself down: the
// signal raised again while still blocked inside the handler, then abort.
#include "platform/dos/runtime.h"

#include <csignal>
#include <cstdlib>

static void library_handler(int number) {
    raise(number);
    abort();
}

int main() {
    runtime_install_signal_defaults();
    signal(SIGINT, library_handler);
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
    raise(SIGINT);
    return 0;
}
