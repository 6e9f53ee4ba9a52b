#include "font.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int glyph_rows = 7;  // letter body
constexpr int accent_rows = 2; // room above it for the dots of Ä and Ö
constexpr int letter_gap = 1;

struct glyph {
    const char *code; // the UTF-8 character
    const char *rows[glyph_rows];
};

// Drawn by hand, two pixels thick so that they survive being shrunk and smeared.
const glyph glyphs[] = {
    {"A", {".#####.", "##...##", "##...##", "#######", "##...##", "##...##", "##...##"}},
    {"B", {"######.", "##...##", "##...##", "######.", "##...##", "##...##", "######."}},
    {"C", {".#####.", "##...##", "##.....", "##.....", "##.....", "##...##", ".#####."}},
    {"D", {"#####..", "##..##.", "##...##", "##...##", "##...##", "##..##.", "#####.."}},
    {"E", {"#######", "##.....", "##.....", "#####..", "##.....", "##.....", "#######"}},
    {"F", {"#######", "##.....", "##.....", "#####..", "##.....", "##.....", "##....."}},
    {"G", {".#####.", "##...##", "##.....", "##.####", "##...##", "##...##", ".#####."}},
    {"H", {"##...##", "##...##", "##...##", "#######", "##...##", "##...##", "##...##"}},
    {"I", {"####", ".##.", ".##.", ".##.", ".##.", ".##.", "####"}},
    {"J", {"....##", "....##", "....##", "....##", "##..##", "##..##", ".####."}},
    {"K", {"##...##", "##..##.", "##.##..", "####...", "##.##..", "##..##.", "##...##"}},
    {"L", {"##.....", "##.....", "##.....", "##.....", "##.....", "##.....", "#######"}},
    {"M",
     {"##.....##", "###...###", "####.####", "##.###.##", "##..#..##", "##.....##", "##.....##"}},
    {"N", {"##...##", "###..##", "####.##", "##.####", "##..###", "##...##", "##...##"}},
    {"O", {".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."}},
    {"P", {"######.", "##...##", "##...##", "######.", "##.....", "##.....", "##....."}},
    {"Q", {".#####.", "##...##", "##...##", "##...##", "##.#.##", "##..##.", ".###.##"}},
    {"R", {"######.", "##...##", "##...##", "######.", "##.##..", "##..##.", "##...##"}},
    {"S", {".#####.", "##...##", "##.....", ".#####.", ".....##", "##...##", ".#####."}},
    {"T", {"######", "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."}},
    {"U", {"##...##", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."}},
    {"V", {"##...##", "##...##", "##...##", "##...##", ".##.##.", "..###..", "...#..."}},
    {"W",
     {"##.....##", "##.....##", "##..#..##", "##.###.##", "####.####", "###...###", "##.....##"}},
    {"X", {"##...##", "##...##", ".##.##.", "..###..", ".##.##.", "##...##", "##...##"}},
    {"Y", {"##....##", "##....##", ".##..##.", "..####..", "...##...", "...##...", "...##..."}},
    {"Z", {"#######", ".....##", "....##.", "...##..", "..##...", ".##....", "#######"}},
    {"0", {".#####.", "##...##", "##..###", "##.#.##", "###..##", "##...##", ".#####."}},
    {"1", {".##.", "###.", ".##.", ".##.", ".##.", ".##.", "####"}},
    {"2", {".#####.", "##...##", ".....##", "..####.", ".##....", "##.....", "#######"}},
    {"3", {".#####.", "##...##", ".....##", "..####.", ".....##", "##...##", ".#####."}},
    {"4", {"##...##", "##...##", "##...##", "#######", ".....##", ".....##", ".....##"}},
    {"5", {"#######", "##.....", "######.", ".....##", ".....##", "##...##", ".#####."}},
    {"6", {".#####.", "##.....", "##.....", "######.", "##...##", "##...##", ".#####."}},
    {"7", {"#######", ".....##", "....##.", "...##..", "..##...", "..##...", "..##..."}},
    {"8", {".#####.", "##...##", "##...##", ".#####.", "##...##", "##...##", ".#####."}},
    {"9", {".#####.", "##...##", "##...##", ".######", ".....##", ".....##", ".#####."}},
    {".", {"..", "..", "..", "..", "..", "##", "##"}},
    {",", {"..", "..", "..", "..", "..", "##", ".#"}},
    {"!", {"##", "##", "##", "##", "##", "..", "##"}},
    {"?", {".#####.", "##...##", "....##.", "...##..", "...##..", ".......", "...##.."}},
    {"-", {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {":", {"..", "##", "##", "..", "##", "##", ".."}},
    {"'", {"##", "##", ".#", "..", "..", "..", ".."}},
    {" ", {"...", "...", "...", "...", "...", "...", "..."}},
};

// Ä and Ö are A and O with two dots above.
struct found {
    const glyph *g = nullptr;
    bool dots = false;
    int bytes = 1;
};

const glyph *find(const char *code) {
    for (const glyph &g : glyphs)
        if (std::strcmp(g.code, code) == 0) return &g;
    return nullptr;
}

found next_glyph(const char *s) {
    found f;
    if (std::strncmp(s, "\xC3\x84", 2) == 0 || std::strncmp(s, "\xC3\x96", 2) == 0) {
        f.g = find(s[1] == '\x84' ? "A" : "O");
        f.dots = true;
        f.bytes = 2;
        return f;
    }
    const char one[2] = {s[0], 0};
    f.g = find(one);
    return f;
}

int glyph_width(const glyph *g) {
    return g ? int(std::strlen(g->rows[0])) : 0;
}

// The letter pixels of a line on a grid of font pixels, accent rows on top.
std::vector<std::string> layout(const char *utf8) {
    std::vector<std::string> grid(accent_rows + glyph_rows);
    for (const char *s = utf8; *s;) {
        const found f = next_glyph(s);
        s += f.bytes;
        if (!f.g) continue;
        const int w = glyph_width(f.g);
        for (int r = 0; r < accent_rows; r++) {
            std::string dots(size_t(w), '.');
            if (f.dots && r == 0) dots[1] = dots[2] = dots[w - 3] = dots[w - 2] = '#';
            grid[r] += dots + std::string(letter_gap, '.');
        }
        for (int r = 0; r < glyph_rows; r++)
            grid[accent_rows + r] += std::string(f.g->rows[r]) + std::string(letter_gap, '.');
    }
    return grid;
}

void put(uint8_t *pixels, int x, int y, int index) {
    if (x >= 0 && x < 320 && y >= 0 && y < 200 && index >= 0) pixels[y * 320 + x] = uint8_t(index);
}

} // namespace

int text_width(const char *utf8, int scale_x) {
    const std::vector<std::string> grid = layout(utf8);
    const int w = int(grid[0].size());
    return (w > 0 ? w - letter_gap : 0) * scale_x;
}

int text_height(int scale_y) {
    return (accent_rows + glyph_rows) * scale_y;
}

void draw_text(uint8_t *pixels, int x, int y, const char *utf8, const text_style &style) {
    const std::vector<std::string> grid = layout(utf8);
    const int w = int(grid[0].size()) * style.scale_x, h = text_height(style.scale_y);
    auto inside = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= w || py >= h) return false;
        return grid[py / style.scale_y][px / style.scale_x] == '#';
    };
    if (style.shadow >= 0)
        for (int py = 0; py < h; py++)
            for (int px = 0; px < w; px++)
                if (inside(px, py))
                    put(pixels, x + px + style.shadow_dx, y + py + style.shadow_dy, style.shadow);
    if (style.outline >= 0)
        for (int py = -1; py <= h; py++)
            for (int px = -1; px <= w; px++) {
                if (inside(px, py)) continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; dy++)
                    for (int dx = -1; dx <= 1 && !near; dx++) near = inside(px + dx, py + dy);
                if (near) put(pixels, x + px, y + py, style.outline);
            }
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++)
            if (inside(px, py)) put(pixels, x + px, y + py, style.fill(x + px, y + py));
}

void draw_text_centred(uint8_t *pixels, int y, const char *utf8, const text_style &style) {
    draw_text(pixels, (320 - text_width(utf8, style.scale_x)) / 2, y, utf8, style);
}
