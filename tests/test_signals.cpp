// The run time's default action for signals, where the sound library's handler gives up.
#include "child.h"

#include <gtest/gtest.h>

TEST(signals, an_abort_with_sigint_pending_is_the_interrupt) {
    const child_result r = run_child({MM_PROGRAM_abort_in_signal}, {"", {}, 10});
    EXPECT_EQ(255, r.status) << r.err;
    EXPECT_EQ("Exiting due to signal SIGINT\n", r.err);
}
