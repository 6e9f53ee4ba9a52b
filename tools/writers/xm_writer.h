// Writes FastTracker 2 extended modules (XM 1.04): header, order list, packed patterns and
// instruments with one 16-bit sample each, volume and panning envelopes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace xm {

struct envelope {
    std::vector<std::pair<uint16_t, uint16_t>> points; // (tick, value 0..64), at most 12
    int sustain = -1;                                  // point index, -1 for none
    int loop_start = -1, loop_end = -1;                // point indices, -1 for no loop
};

struct sample {
    std::vector<int16_t> data;
    uint32_t loop_start = 0, loop_length = 0; // in sample frames; length 0: no loop
    bool ping_pong = false;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relative_note = 0; // semitones from C-4 at 8363 Hz
};

struct instrument {
    std::string name;
    sample smp;
    envelope volume_env, panning_env; // used when they have points
    uint16_t fadeout = 0;
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
};

// One cell. note: 0 none, 1..96 (1 = C-0), 97 key off. instrument: 0 none, 1.. volume: the
// volume column byte (0 none, 0x10..0x50 set volume 0..64, ...). effect/param: as FT2.
struct cell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct pattern {
    int rows = 64;
    std::vector<cell> cells; // rows x channels, row by row; resized by the writer if short
    cell &at(int row, int channel, int channels);
};

struct module {
    std::string name = "untitled";
    int channels = 8; // even, 2..32
    int restart = 0;  // restart position
    int speed = 6;    // ticks per row
    int bpm = 125;
    bool linear_frequencies = true;
    std::vector<uint8_t> orders;
    std::vector<pattern> patterns;
    std::vector<instrument> instruments;
};

std::vector<uint8_t> write(const module &m);

} // namespace xm
