// Small show folders for end-to-end runs: seven pictures that a screenshot can tell apart and
// a short module from the XM writer.
#pragma once
#include "xm_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Palette indices of the test pictures. Picture n fills its left half with index n (below 10,
// so it never cycles) and its right half with cycling_index.
constexpr int cycling_index = 100;

// The i1 palette as 8-bit levels: entries 1..7 distinct colours, 8 white, 10..255 a ramp.
std::array<uint8_t, 768> test_palette_rgb8();

// Picture n (1..7); i1 has a small corner emblem of index 8 in its top-left 31 x 31.
std::vector<uint8_t> test_picture(int n);

// A module of `entries` order entries, entry k playing pattern k: `rows` rows at `speed`
// ticks per row and `bpm`, one note per row. Each entry lasts rows * speed * 2.5 / bpm s.
xm::module test_module(int entries, int rows = 4, int speed = 3, int bpm = 125);

// A module whose every entry opens with a click (a short square burst) after silence: entry k
// plays pattern k, `first_rows` rows for entry 0 and `rows` for the others, at speed 3 and
// `bpm` (0.06 s a row at 125).
xm::module click_module(int entries, int first_rows = 4, int rows = 4, int bpm = 125);

// The module's length of one entry in seconds.
double entry_seconds(const xm::module &m);

// Write GFX/i1.PCX .. GFX/i7.PCX and iso.xm into dir (created).
void write_test_show(const std::string &dir, const xm::module &m);
