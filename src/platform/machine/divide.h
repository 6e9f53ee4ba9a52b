// Integer division that rounds down, for times and addresses that may lie before zero.
#pragma once
#include <cstdint>

constexpr int64_t divide_floor(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return int64_t(q);
}

constexpr int64_t divide_ceil(__int128 a, __int128 b) {
    return -divide_floor(-a, b);
}
