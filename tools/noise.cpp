#include "noise.h"

#include "fmath.h"
#include "rng.h"

double value_noise(double x, double y, uint32_t seed) {
    const double fx = fm::floor(x), fy = fm::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = fm::smoothstep(0, 1, x - fx), ty = fm::smoothstep(0, 1, y - fy);
    const double a = lattice_hash(ix, iy, seed), b = lattice_hash(ix + 1, iy, seed);
    const double c = lattice_hash(ix, iy + 1, seed), d = lattice_hash(ix + 1, iy + 1, seed);
    return fm::mix(fm::mix(a, b, tx), fm::mix(c, d, tx), ty);
}

double fractal_noise(double x, double y, int octaves, double gain, uint32_t seed) {
    double sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; o++) {
        sum += weight * value_noise(x, y, seed + uint32_t(o) * 101u);
        total += weight;
        weight *= gain;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / total;
}
