// The frame hand-off between the program's thread and the display thread: the reader always
// gets the newest whole frame, never a torn one, and learns when one was replaced unseen.
#include "platform/host/frame_handoff.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct frame {
    // One number fills all 4096 words, so a frame mixed from two writes shows as unequal words.
    uint32_t words[4096];
};

void fill(frame &f, uint32_t n) {
    for (uint32_t &w : f.words) w = n;
}

TEST(frame_handoff, the_reader_takes_the_newest_frame_once) {
    static frame_handoff<frame> h;
    // The static object outlives the test body: a repeat in the same process starts from the last
    // run's state unless it is reset.
    h.reset();
    EXPECT_FALSE(h.take()) << "nothing published yet";
    fill(h.back(), 1);
    EXPECT_FALSE(h.publish());
    fill(h.back(), 2);
    EXPECT_TRUE(h.publish()) << "frame 1 was replaced before it was taken";
    ASSERT_TRUE(h.take());
    EXPECT_EQ(h.front().words[0], 2u);
    EXPECT_FALSE(h.take()) << "a frame is taken once";
    EXPECT_EQ(h.front().words[4095], 2u) << "and stays the reader's";
    fill(h.back(), 3);
    EXPECT_FALSE(h.publish()) << "frame 2 was taken";
    ASSERT_TRUE(h.take());
    EXPECT_EQ(h.front().words[0], 3u);
}

TEST(frame_handoff, frames_cross_threads_whole_and_in_order) {
    static frame_handoff<frame> h;
    h.reset();
    constexpr uint32_t frames = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t n = 1; n <= frames; n++) {
            fill(h.back(), n);
            // The result is ignored: the writer never waits for the reader, so replaced frames are
            // expected here.
            h.publish();
        }
        done.store(true);
    });
    uint32_t last = 0, taken = 0;
    for (;;) {
        // Read before take(), not after: a writer finishing between an empty take() and a later
        // read of done would end the loop with its last frame untaken.
        const bool finished = done.load();
        if (h.take()) {
            const frame &f = h.front();
            for (uint32_t w : f.words) ASSERT_EQ(w, f.words[0]) << "a torn frame";
            // Gaps are fine, 5 then 9 passes; 5 again or 4 fails. Numbers start at 1, so the first
            // frame passes against 0.
            ASSERT_GT(f.words[0], last) << "frames go forward only";
            last = f.words[0];
            taken++;
        } else if (finished) {
            break;
        }
    }
    writer.join();
    EXPECT_EQ(last, frames) << "the last frame always arrives";
    EXPECT_GT(taken, 0u);
}

} // namespace
