// The virtual clock's timer: what the offline render's player ticks on. Its calls must land
// in time order between the program's own sleeps, each with the clock standing at its time.
#include "platform/machine/clock.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int64_t, int64_t>> fired; // (due, clock at the call)
int64_t period_ns = 7;
int64_t stop_after_ns = -1;

int64_t every_period(int64_t due_ns) {
    fired.emplace_back(due_ns, clock_now_ns());
    if (stop_after_ns >= 0 && due_ns >= stop_after_ns) return -1;
    return due_ns + period_ns;
}

class clock_timer : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_use_virtual(0);
        fired.clear();
        period_ns = 7;
        stop_after_ns = -1;
    }
    void TearDown() override { clock_use_virtual(0); }
};

} // namespace

TEST_F(clock_timer, fires_at_each_due_time_on_the_way_in_order) {
    clock_set_virtual_timer(every_period, 5);
    clock_sleep_until_ns(20);
    EXPECT_EQ(clock_now_ns(), 20);
    clock_sleep_until_ns(26); // a due time equal to the goal fires before the sleep returns
    const std::vector<std::pair<int64_t, int64_t>> want = {{5, 5}, {12, 12}, {19, 19}, {26, 26}};
    EXPECT_EQ(fired, want);
}

TEST_F(clock_timer, sleeps_into_the_past_fire_nothing_and_stopping_ends_it) {
    stop_after_ns = 12;
    clock_set_virtual_timer(every_period, 5);
    clock_sleep_until_ns(6);
    clock_sleep_until_ns(3);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(clock_now_ns(), 6);
    clock_sleep_until_ns(1000);
    ASSERT_EQ(fired.size(), 2u); // 5 and 12, then it returned -1
    EXPECT_EQ(fired.back().first, 12);
}

TEST_F(clock_timer, a_due_time_already_past_fires_at_the_present) {
    clock_sleep_until_ns(50);
    clock_set_virtual_timer(every_period, 10);
    clock_sleep_until_ns(55);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.front(), std::make_pair(int64_t(50), int64_t(50)));
}

TEST_F(clock_timer, removed_or_reset_timers_stay_silent) {
    clock_set_virtual_timer(every_period, 5);
    clock_set_virtual_timer(nullptr, 5);
    clock_sleep_until_ns(100);
    clock_set_virtual_timer(every_period, 105);
    clock_use_virtual(0);
    clock_sleep_until_ns(200);
    EXPECT_TRUE(fired.empty());
}
