// What tests and benchmarks may see of the card beyond what the program sees.
#pragma once
#include <cstdint>

// What the card holds now.
const uint8_t *card_video_memory();
const uint8_t *card_dac(); // 768 levels 0..63

// Back to power-on: memory and DAC zero, text mode, the host closed.
void card_reset();
