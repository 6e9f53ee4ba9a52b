#include "music.h"

#include "synth.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum channel { kick_ch, snare_ch, bass_ch, lead_ch, echo_ch, arp_ch, pad_a_ch, pad_b_ch, channels };
enum instrument_no { kick = 1, snare, closed_hat, open_hat, bass, lead, pad, chip, bell };

constexpr int rows = 64, bar_rows = 16;
constexpr uint8_t key_off = 97;
constexpr uint8_t effect_arpeggio = 0x0, effect_panning = 0x8, effect_extended = 0xE,
                  effect_tempo = 0xF;

uint8_t volume(int v) {
    return uint8_t(0x10 + v);
} // the volume column's "set volume"

struct chord {
    int root; // semitone, C = 0
    bool minor;
};

int semitone(char letter) {
    static const int table[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    return table[letter - 'A'];
}

chord parse_chord(const char *name) {
    int root = semitone(name[0]);
    if (name[1] == '#') root++;
    return {root % 12, std::strchr(name, 'm') != nullptr};
}

// "A4", "G#5": the XM note (C-0 = 1).
uint8_t parse_note(const std::string &t) {
    int s = semitone(t[0]);
    size_t i = 1;
    if (t[i] == '#') {
        s++;
        i++;
    }
    return uint8_t((t[i] - '0') * 12 + s + 1);
}

std::vector<std::string> tokens(const char *text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

xm::cell &at(xm::pattern &p, int row, int ch) {
    return p.at(row, ch, channels);
}

// A line of 16 tokens per bar: a note, "--" to hold, ".." to release.
void put_line(xm::pattern &p, int ch, int bar, const char *line, int ins, int vol) {
    const std::vector<std::string> t = tokens(line);
    for (int i = 0; i < int(t.size()) && i < bar_rows; i++) {
        xm::cell &c = at(p, bar * bar_rows + i, ch);
        if (t[i] == "--") continue;
        if (t[i] == "..") {
            c.note = key_off;
            continue;
        }
        c.note = parse_note(t[i]);
        c.instrument = uint8_t(ins);
        c.volume = volume(vol);
    }
}

// The echo: the lead again `delay` rows later, quieter, on the other side.
void put_echo(xm::pattern &p, int delay, int vol, uint8_t pan) {
    for (int r = 0; r + delay < rows; r++) {
        const xm::cell &src = at(p, r, lead_ch);
        if (!src.note) continue;
        xm::cell &c = at(p, r + delay, echo_ch);
        c.note = src.note;
        c.instrument = src.instrument;
        if (src.note != key_off) {
            c.volume = volume(vol);
            c.effect = effect_panning;
            c.param = pan;
        }
    }
}

// A second voice a third below the lead in A minor.
void put_harmony(xm::pattern &p, int vol) {
    static const int scale[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    for (int r = 0; r < rows; r++) {
        const xm::cell &src = at(p, r, lead_ch);
        if (!src.note) continue;
        xm::cell &c = at(p, r, echo_ch);
        if (src.note == key_off) {
            c.note = key_off;
            continue;
        }
        const int n = src.note - 1, pc = n % 12;
        int degree = 0;
        for (int d = 0; d < 7; d++)
            if (scale[d] == pc || (scale[d] + 1) % 12 == pc) degree = d;
        const int below = scale[(degree + 5) % 7];
        int down = (pc - below + 12) % 12;
        if (down == 0) down = 12;
        c.note = uint8_t(n - down + 1);
        c.instrument = src.instrument;
        c.volume = volume(vol);
        c.effect = effect_panning;
        c.param = 0xB0;
    }
}

// Bass rhythm, 16 tokens a bar: R root, O its octave, F the fifth, f the fifth below, "-"
// hold, "." release.
void put_bass(xm::pattern &p, const chord chords[4], const char *rhythm, int vol) {
    const std::vector<std::string> t = tokens(rhythm);
    for (int bar = 0; bar < 4; bar++) {
        const int pc = chords[bar].root;
        const int root = 2 * 12 + pc + 1 + (pc < 4 ? 12 : 0); // E-2 .. D#-3
        for (int i = 0; i < bar_rows && i < int(t.size()); i++) {
            xm::cell &c = at(p, bar * bar_rows + i, bass_ch);
            const std::string &k = t[i];
            if (k == "-") continue;
            if (k == ".") {
                c.note = key_off;
                continue;
            }
            const int offset = k == "O" ? 12 : k == "F" ? 7 : k == "f" ? -5 : 0;
            c.note = uint8_t(root + offset);
            c.instrument = bass;
            c.volume = volume(i % 4 == 0 ? vol : vol - 8);
        }
    }
}

// Two pad voices on the chord's tones, each moving to the nearest tone of the next chord.
void put_pad(xm::pattern &p, const chord chords[4], int vol) {
    int a = 52, b = 57; // E-4 and A-4 lead into the first chord
    for (int bar = 0; bar < 4; bar++) {
        const chord &ch = chords[bar];
        const int tones[3] = {ch.root, (ch.root + (ch.minor ? 3 : 4)) % 12, (ch.root + 7) % 12};
        auto nearest = [&](int from, int avoid) {
            int best = from, best_d = 99;
            for (int n = 44; n <= 64; n++) { // G#-3 .. E-5
                const int pc = (n - 1) % 12;
                if (n == avoid || (pc != tones[0] && pc != tones[1] && pc != tones[2])) continue;
                const int d = n > from ? n - from : from - n;
                if (d < best_d) {
                    best_d = d;
                    best = n;
                }
            }
            return best;
        };
        const int next_a = nearest(a, -1), next_b = nearest(b, next_a);
        const int row = bar * bar_rows;
        if (bar == 0 || next_a != a) {
            xm::cell &c = at(p, row, pad_a_ch);
            c = {uint8_t(next_a), pad, volume(vol), effect_panning, 0x50};
        }
        if (bar == 0 || next_b != b) {
            xm::cell &c = at(p, row, pad_b_ch);
            c = {uint8_t(next_b), pad, volume(vol), effect_panning, 0xB0};
        }
        a = next_a;
        b = next_b;
    }
}

// Arpeggio chords: the chord's root in octave 5 with the tracker's three-note arpeggio,
// struck on the given rows and kept running on every row in between.
void put_arp(xm::pattern &p, const chord chords[4], const char *hits, int vol, int first_bar = 0) {
    for (int bar = first_bar; bar < 4; bar++) {
        const uint8_t param = chords[bar].minor ? 0x37 : 0x47;
        const int note = 5 * 12 + chords[bar].root + 1 - (chords[bar].root >= 7 ? 12 : 0);
        for (int i = 0; i < bar_rows; i++) {
            xm::cell &c = at(p, bar * bar_rows + i, arp_ch);
            if (hits[i] == 'x' || hits[i] == 'a') {
                c.note = uint8_t(note);
                c.instrument = chip;
                c.volume = volume(hits[i] == 'x' ? vol : vol * 2 / 3);
            }
            c.effect = effect_arpeggio;
            c.param = param;
        }
    }
}

// Drums, one bar: kicks on 'x'; on the second channel 's' snare, 'h' closed hat, 'o' open hat.
void put_drums(xm::pattern &p, int bar, const char *kicks, const char *hits, int hat_vol) {
    for (int i = 0; i < bar_rows; i++) {
        const int row = bar * bar_rows + i;
        if (kicks[i] == 'x') at(p, row, kick_ch) = {49, kick, volume(64), 0, 0};
        xm::cell &c = at(p, row, snare_ch);
        switch (hits[i]) {
        case 's':
            c = {49, snare, volume(54), 0, 0};
            break;
        case 'h':
            c = {49, closed_hat, volume(i % 2 ? hat_vol * 2 / 3 : hat_vol), 0, 0};
            break;
        case 'o':
            c = {49, open_hat, volume(hat_vol), 0, 0};
            break;
        default:
            break;
        }
    }
}

void put_drums_all(xm::pattern &p, const char *kicks, const char *hits, int hat_vol) {
    for (int bar = 0; bar < 4; bar++) put_drums(p, bar, kicks, hits, hat_vol);
}

const char *const four = "x...x...x...x...";
const char *const groove = "..h.s.h...h.s.h.";
const char *const busy = "h.o.s.ohh.o.s.oh";

void chords_of(const char *const names[4], chord out[4]) {
    for (int i = 0; i < 4; i++) out[i] = parse_chord(names[i]);
}

// 0, the zoom: pad and arpeggios set the harmony, a bell hints at the tune, a fill leads on.
xm::pattern part_intro() {
    xm::pattern p;
    const char *const names[4] = {"Am", "F", "C", "G"};
    chord ch[4];
    chords_of(names, ch);
    at(p, 0, kick_ch) = {0, 0, 0, effect_tempo, 125}; // back to tempo when the song loops
    at(p, 0, snare_ch) = {0, 0, 0, effect_tempo, 6};
    put_pad(p, ch, 40);
    put_arp(p, ch, "x...a...x...a...", 30, 1);
    put_line(p, lead_ch, 2, "G5 -- -- -- E5 -- -- -- C5 -- -- -- E5 -- -- --", bell, 40);
    put_line(p, lead_ch, 3, "D5 -- -- -- -- -- -- -- B4 -- -- -- .. -- -- --", bell, 40);
    put_echo(p, 3, 16, 0xC0);
    put_drums(p, 2, "................", "..h...h...h...h.", 18);
    put_drums(p, 3, "x.......x.......", "..h...h.s.h.sss.", 24);
    return p;
}

// 1, the title: the beat and the bass come in under the main tune.
xm::pattern part_theme() {
    xm::pattern p;
    const char *const names[4] = {"Am", "F", "C", "G"};
    chord ch[4];
    chords_of(names, ch);
    put_drums_all(p, four, groove, 30);
    put_bass(p, ch, "R - O - R - O - R - O - R - O -", 52);
    put_pad(p, ch, 30);
    put_line(p, lead_ch, 0, "E5 -- -- -- C5 -- E5 -- A5 -- -- -- G5 -- E5 --", lead, 46);
    put_line(p, lead_ch, 1, "F5 -- -- -- -- -- E5 -- C5 -- -- -- A4 -- C5 --", lead, 46);
    put_line(p, lead_ch, 2, "G5 -- -- -- E5 -- G5 -- C6 -- -- -- B5 -- G5 --", lead, 46);
    put_line(p, lead_ch, 3, "D5 -- -- -- -- -- -- -- B4 -- C5 -- D5 -- .. --", lead, 46);
    put_echo(p, 3, 18, 0xC0);
    return p;
}

// 2, the plasma: busier drums, arpeggios, and the tune turns towards E major.
xm::pattern part_theme_variation() {
    xm::pattern p;
    const char *const names[4] = {"Am", "F", "G", "E"};
    chord ch[4];
    chords_of(names, ch);
    put_drums_all(p, four, busy, 28);
    put_bass(p, ch, "R - O - R - O R - R O - R - O -", 52);
    put_pad(p, ch, 28);
    put_arp(p, ch, "x.a.x.a.x.a.x.a.", 22);
    put_line(p, lead_ch, 0, "A5 -- -- -- G5 -- E5 -- C5 -- D5 -- E5 -- -- --", lead, 46);
    put_line(p, lead_ch, 1, "F5 -- E5 -- D5 -- C5 -- A4 -- -- -- C5 -- F5 --", lead, 46);
    put_line(p, lead_ch, 2, "G5 -- -- -- F5 -- D5 -- B4 -- D5 -- G5 -- -- --", lead, 46);
    put_line(p, lead_ch, 3, "G#5 -- -- -- -- -- -- -- E5 -- -- -- B4 -- .. --", lead, 46);
    put_echo(p, 3, 18, 0xC0);
    return p;
}

// 3, the shaking picture: half-time drums and a syncopated middle section.
xm::pattern part_bridge() {
    xm::pattern p;
    const char *const names[4] = {"F", "G", "Em", "Am"};
    chord ch[4];
    chords_of(names, ch);
    put_drums_all(p, "x.........x.....", "h.h.h.h.s.h.h.h.", 26);
    put_bass(p, ch, "R - - R - - O - R - - R - - F -", 54);
    put_pad(p, ch, 30);
    put_arp(p, ch, "x..a..x.a..x..a.", 24);
    put_line(p, lead_ch, 0, "C5 -- -- A4 -- -- C5 -- F5 -- -- E5 -- -- C5 --", lead, 44);
    put_line(p, lead_ch, 1, "D5 -- -- B4 -- -- D5 -- G5 -- -- F5 -- -- D5 --", lead, 44);
    put_line(p, lead_ch, 2, "E5 -- -- B4 -- -- E5 -- G5 -- -- A5 -- -- B5 --", lead, 44);
    put_line(p, lead_ch, 3, "C6 -- -- -- -- -- B5 -- A5 -- -- -- -- -- .. --", lead, 44);
    put_echo(p, 3, 18, 0xC0);
    return p;
}

// 4, the smear: a rising riff over driving bass, the snare rolling up to the climax.
xm::pattern part_build() {
    xm::pattern p;
    const char *const names[4] = {"Dm", "Em", "F", "G"};
    chord ch[4];
    chords_of(names, ch);
    put_drums(p, 0, four, "h.h.s.h.h.h.s.h.", 26);
    put_drums(p, 1, four, "h.h.s.h.h.h.s.hh", 26);
    put_drums(p, 2, four, "s.h.s.h.s.h.s.s.", 28);
    for (int i = 0; i < bar_rows; i++) {
        at(p, 48 + i, snare_ch) = {49, snare, volume(30 + i * 2), 0, 0};
        if (i % 4 == 0) at(p, 48 + i, kick_ch) = {49, kick, volume(64), 0, 0};
    }
    put_bass(p, ch, "R R O R R O R R O R R O R O F O", 50);
    put_pad(p, ch, 32);
    put_line(p, lead_ch, 0, "D5 -- A4 -- D5 -- F5 -- A5 -- F5 -- D5 -- F5 --", lead, 42);
    put_line(p, lead_ch, 1, "E5 -- B4 -- E5 -- G5 -- B5 -- G5 -- E5 -- G5 --", lead, 44);
    put_line(p, lead_ch, 2, "F5 -- C5 -- F5 -- A5 -- C6 -- A5 -- F5 -- A5 --", lead, 46);
    put_line(p, lead_ch, 3, "G5 -- D5 -- G5 -- B5 -- D6 -- -- -- B5 -- D6 --", lead, 48);
    put_echo(p, 2, 18, 0xC0);
    return p;
}

// 5, the tunnel: the main tune at full strength with a second voice below it.
xm::pattern part_climax() {
    xm::pattern p;
    const char *const names[4] = {"Am", "F", "C", "G"};
    chord ch[4];
    chords_of(names, ch);
    put_drums_all(p, four, busy, 30);
    at(p, 0, snare_ch) = {49, open_hat, volume(48), 0, 0};
    put_bass(p, ch, "R - O - R O R - R - O - R O F -", 54);
    put_pad(p, ch, 30);
    put_arp(p, ch, "xaxaxaxaxaxaxaxa", 18);
    put_line(p, lead_ch, 0, "E5 -- -- -- C5 -- E5 -- A5 -- -- -- G5 -- E5 --", lead, 50);
    put_line(p, lead_ch, 1, "F5 -- -- -- -- -- E5 -- C5 -- -- -- A4 -- C5 --", lead, 50);
    put_line(p, lead_ch, 2, "G5 -- -- -- E5 -- G5 -- C6 -- -- -- B5 -- G5 --", lead, 50);
    put_line(p, lead_ch, 3, "A5 -- -- -- -- -- -- -- G5 -- E5 -- D5 -- E5 --", lead, 50);
    put_harmony(p, 30);
    return p;
}

// 6, the closing picture: the beat thins out and a bell sings the farewell over the pad.
xm::pattern part_closing() {
    xm::pattern p;
    const char *const names[4] = {"F", "G", "Am", "Am"};
    chord ch[4];
    chords_of(names, ch);
    for (int bar = 0; bar < 3; bar++) put_drums(p, bar, "x.......x.......", "..h...h...h...h.", 22);
    put_bass(p, ch, "R - - - - - - - - - - - F - - -", 50);
    put_pad(p, ch, 38);
    put_line(p, lead_ch, 0, "A5 -- -- -- -- -- G5 -- F5 -- -- -- E5 -- -- --", bell, 48);
    put_line(p, lead_ch, 1, "D5 -- -- -- -- -- E5 -- G5 -- -- -- -- -- -- --", bell, 48);
    put_line(p, lead_ch, 2, "E5 -- -- -- -- -- -- -- C5 -- -- -- B4 -- -- --", bell, 48);
    put_line(p, lead_ch, 3, "A4 -- -- -- -- -- -- -- -- -- -- -- -- -- -- --", bell, 48);
    put_echo(p, 3, 20, 0xC0);
    return p;
}

// 7, after the show: the last chord rings, fades and slows before the song starts over.
xm::pattern part_outro() {
    xm::pattern p;
    const char *const names[4] = {"Am", "Am", "Am", "Am"};
    chord ch[4];
    chords_of(names, ch);
    put_pad(p, ch, 40);
    at(p, 0, bass_ch) = {34, bass, volume(50), 0, 0};
    put_line(p, lead_ch, 0, "A4 -- -- -- C5 -- -- -- E5 -- -- -- A5 -- -- --", bell, 40);
    put_line(p, lead_ch, 1, "E5 -- -- -- C5 -- -- -- A4 -- -- -- -- -- -- --", bell, 32);
    put_echo(p, 3, 16, 0xC0);
    for (int r = 24; r < rows; r++) {
        at(p, r, pad_a_ch).effect = at(p, r, pad_b_ch).effect = effect_extended;
        at(p, r, pad_a_ch).param = at(p, r, pad_b_ch).param = 0xA1; // fine slide down by 1
    }
    for (int r = 48; r < rows; r += 2)
        at(p, r, kick_ch) = {0, 0, 0, effect_tempo, uint8_t(125 - (r - 46) * 2)};
    return p;
}

} // namespace

xm::module show_module() {
    xm::module m;
    // All 20 characters used: readers take a title padded with zeros for a non-FT2 tracker.
    m.name = "iso - vuosien taakse";
    m.channels = channels;
    m.speed = 6;
    m.bpm = 125;
    m.instruments = {synth::kick(),     synth::snare(), synth::closed_hat(),
                     synth::open_hat(), synth::bass(),  synth::lead(),
                     synth::pad(),      synth::chip(),  synth::bell()};
    m.patterns = {part_intro(), part_theme(),  part_theme_variation(), part_bridge(),
                  part_build(), part_climax(), part_closing(),         part_outro()};
    for (xm::pattern &p : m.patterns) p.at(rows - 1, channels - 1, channels); // full size
    m.orders = {0, 1, 2, 3, 4, 5, 6, 7};
    return m;
}

double module_seconds_until(const xm::module &m, int entry) {
    int speed = m.speed, bpm = m.bpm;
    double seconds = 0;
    for (int e = 0; e < entry && e < int(m.orders.size()); e++) {
        const xm::pattern &p = m.patterns[m.orders[e]];
        for (int r = 0; r < p.rows; r++) {
            for (int c = 0; c < m.channels; c++) {
                const size_t i = size_t(r) * m.channels + c;
                if (i >= p.cells.size() || p.cells[i].effect != effect_tempo) continue;
                const int v = p.cells[i].param;
                if (v == 0) continue;
                if (v < 32)
                    speed = v;
                else
                    bpm = v;
            }
            seconds += speed * 2.5 / bpm;
        }
    }
    return seconds;
}
