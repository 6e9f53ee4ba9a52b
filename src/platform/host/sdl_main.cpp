// multimeedio: the show in an SDL window, with the sound library's timer and voices.
#include "platform/dos/runtime.h"
#include "platform/host/bundled_show.h"
#include "platform/host/startup_report.h"
#include "platform/host/x_lost.h"
#include "platform/sound/mod_allegro.h"
#include "show/show.h"

namespace {

// Before the shared libraries' own start-up code, and so before anything a signal could leave
// half-done: a Ctrl+C as the program starts ends it by the run time's default action.
void early_signals() {
    runtime_install_signal_handlers();
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const early)() = early_signals;

} // namespace

int main() {
    runtime_install_signal_defaults();
    bundled_show_enter_if_none_here();
    mod_allegro_before_init();
    startup_report_begin();
    x_lost_install();
    const int status = show_main();
    if (status == 1) startup_report_failure();
    return status;
}
