#include "platform/dos/dos.h"

#include "platform/machine/card.h"
#include "platform/machine/clock.h"
#include "platform/measure/measure.h"

void dos_release_time_slice() {
    measure_idle_pass();
    card_sleep_until_ns(clock_now_ns() + 500000);
}
