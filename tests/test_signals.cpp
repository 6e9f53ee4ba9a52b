// The run time's default actions: for signals, where the sound library's handler gives up, and
// for memory that runs out where nothing catches it.
#include "child.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(signals, an_abort_with_sigint_pending_is_the_interrupt) {
    const child_result r = run_child({MM_PROGRAM_abort_in_signal}, {"", {}, 10});
    EXPECT_EQ(255, r.status) << r.err;
    EXPECT_EQ("Exiting due to signal SIGINT\n", r.err);
}

TEST(runtime, memory_that_runs_out_uncaught_ends_with_status_1_and_one_line) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reports an allocation this large itself";
#endif
    const std::string dir = make_scratch_dir("out-of-memory");
    child_options o;
    o.cwd = dir;
    o.env = {"MM_UNDER_TEST=" MM_PROGRAM_allocate_too_much};
    o.timeout_s = 10;
    // Where an abort would leave a core file: in the current folder.
    const child_result r =
        run_child({"bash", "-c", "ulimit -c unlimited; exec \"$MM_UNDER_TEST\""}, o);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("allocate_too_much: out of memory\n", r.err);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}
