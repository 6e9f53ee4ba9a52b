#include "platform/dos/runtime.h"

#include "platform/dos/rand.h"
#include "platform/machine/host.h"
#include "platform/measure/measure.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace {

pthread_t main_thread;
std::atomic<bool> main_thread_known{false};
std::atomic<bool> exiting_on_signal{false};

// The module player calls the C library's rand(); linking the run time always brings ours
// along, so that libxmp's calls bind to the program's generator.
[[gnu::used]] int (*const shared_rand)() noexcept = rand;

// The DOS run time's default action: the screen back, the signal named, then the normal exit
// path so the sound side's exit handlers run and the streams are flushed.
void default_action(int signal_number) {
    // A signal from outside may land on any thread that leaves it unblocked (the sound
    // library's, say); the exit path belongs to the program's thread, as on DOS.
    if (main_thread_known.load(std::memory_order_acquire) &&
        !pthread_equal(pthread_self(), main_thread)) {
        pthread_kill(main_thread, signal_number);
        return;
    }
    if (exiting_on_signal.exchange(true)) _exit(255); // a second signal while already leaving
    host_close();
    runtime_write_stderr(signal_number == SIGINT   ? "Exiting due to signal SIGINT\n"
                         : signal_number == SIGHUP ? "Exiting due to signal SIGHUP\n"
                                                   : "Exiting due to signal SIGTERM\n");
    exit(255);
}

// The sound library's own handler cannot always shut the library down: when its X connection
// is busy on another thread it puts the old handlers back, raises the signal again (still
// blocked inside the handler) and aborts. An abort with one of the ending signals pending is
// that signal, and gets the default action; any other abort stays an abort.
void abort_action(int) {
    sigset_t pending;
    sigpending(&pending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&pending, signal_number)) default_action(signal_number);
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed): the signals that end the show.
sigset_t interrupt_signals() {
    sigset_t all;
    sigemptyset(&all);
    sigaddset(&all, SIGINT);
    sigaddset(&all, SIGTERM);
    sigaddset(&all, SIGHUP);
    return all;
}

std::atomic<bool> handlers_installed{false};

std::terminate_handler previous_terminate = nullptr;

// Memory that runs out where nothing catches it ends the program as a failure with one line,
// not an abort that leaves a core file in the show's folder. Any other exception still aborts.
[[noreturn]] void on_terminate() {
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc &) {
            runtime_write_stderr(program_invocation_short_name);
            runtime_write_stderr(": out of memory\n");
            // The exit handlers join the program's threads: only its own thread may run them.
            const bool main = main_thread_known.load(std::memory_order_acquire) &&
                              pthread_equal(pthread_self(), main_thread);
            if (main && !exiting_on_signal.exchange(true)) exit(1);
            _exit(1);
        } catch (...) {
        }
    }
    previous_terminate();
    abort(); // a handler that returned
}

} // namespace

void runtime_install_signal_handlers() {
    if (handlers_installed.exchange(true)) return;
    main_thread = pthread_self();
    main_thread_known.store(true, std::memory_order_release);

    struct sigaction action = {};
    action.sa_handler = default_action;
    action.sa_mask = interrupt_signals();
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction on_abort = {};
    on_abort.sa_handler = abort_action;
    sigemptyset(&on_abort.sa_mask);
    sigaction(SIGABRT, &on_abort, nullptr);

    // Until the show starts, the sound library, the player and the display start their
    // threads; they inherit this mask, so a signal can only ever land on the program's thread
    // (the sound library's handler, run on a thread of its own, would abort instead).
    const sigset_t all = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void runtime_install_signal_defaults() {
    runtime_install_signal_handlers();
    previous_terminate = std::set_terminate(on_terminate);
    // The measurement build's report comes after everything else, the display's close too.
    measure_start();
    // Registered first, so it runs last: after the player and the sound library are down.
    atexit(host_close);
}

void runtime_accept_signals() {
    const sigset_t all = interrupt_signals();
    pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
}

void runtime_write_stderr(const char *text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}
