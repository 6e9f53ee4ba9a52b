// Smooth value noise and its fractal sum, for terrain, clouds and ripples.
#pragma once
#include <cstdint>

// Value noise in [0, 1) with smooth interpolation between lattice points.
double value_noise(double x, double y, uint32_t seed);

// Sum of `octaves` noise layers, each twice the frequency and `gain` times the weight of the
// one before; normalised to [0, 1).
double fractal_noise(double x, double y, int octaves, double gain, uint32_t seed);
