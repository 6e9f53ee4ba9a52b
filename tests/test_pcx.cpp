// The PCX readers: the run-length decoder on hand-made byte streams, files written by outside
// encoders, the palette scaling, and the way an unopenable file ends the program.
#include "child.h"
#include "pcx_writer.h"
#include "pictures/pcx.h"
#include "pictures/pcx_decode.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int guard_bytes = 64;
constexpr uint8_t guard_value = 0xA5;
constexpr uint8_t untouched = 0x11;

// A bare 128-byte header with only the size fields set, then the given bytes.
std::vector<uint8_t> raw_pcx(int max_x, int max_y, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> file(128 + data.size(), 0);
    file[8] = uint8_t(max_x & 0xFF);
    file[9] = uint8_t(max_x >> 8);
    file[10] = uint8_t(max_y & 0xFF);
    file[11] = uint8_t(max_y >> 8);
    std::copy(data.begin(), data.end(), file.begin() + 128);
    return file;
}

// A picture with guard bytes on both sides, so a write past either end shows.
struct guarded_picture {
    uint8_t bytes[guard_bytes + 64000 + guard_bytes];
    guarded_picture() {
        std::fill(std::begin(bytes), std::end(bytes), guard_value);
        std::fill(pic(), pic() + 64000, untouched);
    }
    uint8_t *pic() { return bytes + guard_bytes; }
    bool guards_intact() const {
        for (int i = 0; i < guard_bytes; i++)
            if (bytes[i] != guard_value || bytes[guard_bytes + 64000 + i] != guard_value)
                return false;
        return true;
    }
};

class pcx_files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir("pcx");
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }

    // Write bytes as GFX/x.PCX and decode them through the show's own spelling of the name.
    void decode(const std::vector<uint8_t> &file, guarded_picture &out) {
        ASSERT_TRUE(write_bytes("GFX/x.PCX", file));
        pcx_load_picture("GFX\\x.PCX", out.pic());
    }

    fs::path dir_, old_cwd_;
};

// The plain decoding loop, as the plain build runs it, straight from the file's bytes.
void plain_decode(const std::vector<uint8_t> &file, uint8_t *pic) {
    pcx_decode(file.data(), file.size(), pic);
}

struct decode_case {
    const char *name;
    int max_x, max_y;
    std::vector<uint8_t> data;
    std::vector<uint8_t> expected; // the picture's first bytes; the rest must stay untouched
};

TEST_F(pcx_files, decoder_cases) {
    const std::vector<decode_case> cases = {
        {"run C3 07", 2, 0, {0xC3, 0x07}, {7, 7, 7}},
        {"C0 is a literal", 0, 0, {0xC0}, {192}},
        {"BF is a literal", 0, 0, {0xBF}, {191}},
        {"C1 is a run of one", 1, 0, {0xC1, 0xFE, 0x05}, {254, 5}},
        {"run across a row end", 3, 1, {1, 2, 0xC4, 9, 3, 4}, {1, 2, 9, 9, 9, 9, 3, 4}},
        {"run past width x height still writes", 1, 0, {0xC5, 6}, {6, 6, 6, 6, 6}},
        {"data stops half-way", 3, 1, {1, 2, 3}, {1, 2, 3, 255, 255, 255, 255, 255}},
        {"run value missing", 3, 0, {1, 0xC2}, {1, 255, 255, 255}},
        {"no pixel data at all", 2, 0, {}, {255, 255, 255}},
        {"bytes after the picture unread", 1, 0, {4, 5, 6, 7}, {4, 5}},
    };
    for (const decode_case &c : cases) {
        // Through a file as the show loads it, and through the plain loop on its own.
        for (const bool loaded : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (loaded ? ", loaded" : ", plain loop"));
            guarded_picture out;
            if (loaded)
                decode(raw_pcx(c.max_x, c.max_y, c.data), out);
            else
                plain_decode(raw_pcx(c.max_x, c.max_y, c.data), out.pic());
            ASSERT_TRUE(out.guards_intact());
            for (size_t i = 0; i < c.expected.size(); i++)
                EXPECT_EQ(out.pic()[i], c.expected[i]) << i;
            int changed = 0;
            for (size_t i = c.expected.size(); i < 64000; i++) changed += out.pic()[i] != untouched;
            EXPECT_EQ(changed, 0);
        }
    }
}

TEST_F(pcx_files, tokens_decode_alike_anywhere_in_a_full_picture) {
    struct token_case {
        std::vector<uint8_t> data, pixels;
    };
    const std::vector<token_case> tokens = {
        {{0xC3, 0x07}, {7, 7, 7}},
        {{0xC0}, {192}},
        {{0xBF}, {191}},
        {{0xC1, 0xFE}, {254}},
        {{0xC2, 0xC5}, {197, 197}}, // a value of 193 and up is no header
        {{0xC0, 0xC1, 0xC0}, {192, 192}},
        {{0xFF, 0x09}, std::vector<uint8_t>(63, 9)},
    };
    // Each token after `lead` literal 1s, then literal 2s to the end of the picture.
    for (const int lead : {0, 1, 1000, 63935, 63990}) {
        for (const token_case &t : tokens) {
            SCOPED_TRACE(::testing::Message() << "after " << lead << ", token " << int(t.data[0]));
            std::vector<uint8_t> data(lead, 1), expected(lead, 1);
            data.insert(data.end(), t.data.begin(), t.data.end());
            expected.insert(expected.end(), t.pixels.begin(), t.pixels.end());
            data.resize(data.size() + 64000, 2);
            expected.resize(64000, 2);
            guarded_picture out;
            decode(raw_pcx(319, 199, data), out);
            ASSERT_TRUE(out.guards_intact());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.pic()));
        }
    }
}

TEST_F(pcx_files, a_file_ending_in_a_run_header_repeats_255) {
    guarded_picture out;
    decode(raw_pcx(319, 199, std::vector<uint8_t>(64000, 7)), out); // leaves 7s behind, if kept
    std::vector<uint8_t> data(100, 1);
    data.push_back(0xC5);
    decode(raw_pcx(319, 199, data), out);
    int wrong = 0;
    for (int i = 0; i < 64000; i++) wrong += out.pic()[i] != (i < 100 ? 1 : 255);
    EXPECT_EQ(wrong, 0);
}

TEST_F(pcx_files, a_run_over_the_end_of_the_picture_is_cut_at_64000) {
    // 1016 runs of 63 are 64008 pixels: the last run overshoots by 8.
    std::vector<uint8_t> data;
    for (int i = 0; i < 1016; i++) data.insert(data.end(), {0xFF, uint8_t(i % 3 + 1)});
    guarded_picture out;
    decode(raw_pcx(319, 199, data), out);
    EXPECT_TRUE(out.guards_intact());
    EXPECT_EQ(out.pic()[0], 1);
    EXPECT_EQ(out.pic()[63 * 1015], 1015 % 3 + 1);
    EXPECT_EQ(out.pic()[63999], 1015 % 3 + 1);
}

TEST_F(pcx_files, long_streams_of_short_runs_decode_exactly) {
    // One literal, then every pixel as a run of one: 128 KB of data in which run headers sit
    // at odd offsets, so any block boundary the reader uses splits a header from its value.
    std::vector<uint8_t> expected(64000), data;
    for (int i = 0; i < 64000; i++) expected[i] = uint8_t(i * 37 + i / 256);
    data.push_back(expected[0] % 192);
    expected[0] = data[0];
    for (int i = 1; i < 64000; i++) data.insert(data.end(), {0xC1, expected[i]});
    guarded_picture out;
    decode(raw_pcx(319, 199, data), out);
    EXPECT_TRUE(out.guards_intact());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.pic()));
}

TEST_F(pcx_files, random_token_streams_decode_as_the_plain_loop) {
    // Mixes of literals, runs of one (the encoder's way with bytes of 0xC0 and up) and longer
    // runs, so that stretches of high bytes of either parity meet every place in a block;
    // some streams cut short, some after a run header.
    struct mix {
        int literal_pct, run_of_one_pct, max_run;
    };
    const mix mixes[] = {{90, 5, 63}, {50, 40, 8}, {10, 80, 3}, {0, 100, 1}, {30, 20, 63}};
    const std::pair<int, int> sizes[] = {{319, 199}, {319, 199}, {99, 36}, {0, 0}, {639, 99}};
    std::mt19937 rng(99);
    int case_no = 0;
    for (const mix &m : mixes)
        for (const auto &[max_x, max_y] : sizes)
            for (const int cut : {0, 1, 2}) {
                SCOPED_TRACE(::testing::Message() << "case " << case_no++);
                std::vector<uint8_t> data;
                for (int64_t pixels = 0; pixels < 64100;) {
                    const int pick = int(rng() % 100);
                    if (pick < m.literal_pct) {
                        data.push_back(uint8_t(rng() % 193));
                        pixels++;
                    } else {
                        const int count = pick < m.literal_pct + m.run_of_one_pct
                                              ? 1
                                              : 1 + int(rng() % uint32_t(m.max_run));
                        data.insert(data.end(), {uint8_t(192 + count), uint8_t(rng())});
                        pixels += count;
                    }
                }
                if (cut == 1) data.resize(rng() % data.size());
                if (cut == 2) data.resize(data.size() / 2), data.push_back(0xC9);
                const std::vector<uint8_t> file = raw_pcx(max_x, max_y, data);
                guarded_picture out, expected;
                decode(file, out);
                plain_decode(file, expected.pic());
                EXPECT_TRUE(out.guards_intact());
                EXPECT_TRUE(std::equal(expected.pic(), expected.pic() + 64000, out.pic()));
            }
}

TEST_F(pcx_files, loading_a_file_again_gives_what_decoding_gives) {
    // The same file twice, into pictures that hold other bytes: only what the decode writes
    // may change. Then one byte changed in place, so the length stays, and one byte more.
    std::vector<uint8_t> short_run = raw_pcx(2, 0, {0xC5, 0x09}); // writes 5 of 3 pixels
    std::vector<uint8_t> cut = raw_pcx(319, 199, {1, 2, 0xC3});
    std::vector<uint8_t> full = raw_pcx(319, 199, {});
    std::mt19937 rng(7);
    for (int i = 0; i < 64000; i++) full.insert(full.end(), {0xC1, uint8_t(rng())});
    for (std::vector<uint8_t> file : {short_run, cut, full}) {
        SCOPED_TRACE(::testing::Message() << file.size() << " bytes");
        for (const int step : {0, 1, 2, 3}) {
            if (step == 2) file.back() ^= 0x01;
            if (step == 3) file.push_back(0x05);
            guarded_picture out, expected;
            std::fill(out.pic(), out.pic() + 64000, uint8_t(0x30 + step));
            std::fill(expected.pic(), expected.pic() + 64000, uint8_t(0x30 + step));
            decode(file, out);
            plain_decode(file, expected.pic());
            EXPECT_TRUE(out.guards_intact());
            EXPECT_TRUE(std::equal(expected.pic(), expected.pic() + 64000, out.pic()))
                << "step " << step;
        }
    }
}

TEST_F(pcx_files, oversized_or_missing_headers_fill_only_the_picture) {
    struct size_case {
        const char *name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> head; // first bytes; every later byte of the picture is 255
    };
    std::vector<uint8_t> long_runs;
    for (int i = 0; i < 2000; i++) long_runs.insert(long_runs.end(), {0xFF, 0x0F}); // 126000 px
    // A bigger picture from the encoder: rows are contiguous, so it keeps its first 64000 bytes.
    std::vector<uint8_t> big(640 * 480);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i % 251);
    const std::array<uint8_t, 768> pal{};
    const std::vector<size_case> cases = {
        {"65535 x 65535, short data", raw_pcx(65535, 65535, {1, 2}), {1, 2}},
        {"65535 x 65535, long data", raw_pcx(65535, 65535, long_runs),
         std::vector<uint8_t>(64000, 15)},
        {"640 x 480", pcx_encode(big.data(), 640, 480, pal.data()),
         std::vector<uint8_t>(big.begin(), big.begin() + 64000)},
        // Every header read is end-of-file (-1): -256 x -256, which is 65536 pixels of 255.
        {"empty file", {}, {}},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.name);
        guarded_picture out;
        decode(c.file, out);
        EXPECT_TRUE(out.guards_intact());
        int wrong = 0;
        for (size_t i = 0; i < 64000; i++)
            wrong += out.pic()[i] != (i < c.head.size() ? c.head[i] : 255);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(pcx_files, our_encoder_round_trips_indices_and_palette) {
    std::vector<uint8_t> indices(64000);
    uint32_t s = 12345;
    for (int i = 0; i < 64000;) {
        s = s * 1103515245u + 12345u;
        const int run = 1 + int(s >> 24) % 90; // runs longer than 63 and across rows
        const uint8_t v = uint8_t(s >> 13);
        for (int k = 0; k < run && i < 64000; k++) indices[i++] = v;
    }
    std::array<uint8_t, 768> pal;
    for (int i = 0; i < 768; i++) pal[i] = uint8_t(255 - i);
    const std::vector<uint8_t> file = pcx_encode(indices.data(), 320, 200, pal.data());
    guarded_picture out;
    decode(file, out);
    EXPECT_TRUE(out.guards_intact());
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), out.pic()));

    vga_palette levels;
    pcx_load_palette("gfx\\X.pcx", levels);
    for (int i = 0; i < 768; i++) EXPECT_EQ(levels[i], pal[i] / 4) << i;
}

TEST_F(pcx_files, palette_levels_are_divided_by_four) {
    const std::pair<uint8_t, uint8_t> table[] = {{255, 63}, {254, 63}, {3, 0},    {4, 1},
                                                 {0, 0},    {1, 0},    {128, 32}, {251, 62}};
    std::vector<uint8_t> pal(768, 0);
    for (size_t i = 0; i < std::size(table); i++) {
        pal[i] = table[i].first;       // the first entries
        pal[767 - i] = table[i].first; // and the last ones: the very end of the file
        pal[300 + i] = table[i].first; // and the middle
    }
    std::vector<uint8_t> file = raw_pcx(319, 199, {0xC5, 0xC0, 9});
    file.push_back(0x0C);
    file.insert(file.end(), pal.begin(), pal.end());
    ASSERT_TRUE(write_bytes("GFX/x.PCX", file));
    vga_palette levels;
    pcx_load_palette("GFX\\x.PCX", levels);
    for (size_t i = 0; i < std::size(table); i++) {
        EXPECT_EQ(levels[i], table[i].second) << i;
        EXPECT_EQ(levels[767 - i], table[i].second) << i;
        EXPECT_EQ(levels[300 + i], table[i].second) << i;
    }
}

TEST_F(pcx_files, a_palette_file_under_768_bytes_reads_from_the_start_then_zero) {
    std::vector<uint8_t> file(100);
    for (int i = 0; i < 100; i++) file[i] = uint8_t(i * 2 + 40);
    ASSERT_TRUE(write_bytes("GFX/x.PCX", file));
    vga_palette levels;
    std::fill(std::begin(levels), std::end(levels), 99);
    pcx_load_palette("GFX\\x.PCX", levels);
    for (int i = 0; i < 100; i++) EXPECT_EQ(levels[i], (i * 2 + 40) / 4) << i;
    for (int i = 100; i < 768; i++) EXPECT_EQ(levels[i], 0) << i;
}

// An image of 16 colours in blocks, every level a multiple of 4 so that level / 4 is exact.
struct rgb {
    uint8_t r, g, b;
};
rgb block_colour(int x, int y) {
    const int c = (x / 20 + (y / 25) * 3 + (x + y) % 2 * 7) % 16;
    return {uint8_t(c * 16), uint8_t((c * 52) % 256 & ~3), uint8_t(252 - c * 12)};
}

TEST_F(pcx_files, outside_encoders_decode_to_the_image_colours) {
    std::ofstream ppm("in.ppm", std::ios::binary);
    ppm << "P6\n320 200\n255\n";
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const rgb c = block_colour(x, y);
            ppm.put(char(c.r)).put(char(c.g)).put(char(c.b));
        }
    ppm.close();
    fs::create_directory("GFX");
    const std::pair<const char *, std::string> encoders[] = {
        {"ImageMagick", "convert in.ppm -type palette PCX:GFX/x.PCX"},
        {"netpbm", "ppmtopcx -8bit in.ppm > GFX/x.PCX 2>/dev/null"},
    };
    for (const auto &[name, command] : encoders) {
        SCOPED_TRACE(name);
        fs::remove("GFX/x.PCX");
        const child_result made = run_child({"sh", "-c", command});
        ASSERT_EQ(made.status, 0) << made.err;
        guarded_picture out;
        pcx_load_picture("GFX\\x.PCX", out.pic());
        vga_palette levels;
        pcx_load_palette("GFX\\x.PCX", levels);
        EXPECT_TRUE(out.guards_intact());
        int wrong = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                const uint8_t *entry = levels + 3 * out.pic()[y * 320 + x];
                const rgb c = block_colour(x, y);
                wrong += entry[0] != c.r / 4 || entry[1] != c.g / 4 || entry[2] != c.b / 4;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The failures run in a child process: the readers end it.
struct failure_case {
    const char *name;
    const char *what; // picture or palette
    const char *dos_name;
};

TEST_F(pcx_files, an_unopenable_file_ends_the_program_with_its_message) {
    const std::string open_message = "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!\n";
    const std::string palette_message =
        "Virhe PCX-tiedoston palettia luettaessa: Tiedostoa ei löydy!\n";
    std::array<uint8_t, 768> pal{};
    std::vector<uint8_t> px(64000, 3);
    ASSERT_TRUE(write_bytes("GFX/i1.PCX", pcx_encode(px.data(), 320, 200, pal.data())));
    ASSERT_TRUE(write_bytes("GFX/locked.pcx", pcx_encode(px.data(), 320, 200, pal.data())));
    chmod("GFX/locked.pcx", 0);
    fs::create_directory("GFX/dir.pcx");

    const failure_case failures[] = {
        {"missing", "picture", "GFX\\i9.PCX"},        {"missing folder", "picture", "PICS\\i1.PCX"},
        {"a directory", "picture", "GFX\\dir.pcx"},   {"unreadable", "picture", "GFX\\locked.pcx"},
        {"missing", "palette", "GFX\\i9.PCX"},        {"a directory", "palette", "GFX\\DIR.PCX"},
        {"unreadable", "palette", "GFX\\locked.pcx"},
    };
    for (const failure_case &c : failures) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.name);
        const child_result r =
            run_child({MM_PROGRAM_load_picture, c.what, c.dos_name}, {dir_.string(), {}, 30});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(c.what) == "picture" ? open_message : palette_message);
    }
    for (const char *what : {"picture", "palette"}) {
        const child_result r =
            run_child({MM_PROGRAM_load_picture, what, "gfx\\I1.pcx"}, {dir_.string(), {}, 30});
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, "ok\n") << what;
    }
}

} // namespace
