#include "synth.h"

#include "fmath.h"
#include "rng.h"

#include <vector>

namespace synth {

namespace {

constexpr double two_pi = 2 * fm::pi;

int16_t to_sample(double v) {
    v = fm::clamp(v, -1, 1);
    return int16_t(fm::floor(v * 32000 + 0.5));
}

std::vector<int16_t> to_samples(const std::vector<double> &v, double peak = 0.95) {
    double hi = 1e-9;
    for (double s : v) hi = s > hi ? s : -s > hi ? -s : hi;
    std::vector<int16_t> out;
    out.reserve(v.size());
    for (double s : v) out.push_back(to_sample(s / hi * peak));
    return out;
}

// One sine table for the whole loop: harmonic k of frame n is table[(k * n) % cycle].
struct sine_table {
    double v[cycle_frames];
    sine_table() {
        for (int i = 0; i < cycle_frames; i++) v[i] = fm::sin(two_pi * i / cycle_frames);
    }
};
const sine_table &sines() {
    static const sine_table t;
    return t;
}

// A tone of `frames` frames whose harmonic amplitudes follow amp(k, frame); from
// `settled` on they must no longer change, and the last cycle becomes the loop.
template <class Amp> xm::sample harmonic_tone(int frames, int harmonics, Amp amp) {
    const sine_table &t = sines();
    std::vector<double> v(size_t(frames), 0.0);
    for (int n = 0; n < frames; n++) {
        double s = 0;
        for (int k = 1; k <= harmonics; k++) s += amp(k, n) * t.v[(k * n) % cycle_frames];
        v[size_t(n)] = s;
    }
    xm::sample smp;
    smp.data = to_samples(v, 0.9);
    smp.loop_start = uint32_t(frames - cycle_frames);
    smp.loop_length = cycle_frames;
    smp.relative_note = 24;
    return smp;
}

xm::envelope env(std::initializer_list<std::pair<uint16_t, uint16_t>> points, int sustain = -1) {
    xm::envelope e;
    e.points = points;
    e.sustain = sustain;
    return e;
}

xm::instrument named(const char *name, xm::sample smp) {
    xm::instrument ins;
    ins.name = name;
    ins.smp = std::move(smp);
    return ins;
}

// A one-shot: no loop, made at rate_hz (24 semitones up, like the tones) or, for sounds
// with little treble, at half of it (12 up) to keep the file small.
xm::sample one_shot(const std::vector<double> &v, double peak, int relative_note = 24) {
    xm::sample smp;
    smp.data = to_samples(v, peak);
    smp.relative_note = int8_t(relative_note);
    return smp;
}

} // namespace

xm::instrument kick() {
    const int frames = int(rate_hz * 0.32);
    std::vector<double> v(static_cast<size_t>(frames));
    rng r(101);
    double phase = 0;
    for (int n = 0; n < frames; n++) {
        const double t = n / rate_hz;
        // The pitch falls fast from a knock to a low boom.
        const double hz = 46 + 130 * fm::exp(-t / 0.028);
        phase += two_pi * hz / rate_hz;
        const double body = fm::sin(phase) * fm::exp(-t / 0.16);
        const double click = (r.unit() * 2 - 1) * fm::exp(-t / 0.0025) * 0.5;
        const double s = (body + click) * 1.6;
        v[size_t(n)] = s / (1 + (s < 0 ? -s : s)) * 2; // soft saturation for punch
    }
    xm::instrument ins = named("kick", one_shot(v, 0.97));
    ins.smp.panning = 128;
    return ins;
}

xm::instrument snare() {
    const int frames = int(rate_hz * 0.26);
    std::vector<double> v(static_cast<size_t>(frames));
    rng r(202);
    double phase = 0, last = 0;
    for (int n = 0; n < frames; n++) {
        const double t = n / rate_hz;
        phase += two_pi * (180 + 60 * fm::exp(-t / 0.01)) / rate_hz;
        const double tone = fm::sin(phase) * fm::exp(-t / 0.05);
        const double white = r.unit() * 2 - 1;
        const double bright = white - last * 0.6; // tilt the noise towards the top
        last = white;
        const double rattle = bright * fm::exp(-t / 0.075);
        v[size_t(n)] = tone * 0.55 + rattle * 0.7;
    }
    xm::instrument ins = named("snare", one_shot(v, 0.9));
    ins.smp.panning = 120;
    return ins;
}

namespace {

std::vector<double> hat_noise(double seconds, double decay_s, uint64_t seed) {
    const int frames = int(rate_hz * seconds);
    std::vector<double> v(static_cast<size_t>(frames));
    rng r(seed);
    double a = 0, b = 0;
    for (int n = 0; n < frames; n++) {
        const double t = n / rate_hz;
        const double white = r.unit() * 2 - 1;
        // Second difference: only the hiss is left.
        const double hiss = white - 2 * a + b;
        b = a;
        a = white;
        v[size_t(n)] = hiss * fm::exp(-t / decay_s) * fm::smoothstep(0, 0.001, t);
    }
    return v;
}

} // namespace

xm::instrument closed_hat() {
    xm::instrument ins = named("closed hat", one_shot(hat_noise(0.09, 0.018, 303), 0.6));
    ins.smp.panning = 168;
    return ins;
}

xm::instrument open_hat() {
    xm::instrument ins = named("open hat", one_shot(hat_noise(0.4, 0.11, 404), 0.5));
    ins.smp.panning = 176;
    return ins;
}

xm::instrument bass() {
    const int frames = int(rate_hz * 0.25 / cycle_frames) * cycle_frames;
    const double settle = rate_hz * 0.2;
    xm::instrument ins =
        named("bass", harmonic_tone(frames, 40, [&](int k, int n) {
                  // A resonant low-pass closing from 18 harmonics to 5 over 0.2 s.
                  const double u = n < settle ? n / settle : 1;
                  const double cutoff = 5 + 13 * (1 - u) * (1 - u);
                  const double gain = k <= cutoff ? 1 : fm::exp(-(k - cutoff) * 0.9);
                  const double peak = 1 + 1.5 * fm::exp(-(k - cutoff) * (k - cutoff) / 2.0);
                  return gain * peak / k;
              }));
    ins.volume_env = env({{0, 64}, {6, 52}, {30, 40}, {80, 34}}, 3);
    ins.fadeout = 2400;
    return ins;
}

xm::instrument lead() {
    const int frames = cycle_frames * 8;
    xm::instrument ins = named("lead", harmonic_tone(frames, 20, [](int k, int) {
                                   const double saw = 1.0 / k, square = (k % 2) ? 1.0 / k : 0;
                                   return (0.55 * saw + 0.45 * square) * fm::exp(-k / 14.0);
                               }));
    ins.volume_env = env({{0, 0}, {2, 64}, {12, 46}, {40, 38}}, 3);
    ins.fadeout = 900;
    ins.vibrato_type = 0; // sine
    ins.vibrato_sweep = 40;
    ins.vibrato_depth = 3;
    ins.vibrato_rate = 12;
    ins.smp.panning = 96;
    return ins;
}

xm::instrument pad() {
    // 128 cycles against 129 in one loop: the two saws drift apart and back once per loop.
    const int loop_cycles = 128;
    const int frames = cycle_frames * loop_cycles;
    const sine_table &t = sines();
    std::vector<double> v(size_t(frames), 0.0);
    for (int n = 0; n < frames; n++) {
        double s = 0;
        for (int k = 1; k <= 14; k++) {
            const double a = fm::exp(-k / 4.5) / k;
            s += a * t.v[(k * n) % cycle_frames];
            // The second saw: k * (129/128) cycles per 128 frames, exact over the loop.
            const long long num = (long long)k * (loop_cycles + 1) * n;
            s += a * fm::sin(two_pi * double(num % (long long)(cycle_frames * loop_cycles)) /
                             (cycle_frames * loop_cycles));
        }
        v[size_t(n)] = s;
    }
    xm::sample smp;
    smp.data = to_samples(v, 0.85);
    smp.loop_start = 0;
    smp.loop_length = uint32_t(frames);
    smp.relative_note = 24;
    xm::instrument ins = named("pad", std::move(smp));
    ins.volume_env = env({{0, 0}, {40, 64}, {80, 52}}, 2);
    ins.fadeout = 300;
    // A slow sway round the channel's place in the stereo field.
    ins.panning_env = env({{0, 32}, {60, 44}, {180, 20}, {240, 32}});
    ins.panning_env.loop_start = 1;
    ins.panning_env.loop_end = 2;
    return ins;
}

xm::instrument chip() {
    const int frames = cycle_frames * 2;
    xm::instrument ins = named("chip", harmonic_tone(frames, 16, [](int k, int) {
                                   // A pulse a quarter of the cycle wide.
                                   return fm::sin(fm::pi * k * 0.25) / k;
                               }));
    ins.volume_env = env({{0, 64}, {8, 40}, {30, 24}, {60, 18}}, 3);
    ins.fadeout = 1200;
    ins.smp.panning = 176;
    return ins;
}

xm::instrument bell() {
    const double half_rate_hz = rate_hz / 2;
    const int frames = int(half_rate_hz * 3.0);
    std::vector<double> v(static_cast<size_t>(frames));
    const double base = rate_hz / cycle_frames; // C-4, as for the tones
    const double ratio[5] = {1.0, 2.0, 3.01, 4.17, 5.43};
    const double level[5] = {1.0, 0.5, 0.28, 0.22, 0.12};
    const double decay[5] = {1.3, 0.6, 0.35, 0.2, 0.13};
    for (int n = 0; n < frames; n++) {
        const double t = n / half_rate_hz;
        double s = 0;
        for (int p = 0; p < 5; p++)
            s += level[p] * fm::exp(-t / decay[p]) * fm::sin(two_pi * base * ratio[p] * t);
        v[size_t(n)] = s * fm::smoothstep(0, 0.002, t);
    }
    xm::instrument ins = named("bell", one_shot(v, 0.9, 12));
    ins.volume_env = env({{0, 64}, {200, 40}}, 1);
    ins.fadeout = 600;
    return ins;
}

} // namespace synth
