#include "palette.h"

#include "fmath.h"

namespace pal {

namespace {

struct key {
    double at; // position in the ramp, 0..1
    rgb c;
};

rgb lerp_keys(const key *keys, int n, double t) {
    for (int i = 0; i + 1 < n; i++) {
        if (t <= keys[i + 1].at) {
            const double u = (t - keys[i].at) / (keys[i + 1].at - keys[i].at);
            return {fm::mix(keys[i].c.r, keys[i + 1].c.r, u),
                    fm::mix(keys[i].c.g, keys[i + 1].c.g, u),
                    fm::mix(keys[i].c.b, keys[i + 1].c.b, u)};
        }
    }
    return keys[n - 1].c;
}

// A sunset round trip: night blue up to a pale sky, warm through amber and red into purple
// and back to night, so that any stretch of it is a usable gradient and rotation never jumps.
const key cycle_keys[] = {
    {0.000, {1, 1, 8}},    {0.117, {4, 8, 30}},   {0.233, {12, 28, 52}}, {0.320, {30, 48, 62}},
    {0.388, {54, 60, 63}}, {0.447, {63, 60, 42}}, {0.515, {63, 48, 16}}, {0.592, {62, 30, 6}},
    {0.670, {52, 12, 10}}, {0.748, {46, 8, 36}},  {0.835, {26, 6, 38}},  {0.922, {10, 4, 24}},
    {1.000, {1, 1, 8}},
};

const key grey_keys[] = {{0, {0, 0, 1}}, {1, {63, 63, 63}}};
const key green_keys[] = {{0, {0, 2, 1}}, {0.6, {10, 50, 22}}, {1, {44, 63, 50}}};

const rgb fixed[10] = {{0, 0, 0},    {63, 63, 63}, {48, 48, 52}, {32, 32, 38}, {16, 16, 22},
                       {63, 54, 16}, {50, 32, 4},  {4, 4, 14},   {58, 10, 12}, {12, 40, 18}};

int level(double v) {
    return int(fm::floor(fm::clamp(v, 0, 63) + 0.5));
}

} // namespace

rgb cycle_colour(double position) {
    return lerp_keys(cycle_keys, int(sizeof cycle_keys / sizeof cycle_keys[0]),
                     fm::fract(position));
}

int cycle_entry(double position) {
    return cycle_first + int(fm::floor(fm::fract(position) * cycle_count + 0.5)) % cycle_count;
}

rgb entry(int index) {
    rgb c;
    if (index < grey_first) {
        c = fixed[index];
    } else if (index < green_first) {
        c = lerp_keys(grey_keys, 2, double(index - grey_first) / (grey_count - 1));
        c.r = c.g = c.r * 0.94;
    } else if (index < cycle_first) {
        c = lerp_keys(green_keys, 3, double(index - green_first) / (green_count - 1));
    } else {
        c = cycle_colour(double(index - cycle_first) / cycle_count);
    }
    return {double(level(c.r)), double(level(c.g)), double(level(c.b))};
}

void levels(uint8_t dac[768]) {
    for (int i = 0; i < 256; i++) {
        const rgb c = entry(i);
        dac[i * 3] = uint8_t(c.r);
        dac[i * 3 + 1] = uint8_t(c.g);
        dac[i * 3 + 2] = uint8_t(c.b);
    }
}

void file_levels(uint8_t rgb8[768]) {
    uint8_t dac[768];
    levels(dac);
    for (int i = 0; i < 768; i++) rgb8[i] = uint8_t(dac[i] * 4 + dac[i] / 16);
}

} // namespace pal
