// The VGA card model on the virtual clock: DAC ports, the status port's timing, frame copy
// pacing, the BIOS mode switch and the keyboard ring.
#include "platform/host/host_test.h"
#include "platform/machine/bios.h"
#include "platform/machine/bios_testing.h"
#include "platform/machine/card.h"
#include "platform/machine/card_testing.h"
#include "platform/machine/clock.h"
#include "platform/machine/kbd.h"
#include "platform/machine/kbd_testing.h"
#include "platform/machine/mode13.h"
#include "platform/machine/poll_wake.h"
#include "platform/machine/port.h"
#include "platform/machine/refresh.h"
#include "platform/machine/screen_lag.h"
#include "power_on.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

class card_test : public ::testing::Test {
  protected:
    void SetUp() override { power_on(); }
};

// The BIOS table as the data file lists it, read here on its own.
std::vector<uint8_t> bios_table_from_file() {
    std::ifstream in(MM_SOURCE_DIR "/tests/data/vga-mode13-bios-palette.txt");
    std::vector<uint8_t> levels;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int level;
        while (fields >> level) levels.push_back(uint8_t(level));
    }
    return levels;
}

// The two polling loops of the retrace wait, as a program writes them.
void vga_wait_retrace_via_ports() {
    while (port_in(port_input_status) & port_status_vertical_retrace) {
    }
    while (!(port_in(port_input_status) & port_status_vertical_retrace)) {
    }
}

void write_entry(int index, uint8_t r, uint8_t g, uint8_t b) {
    port_out(port_dac_write_index, uint8_t(index));
    port_out(port_dac_data, r);
    port_out(port_dac_data, g);
    port_out(port_dac_data, b);
}

std::array<uint8_t, 3> read_entry(int index) {
    port_out(port_dac_read_index, uint8_t(index));
    std::array<uint8_t, 3> rgb;
    for (uint8_t &c : rgb) c = port_in(port_dac_data);
    return rgb;
}

// First in this file, before any test switches the process to the virtual clock.
TEST(real_clock, retrace_waits_sleep_instead_of_spinning) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    card_reset();
    const auto cpu_ns = [] {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    };
    const int64_t cpu0 = cpu_ns();
    const int64_t t0 = clock_now_ns();
    int64_t last = refresh_retrace_at(t0);
    for (int i = 0; i < 6; i++) {
        vga_wait_retrace_via_ports();
        const int64_t now = clock_now_ns();
        EXPECT_GT(refresh_retrace_at(now), last) << "a new retrace each time";
        last = refresh_retrace_at(now);
        EXPECT_GE(now, refresh_retrace_start_ns(last)) << "never before the retrace starts";
    }
    EXPECT_GE(clock_now_ns() - t0, 5 * (refresh_retrace_start_ns(1) - 1));
    EXPECT_LT(cpu_ns() - cpu0, 20000000) << "about 85 ms of waiting, nearly no CPU";
}

// A thread publishing song positions while the program's thread reads each one and then when
// the newest change was noted: the time read must be that position's or a newer one, never the
// one before it (the web host reads them in this order for the frame it hands over).
TEST(real_clock, a_published_position_is_read_with_its_own_time_or_a_newer) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    constexpr int n = 200000;
    std::atomic<int32_t> position{0};
    std::vector<std::atomic<int64_t>> before_ns(n + 1);
    std::thread publisher([&] {
        for (int v = 1; v <= n; v++) {
            before_ns[v].store(clock_now_ns(), std::memory_order_relaxed);
            poll_wake_publish(position, v);
        }
    });
    int stale = 0, seen = 0;
    for (int v = 0; v < n;) {
        v = position.load(std::memory_order_acquire);
        const int64_t noted = poll_wake_newest_ns();
        if (v == 0) continue;
        seen++;
        if (noted < before_ns[v].load(std::memory_order_relaxed)) stale++;
    }
    publisher.join();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(stale, 0) << "of " << seen << " reads";
    EXPECT_FALSE(poll_wake_publish(position, n)) << "the same value again is no change";
}

// The host's scheduler wakes the retrace wait tens of microseconds late, often past the
// 63.6 us of the retrace; a busy loop on the PC would have had the whole blanking for what it
// writes after the wait. Each upload right after a wait must still show in that refresh.
TEST(real_clock, palette_uploaded_after_a_late_wake_still_shows_in_that_refresh) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    card_reset();
    test_host_reset();
    bios_set_mode(0x13);
    constexpr int passes = 120;
    int64_t refresh_of[passes];
    for (int pass = 0; pass < passes; pass++) {
        vga_wait_retrace_via_ports();
        refresh_of[pass] = refresh_retrace_at(clock_now_ns());
        write_entry(0, uint8_t(pass % 64), 0, 0); // the DAC keeps 6 bits
    }
    card_sleep_until_ns(refresh_scan_start_ns(refresh_of[passes - 1] + 1));
    bios_set_mode(3);
    // Only the thread losing the CPU between its wake and the upload may push one out.
    int checked = 0, shown_late = 0;
    for (int pass = 0; pass < passes; pass++) {
        const int64_t n = refresh_of[pass];
        if (pass > 0 && n != refresh_of[pass - 1] + 1) continue; // woken a whole refresh late
        for (const test_frame &f : test_host_frames())
            if (f.first_retrace <= n && n <= f.last_retrace) {
                checked++;
                if (f.dac[0] != pass % 64) shown_late++;
            }
    }
    EXPECT_GE(checked, passes * 9 / 10);
    EXPECT_LE(shown_late, 1) << "of " << checked << " uploads";
}

// Copies of what the screen already shows run ahead of the clock and sleep in batches; what
// is seen, and when, stays as if each had slept its own time.
struct lead_fixture {
    std::vector<uint8_t> frame = std::vector<uint8_t>(mode13_frame_bytes, 7);
    std::vector<uint8_t> other = std::vector<uint8_t>(mode13_frame_bytes, 9);

    // Mode 13h with `frame` in memory and handed to the host: nothing left unshown.
    lead_fixture() {
        card_reset();
        test_host_reset();
        kbd_reset();
        bios_set_mode(0x13);
        card_copy_frame(frame.data());
        // A mode set in a retrace shows from the next refresh, not from the scan that ends it.
        while (test_host_frames().empty())
            card_sleep_until_ns(refresh_scan_start_ns(refresh_scan_at(clock_now_ns()) + 1));
    }
    ~lead_fixture() { bios_set_mode(3); }
};

long voluntary_switches() {
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

TEST(real_clock, copies_that_change_nothing_keep_their_pace_in_few_sleeps) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    lead_fixture f;
    constexpr int copies = 60;
    const long switches0 = voluntary_switches();
    const int64_t t0 = clock_now_ns();
    for (int i = 0; i < copies; i++) card_copy_frame(f.frame.data());
    // A retrace wait ends the lead first: it waits for the program's time, not the clock's.
    vga_wait_retrace_via_ports();
    const int64_t took = clock_now_ns() - t0;
    EXPECT_GE(took, copies * card_frame_copy_ns()) << "each copy's time, slept off in the end";
    EXPECT_LT(took, copies * card_frame_copy_ns() + 3 * refresh_retrace_start_ns(1));
    EXPECT_LT(voluntary_switches() - switches0, copies / 3) << "woken for batches, not copies";
}

TEST(real_clock, a_key_pressed_in_a_lead_is_seen_at_the_end_of_that_copy) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    lead_fixture f;
    const int64_t t0 = clock_now_ns();
    // Pressed while the program sleeps off its first batch, several copies ahead of it.
    const int64_t pressed_ns = t0 + 2 * card_frame_copy_ns() + card_frame_copy_ns() / 3;
    std::thread typist([&] {
        clock_sleep_until_ns(pressed_ns);
        kbd_push(0x01, 0x1B);
    });
    int made = 0;
    while (!bios_key_waiting()) {
        card_copy_frame(f.frame.data());
        made++;
    }
    typist.join();
    bios_set_mode(3); // catches up with the program's time
    const int64_t seen_ns = clock_now_ns();
    EXPECT_GE(seen_ns, t0 + 3 * card_frame_copy_ns()) << "the copy in progress ends first";
    // Before the copy after it ends: the typist's wake and the program's may each come late
    // (1.3 ms in all once, on a busy machine), where the whole batch would be many copies.
    EXPECT_LT(seen_ns, t0 + 4 * card_frame_copy_ns()) << "not the whole batch";
    EXPECT_GT(made, 3) << "the program ran ahead of the key";
}

TEST(real_clock, a_copy_that_changes_the_picture_after_a_lead_shows_from_the_scan_after_its_time) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    lead_fixture f;
    const int64_t t0 = clock_now_ns();
    for (int i = 0; i < 4; i++) card_copy_frame(f.frame.data());
    EXPECT_LT(clock_now_ns() - t0, card_frame_copy_ns()) << "ahead: no sleep yet";
    card_copy_frame(f.other.data());
    card_sleep_until_ns(refresh_scan_start_ns(refresh_scan_at(clock_now_ns()) + 1));
    const test_frame *changed = nullptr;
    for (const test_frame &fr : test_host_frames())
        if (!changed && fr.vram[0] == 9) changed = &fr;
    ASSERT_NE(changed, nullptr);
    EXPECT_GE(refresh_scan_start_ns(changed->first_retrace), t0 + 4 * card_frame_copy_ns())
        << "shown from the first scan after its time, not the clock's";
}

// Frame i of a run of copies that each change the picture: every byte is 20 + i.
std::vector<uint8_t> numbered_frame(int i) {
    return std::vector<uint8_t>(mode13_frame_bytes, uint8_t(20 + i));
}

// Frames 0 .. n - 1, made before a timed run of copies: making one between copies took over
// 100 us under the address checker, time the program's clock counts as the loop's.
std::vector<std::vector<uint8_t>> numbered_frames(int n) {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < n; i++) frames.push_back(numbered_frame(i));
    return frames;
}

TEST(real_clock, copies_that_change_the_picture_wake_once_a_refresh_and_show_as_if_clocked) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    lead_fixture f;
    constexpr int copies = 60; // about seven refreshes
    const int64_t copy_ns = card_frame_copy_ns();
    const std::vector<std::vector<uint8_t>> frames = numbered_frames(copies);
    const long switches0 = voluntary_switches();
    const int64_t t0 = clock_now_ns();
    for (int i = 0; i < copies; i++) card_copy_frame(frames[size_t(i)].data());
    card_sleep_until_ns(clock_now_ns());
    EXPECT_GE(clock_now_ns() - t0, copies * copy_ns) << "each copy's time, slept off in the end";
    EXPECT_LT(voluntary_switches() - switches0, copies / 4) << "woken for refreshes, not copies";
    // Copy i begins at t0 + i copies' time and what the loop does between them (well under
    // 100 us a copy): a refresh shows the newest copy begun before its scan.
    const int64_t loop_ns = 100000;
    int shown = 0, newest = -1;
    for (const test_frame &fr : test_host_frames()) {
        if (fr.vram[0] < 20) continue;
        const int i = fr.vram[0] - 20;
        const int64_t scan_ns = refresh_scan_start_ns(fr.first_retrace);
        EXPECT_LT(t0 + i * copy_ns, scan_ns) << "copy " << i << " shown before it began";
        EXPECT_GE(fr.handed_ns, scan_ns) << "copy " << i << " handed over before its scan";
        if (i + 1 < copies) {
            EXPECT_GE(t0 + (i + 1) * (copy_ns + loop_ns), scan_ns)
                << "copy " << i << " shown after the next one began";
        }
        EXPECT_GT(i, newest) << "frames in order";
        newest = i;
        shown++;
    }
    EXPECT_GE(shown, 5) << "a frame every refresh";
}

TEST(real_clock, a_changed_copy_after_a_retrace_wait_is_handed_over_as_its_scan_begins) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    lead_fixture f;
    for (int i = 0; i < 5; i++) {
        vga_wait_retrace_via_ports();
        card_copy_frame(numbered_frame(i).data());
    }
    card_sleep_until_ns(clock_now_ns());
    // A wake a millisecond or so late on a busy machine passes; a copy left for the next wake
    // would be handed over a refresh late.
    const int64_t slack_ns = (refresh_scan_start_ns(1) - refresh_scan_start_ns(0)) / 4;
    int shown = 0;
    for (const test_frame &fr : test_host_frames()) {
        if (fr.vram[0] < 20) continue;
        const int64_t scan_ns = refresh_scan_start_ns(fr.first_retrace);
        EXPECT_GE(fr.handed_ns, scan_ns);
        EXPECT_LT(fr.handed_ns, scan_ns + card_frame_copy_ns() + slack_ns)
            << "frame " << fr.vram[0] - 20 << " handed over late, not as its scan began";
        shown++;
    }
    // A copy after a wake later than the blanking shows from the next refresh, where the next
    // copy has replaced it: most show.
    EXPECT_GE(shown, 3);
}

TEST(real_clock, copies_that_change_the_picture_do_not_run_past_a_foreseen_change) {
    if (clock_is_virtual()) GTEST_SKIP() << "needs the real clock; run this test on its own";
    lead_fixture f;
    const int64_t copy_ns = card_frame_copy_ns();
    std::atomic<bool> changed{false};
    std::atomic<int64_t> due_ns{INT64_MAX};
    std::thread player([&] {
        while (due_ns == INT64_MAX) std::this_thread::yield();
        clock_sleep_until_ns(due_ns);
        changed = true;
        poll_wake_note();
    });
    struct unforesee {
        ~unforesee() { poll_wake_foresee_ns(INT64_MAX); }
    } restore;
    const std::vector<std::vector<uint8_t>> frames = numbered_frames(20);
    // As the player does for the next song position: due in the time of copy 5, counted from
    // the first copy (the thread is already running).
    const int64_t t0 = clock_now_ns();
    poll_wake_foresee_ns(t0 + 5 * copy_ns + copy_ns / 2);
    due_ns = t0 + 5 * copy_ns + copy_ns / 2;
    int made = 0;
    while (!changed && made < int(frames.size())) {
        card_copy_frame(frames[size_t(made)].data());
        made++;
    }
    player.join();
    EXPECT_GE(made, 6) << "the copy in progress ends first";
    EXPECT_LE(made, 7) << "seen by the pass after it, not a refresh later";
}

TEST_F(card_test, virtual_clock_jumps_forward_only) {
    clock_use_virtual(1000);
    clock_sleep_until_ns(500);
    EXPECT_EQ(clock_now_ns(), 1000) << "a deadline in the past returns at once";
    clock_sleep_until_ns(123456789);
    EXPECT_EQ(clock_now_ns(), 123456789);
    EXPECT_TRUE(clock_is_virtual());
}

TEST_F(card_test, dac_writes_walk_red_green_blue_then_the_next_entry_and_wrap) {
    port_out(port_dac_write_index, 254);
    const uint8_t sent[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (uint8_t v : sent) port_out(port_dac_data, v);
    const uint8_t *dac = card_dac();
    EXPECT_EQ((std::array{dac[762], dac[763], dac[764]}), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ((std::array{dac[765], dac[766], dac[767]}), (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ((std::array{dac[0], dac[1], dac[2]}), (std::array<uint8_t, 3>{7, 8, 9}))
        << "after entry 255 the index wraps to 0";

    port_out(port_dac_read_index, 254);
    for (uint8_t v : sent) EXPECT_EQ(port_in(port_dac_data), v);
}

TEST_F(card_test, dac_keeps_six_bits_of_each_level) {
    write_entry(9, 0xFF, 0x40, 0x7F);
    EXPECT_EQ(read_entry(9), (std::array<uint8_t, 3>{0x3F, 0x00, 0x3F}));
}

TEST_F(card_test, dac_read_and_write_indices_are_separate) {
    write_entry(10, 11, 12, 13);
    write_entry(20, 21, 22, 23);
    port_out(port_dac_write_index, 30);
    EXPECT_EQ(read_entry(20), (std::array<uint8_t, 3>{21, 22, 23}));
    EXPECT_EQ(port_in(port_dac_read_index), 0x03) << "the DAC state tells it is reading";
    // Writes go on at the write index, untouched by the reads.
    port_out(port_dac_data, 31);
    port_out(port_dac_data, 32);
    port_out(port_dac_data, 33);
    EXPECT_EQ(read_entry(30), (std::array<uint8_t, 3>{31, 32, 33}));
    EXPECT_EQ(read_entry(10), (std::array<uint8_t, 3>{11, 12, 13}));
}

TEST_F(card_test, an_index_write_restarts_at_red) {
    port_out(port_dac_write_index, 5);
    port_out(port_dac_data, 1); // red only, then a fresh index
    write_entry(6, 7, 8, 9);
    EXPECT_EQ(read_entry(6), (std::array<uint8_t, 3>{7, 8, 9}));
    port_out(port_dac_read_index, 6);
    port_in(port_dac_data);
    EXPECT_EQ(read_entry(5)[0], 1);
}

TEST_F(card_test, status_port_shows_the_vertical_retrace_at_its_times) {
    const int64_t period = refresh_retrace_start_ns(1);
    struct row {
        int64_t t_ns;
        bool in_retrace;
    };
    const row rows[] = {
        {0, true},           {63500, true},  {63600, false},         {period / 2, false},
        {period - 1, false}, {period, true}, {period + 63500, true}, {period + 63600, false},
    };
    for (const row &r : rows) {
        card_reset(); // a fresh read, not a polling loop
        clock_use_virtual(r.t_ns);
        const uint8_t status = port_in(port_input_status);
        EXPECT_EQ((status & port_status_vertical_retrace) != 0, r.in_retrace) << "at " << r.t_ns;
        EXPECT_EQ(clock_now_ns(), r.t_ns) << "a single read does not wait";
    }
    EXPECT_NEAR(double(period), 1e9 * 800 * 449 / 25175000, 1.0);
}

TEST_F(card_test, retrace_and_scan_starts_do_not_drift_over_hours) {
    const double period_ns = 1e9 * 800 * 449 / 25175000;
    for (int64_t n : {int64_t(1), int64_t(70), int64_t(252309), int64_t(252309) * 24}) {
        const int64_t start = refresh_retrace_start_ns(n);
        EXPECT_LE(std::fabs(double(start) - double(n) * period_ns), 1.0) << "retrace " << n;
        EXPECT_EQ(refresh_retrace_at(start), n);
        EXPECT_EQ(refresh_retrace_at(start - 1), n - 1);
        // The scan begins when the retrace's 1600 dots are over.
        const int64_t scan = refresh_scan_start_ns(n);
        EXPECT_LE(std::fabs(double(scan - start) - 1600 * 1e9 / 25175000), 1.0) << "retrace " << n;
        EXPECT_EQ(refresh_scan_at(scan), n);
        EXPECT_EQ(refresh_scan_at(scan - 1), n - 1);
        EXPECT_EQ(refresh_interval_at(scan), 2 * n + 1) << "the status port agrees";
    }
}

TEST_F(card_test, polling_the_status_port_sleeps_to_the_next_edge) {
    const int64_t t0 = refresh_retrace_start_ns(7) + 5000; // inside retrace 7
    clock_use_virtual(t0);
    EXPECT_TRUE(port_in(port_input_status) & port_status_vertical_retrace);
    EXPECT_FALSE(port_in(port_input_status) & port_status_vertical_retrace);
    // Retrace 7 ends 1600 dots after it began: the first nanosecond at or past that dot.
    const int64_t end_dot = 7 * 359200 + 1600;
    const int64_t retrace_end = (end_dot * 1000000 + 25175 - 1) / 25175;
    EXPECT_EQ(clock_now_ns(), retrace_end);
    EXPECT_TRUE(port_in(port_input_status) & port_status_vertical_retrace);
    EXPECT_EQ(clock_now_ns(), refresh_retrace_start_ns(8));
}

TEST_F(card_test, frame_copy_fills_video_memory_and_takes_the_window_time) {
    std::vector<uint8_t> frame(mode13_frame_bytes);
    for (int i = 0; i < mode13_frame_bytes; i++) frame[i] = uint8_t(i * 31 + i / 320);
    clock_use_virtual(1000);
    card_copy_frame(frame.data());
    EXPECT_EQ(0, memcmp(card_video_memory(), frame.data(), frame.size()));
    EXPECT_EQ(clock_now_ns(), 1000 + card_frame_copy_ns());
    // A PCI card of the late 1990s: some tens of MB/s through the 0xA0000 window.
    const double bytes_per_s = mode13_frame_bytes * 1e9 / double(card_frame_copy_ns());
    EXPECT_GE(bytes_per_s, 10e6);
    EXPECT_LE(bytes_per_s, 100e6);
}

TEST_F(card_test, mode_13h_clears_memory_loads_the_bios_table_and_opens_the_host) {
    std::vector<uint8_t> frame(mode13_frame_bytes, 0x5A);
    card_copy_frame(frame.data());
    for (int i = 0; i < 256; i++) write_entry(i, 1, 2, 3);
    port_out(port_dac_write_index, 77);
    port_out(port_dac_data, 9); // leave the DAC mid-entry

    clock_use_virtual(refresh_retrace_start_ns(40) + 100);
    bios_set_mode(0x13);
    EXPECT_EQ(card_mode(), 0x13);
    EXPECT_TRUE(test_host_is_open());
    for (int i = 0; i < mode13_frame_bytes; i++) ASSERT_EQ(card_video_memory()[i], 0) << i;

    const std::vector<uint8_t> table = bios_table_from_file();
    ASSERT_EQ(table.size(), 768u);
    EXPECT_EQ(0, memcmp(card_dac(), table.data(), 768));
    for (int i = 248; i < 256; i++) EXPECT_EQ(read_entry(i), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(read_entry(1), (std::array<uint8_t, 3>{0, 0, 42})) << "BIOS blue";

    write_entry(0, 5, 6, 7);
    EXPECT_EQ(read_entry(0), (std::array<uint8_t, 3>{5, 6, 7})) << "index and step were reset";
    EXPECT_TRUE(test_host_frames().empty()) << "retraces before the switch are not shown";
    // Retrace 41, the first to begin in mode 0x13, is handed over once its scan begins.
    card_sleep_until_ns(refresh_scan_start_ns(41));
    ASSERT_EQ(test_host_frames().size(), 1u);
    EXPECT_EQ(test_host_frames()[0].first_retrace, 41);
}

TEST_F(card_test, mode_3_hands_over_what_was_shown_and_closes_the_host) {
    // Text mode set inside retrace 3's blanking: the beam never scanned refresh 3 in 0x13.
    struct row {
        int64_t t_ns, last_shown;
    };
    for (row r : {row{refresh_retrace_start_ns(3) + 10, 2}, row{refresh_scan_start_ns(3), 3}}) {
        power_on();
        bios_set_mode(0x13);
        clock_use_virtual(r.t_ns);
        bios_set_mode(3);
        EXPECT_EQ(card_mode(), 3);
        EXPECT_FALSE(test_host_is_open());
        ASSERT_EQ(test_host_frames().size(), 1u) << r.t_ns;
        EXPECT_EQ(test_host_frames()[0].first_retrace, 1);
        EXPECT_EQ(test_host_frames()[0].last_retrace, r.last_shown) << r.t_ns;

        clock_use_virtual(refresh_retrace_start_ns(9));
        card_sync();
        EXPECT_EQ(test_host_frames().size(), 1u) << "text mode hands nothing over";
    }
}

// The DAC a refresh is scanned through is the one that stands when its blanking ends: an
// upload right after the retrace wait shows in that very refresh, as on the card; one made
// after the blanking waits for the next.
TEST_F(card_test, palette_uploaded_after_the_wait_shows_in_that_refresh) {
    const int64_t n = 20;
    const int64_t blanking = refresh_scan_start_ns(n) - refresh_retrace_start_ns(n);
    struct row {
        int64_t after_wait_ns, first_shown;
    };
    for (row r : {row{0, n}, row{blanking - 1, n}, row{blanking, n + 1}, row{5000000, n + 1}}) {
        power_on(refresh_retrace_start_ns(n - 1) + 1000);
        bios_set_mode(0x13);
        vga_wait_retrace_via_ports();
        ASSERT_EQ(clock_now_ns(), refresh_retrace_start_ns(n));
        card_sleep_until_ns(clock_now_ns() + r.after_wait_ns);
        write_entry(7, 10, 20, 30);
        card_sleep_until_ns(refresh_scan_start_ns(n + 1));

        const std::vector<test_frame> &frames = test_host_frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().last_retrace, n + 1) << "after " << r.after_wait_ns;
        for (const test_frame &f : frames) {
            const bool new_palette = f.first_retrace >= r.first_shown;
            EXPECT_TRUE(f.last_retrace < r.first_shown || new_palette) << "one DAC a frame";
            EXPECT_EQ(f.dac[21] == 10 && f.dac[22] == 20 && f.dac[23] == 30, new_palette)
                << "refresh " << f.first_retrace << " with the upload " << r.after_wait_ns
                << " ns after the wait";
        }
    }
}

TEST_F(card_test, keyboard_ring_holds_15_keys_and_drops_the_16th) {
    EXPECT_FALSE(bios_key_waiting());
    for (int k = 1; k <= 16; k++) kbd_push(uint8_t(k), uint8_t('a' + k));
    EXPECT_TRUE(bios_key_waiting());
    EXPECT_TRUE(bios_key_waiting()) << "looking does not take";
    for (int k = 1; k <= 15; k++) EXPECT_EQ(kbd_take(), k << 8 | ('a' + k));
    EXPECT_EQ(kbd_take(), -1) << "the 16th key was dropped";
    EXPECT_FALSE(bios_key_waiting());
}

TEST_F(card_test, keyboard_ring_wraps_around) {
    for (int round = 0; round < 40; round++) {
        test_host_press_key(uint8_t(round), 0x0D);
        ASSERT_TRUE(bios_key_waiting());
        ASSERT_EQ(kbd_take(), round << 8 | 0x0D);
    }
    EXPECT_FALSE(bios_key_waiting());
}

TEST_F(card_test, keys_pushed_from_another_thread_arrive_whole_and_in_order) {
    constexpr int keys = 20000;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int k = 0; k < keys; k++) kbd_push(uint8_t(k >> 8), uint8_t(k));
        done = true;
    });
    int last = -1;
    while (!done || bios_key_waiting()) {
        const int key = kbd_take();
        if (key < 0) continue;
        ASSERT_GT(key, last) << "keys come out in the order they went in";
        last = key;
    }
    host.join();
    EXPECT_GE(last, 0);
}

// The screen's lag: the mean of what the host reports, weighed in by 1/16, plus nine tenths
// of mode 0x13's refresh (800 x 449 dots at 25.175 MHz) for the scenes; stalls past 100 ms and
// reports from before the scan count for nothing.
TEST(screen_lag, follows_the_reports_of_the_host) {
    const double scenes_ms = 0.9 * 800 * 449 / 25.175e6 * 1e3;
    struct lag_case {
        const char *name;
        std::vector<double> reports_ms;
        double lag_ms; // without the scenes' way; < 0: none
    };
    std::vector<lag_case> cases = {
        {"no report: no screen", {}, -1},
        {"the first report stands alone", {12}, 12},
        {"a stall is left out", {12, 250}, 12},
        {"a frame shown before its scan is left out", {12, -3}, 12},
        {"nothing but stalls", {250, 400}, -1},
        {"one late present moves it by a sixteenth", {12, 28}, 13},
    };
    lag_case settles{"settles on a new lag", {0}, 20};
    for (int i = 0; i < 120; i++) settles.reports_ms.push_back(20);
    cases.push_back(settles);
    for (const lag_case &c : cases) {
        SCOPED_TRACE(c.name);
        screen_lag_reset();
        const int64_t scan_ns = 5000000000;
        for (double r : c.reports_ms) screen_lag_report(scan_ns, scan_ns + int64_t(r * 1e6));
        const double got_ms = double(screen_lag_ns()) / 1e6;
        if (c.lag_ms < 0)
            EXPECT_EQ(screen_lag_ns(), 0);
        else
            EXPECT_NEAR(got_ms, c.lag_ms + scenes_ms, 0.05);
    }
    screen_lag_reset();
}

} // namespace
