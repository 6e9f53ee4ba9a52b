#include "platform/sound/heard_publish.h"

#include "platform/machine/clock.h"
#include "platform/machine/poll_wake.h"
#include "platform/machine/screen_lag.h"

int64_t heard_publish(heard_line &line, const heard_clock &clock, int64_t now_ns,
                      std::atomic<int32_t> &position) {
    const bool known = clock.reported_ns() != 0;
    const int64_t lead = screen_lag_ns() * clock.rate_hz() / 1000000000;
    const heard_line::step s = line.publish(clock, now_ns, lead);
    if (s.any) poll_wake_publish(position, s.position);
    // The program may run ahead of the clock up to the next position, never past it; before
    // the device has told anything a position may come at any time.
    poll_wake_foresee_ns(!known                  ? 0
                         : s.due_ns == INT64_MAX ? INT64_MAX
                                                 : clock_now_ns() + (s.due_ns - now_ns));
    return s.due_ns;
}
