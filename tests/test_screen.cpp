// The screen on the virtual clock and the test host: what a shown frame looks like, and the
// pace of the retrace wait.
#include "display/palette.h"
#include "display/screen.h"
#include "platform/host/host_test.h"
#include "platform/machine/bios.h"
#include "platform/machine/bios_testing.h"
#include "platform/machine/card.h"
#include "platform/machine/card_testing.h"
#include "platform/machine/clock.h"
#include "platform/machine/refresh.h"
#include "power_on.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Drives the VGA calls on a virtual clock and checks what the test host recorded. The fixture
// powers the machine on and enters mode 0x13 before each test; the test then shows frames, waits
// or sleeps, and compares the host's frames or the clock with the refresh timetable. As the clock
// is virtual, times are compared to the exact nanosecond. Tests that need a certain start time or
// a fresh host call clock_use_virtual() or power_on() again.
class screen_test : public ::testing::Test {
  protected:
    void SetUp() override {
        power_on();
        vga_set_mode(0x13);
    }

    // Let the next refresh be scanned; the frame it showed.
    const test_frame &next_frame() {
        // Sleeping to the start of the scan after the current one gives the host a frame with
        // everything drawn before this call. The result refers to the last element of the host's
        // list, so read it before more frames arrive.
        card_sleep_until_ns(refresh_scan_start_ns(refresh_scan_at(clock_now_ns()) + 1));
        return test_host_frames().back();
    }
};

// Values wrap at 256. A step right adds 1 and a step down adds 3, so swapped axes or a wrong row
// length change the bytes: (1, 0) holds 1 and (0, 1) holds 3.
std::vector<uint8_t> gradient_picture() {
    std::vector<uint8_t> p(64000);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) p[y * 320 + x] = uint8_t(x + 3 * y);
    return p;
}

} // namespace

TEST_F(screen_test, pixel_x_y_is_byte_y_times_320_plus_x_seen_through_the_dac) {
    vga_palette pal;
    // Each component stays within the DAC's 0 to 63, and i & 63 with i >> 2 together differ for
    // every index. Entry 130 is (2, 32, 61).
    for (int i = 0; i < 256; i++) {
        pal[3 * i] = uint8_t(i & 63);
        pal[3 * i + 1] = uint8_t(i >> 2);
        pal[3 * i + 2] = uint8_t(63 - (i & 63));
    }
    vga_set_palette(pal);
    const std::vector<uint8_t> pic = gradient_picture();
    vga_show_frame(pic.data());
    const test_frame &f = next_frame();

    struct point {
        int x, y;
    };
    for (point p : {point{0, 0}, point{319, 0}, point{0, 199}, point{319, 199}, point{17, 123}}) {
        // The cast wraps as the picture does: at (17, 123) the sum 386 becomes index 130.
        const uint8_t index = uint8_t(p.x + 3 * p.y);
        EXPECT_EQ(f.vram[p.y * 320 + p.x], index) << p.x << "," << p.y;
        EXPECT_EQ(0, memcmp(&f.dac[3 * index], &pal[3 * index], 3)) << p.x << "," << p.y;
    }
    EXPECT_EQ(0, memcmp(f.vram, pic.data(), 64000));
}

TEST_F(screen_test, set_mode_switches_and_asks_text_mode_for_cursor_emulation) {
    struct row {
        int requested, mode, cursor_requests;
        bool open;
    };
    // 0x93 is mode 0x13 with bit 7 set, the BIOS flag for keeping video memory; the card must
    // report the mode without it.
    for (row r : {row{3, 3, 1, false}, row{0x13, 0x13, 0, true}, row{0x93, 0x13, 0, true}}) {
        // Starts each row afresh, so that neither the fixture's mode nor the previous row's cursor
        // request counts.
        power_on();
        vga_set_mode(r.requested);
        EXPECT_EQ(card_mode(), r.mode) << r.requested;
        EXPECT_EQ(bios_cursor_emulation_requests(), r.cursor_requests) << r.requested;
        EXPECT_EQ(test_host_is_open(), r.open) << r.requested;
    }
}

TEST_F(screen_test, show_frame_does_not_wait_for_the_retrace) {
    // Well past the start of retrace 5, so a hidden wait would move the clock on to retrace 6 and
    // fail the comparison.
    const int64_t t0 = refresh_retrace_start_ns(5) + 2000000;
    clock_use_virtual(t0);
    const std::vector<uint8_t> pic = gradient_picture();
    vga_show_frame(pic.data());
    EXPECT_EQ(clock_now_ns(), t0 + card_frame_copy_ns()) << "only the copy's own time";
}

TEST_F(screen_test, wait_retrace_returns_at_the_start_of_the_next_retrace) {
    // From anywhere in period n, retrace included, the next start is n + 1's.
    const int64_t n = 12;
    const int64_t start = refresh_retrace_start_ns(n);
    const int64_t period = refresh_retrace_start_ns(n + 1) - start;
    for (int64_t offset : {int64_t(0), int64_t(1), int64_t(30000), int64_t(63555), int64_t(63556),
                           period / 2, period - 1}) {
        // Offset 0 is the edge case: a wait begun exactly at a retrace start must last a whole
        // period, not return at once.
        power_on(start + offset);
        vga_wait_retrace();
        EXPECT_EQ(clock_now_ns(), refresh_retrace_start_ns(n + 1)) << "offset " << offset;
    }
}

TEST_F(screen_test, waits_in_a_row_are_one_period_apart) {
    clock_use_virtual(refresh_retrace_start_ns(3) + 777777);
    // Begun inside period 3, this wait ends at retrace 4, which is why the loop counts from 5.
    vga_wait_retrace();
    for (int64_t n = 5; n < 300; n++) {
        vga_wait_retrace();
        ASSERT_EQ(clock_now_ns(), refresh_retrace_start_ns(n)) << "retrace " << n;
    }
}

TEST_F(screen_test, every_retrace_is_handed_over_once) {
    const std::vector<uint8_t> pic = gradient_picture();
    vga_palette pal;
    memset(pal, 21, sizeof pal);
    // A mix of paced and unpaced work, with sleeps that land anywhere in a period.
    for (int pass = 0; pass < 400; pass++) {
        if (pass % 3 == 0) vga_wait_retrace();
        vga_show_frame(pic.data());
        vga_set_palette(pal);
        // The sleep grows from 5 ms at pass 0 to 5.399 ms at pass 399, so its end drifts against
        // the retrace.
        if (pass % 7 == 0) card_sleep_until_ns(clock_now_ns() + 5000000 + pass * 1000);
    }
    // Leaving the graphics mode comes before the checks, since the last frame is expected to reach
    // the retrace current at this moment.
    vga_set_mode(3);

    const std::vector<test_frame> &frames = test_host_frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().first_retrace, 1);
    for (size_t i = 1; i < frames.size(); i++) {
        ASSERT_LE(frames[i - 1].first_retrace, frames[i - 1].last_retrace);
        // A frame may cover several retraces, but its range must begin right after the previous
        // one's: a gap is a lost retrace, an overlap one given twice.
        ASSERT_EQ(frames[i].first_retrace, frames[i - 1].last_retrace + 1) << "frame " << i;
    }
    EXPECT_EQ(frames.back().last_retrace, refresh_retrace_at(clock_now_ns()));
}

// A copy lands at its start. One begun inside the blanking stays ahead of the beam, so that
// refresh shows it; one begun after the scan start would tear on the card and shows from the
// next refresh.
TEST_F(screen_test, a_copy_begun_in_the_blanking_shows_in_that_refresh) {
    const std::vector<uint8_t> pic = gradient_picture();
    const int64_t blanking = refresh_scan_start_ns(1) - refresh_retrace_start_ns(1);
    struct row {
        int64_t after_wait_ns, first_shown;
    };
    // The last two rows are one nanosecond apart, on either side of the scan start.
    for (row r : {row{0, 1}, row{blanking - 1, 1}, row{blanking, 2}}) {
        power_on();
        vga_set_mode(0x13);
        vga_wait_retrace(); // at the start of retrace 1
        card_sleep_until_ns(clock_now_ns() + r.after_wait_ns);
        vga_show_frame(pic.data());
        card_sleep_until_ns(refresh_scan_start_ns(2));
        const std::vector<test_frame> &frames = test_host_frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().first_retrace, 1);
        EXPECT_EQ(frames.back().last_retrace, 2);
        // The equality works both ways: refreshes from first_shown on must hold the picture, and
        // earlier ones must not.
        for (const test_frame &f : frames)
            EXPECT_EQ(memcmp(f.vram, pic.data(), 64000) == 0, f.first_retrace >= r.first_shown)
                << "refresh " << f.first_retrace << ", copy " << r.after_wait_ns
                << " ns after the wait";
    }
}
