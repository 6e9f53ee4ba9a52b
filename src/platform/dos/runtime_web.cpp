// The run time in the browser: no terminal sends the show a signal there (the page ends it with
// a key), so there are no handlers to install and none to let through. The exit path is the
// native one: the display closed last, memory that runs out ends the show with one line.
#include "platform/dos/runtime.h"

#include "platform/machine/host.h"
#include "platform/measure/measure.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>

namespace {

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc &) {
            runtime_write_stderr("multimeedio: out of memory\n");
            exit(1);
        } catch (...) {
        }
    }
    previous_terminate();
    abort(); // a handler that returned
}

} // namespace

void runtime_install_signal_handlers() {}

void runtime_install_signal_defaults() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    previous_terminate = std::set_terminate(on_terminate);
    measure_start();
    // Registered first, so it runs last: after the player is down.
    atexit(host_close);
}

void runtime_accept_signals() {}

void runtime_write_stderr(const char *text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}
