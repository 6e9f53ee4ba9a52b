// The tool's own seeded generator (splitmix64), so every run draws the same numbers.
#pragma once
#include <cstdint>

struct rng {
    uint64_t state;
    explicit rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int below(int n) { return int(next() % uint64_t(n)); }
};

// A hash of a lattice point to [0, 1), for noise that needs no table.
inline double lattice_hash(int x, int y, uint32_t seed) {
    uint64_t h = uint64_t(uint32_t(x)) * 0x8DA6B343ull ^ uint64_t(uint32_t(y)) * 0xD8163841ull ^
                 uint64_t(seed) * 0xCB1AB31Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return double(h & 0xFFFFFFFFull) * (1.0 / 4294967296.0);
}
