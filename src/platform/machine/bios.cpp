#include "platform/machine/bios.h"

#include "platform/dos/runtime.h"
#include "platform/machine/bios_palette.h"
#include "platform/machine/bios_testing.h"
#include "platform/machine/card.h"
#include "platform/machine/host.h"
#include "platform/machine/kbd.h"

#include <atomic>

namespace {

int cursor_requests = 0;

} // namespace

void bios_set_mode(int mode) {
    const bool was_open = card_mode() == 0x13;
    card_set_mode(mode, bios_mode13_palette);
    if (mode == 0x13 && !was_open) {
        host_open();
        // Every helper thread runs by now; signals may come to the program's thread.
        runtime_accept_signals();
    } else if (mode != 0x13 && was_open) {
        host_close();
    }
}

void bios_cursor_emulation() {
    cursor_requests++;
}

bool bios_key_waiting() {
    return kbd_waiting();
}

int bios_cursor_emulation_requests() {
    return cursor_requests;
}

void bios_reset() {
    cursor_requests = 0;
}
