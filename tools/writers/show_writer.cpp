#include "show_writer.h"

#include "pcx_writer.h"

#include <cmath>

std::array<uint8_t, 768> test_palette_rgb8() {
    std::array<uint8_t, 768> p{};
    const uint8_t fixed[9][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},
                                 {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
                                 {255, 0, 255}, {255, 128, 0}, {255, 255, 255}};
    for (int i = 0; i < 9; i++)
        for (int c = 0; c < 3; c++) p[i * 3 + c] = fixed[i][c];
    for (int i = 10; i < 256; i++) {
        // A ramp that changes a lot from entry to entry, so one rotation step shows.
        p[i * 3 + 0] = uint8_t((i * 37) & 0xFC);
        p[i * 3 + 1] = uint8_t((i * 91) & 0xFC);
        p[i * 3 + 2] = uint8_t((i * 53) & 0xFC);
    }
    return p;
}

std::vector<uint8_t> test_picture(int n) {
    std::vector<uint8_t> pic(64000);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) pic[y * 320 + x] = uint8_t(x < 160 ? n : cycling_index);
    if (n == 1)
        for (int y = 4; y < 27; y++)
            for (int x = 4; x < 27; x++) pic[y * 320 + x] = 8;
    return pic;
}

xm::module test_module(int entries, int rows, int speed, int bpm) {
    xm::module m;
    m.name = "test";
    m.channels = 2;
    m.speed = speed;
    m.bpm = bpm;
    xm::instrument ins;
    ins.name = "square";
    ins.smp.data.resize(64);
    for (int i = 0; i < 64; i++) ins.smp.data[i] = int16_t(i < 32 ? 8000 : -8000);
    ins.smp.loop_start = 0;
    ins.smp.loop_length = 64;
    ins.smp.relative_note = 12;
    m.instruments.push_back(ins);
    for (int e = 0; e < entries; e++) {
        xm::pattern p;
        p.rows = rows;
        for (int r = 0; r < rows; r++) {
            xm::cell &c = p.at(r, 0, m.channels);
            c.note = uint8_t(49 + (e * 2 + r) % 24); // around C-4
            c.instrument = 1;
        }
        m.patterns.push_back(p);
        m.orders.push_back(uint8_t(e));
    }
    return m;
}

double entry_seconds(const xm::module &m) {
    return m.patterns.empty() ? 0 : m.patterns[0].rows * m.speed * 2.5 / m.bpm;
}

void write_test_show(const std::string &dir, const xm::module &m) {
    const auto pal = test_palette_rgb8();
    for (int n = 1; n <= 7; n++) {
        const std::vector<uint8_t> pic = test_picture(n);
        write_bytes(dir + "/GFX/i" + std::to_string(n) + ".PCX",
                    pcx_encode(pic.data(), 320, 200, pal.data()));
    }
    write_bytes(dir + "/iso.xm", xm::write(m));
}

xm::module click_module(int entries, int first_rows, int rows, int bpm) {
    xm::module m;
    m.name = "clicks";
    m.channels = 2;
    m.speed = 3;
    m.bpm = bpm;
    xm::instrument click;
    click.name = "click";
    for (int i = 0; i < 400; i++) click.smp.data.push_back(int16_t(i % 20 < 10 ? 20000 : -20000));
    m.instruments = {click};
    for (int e = 0; e < entries; e++) {
        xm::pattern p;
        p.rows = e == 0 ? first_rows : rows;
        p.at(0, 0, 2) = {61, 1, 0, 0, 0};
        m.patterns.push_back(p);
        m.orders.push_back(uint8_t(e));
    }
    return m;
}
