#include "art.h"
#include "canvas.h"
#include "fmath.h"
#include "font.h"

namespace {

struct vec {
    double x, y, z;
};
vec operator+(vec a, vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec operator-(vec a, vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec operator*(vec a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double dot(vec a, vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
vec unit(vec a) {
    return a * (1 / fm::sqrt(dot(a, a)));
}

struct sphere {
    vec centre;
    double radius;
    double dark, lit; // cycle positions of the shadow side and the lit side
    double mirror;    // share of the colour that is reflection
};

// Colours come from the cycle itself, shadow to light, so the shading stays on the palette.
const sphere spheres[] = {
    {{-2.45, 1.0, 0.6}, 1.0, 0.02, 0.36, 0.7},
    {{0.05, 1.3, 0.1}, 1.3, 0.93, 0.50, 0.12},
    {{2.35, 0.9, -0.5}, 0.9, 0.05, 0.30, 0.3},
    {{-0.95, 0.35, -1.8}, 0.35, 0.90, 0.72, 0.2},
};
const vec light = unit({-0.55, 0.75, -0.45});

bool hit_sphere(const sphere &s, vec o, vec d, double &t) {
    const vec oc = o - s.centre;
    const double b = dot(oc, d), c = dot(oc, oc) - s.radius * s.radius;
    const double disc = b * b - c;
    if (disc < 0) return false;
    t = -b - fm::sqrt(disc);
    return t > 1e-4;
}

pal::rgb sky(vec d) {
    const pal::rgb horizon = pal::cycle_colour(0.36), zenith = pal::cycle_colour(0.13);
    pal::rgb c = blend(horizon, zenith, fm::smoothstep(-0.02, 0.45, d.y));
    const double sun = fm::pow(fm::clamp(dot(d, light), 0, 1), 60);
    return blend(c, pal::cycle_colour(0.43), sun);
}

bool shadowed(vec p) {
    double t;
    for (const sphere &s : spheres)
        if (hit_sphere(s, p, light, t)) return true;
    return false;
}

pal::rgb trace(vec o, vec d, int depth) {
    double best = 1e30;
    const sphere *hit = nullptr;
    for (const sphere &s : spheres) {
        double t;
        if (hit_sphere(s, o, d, t) && t < best) {
            best = t;
            hit = &s;
        }
    }
    const double floor_t = d.y < -1e-6 ? -o.y / d.y : 1e30;
    if (!hit && floor_t >= 1e30) return sky(d);
    if (hit) {
        const vec p = o + d * best;
        const vec n = unit(p - hit->centre);
        const vec r = d - n * (2 * dot(d, n));
        const double lit = shadowed(p) ? 0 : fm::clamp(dot(n, light), 0, 1);
        pal::rgb c = pal::cycle_colour(fm::mix(hit->dark, hit->lit, 0.15 + 0.85 * lit));
        if (depth < 3) c = blend(c, trace(p, r, depth + 1), hit->mirror);
        const double specular = lit > 0 ? fm::pow(fm::clamp(dot(r, light), 0, 1), 50) : 0;
        return blend(c, {63, 63, 63}, specular);
    }
    const vec p = o + d * floor_t;
    const bool light_tile = (int(fm::floor(p.x)) + int(fm::floor(p.z))) & 1;
    pal::rgb c = light_tile ? pal::rgb{50, 50, 56} : pal::cycle_colour(0.09);
    c = scale(c, shadowed(p) ? 0.35 : 0.6 + 0.4 * light.y);
    if (depth < 3) c = blend(c, trace(p, {d.x, -d.y, d.z}, depth + 1), 0.22);
    // Far tiles melt into the haze instead of flickering into moire.
    return blend(c, sky({d.x, 0, d.z}), fm::smoothstep(8, 40, floor_t));
}

} // namespace

// Four shiny spheres on a chequered floor under a clear sky, ray traced with 2 x 2 samples a
// pixel. The top 50 rows, which smear away in the show, hold a greeting over the sky.
void paint_i3(uint8_t *pixels) {
    canvas c;
    const vec eye = {0, 1.7, -7.2};
    const vec forward = unit(vec{0, 1.05, 0} - eye);
    const vec right = unit({forward.z, 0, -forward.x});
    const vec up = {-(right.y * forward.z - right.z * forward.y),
                    -(right.z * forward.x - right.x * forward.z),
                    -(right.x * forward.y - right.y * forward.x)};
    const double half_w = 0.62;
    for (int y = 0; y < pic_h; y++) {
        for (int x = 0; x < pic_w; x++) {
            pal::rgb sum = {0, 0, 0};
            for (int s = 0; s < 4; s++) {
                const double sx = x + 0.25 + 0.5 * (s & 1), sy = y + 0.25 + 0.5 * (s >> 1);
                const double u = (sx - 160) / 160 * half_w;
                const double v = (100 - sy) / 160 * half_w * 1.2; // screen pixels are tall
                const pal::rgb p = trace(eye, unit(forward + right * u + up * v), 0);
                sum = {sum.r + p.r / 4, sum.g + p.g / 4, sum.b + p.b / 4};
            }
            c.at(x, y) = sum;
        }
    }
    quantise(c, pixels);
    text_style greeting;
    greeting.scale_x = 2;
    greeting.scale_y = 2;
    greeting.outline = pal::navy;
    greeting.shadow = pal::black;
    greeting.fill = [](int, int y) { return y < 18 ? pal::gold : pal::bronze; };
    draw_text_centred(pixels, 10, "TERVEISET KAIKILLE", greeting);
}
