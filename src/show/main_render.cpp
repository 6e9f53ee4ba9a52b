// The offline render: the same show as multimeedio, on the virtual clock, with a host that
// writes files and a sound side that renders straight into them.
#include "platform/clock.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "show/show.h"

int main(int argc, char **argv) {
    if (const int status = render_start(argc, argv)) return status;
    clock_use_virtual(0);
    rt_install_signal_defaults();
    return show_main();
}
