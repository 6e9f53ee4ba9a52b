// The offline render: the same show as multimeedio, on the virtual clock, with a host that
// writes files and a player that renders straight into them.
#include "platform/dos/runtime.h"
#include "platform/machine/clock.h"
#include "platform/render/render_host.h"
#include "platform/render/render_options.h"
#include "show/show.h"

int main(int argc, char **argv) {
    const int parsed = render_options_parse(argc, argv);
    if (parsed != render_options_go_on) return parsed;
    // What the show prints is not the render's output: it goes with the progress and the
    // summary to standard error.
    render_host_take_show_output();
    if (const int status = render_options_prepare()) return status;
    if (const int status = render_options_enter_folder()) return status;
    clock_use_virtual(0);
    runtime_install_signal_defaults();
    render_host_install_signals();
    return show_main();
}
