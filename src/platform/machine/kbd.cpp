#include "platform/machine/kbd.h"

#include "platform/machine/kbd_testing.h"
#include "platform/machine/poll_wake.h"

#include <atomic>

namespace {

// Head and tail are byte offsets into the BIOS data area segment 0x40, as the BIOS keeps them:
// the ring is the 16 words at 0x1E..0x3D. One word always stays free, so it holds 15 keys.
constexpr uint16_t ring_start = 0x1E;
constexpr uint16_t ring_end = 0x3E;

std::atomic<uint16_t> ring[16];
std::atomic<uint16_t> head{ring_start}; // next key to take
std::atomic<uint16_t> tail{ring_start}; // where the next key goes

uint16_t next_offset(uint16_t offset) {
    offset += 2;
    return offset == ring_end ? ring_start : offset;
}

std::atomic<uint16_t> &word_at(uint16_t offset) {
    return ring[(offset - ring_start) / 2];
}

} // namespace

void kbd_push(uint8_t scan, uint8_t ascii) {
    const uint16_t t = tail.load(std::memory_order_relaxed);
    const uint16_t n = next_offset(t);
    if (n == head.load(std::memory_order_acquire)) return; // full: the BIOS beeps and drops it
    word_at(t).store(uint16_t(scan << 8 | ascii), std::memory_order_relaxed);
    tail.store(n, std::memory_order_release);
    poll_wake_note();
}

bool kbd_waiting() {
    return head.load(std::memory_order_acquire) != tail.load(std::memory_order_acquire);
}

void kbd_reset() {
    head.store(ring_start, std::memory_order_release);
    tail.store(ring_start, std::memory_order_release);
}

int kbd_take() {
    const uint16_t h = head.load(std::memory_order_relaxed);
    if (h == tail.load(std::memory_order_acquire)) return -1;
    const int key = word_at(h).load(std::memory_order_relaxed);
    head.store(next_offset(h), std::memory_order_release);
    return key;
}
