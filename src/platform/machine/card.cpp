#include "platform/machine/card.h"

#include "platform/machine/card_testing.h"
#include "platform/machine/clock.h"
#include "platform/machine/host.h"
#include "platform/machine/mode13.h"
#include "platform/machine/poll_wake.h"
#include "platform/machine/port.h"
#include "platform/machine/refresh.h"
#include "platform/measure/measure.h"

#include <algorithm>
#include <cstring>

namespace {

// How fast a late-1990s PCI VGA card took CPU writes through the legacy 0xA0000 window. The
// Video Card FAQ of comp.sys.ibm.pc.hardware.video (1995) compares the local-bus cards of its
// day by VIDSPEED 4.0 write rates in 320x200x256 ("rep stos" into video memory); they wrote a
// few tens of MB/s there. We take 40 MB/s: 1.6 ms for a 64000-byte frame.
constexpr int64_t legacy_window_bytes_per_s = 40000000;

constexpr int64_t ns_per_s = 1000000000;

// How far the program may run ahead of the clock through copies that change nothing, and how
// many such copies one lead holds at most. What the program polls ends a lead where it would
// have looked (poll_wake.h), so the length only sets how often it wakes: the wakes cost the
// still scenes more than their passes.
constexpr int64_t lead_max_ns = 50000000;
constexpr int lead_copies_max = 32;

struct dac_model {
    uint8_t levels[mode13_dac_bytes];
    uint8_t write_index;
    uint8_t read_index;
    uint8_t step; // 0 red, 1 green, 2 blue: shared by reads and writes
    bool reading; // last index written was the read index (0x3C7 tells)
};

struct card_state {
    uint8_t vram[mode13_frame_bytes];
    dac_model dac;
    int mode = 3;
    int64_t last_status_interval = -1; // phase interval of the previous 0x3DA read
    int64_t last_handed = 0;           // newest refresh the host has seen
    int64_t next_scan_ns = 0;          // when the scan of the one after it begins
    bool unshown = false;              // memory or DAC changed since that hand-over

    // A lead, while the program runs ahead of the clock (card_copy_frame): the copies in it,
    // each by the program's time it ended, the clock's time the lead began and the newest
    // copy was made. The program's time now is the newest end plus what it did since. The
    // first `fixed` copies changed the frame: the program cannot be put back before them.
    int64_t copies_done_ns[lead_copies_max];
    int copies = 0;
    int fixed = 0;
    int64_t lead_began_ns = 0;
    int64_t newest_copy_ns = 0;
};

card_state card;

// Refreshes up to `newest` showed what the card holds now.
void hand_over(int64_t newest) {
    host_frame(card.last_handed + 1, newest, card.vram, card.dac.levels);
    card.unshown = false;
    card.last_handed = newest;
    card.next_scan_ns = refresh_scan_start_ns(newest + 1);
}

// The program was woken for the start of retrace n. A busy loop would have left its wait at
// the edge and had the whole blanking for what it writes after the wait, so the blanking of n
// is counted from now: a late wake by the host's scheduler (often past the 63.6 us) does not
// push a palette set right after the wait into the next refresh.
void begin_blanking(int64_t n) {
    if (card.last_handed < n - 1) hand_over(n - 1); // they all began before the edge
    // Read after the hand-over: the host's time is not the program's.
    const int64_t now = clock_now_ns();
    if (card.last_handed != n - 1 || refresh_retrace_at(now) != n) return; // a refresh late
    const int64_t blanking_ns = refresh_scan_start_ns(n) - refresh_retrace_start_ns(n);
    card.next_scan_ns = std::max(card.next_scan_ns, now + blanking_ns);
}

int64_t program_now_ns(int64_t now) {
    return card.copies ? card.copies_done_ns[card.copies - 1] + (now - card.newest_copy_ns) : now;
}

// Where the program stands once the clock catches up with its lead: at its own time, or, when
// something it polls changed meanwhile, at the end of the copy in whose time the change came.
// The copies after that one only repeated it, so the program is where it would have been.
int64_t lead_end_ns(int64_t now) {
    const int64_t changed_ns = poll_wake_newest_ns();
    if (changed_ns >= card.lead_began_ns)
        for (int k = card.fixed; k < card.copies; k++)
            if (card.copies_done_ns[k] >= changed_ns) return card.copies_done_ns[k];
    return program_now_ns(now);
}

// Sleep until the clock's t_ns. What a lead's copies changed is handed over as the first scan
// after them begins on the way, as when each copy slept its own time.
void sleep_showing(int64_t t_ns) {
    if (card.fixed && card.unshown && card.next_scan_ns < t_ns) {
        clock_sleep_until_ns(card.next_scan_ns);
        card_sync();
    }
    clock_sleep_until_ns(t_ns);
}

// End a lead: sleep until the clock reaches the program's time. Everything but a copy does
// this first.
void catch_up() {
    if (card.copies == 0) return;
    sleep_showing(lead_end_ns(clock_now_ns()));
    card.copies = card.fixed = 0;
}

// Even intervals are retraces.
uint8_t status_of(int64_t interval) {
    return interval % 2 == 0 ? port_status_vertical_retrace : 0;
}

uint8_t read_status() {
    // Within a lead the program's time tells what it reads, and the wait for the next edge,
    // which lies past that time, sleeps the lead off too: one wake for a copy and a wait.
    // A change it polls ends the lead at its own time first.
    if (card.copies && poll_wake_newest_ns() >= card.lead_began_ns) catch_up();
    const int64_t interval = refresh_interval_at(program_now_ns(clock_now_ns()));
    if (interval != card.last_status_interval) {
        card.last_status_interval = interval;
        return status_of(interval);
    }
    // Reading twice within one interval is a polling loop: the answer cannot change before
    // the next edge, so sleep until then instead of spinning. A busy loop would have seen the
    // edge, so report it even when the host woke us too late (a retrace is only 63.6 us).
    const int64_t next = interval + 1;
    const int64_t edge_ns = refresh_interval_start_ns(next);
    card_sync();
    sleep_showing(edge_ns);
    card.copies = card.fixed = 0;
    if (status_of(next)) {
        measure_retrace_wake(clock_now_ns() - edge_ns);
        begin_blanking(next / 2);
    }
    card_sync();
    card.last_status_interval = next;
    return status_of(next);
}

void write_dac_data(uint8_t value) {
    dac_model &d = card.dac;
    uint8_t &level = d.levels[d.write_index * 3 + d.step];
    if (level != (value & 0x3F)) {
        if (card.copies) {
            catch_up();
            card_sync();
        }
        card.unshown = true;
    }
    level = value & 0x3F;
    if (++d.step == 3) {
        d.step = 0;
        d.write_index++;
    }
}

uint8_t read_dac_data() {
    dac_model &d = card.dac;
    const uint8_t value = d.levels[d.read_index * 3 + d.step];
    if (++d.step == 3) {
        d.step = 0;
        d.read_index++;
    }
    return value;
}

// A copy that changes nothing: its time goes on the lead, slept off once the lead is long.
void run_ahead() {
    const int64_t now = clock_now_ns();
    if (card.copies == 0) card.lead_began_ns = now;
    const int64_t done_ns = program_now_ns(now) + card_frame_copy_ns();
    card.copies_done_ns[card.copies++] = done_ns;
    card.newest_copy_ns = now;
    if (done_ns - now < lead_max_ns && card.copies < lead_copies_max) return;
    const uint32_t seen = poll_wake_count();
    // A change since the lead began counts as well as one that comes while asleep.
    const bool changed =
        poll_wake_newest_ns() >= card.lead_began_ns || poll_wake_sleep_until_ns(done_ns, seen);
    if (changed)
        catch_up();
    else
        card.copies = card.fixed = 0; // slept to the program's time
}

// A copy that changes the frame runs ahead too, where nothing the program polls is due to
// change before it ends (poll_wake.h): the unpaced smear makes about nine a refresh. The
// refreshes whose scan began by the program's time are handed over first, once the clock
// reaches that scan: one wake a refresh, and each shows the copies begun before its scan.
// False where it cannot; the copy then waits for the clock.
bool run_ahead_changed(const uint8_t *src) {
    if (clock_is_virtual() || card.mode != 0x13 || card.copies == lead_copies_max) return false;
    if (card.copies && poll_wake_newest_ns() >= card.lead_began_ns) return false;
    int64_t now = clock_now_ns();
    int64_t start_ns = program_now_ns(now);
    if (start_ns + card_frame_copy_ns() > poll_wake_foreseen_ns()) return false;
    if (start_ns >= card.next_scan_ns) {
        const int64_t n = refresh_scan_at(start_ns);
        clock_sleep_until_ns(refresh_scan_start_ns(n));
        hand_over(n);
        // A new lead from this copy, at the program's time (the clock's after a late wake).
        now = clock_now_ns();
        start_ns = std::max(start_ns, now);
        card.copies = card.fixed = 0;
    }
    if (card.copies == 0) card.lead_began_ns = now;
    memcpy(card.vram, src, mode13_frame_bytes);
    card.unshown = true;
    card.copies_done_ns[card.copies++] = start_ns + card_frame_copy_ns();
    card.fixed = card.copies;
    card.newest_copy_ns = now;
    return true;
}

} // namespace

void port_out(uint16_t port, uint8_t value) {
    // A palette upload is one index write and 768 data writes; bringing the host up to date
    // at the index write is enough and spares a clock read per byte.
    if (port != port_dac_data) card_sync();
    dac_model &d = card.dac;
    switch (port) {
    case port_dac_write_index:
        d.write_index = value;
        d.step = 0;
        d.reading = false;
        break;
    case port_dac_read_index:
        d.read_index = value;
        d.step = 0;
        d.reading = true;
        break;
    case port_dac_data:
        write_dac_data(value);
        break;
    default:
        break;
    }
}

uint8_t port_in(uint16_t port) {
    if (port != port_dac_data) card_sync();
    switch (port) {
    case port_input_status:
        return read_status();
    case port_dac_data:
        return read_dac_data();
    case port_dac_write_index:
        return card.dac.write_index;
    case port_dac_read_index:
        return card.dac.reading ? 0x03 : 0x00;
    default:
        return 0xFF; // nothing on the bus
    }
}

// The copy lands whole at its start. On the card one begun before a refresh's scan starts
// stays ahead of the beam on every row (64000 bytes in 1.6 ms; the beam takes 12.7 ms for
// the picture's 400 lines), so that refresh shows it whole, as here; one begun after the scan
// start tears on the card and shows here from the next refresh.
//
// A copy of what memory already holds, while the host has been shown it, changes nothing
// anyone can see: the still scenes make hundreds a second. Such copies do not sleep one by
// one; the program runs ahead of the clock by their time, up to lead_max_ns, then sleeps it
// off at once. What it polls changing (poll_wake.h) wakes it at the end of the copy that
// change fell in, where the program would have looked. Copies that change the frame run ahead
// as far as the next scan (run_ahead_changed).
void card_copy_frame(const uint8_t *src) {
    card_sync();
    const bool same = memcmp(card.vram, src, mode13_frame_bytes) == 0;
    if (same && !card.unshown && !clock_is_virtual()) {
        run_ahead();
        return;
    }
    if (!same && run_ahead_changed(src)) return;
    catch_up();
    card_sync();
    const int64_t done_ns = clock_now_ns() + card_frame_copy_ns();
    if (!same) {
        memcpy(card.vram, src, mode13_frame_bytes);
        card.unshown = true;
    }
    card_sleep_until_ns(done_ns);
}

void card_set_mode(int mode, const uint8_t *dac) {
    catch_up();
    card_sync();
    card.mode = mode;
    if (mode != 0x13) return;
    memset(card.vram, 0, sizeof card.vram);
    memcpy(card.dac.levels, dac, sizeof card.dac.levels);
    card.unshown = true;
    card.dac.write_index = card.dac.read_index = card.dac.step = 0;
    card.dac.reading = false;
    // The first refresh shown is the first retrace that begins in the new mode.
    card.last_handed = refresh_retrace_at(clock_now_ns());
    card.next_scan_ns = refresh_scan_start_ns(card.last_handed + 1);
}

int card_mode() {
    return card.mode;
}

void card_sync() {
    if (card.mode != 0x13) return;
    // Most calls come between two scan starts and must stay cheap: one clock read.
    const int64_t now = clock_now_ns();
    if (now < card.next_scan_ns) return;
    // A refresh shows the memory and DAC as they stand when its blanking ends, what the beam
    // then scans: a palette set right after the retrace wait shows in that very refresh.
    // Every change calls this first (an upload at its index write), so nothing changed since
    // the scans that began meanwhile.
    hand_over(std::max(card.last_handed + 1, refresh_scan_at(now)));
}

void card_sleep_until_ns(int64_t t_ns) {
    catch_up();
    card_sync();
    clock_sleep_until_ns(t_ns);
    card_sync();
}

int64_t card_frame_copy_ns() {
    return mode13_frame_bytes * ns_per_s / legacy_window_bytes_per_s;
}

const uint8_t *card_video_memory() {
    return card.vram;
}
const uint8_t *card_dac() {
    return card.dac.levels;
}

void card_reset() {
    if (card.mode == 0x13) host_close();
    card = card_state{};
}
