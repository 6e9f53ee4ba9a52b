// Waiting on a word of memory another thread changes, as each platform lets a thread wait:
// Linux's futex (futex_linux.cpp), the browser's Atomics.wait (futex_web.cpp).
#pragma once
#include <atomic>
#include <cstdint>

// Wake one thread waiting on word.
void futex_wake_one(std::atomic<uint32_t> &word);

// Sleep while word holds seen, until t_ns on the program's clock at the latest. May return
// early; false once t_ns has passed.
bool futex_wait_until_ns(std::atomic<uint32_t> &word, uint32_t seen, int64_t t_ns);
