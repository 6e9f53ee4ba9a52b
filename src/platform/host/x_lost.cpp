// Xlib's own handler calls exit() on the thread that met the loss. The sound library's X
// calls, its background thread's and the display thread's can all meet it at once, and two
// exits deadlock in the exit handlers: one waits for the sound library's X lock, held by the
// other, which joins the first. And exit handlers run on another thread shut the sound library
// down under the program's thread, which may still be starting it (a crash in install_sound).
// So only the program's own thread takes the normal exit path, and only if it is the first to
// meet the loss; on any other thread, or after the first, the process ends at once.
#include "platform/host/x_lost.h"

#include "platform/dos/runtime.h"
#include "platform/host/startup_report.h"

#include <X11/Xlib.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<bool> lost{false};
pthread_t program_thread;

// The normal exit path takes milliseconds; one that waits on something the lost connection
// left held must not keep the process alive.
constexpr int exit_path_limit_s = 2;

void *exit_path_watch(void *) {
    timespec left = {exit_path_limit_s, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    _exit(1);
}

void watch_exit_path() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t watch;
    pthread_create(&watch, &attr, exit_path_watch, nullptr); // without it: the plain exit
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int on_lost_connection(Display *display) {
    if (lost.exchange(true)) _exit(1); // another thread is already leaving, or this one again
    if (!startup_report_said()) {      // a start that failed on it has said why
        runtime_write_stderr(program_invocation_short_name);
        runtime_write_stderr(": lost the connection to the X server at ");
        const char *name = display ? DisplayString(display) : nullptr;
        runtime_write_stderr(name && *name ? name : "DISPLAY");
        runtime_write_stderr("; the show cannot go on\n");
    }
    if (!pthread_equal(pthread_self(), program_thread)) _exit(1);
    watch_exit_path();
    exit(1);
}

} // namespace

void x_lost_install() {
    program_thread = pthread_self();
    // A write to a server that has gone would otherwise end the process by SIGPIPE before
    // Xlib sees the error and calls the handler.
    signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(on_lost_connection);
}
