// Maths whose results depend only on IEEE double arithmetic, not on the host's libm, so that
// the show comes out byte for byte the same wherever the tool is built.
#pragma once

namespace fm {

constexpr double pi = 3.14159265358979323846;

double sin(double x);
double cos(double x);
double atan2(double y, double x);
double exp(double x);
double log(double x);                     // x > 0
double pow(double base, double exponent); // base > 0
double sqrt(double x);                    // IEEE square root is exact everywhere

inline double clamp(double v, double lo, double hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp((x - e0) / (e1 - e0), 0, 1);
    return t * t * (3 - 2 * t);
}
double floor(double x);
double fract(double x); // x - floor(x)

} // namespace fm
