// The level the sound library's mixer plays the player's stream at: a stereo voice at full
// volume, panned to the centre, with the library's default volume per voice, has each channel
// scaled by these levels out of 65536 and rounded down (a little under half on the left, a
// little over on the right). The page's player applies the same, so its PCM is the device's.
#pragma once
#include <cstdint>

constexpr int32_t mod_level_left = 32638;
constexpr int32_t mod_level_right = 32895;

// One 16-bit sample as the mixer passes it on at `level`.
constexpr int16_t mod_level_apply(int16_t sample, int32_t level) {
    return int16_t((int32_t(sample) * level) >> 16);
}
