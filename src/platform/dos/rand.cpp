#include "platform/dos/rand.h"

#include <atomic>
#include <cstdint>

namespace {

// libxmp draws from the player's tick thread while the program draws for the jitter, so an
// update must never be lost between the two.
std::atomic<uint64_t> rand_state{1};

constexpr uint64_t rand_multiplier = 0x5851F42D4C957F2DULL;

} // namespace

extern "C" int rand(void) noexcept {
    uint64_t old_state = rand_state.load(std::memory_order_relaxed);
    uint64_t new_state;
    do {
        new_state = old_state * rand_multiplier + 1;
    } while (!rand_state.compare_exchange_weak(old_state, new_state, std::memory_order_relaxed));
    return int((new_state >> 21) & 0x7FFFFFFF);
}

extern "C" void srand(unsigned seed) noexcept {
    rand_state.store(seed, std::memory_order_relaxed);
}
