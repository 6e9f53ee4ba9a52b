#include "platform/runtime.h"
#include "show/show.h"

int main() {
    rt_install_signal_defaults();
    return show_main();
}
