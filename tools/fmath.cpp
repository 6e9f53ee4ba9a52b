#include "fmath.h"

#include <cmath>

namespace fm {

double sqrt(double x) {
    return std::sqrt(x);
}
double floor(double x) {
    return std::floor(x);
}
double fract(double x) {
    return x - std::floor(x);
}

namespace {

// Taylor series on |r| <= pi/4: enough terms for full double precision.
double sin_poly(double r) {
    const double r2 = r * r;
    double term = r, sum = r;
    for (int n = 1; n <= 9; n++) {
        term *= -r2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double cos_poly(double r) {
    const double r2 = r * r;
    double term = 1, sum = 1;
    for (int n = 1; n <= 9; n++) {
        term *= -r2 / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// Quadrant of x in units of pi/2 and the remainder in [-pi/4, pi/4].
int reduce(double x, double &r) {
    const double k = std::nearbyint(x / (pi / 2));
    r = x - k * (pi / 2);
    return int(std::fmod(k, 4.0) + 4) % 4;
}

// atan on [0, 1]: halve the angle twice, then the series converges fast.
double atan_unit(double x) {
    for (int i = 0; i < 2; i++) x = x / (1 + std::sqrt(1 + x * x));
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 12; n++) {
        term *= -x2;
        sum += term / (2 * n + 1);
    }
    return 4 * sum;
}

} // namespace

double sin(double x) {
    double r;
    switch (reduce(x, r)) {
    case 0:
        return sin_poly(r);
    case 1:
        return cos_poly(r);
    case 2:
        return -sin_poly(r);
    default:
        return -cos_poly(r);
    }
}

double cos(double x) {
    return sin(x + pi / 2);
}

double atan2(double y, double x) {
    if (x == 0 && y == 0) return 0;
    const double ax = std::fabs(x), ay = std::fabs(y);
    double a = ay <= ax ? atan_unit(ay / ax) : pi / 2 - atan_unit(ax / ay);
    if (x < 0) a = pi - a;
    return y < 0 ? -a : a;
}

double exp(double x) {
    const double ln2 = 0.69314718055994530942;
    const double k = std::nearbyint(x / ln2);
    const double r = x - k * ln2;
    double term = 1, sum = 1;
    for (int n = 1; n <= 14; n++) {
        term *= r / n;
        sum += term;
    }
    return std::ldexp(sum, int(k));
}

double log(double x) {
    int e;
    double m = std::frexp(x, &e); // x = m * 2^e, m in [0.5, 1)
    if (m < 0.70710678118654752) {
        m *= 2;
        e--;
    }
    const double s = (m - 1) / (m + 1), s2 = s * s;
    double term = s, sum = s;
    for (int n = 1; n <= 14; n++) {
        term *= s2;
        sum += term / (2 * n + 1);
    }
    return 2 * sum + e * 0.69314718055994530942;
}

double pow(double base, double exponent) {
    return exp(exponent * log(base));
}

} // namespace fm
