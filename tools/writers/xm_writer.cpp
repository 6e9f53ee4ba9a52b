#include "xm_writer.h"

#include <algorithm>
#include <cstring>

namespace xm {

cell &pattern::at(int row, int channel, int channels) {
    const size_t need = size_t(rows) * size_t(channels);
    if (cells.size() < need) cells.resize(need);
    return cells[size_t(row) * channels + channel];
}

namespace {

struct out {
    std::vector<uint8_t> &b;
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8(v >> 8 & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // A fixed-width text field, padded with zeros (or `pad`) and cut when too long.
    void text(const std::string &s, size_t width, char pad = 0) {
        for (size_t i = 0; i < width; i++) u8(uint8_t(i < s.size() ? s[i] : pad));
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
};

void write_header(out &o, const module &m, int patterns, int instruments) {
    o.text("Extended Module: ", 17);
    // FT2 pads the song name with spaces; readers that see zeros take the file for another
    // tracker's and play it by other rules.
    o.text(m.name, 20, ' ');
    o.u8(0x1A);
    // Readers pick their playback quirks from this name; these files are meant to play as FT2.
    o.text("FastTracker v2.00", 20, ' ');
    o.u16(0x0104);
    o.u32(276); // header size, counted from this field to the end of the order table
    const size_t song_length = std::min<size_t>(m.orders.size(), 256);
    o.u16(unsigned(song_length));
    o.u16(unsigned(m.restart));
    o.u16(unsigned(m.channels));
    o.u16(unsigned(patterns));
    o.u16(unsigned(instruments));
    o.u16(m.linear_frequencies ? 1 : 0);
    o.u16(unsigned(m.speed));
    o.u16(unsigned(m.bpm));
    for (size_t i = 0; i < 256; i++) o.u8(i < song_length ? m.orders[i] : 0);
}

void write_pattern(out &o, const pattern &p, int channels) {
    const int rows = std::clamp(p.rows, 1, 256);
    std::vector<uint8_t> packed;
    out d{packed};
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < channels; c++) {
            const size_t i = size_t(r) * channels + c;
            const cell e = i < p.cells.size() ? p.cells[i] : cell{};
            // Compressed form: a flag byte says which of the five fields follow.
            const uint8_t flags =
                uint8_t(0x80 | (e.note ? 0x01 : 0) | (e.instrument ? 0x02 : 0) |
                        (e.volume ? 0x04 : 0) | (e.effect ? 0x08 : 0) | (e.param ? 0x10 : 0));
            d.u8(flags);
            if (e.note) d.u8(e.note);
            if (e.instrument) d.u8(e.instrument);
            if (e.volume) d.u8(e.volume);
            if (e.effect) d.u8(e.effect);
            if (e.param) d.u8(e.param);
        }
    }
    o.u32(9);
    o.u8(0); // packing type
    o.u16(unsigned(rows));
    o.u16(unsigned(packed.size()));
    o.b.insert(o.b.end(), packed.begin(), packed.end());
}

void write_envelope_points(out &o, const envelope &e) {
    for (size_t i = 0; i < 12; i++) {
        const auto pt = i < e.points.size() ? e.points[i] : std::pair<uint16_t, uint16_t>{0, 0};
        o.u16(pt.first);
        o.u16(pt.second);
    }
}

unsigned envelope_type(const envelope &e) {
    if (e.points.empty()) return 0;
    unsigned t = 1;
    if (e.sustain >= 0) t |= 2;
    if (e.loop_start >= 0 && e.loop_end >= 0) t |= 4;
    return t;
}

void write_instrument(out &o, const instrument &ins) {
    const sample &s = ins.smp;
    const bool has_sample = !s.data.empty();
    o.u32(has_sample ? 263 : 29);
    o.text(ins.name, 22);
    o.u8(0); // instrument type
    o.u16(has_sample ? 1 : 0);
    if (!has_sample) return;

    o.u32(40);   // sample header size
    o.zeros(96); // every note plays sample 0
    write_envelope_points(o, ins.volume_env);
    write_envelope_points(o, ins.panning_env);
    const envelope *envs[2] = {&ins.volume_env, &ins.panning_env};
    for (const envelope *e : envs) o.u8(unsigned(std::min<size_t>(e->points.size(), 12)));
    for (const envelope *e : envs) {
        o.u8(unsigned(std::max(e->sustain, 0)));
        o.u8(unsigned(std::max(e->loop_start, 0)));
        o.u8(unsigned(std::max(e->loop_end, 0)));
    }
    for (const envelope *e : envs) o.u8(envelope_type(*e));
    o.u8(ins.vibrato_type);
    o.u8(ins.vibrato_sweep);
    o.u8(ins.vibrato_depth);
    o.u8(ins.vibrato_rate);
    o.u16(ins.fadeout);
    o.zeros(22); // reserved; FT2 pads the header to 263 bytes

    // Sample header: lengths and loop points in bytes, two per 16-bit frame.
    const uint32_t frames = uint32_t(s.data.size());
    const uint32_t loop_start = std::min(s.loop_start, frames);
    const uint32_t loop_length = std::min(s.loop_length, frames - loop_start);
    const unsigned loop_kind = loop_length == 0 ? 0 : s.ping_pong ? 2 : 1;
    o.u32(frames * 2);
    o.u32(loop_start * 2);
    o.u32(loop_length * 2);
    o.u8(s.volume);
    o.u8(uint8_t(s.finetune));
    o.u8(loop_kind | 0x10);
    o.u8(s.panning);
    o.u8(uint8_t(s.relative_note));
    o.u8(0); // delta-coded data
    o.text(ins.name, 22);
}

void write_sample_data(out &o, const sample &s) {
    int16_t prev = 0;
    for (int16_t v : s.data) {
        o.u16(uint16_t(uint16_t(v) - uint16_t(prev)));
        prev = v;
    }
}

} // namespace

std::vector<uint8_t> write(const module &m) {
    std::vector<uint8_t> bytes;
    out o{bytes};
    const int patterns = int(std::min<size_t>(m.patterns.size(), 256));
    const int instruments = int(std::min<size_t>(m.instruments.size(), 128));
    write_header(o, m, patterns, instruments);
    for (int i = 0; i < patterns; i++) write_pattern(o, m.patterns[i], m.channels);
    for (int i = 0; i < instruments; i++) {
        write_instrument(o, m.instruments[i]);
        write_sample_data(o, m.instruments[i].smp);
    }
    return bytes;
}

} // namespace xm
